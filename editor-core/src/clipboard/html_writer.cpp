/*
 * Writes a node and what lies below it as HTML. append_node_html puts the tags round lists and
 * their items itself and recurses into their children; other nodes go to append_rendering, which
 * prefers the writer registered for the node type. A rendering that is not empty is wrapped in the
 * tags of the node's marks, while an empty one sends the walk on to the children. node_to_html
 * starts this full walk, and render_with_writers uses the renderings alone, without marks or list
 * tags.
 */
#include <editor_core/clipboard/html_writer.hpp>
#include <editor_core/html/inline.hpp>

#include <string_view>

namespace editor_core::clipboard {

namespace {

using model::Node;

// A registered writer has the first say, even for a text, and its result is appended unchanged.
// Text without a writer is escaped here. Marks are not written at this level; append_node_html
// adds those of the node it was given.
void append_rendering(std::string& out, const Node& node, const HtmlContext& context) {
  if (const extensions::HtmlWriter* writer = context.writer(node.type_name())) {
    out.append((*writer)(node));
  } else if (node.is_text()) {
    html::append_escaped(out, node.text_view());
  } else {
    for (const Node& child : node.content()) append_rendering(out, child, context);
  }
}

struct MarkTags {
  std::string_view mark;
  std::string_view open;
  std::string_view close;
};
// The link's opening tag carries its address and is written apart.
constexpr MarkTags kMarkTags[] = {
    {"bold", "<strong>", "</strong>"}, {"italic", "<em>", "</em>"},        {"code", "<code>", "</code>"},
    {"underline", "<u>", "</u>"},      {"highlight", "<mark>", "</mark>"}, {"strikethrough", "<s>", "</s>"},
    {"link", "", "</a>"},
};

// A mark without an entry gives null. The opening and the closing function then both write
// nothing, so the tags stay balanced.
const MarkTags* tags_of(const model::Mark& mark) {
  for (const MarkTags& tags : kMarkTags) {
    if (tags.mark == mark.name()) return &tags;
  }
  return nullptr;
}

void append_opening_tag(std::string& out, const model::Mark& mark) {
  const MarkTags* tags = tags_of(mark);
  if (tags == nullptr) return;
  if (tags->mark != "link") {
    out.append(tags->open);
    return;
  }
  // Escaped like text, so that a quote in the address cannot end the attribute and turn
  // the rest of the address into markup for the application that reads the page.
  out.append("<a href=\"");
  // A link without an address still opens with an empty "href", because its closing tag is written
  // in any case.
  if (auto href = mark.attrs.find("href"); href != mark.attrs.end()) html::append_escaped(out, href->second);
  out.append("\">");
}

void append_closing_tag(std::string& out, const model::Mark& mark) {
  if (const MarkTags* tags = tags_of(mark)) out.append(tags->close);
}

// An item's child; a paragraph's own tags are dropped so that the item holds its text.
void append_item_child(std::string& out, const Node& child, const HtmlContext& context) {
  // The child is appended first and inspected afterwards; `begin` keeps the test and the erasing
  // away from what was already in `out`.
  std::size_t begin = out.size();
  append_node_html(out, child, context);
  std::string_view written = std::string_view(out).substr(begin);
  // Seven is the length of both tags together. "<p>a</p>" loses its last four characters, then its
  // first three, and leaves "a". A paragraph whose output starts differently, with attributes or a
  // mark's tag for instance, keeps its tags.
  if (child.type_name() == "paragraph" && written.size() >= 7 && written.starts_with("<p>") &&
      written.ends_with("</p>")) {
    out.erase(out.size() - 4);
    out.erase(begin, 3);
  }
}

void append_wrapped_children(std::string& out, const Node& node, const HtmlContext& context, std::string_view open,
                             std::string_view close, bool is_item) {
  out.append(open);
  for (const Node& child : node.content()) {
    if (is_item) {
      append_item_child(out, child, context);
    } else {
      append_node_html(out, child, context);
    }
  }
  out.append(close);
}

}  // namespace

void append_node_html(std::string& out, const Node& node, const HtmlContext& context) {
  const std::string& name = node.type_name();
  if (name == "list_item") return append_wrapped_children(out, node, context, "<li>", "</li>", true);
  if (name == "task_item") {
    const model::JsonValue* checked = node.attr("checked");
    // An attribute that is missing or not a boolean counts as unchecked.
    bool is_checked = checked != nullptr && checked->is_boolean() && checked->get<bool>();
    return append_wrapped_children(
        out, node, context,
        is_checked ? R"(<li data-type="taskItem" data-checked="true">)" : R"(<li data-type="taskItem" data-checked="false">)",
        "</li>", true);
  }
  if (name == "task_list") return append_wrapped_children(out, node, context, R"(<ul data-type="taskList">)", "</ul>", false);
  if (name == "ordered_list") return append_wrapped_children(out, node, context, "<ol>", "</ol>", false);
  if (name == "bullet_list") return append_wrapped_children(out, node, context, "<ul>", "</ul>", false);

  // The rendering goes into its own string, so that it is known to be empty or not before a mark's
  // tag is written.
  std::string rendering;
  append_rendering(rendering, node, context);
  if (rendering.empty()) {
    // Here the children pass through append_node_html again and so get their own list tags and
    // marks. An empty text stops here and leaves no empty mark tags behind.
    if (!node.is_text()) {
      for (const Node& child : node.content()) append_node_html(out, child, context);
    }
    return;
  }
  const model::MarkList& marks = node.marks();
  for (const model::Mark& mark : marks) append_opening_tag(out, mark);
  out.append(rendering);
  // Closing in reverse order keeps the tags nested: bold and then italic give
  // "<strong><em>x</em></strong>".
  for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) append_closing_tag(out, *mark);
}

std::string node_to_html(const Node& node, const HtmlContext& context) {
  std::string out;
  append_node_html(out, node, context);
  return out;
}

std::string render_with_writers(const Node& node, const HtmlContext& context) {
  std::string out;
  append_rendering(out, node, context);
  return out;
}

}  // namespace editor_core::clipboard
