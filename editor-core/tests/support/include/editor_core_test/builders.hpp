// The editor's node and mark types as tests see them, and builders that read like the
// document they make:
//   doc(title("Hi"), p("one ", bold("two")), bullet_list(li(p("item"))))
// A text argument becomes a text node ("" gives an empty text node); p() is a paragraph
// without children. Mark builders wrap text: bold(italic("x")) carries italic, then bold.
#pragma once

#include <editor_core/extensions/input_rule.hpp>
#include <editor_core/markdown/document.hpp>
#include <editor_core/model/node.hpp>
#include <editor_core/model/node_type.hpp>

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace editor_core::test {

using model::Node;

// The schema of the default extension list: node types doc, paragraph, text, image,
// blockquote, code_block, title, heading, bullet_list, list_item, ordered_list,
// task_list, task_item, horizontal_rule, table, table_row, table_cell; marks bold,
// italic, strikethrough, underline, highlight, code, link.
const model::Schema& schema();
model::NodeTypePtr node_type(std::string_view name);
model::Mark mark(std::string_view name, model::MarkAttrs attrs = {});

// One builder argument: a node, or text for a text node.
class Child {
 public:
  Child(Node node) : node_(std::move(node)) {}  // NOLINT(google-explicit-constructor)
  Child(const char* text);                      // NOLINT(google-explicit-constructor)
  Child(std::string text);                      // NOLINT(google-explicit-constructor)
  const Node& node() const { return node_; }

 private:
  Node node_;
};

// A node of the named type with default attrs overridden by `attrs`.
Node node(std::string_view type_name, const model::Attrs& attrs, std::vector<Child> children);
Node text(std::string text, std::initializer_list<model::Mark> marks = {});
// The text node with `added` appended to its marks.
Node with_mark(const Child& text_node, model::Mark added);

template <class... Children>
Node doc(Children&&... children) {
  return node("doc", {}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node title(Children&&... children) {
  return node("title", {}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node p(Children&&... children) {
  return node("paragraph", {}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node h(int level, Children&&... children) {
  return node("heading", {{"level", level}}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node blockquote(Children&&... children) {
  return node("blockquote", {}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node code_block(Children&&... children) {
  return node("code_block", {}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node bullet_list(Children&&... children) {
  return node("bullet_list", {}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node ordered_list(Children&&... children) {
  return node("ordered_list", {}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node li(Children&&... children) {
  return node("list_item", {}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node task_list(Children&&... children) {
  return node("task_list", {}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node task_item(bool checked, Children&&... children) {
  return node("task_item", {{"checked", checked}}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node table(Children&&... children) {
  return node("table", {}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node table_row(Children&&... children) {
  return node("table_row", {}, {Child(std::forward<Children>(children))...});
}
template <class... Children>
Node table_cell(Children&&... children) {
  return node("table_cell", {}, {Child(std::forward<Children>(children))...});
}
Node image(std::string src = "", std::string alt = "");
Node hr();

inline Node bold(const Child& c) { return with_mark(c, mark("bold")); }
inline Node italic(const Child& c) { return with_mark(c, mark("italic")); }
inline Node underline(const Child& c) { return with_mark(c, mark("underline")); }
inline Node strike(const Child& c) { return with_mark(c, mark("strikethrough")); }
inline Node highlight(const Child& c) { return with_mark(c, mark("highlight")); }
inline Node code(const Child& c) { return with_mark(c, mark("code")); }
inline Node link(std::string href, const Child& c) { return with_mark(c, mark("link", {{"href", std::move(href)}})); }

// Where `needle` starts in the text of `node` (which starts at `start`): the position of
// its first character in the first text node holding it, or npos.
std::size_t position_of(const Node& node, std::string_view needle, std::size_t start = 0);

// A compact rendering for failure messages: doc(title("Hi"), paragraph(bold("x"))).
std::string debug_string(const Node& node);

// `node` with adjacent texts of equal marks merged at every level. Mark steps split text
// nodes without merging them again, so documents compare merged.
Node merged_texts(const Node& node);

// The input rules of the default extensions, in list order (as an editor core gathers them).
std::vector<extensions::InputRule> default_input_rules();
// The markdown block parsers of the default extensions, in list order.
const std::vector<markdown::MarkdownParserPtr>& default_markdown_parsers();

}  // namespace editor_core::test

namespace editor_core::model {
// Lets GoogleTest print nodes in failure messages.
inline void PrintTo(const Node& node, std::ostream* out) { *out << editor_core::test::debug_string(node); }
}  // namespace editor_core::model
