// Lists, task lists and tables of the HTML import.
#include <base/unicode.hpp>

#include "html_import_walk.hpp"

#include <algorithm>
#include <cstring>

namespace editor_core::clipboard::import {

namespace {

// A task list counts as a list here too, so it stays with its paragraph when parse_list_item
// splits an item.
bool is_list_type(const Node& node) {
  const std::string& name = node.type_name();
  return name == "bullet_list" || name == "ordered_list" || name == "task_list";
}

bool is_element_named(const GumboNode& node, GumboTag tag) {
  return html_tree::is_element(node) && node.v.element.tag == tag;
}

}  // namespace

// The result is empty when the schema lacks the list type or when no child gave an item, so a list
// without items is never created. A "ul" marked as a task list is read as a bullet list when the
// schema has no task list type.
std::optional<Node> Importer::parse_list(const GumboNode& element, std::size_t depth) const {
  const GumboElement& list = element.v.element;
  if (list.tag == GUMBO_TAG_UL && task_list_) {
    const char* type = html_tree::attribute(list, "data-type");
    if (type != nullptr && std::strcmp(type, "taskList") == 0) {
      // From here on there is no way back to a bullet list: a missing item or paragraph type, or a
      // task list without items, drops the element.
      if (!task_item_ || !paragraph_) return std::nullopt;
      Nodes items = parse_task_items(element, depth);
      if (items.empty()) return std::nullopt;
      return model::NodeType::create(task_list_, {}, std::move(items));
    }
  }
  const model::NodeTypePtr& type = list.tag == GUMBO_TAG_UL ? bullet_list_ : ordered_list_;
  if (!type) return std::nullopt;
  Nodes items;
  for (unsigned i = 0; i < list.children.length; ++i) {
    const GumboNode& child = html_tree::child(list, i);
    // Another list placed directly in the list, texts and other elements are not items.
    if (!is_element_named(child, GUMBO_TAG_LI) || depth + 1 > kMaxImportDepth) continue;
    // One "li" can give several items, because parse_list_item splits an item that holds more than
    // one paragraph.
    for (Node& item : parse_list_item(child, depth + 1)) items.push_back(std::move(item));
  }
  if (items.empty()) return std::nullopt;
  return model::NodeType::create(type, {}, std::move(items));
}

// Inline content gathers in `run` until a paragraph, a nested list or the end of the item flushes
// it into a paragraph of its own. The blocks found this way are then kept as one item or split
// into several. For example "<li>a<b>c</b><p>d</p></li>" gives the paragraphs "ac" and "d", and so
// two items.
Nodes Importer::parse_list_item(const GumboNode& element, std::size_t depth) const {
  if (!list_item_ || !paragraph_ || !text_) return {};
  Nodes content;
  Nodes run;
  auto flush_run = [&] {
    if (!run.empty()) content.push_back(paragraph(std::move(run)));
    // The run is filled again after its nodes were moved out, so it is emptied explicitly.
    run.clear();
  };
  const GumboElement& item = element.v.element;
  ChildView view;
  for (unsigned i = 0; i < item.children.length; ++i) {
    view_child(html_tree::child(item, i), depth + 1, view);
    if (view.kind == ChildView::Kind::Ignored) continue;
    if (view.kind == ChildView::Kind::Text) {
      std::optional<NormalizedText> normalized = normalize_text(view.text);
      // White space alone, such as the indentation between the item's tags, is left out; otherwise
      // it would become a paragraph and could cause a split below.
      if (normalized && normalized->has_words) run.push_back(text(std::move(normalized->text)));
      continue;
    }
    const GumboNode& child = *view.node;
    switch (child.v.element.tag) {
      case GUMBO_TAG_P: {
        flush_run();
        Nodes inline_nodes = parse_inline(child, depth + 1);
        // A blank paragraph adds nothing, but the flush before it has already ended the running
        // text, so the texts before and after it stay apart.
        if (any_not_blank(inline_nodes)) content.push_back(paragraph(std::move(inline_nodes)));
        continue;
      }
      case GUMBO_TAG_UL:
      case GUMBO_TAG_OL:
        flush_run();
        if (std::optional<Node> list = parse_block_element(child, depth + 1)) content.push_back(std::move(*list));
        continue;
      default: {
        // A mark element keeps its mark; any other element is flattened into the text.
        model::MarkList marks;
        if (std::optional<model::Mark> mark = mark_of(child.v.element, mark_element(child.v.element.tag))) {
          marks.push_back(std::move(*mark));
        }
        // Nothing is flushed here: the text before, inside and after the element ends up in the
        // same paragraph.
        parse_inline(child, depth + 1, marks, run);
      }
    }
  }
  flush_run();
  // An item is never left without content: "<li></li>" gets one paragraph with an empty text.
  if (content.empty()) content.push_back(paragraph({text("")}));

  auto item_of = [&](Nodes children) { return model::NodeType::create(list_item_, {}, std::move(children)); };
  std::size_t paragraphs = std::count_if(content.begin(), content.end(),
                                         [&](const Node& node) { return node.type_ptr() == paragraph_; });
  // With at most one paragraph the blocks belong together, as in a paragraph followed by its
  // nested list, and they stay in a single item.
  if (paragraphs < 2) return {item_of(std::move(content))};

  Nodes items;
  if (std::none_of(content.begin(), content.end(), is_list_type)) {
    for (Node& node : content) items.push_back(item_of({std::move(node)}));
    return items;
  }
  // Split at the paragraphs: a paragraph takes the list that follows it along.
  for (std::size_t i = 0; i < content.size(); ++i) {
    Node& node = content[i];
    if (node.type_ptr() == paragraph_) {
      // With the blocks p1, p2, ul1, ul2 the first pass makes the item [p1]. The second makes [p2,
      // ul1] and steps over ul1, and ul2 then joins that item in the branch below: [p1], [p2, ul1,
      // ul2].
      if (i + 1 < content.size() && is_list_type(content[i + 1])) {
        items.push_back(item_of({std::move(node), std::move(content[i + 1])}));
        ++i;
      } else {
        items.push_back(item_of({std::move(node)}));
      }
    } else if (!items.empty()) {
      // The last item is already built, so it is replaced by a new one made of copies of its
      // children and the additional list.
      Nodes children(items.back().content().begin(), items.back().content().end());
      children.push_back(std::move(node));
      items.back() = item_of(std::move(children));
    } else {
      // A list ahead of the first paragraph has no item to join and gets its own.
      items.push_back(item_of({std::move(node)}));
    }
  }
  return items;
}

// Each "li" gives at most one item; unlike list items, task items are not split at their
// paragraphs.
Nodes Importer::parse_task_items(const GumboNode& element, std::size_t depth) const {
  Nodes items;
  const GumboElement& list = element.v.element;
  for (unsigned i = 0; i < list.children.length; ++i) {
    const GumboNode& child = html_tree::child(list, i);
    if (!is_element_named(child, GUMBO_TAG_LI) || depth + 1 > kMaxImportDepth) continue;
    if (std::optional<Node> item = parse_task_item(child, depth + 1)) items.push_back(std::move(*item));
  }
  return items;
}

std::optional<Node> Importer::parse_task_item(const GumboNode& element, std::size_t depth) const {
  const GumboElement& item = element.v.element;
  const char* checked_value = html_tree::attribute(item, "data-checked");
  // Only the exact value "true" checks the item; a missing attribute or another spelling such as
  // "TRUE" leaves it unchecked.
  const bool checked = checked_value != nullptr && std::strcmp(checked_value, "true") == 0;
  // The task item and paragraph types were tested by parse_list; the text type is tested only
  // here. Without it no item is made, and parse_list then drops the whole list.
  if (!text_) return std::nullopt;
  Nodes content;
  Nodes run;
  auto flush_run = [&] {
    if (!run.empty()) content.push_back(paragraph(std::move(run)));
    run.clear();
  };
  ChildView view;
  for (unsigned i = 0; i < item.children.length; ++i) {
    view_child(html_tree::child(item, i), depth + 1, view);
    if (view.kind == ChildView::Kind::Ignored) continue;
    if (view.kind == ChildView::Kind::Text) {
      // Task items keep their text as written inside, only trimmed.
      std::string_view trimmed = base::unicode::trim_white_space(view.text);
      if (!trimmed.empty()) run.push_back(text(std::string(trimmed)));
      continue;
    }
    const GumboNode& child = *view.node;
    switch (child.v.element.tag) {
      case GUMBO_TAG_UL:
      case GUMBO_TAG_OL:
        flush_run();
        if (std::optional<Node> list = parse_block_element(child, depth + 1)) content.push_back(std::move(*list));
        continue;
      case GUMBO_TAG_P: {
        flush_run();
        Nodes inline_nodes = parse_inline(child, depth + 1);
        if (any_not_blank(inline_nodes)) content.push_back(paragraph(std::move(inline_nodes)));
        continue;
      }
      default: {
        // Without its own mark: only mark elements nested deeper keep theirs.
        model::MarkList marks;
        parse_inline(child, depth + 1, marks, run);
      }
    }
  }
  flush_run();
  if (content.empty()) content.push_back(paragraph({text("")}));
  return Node::make(task_item_, model::Attrs{{"checked", checked}}, model::Fragment(std::move(content)));
}

// The table needs all five node types, since even a blank cell is filled with a paragraph and a
// text.
std::optional<Node> Importer::parse_table(const GumboNode& element, std::size_t depth) const {
  if (!table_ || !table_row_ || !table_cell_ || !paragraph_ || !text_) return std::nullopt;
  Nodes rows;
  parse_table_rows(element, depth, rows);
  if (rows.empty()) return std::nullopt;
  // The first row alone sets the column count, whatever the length of later rows. It has to be
  // read before the rows are moved into the table.
  const auto columns = static_cast<std::uint64_t>(rows.front().child_count());
  return model::NodeType::create(table_, {{"num_columns", columns}}, std::move(rows));
}

// Rows from the head, body and foot sections go into the same `rows` in document order, so the
// table does not keep the sections apart.
void Importer::parse_table_rows(const GumboNode& element, std::size_t depth, Nodes& rows) const {
  const GumboElement& parent = element.v.element;
  for (unsigned i = 0; i < parent.children.length; ++i) {
    const GumboNode& child = html_tree::child(parent, i);
    if (!html_tree::is_element(child) || depth + 1 > kMaxImportDepth) continue;
    switch (child.v.element.tag) {
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
        parse_table_rows(child, depth + 1, rows);
        break;
      case GUMBO_TAG_TR: {
        Nodes cells;
        const GumboElement& row = child.v.element;
        for (unsigned j = 0; j < row.children.length; ++j) {
          const GumboNode& cell = html_tree::child(row, j);
          // Header and data cells become the same cell type. The row lies at depth + 1 and its
          // cells at depth + 2, hence the second depth test.
          if ((is_element_named(cell, GUMBO_TAG_TD) || is_element_named(cell, GUMBO_TAG_TH)) &&
              depth + 2 <= kMaxImportDepth) {
            cells.push_back(table_cell(cell, depth + 2));
          }
        }
        // A row without cells is skipped, so the first row in `rows` has at least one cell and the
        // column count cannot be zero.
        if (!cells.empty()) rows.push_back(model::NodeType::create(table_row_, {}, std::move(cells)));
        break;
      }
      default:
        break;
    }
  }
}

// The cell's content is tried as blocks, then as inline content, and last as its bare trimmed
// text, which may be empty. One of these always leaves a block, so no cell is created without
// content.
Node Importer::table_cell(const GumboNode& element, std::size_t depth) const {
  Nodes blocks = parse_blocks(element, depth);
  if (blocks.empty()) {
    Nodes inline_nodes = parse_inline(element, depth);
    if (any_not_blank(inline_nodes)) {
      blocks.push_back(paragraph(std::move(inline_nodes)));
    } else {
      blocks.push_back(paragraph({text(std::string(base::unicode::trim_white_space(element_text(element))))}));
    }
  }
  return model::NodeType::create(table_cell_, {}, std::move(blocks));
}

}  // namespace editor_core::clipboard::import
