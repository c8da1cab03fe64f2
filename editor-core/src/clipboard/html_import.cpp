/*
 * Turns pasted HTML into editor nodes. import_html parses the text into a tree and has an Importer
 * walk it: parse_blocks sorts the children of an element into blocks, list items and loose inline
 * content, which it wraps in paragraphs, while parse_inline flattens everything below an element
 * into text nodes carrying the marks of the elements around them. Both look at each child through
 * view_child, which filters out style sheets and scripts and limits the depth of the recursion.
 * Node types missing from the schema are handled by leaving out the wrapper or the content.
 */
#include <editor_core/clipboard/html_import.hpp>

#include <base/unicode.hpp>

#include "html_import_walk.hpp"

#include <algorithm>
#include <array>
#include <cassert>

namespace editor_core::clipboard {

namespace import {

namespace {

bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The scalar starting at `i` of valid UTF-8 text and its length in bytes.
char32_t scalar_at(std::string_view text, std::size_t i, std::size_t& length) {
  // Reads the following bytes without a bounds check, hence the need for valid UTF-8. The bytes C2
  // A0 give (2 << 6) | 0x20 = 0xA0 with length 2.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  if (lead < 0xE0) {
    length = 2;
    return (char32_t(lead & 0x1F) << 6) | (byte(1) & 0x3F);
  }
  if (lead < 0xF0) {
    length = 3;
    return (char32_t(lead & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  }
  length = 4;
  return (char32_t(lead & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) | (char32_t(byte(2) & 0x3F) << 6) |
         (byte(3) & 0x3F);
}

// Whether the character at `i` is white space; `length` gets its length.
bool white_space_at(std::string_view text, std::size_t i, std::size_t& length) {
  auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    length = 1;
    return is_ascii_white_space(lead);
  }
  return base::unicode::is_white_space(scalar_at(text, i, length));
}

}  // namespace

bool any_not_blank(std::span<const Node> nodes) {
  return std::any_of(nodes.begin(), nodes.end(), [](const Node& node) { return !is_blank(node); });
}

// Collapses each run of white space to one space but keeps one at either end, since the
// neighbouring text may belong to the same paragraph. Two spaces, a, a line break, b and a space
// become " a b ". Text of white space alone becomes a single space with has_words false; only
// empty text gives nothing.
std::optional<NormalizedText> normalize_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  NormalizedText result;
  result.text.reserve(text.size());
  bool began_with_space = false;
  bool pending_space = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 1;
    if (white_space_at(text, i, length)) {
      if (i == 0) began_with_space = true;
      pending_space = true;
    } else {
      if (pending_space && (result.has_words || began_with_space)) result.text.push_back(' ');
      pending_space = false;
      result.has_words = true;
      result.text.append(text.substr(i, length));
    }
    i += length;
  }
  if (!result.has_words) {
    result.text = " ";
  } else if (pending_space) {
    result.text.push_back(' ');
  }
  return result;
}

bool is_skipped_element(const GumboElement& element) {
  // Word processors and web pages put style sheets and scripts on the clipboard; their
  // text is not document text.
  return element.tag == GUMBO_TAG_STYLE || element.tag == GUMBO_TAG_SCRIPT;
}

MarkElement mark_element(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_B:
    case GUMBO_TAG_STRONG:
      return MarkElement::Bold;
    case GUMBO_TAG_I:
    case GUMBO_TAG_EM:
      return MarkElement::Italic;
    case GUMBO_TAG_U:
      return MarkElement::Underline;
    case GUMBO_TAG_S:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_STRIKE:
      return MarkElement::Strikethrough;
    case GUMBO_TAG_CODE:
      return MarkElement::Code;
    case GUMBO_TAG_MARK:
      return MarkElement::Highlight;
    case GUMBO_TAG_A:
      return MarkElement::Link;
    case GUMBO_TAG_SPAN:
      // Kept apart from None although it stands for no mark: parse_blocks leaves a span's text in
      // the running paragraph, whereas an element of kind None ends it.
      return MarkElement::Span;
    default:
      return MarkElement::None;
  }
}

// Walks with a stack of its own instead of recursing, because it is called for just those elements
// that lie too deep for the recursive walk.
std::string element_text(const GumboNode& element) {
  std::string out;
  if (!html_tree::is_element(element)) return out;
  // Each entry is an element and the index of its next child to visit.
  std::vector<std::pair<const GumboElement*, unsigned>> stack{{&element.v.element, 0}};
  while (!stack.empty()) {
    auto& [parent, index] = stack.back();
    if (index == parent->children.length) {
      stack.pop_back();
      continue;
    }
    // The index moves on before the push below, which may reallocate the stack and leave parent
    // and index dangling.
    const GumboNode& child = html_tree::child(*parent, index++);
    if (html_tree::is_text(child)) {
      out += child.v.text.text;
    } else if (html_tree::is_element(child) && !is_skipped_element(child.v.element)) {
      stack.emplace_back(&child.v.element, 0);
    }
  }
  return out;
}

// An element below the depth limit is reduced to its text, which is what bounds the recursion of
// parse_blocks and parse_inline. Callers reuse one view for all children, and text is not reset
// for elements and ignored nodes, so kind has to be checked first.
void view_child(const GumboNode& child, std::size_t depth, ChildView& view) {
  view.node = &child;
  if (html_tree::is_text(child)) {
    view.kind = ChildView::Kind::Text;
    view.text = child.v.text.text;
  } else if (!html_tree::is_element(child) || is_skipped_element(child.v.element)) {
    view.kind = ChildView::Kind::Ignored;
  } else if (depth > kMaxImportDepth) {
    view.kind = ChildView::Kind::Text;
    view.deep_text = element_text(child);
    view.text = view.deep_text;
  } else {
    view.kind = ChildView::Kind::Element;
  }
}

Importer::Importer(const model::Schema& schema, const HtmlContext& context)
    : schema_(schema),
      context_(context),
      text_(schema.find_node_type("text")),
      paragraph_(schema.find_node_type("paragraph")),
      bullet_list_(schema.find_node_type("bullet_list")),
      ordered_list_(schema.find_node_type("ordered_list")),
      list_item_(schema.find_node_type("list_item")),
      task_list_(schema.find_node_type("task_list")),
      task_item_(schema.find_node_type("task_item")),
      blockquote_(schema.find_node_type("blockquote")),
      table_(schema.find_node_type("table")),
      table_row_(schema.find_node_type("table_row")),
      table_cell_(schema.find_node_type("table_cell")) {
  // By MarkElement; "span" and other elements stand for no mark.
  static constexpr std::array<std::string_view, kMarkElements> kMarkNames{
      "", "", "bold", "italic", "underline", "strikethrough", "code", "highlight", "link"};
  // The position of a name is the enum value that mark_of uses as its index, so the table and
  // MarkElement must stay in the same order.
  for (std::size_t i = 0; i < kMarkElements; ++i) {
    if (!kMarkNames[i].empty()) marks_[i] = schema.find_mark_type(kMarkNames[i]);
  }
}

Node Importer::text(std::string value, const model::MarkList& marks) const {
  return Node::text(text_, std::move(value), marks);
}

Node Importer::paragraph(Nodes children) const { return model::NodeType::create(paragraph_, {}, std::move(children)); }

// Gives nothing when the kind has no mark type; the callers then go on with the element's content
// without adding a mark. A link without an href still gets its mark, with an empty address.
std::optional<model::Mark> Importer::mark_of(const GumboElement& element, MarkElement kind) const {
  const model::MarkTypePtr& type = marks_[static_cast<std::size_t>(kind)];
  if (!type) return std::nullopt;
  model::Mark mark = model::Mark::make(type);
  if (kind == MarkElement::Link) {
    // Kept as text: whoever opens the link checks its scheme.
    const char* href = html_tree::attribute(element, "href");
    mark.attrs.emplace("href", href == nullptr ? "" : href);
  }
  return mark;
}

// Collects in three places: finished blocks, the run of inline nodes waiting for a paragraph, and
// list items found outside a list, waiting for a bullet list. Whatever ends a run or a list
// flushes it into blocks. Two li elements followed by a text give one bullet list with two items
// and then a paragraph.
Nodes Importer::parse_blocks(const GumboNode& element, std::size_t depth) const {
  Nodes blocks;
  Nodes run;
  Nodes items;
  auto flush_items = [&] {
    if (!items.empty() && bullet_list_) blocks.push_back(model::NodeType::create(bullet_list_, {}, std::move(items)));
    items.clear();
  };
  // With blank_test a run of nothing but white space is dropped; without it, any run that is not
  // empty becomes a paragraph. The clear afterwards makes the moved-from vector usable again.
  auto flush_run = [&](bool blank_test) {
    if (!run.empty() && paragraph_ && (!blank_test || any_not_blank(run))) blocks.push_back(paragraph(std::move(run)));
    run.clear();
  };

  const GumboElement& parent = element.v.element;
  ChildView view;
  for (unsigned i = 0; i < parent.children.length; ++i) {
    view_child(html_tree::child(parent, i), depth + 1, view);
    if (view.kind == ChildView::Kind::Ignored) continue;
    if (view.kind == ChildView::Kind::Text) {
      std::optional<NormalizedText> normalized = normalize_text(view.text);
      if (!normalized || !text_) continue;
      // White space alone does not close the list, so line breaks between li elements do not split
      // their items over several lists.
      if (normalized->has_words) flush_items();
      run.push_back(text(std::move(normalized->text)));
      continue;
    }
    const GumboNode& child = *view.node;
    switch (child.v.element.tag) {
      case GUMBO_TAG_TR:
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
        flush_run(false);
        continue;
      case GUMBO_TAG_TABLE:
        flush_run(false);
        if (std::optional<Node> table = parse_block_element(child, depth + 1)) blocks.push_back(std::move(*table));
        continue;
      case GUMBO_TAG_LI:
        flush_run(false);
        for (Node& item : parse_list_item(child, depth + 1)) {
          if (item.child_count() > 0) items.push_back(std::move(item));
        }
        continue;
      default:
        break;
    }
    flush_items();
    // Parsed before the run is flushed, because an element that gives no block may be inline and
    // then belongs to the same run. A block whose children are all blank, or that has none, is
    // left out, but still ends the paragraph before it.
    if (std::optional<Node> block = parse_block_element(child, depth + 1)) {
      flush_run(true);
      if (any_not_blank(block->content().nodes())) {
        blocks.push_back(std::move(*block));
      }
      continue;
    }
    MarkElement kind = mark_element(child.v.element.tag);
    if (kind != MarkElement::None) {
      if (!text_) continue;
      model::MarkList marks;
      if (std::optional<model::Mark> mark = mark_of(child.v.element, kind)) marks.push_back(std::move(*mark));
      parse_inline(child, depth + 1, marks, run);
      continue;
    }
    // Any other element is a mere container: it gets no node, and its blocks are spliced in here.
    // The text a, a div with b and the text c give three paragraphs, provided no rule claims div.
    flush_run(true);
    for (Node& block : parse_blocks(child, depth + 1)) blocks.push_back(std::move(block));
  }
  // If items are still waiting here, the run can hold only white space, since words and inline
  // elements have already closed the list; the blank test then drops it.
  flush_items();
  flush_run(true);
  return blocks;
}

// An empty result means that the element made no block, and parse_blocks goes on to treat it as a
// mark or a container. Lists, tables and quotes are matched first, so a rule registered for those
// names is not consulted here.
std::optional<Node> Importer::parse_block_element(const GumboNode& element, std::size_t depth) const {
  switch (element.v.element.tag) {
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
      return parse_list(element, depth);
    case GUMBO_TAG_TABLE:
      return parse_table(element, depth);
    case GUMBO_TAG_BLOCKQUOTE:
      return parse_blockquote(element, depth);
    default:
      return parse_by_rule(element, depth);
  }
}

std::optional<Node> Importer::parse_blockquote(const GumboNode& element, std::size_t depth) const {
  // Without the type the quote is not lost: parse_blocks then takes in its blocks as those of a
  // container.
  if (!blockquote_) return std::nullopt;
  Nodes blocks = parse_blocks(element, depth);
  if (blocks.empty()) return std::nullopt;
  return model::NodeType::create(blockquote_, {}, std::move(blocks));
}

std::optional<Node> Importer::parse_by_rule(const GumboNode& element, std::size_t depth) const {
  std::string scratch;
  std::string_view name = html_tree::element_name(element.v.element, scratch);
  const extensions::HtmlNodeBuilder* rule = context_.parse_rule(name);
  if (rule == nullptr) return std::nullopt;
  std::map<std::string, std::string, std::less<>> attrs;
  const GumboVector& attributes = element.v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
    attrs.insert_or_assign(attribute->name, attribute->value);
  }
  std::optional<Node> node = (*rule)(name, attrs, schema_);
  if (!node) return std::nullopt;
  // The rule decides only the node and its attributes. Its content is replaced by the element's
  // inline content, so blocks nested inside are flattened to text.
  return node->with_content(model::Fragment(parse_inline(element, depth)));
}

// Uses marks as a stack: a mark is pushed before its element's children are visited and popped
// after them, so the list is unchanged on return. In a b element holding x and an i element with
// y, x gets bold and y gets bold and italic.
void Importer::parse_inline(const GumboNode& element, std::size_t depth, model::MarkList& marks, Nodes& out) const {
  assert(text_ && "the inline walk needs the text type");
  const GumboElement& parent = element.v.element;
  ChildView view;
  for (unsigned i = 0; i < parent.children.length; ++i) {
    view_child(html_tree::child(parent, i), depth + 1, view);
    if (view.kind == ChildView::Kind::Ignored) continue;
    if (view.kind == ChildView::Kind::Text) {
      if (std::optional<NormalizedText> normalized = normalize_text(view.text)) {
        out.push_back(text(std::move(normalized->text), marks));
      }
      continue;
    }
    const GumboNode& child = *view.node;
    if (child.v.element.tag == GUMBO_TAG_BR) {
      out.push_back(text(" ", marks));
      continue;
    }
    if (std::optional<model::Mark> mark = mark_of(child.v.element, mark_element(child.v.element.tag))) {
      marks.push_back(std::move(*mark));
      parse_inline(child, depth + 1, marks, out);
      marks.pop_back();
      continue;
    }
    // Elements without a mark, block elements included, add their text under the marks already in
    // force.
    parse_inline(child, depth + 1, marks, out);
  }
}

Nodes Importer::parse_inline(const GumboNode& element, std::size_t depth) const {
  Nodes out;
  model::MarkList marks;
  parse_inline(element, depth, marks, out);
  return out;
}

}  // namespace import

bool is_blank(const model::Node& node) {
  if (node.is_text()) return base::unicode::trim_white_space(node.text_view()).empty();
  // A node without children is blank too, as all_of is true for an empty range; this also holds
  // for leaves that are not text.
  return std::all_of(node.content().begin(), node.content().end(), [](const model::Node& child) { return is_blank(child); });
}

std::vector<model::Node> import_html(std::string_view html, std::span<const extensions::ExtensionPtr> extensions,
                                     const model::Schema& schema) {
  const HtmlContext context = HtmlContext::from_extensions(extensions);
  const import::Importer importer(schema, context);
  // Every block the import makes holds text, so without a text type there is nothing to
  // import.
  if (!importer.has_text_type()) return {};
  // Has to live until the walk is over, since the nodes it visits lie in the fragment's memory.
  const html_tree::Fragment fragment = html_tree::Fragment::parse(html);
  // Parsed in a body context, the fragment never holds a body element of its own: its
  // nodes are the root's children.
  return importer.parse_blocks(fragment.root(), 0);
}

}  // namespace editor_core::clipboard
