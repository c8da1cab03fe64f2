/*
 * Builds documents for tests, and prints, normalises and searches them, using one schema made from
 * the default extensions. Type and mark names are looked up in that schema, and strings become
 * text nodes through Child, so the builders nest as plain calls. Typed nodes with children are
 * made in node(), while with_mark() derives a text node with a longer mark list. The tree helpers
 * recurse, treating a text node as the end of the walk.
 */
#include <editor_core_test/builders.hpp>

#include <editor_core/extensions/extension.hpp>

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

namespace editor_core::test {

const model::Schema& schema() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid and
  // lookups by node_type() and mark() draw on the same schema.
  static const model::Schema instance = model::Schema::from_extensions(extensions::default_extensions());
  return instance;
}

model::NodeTypePtr node_type(std::string_view name) {
  auto type = schema().find_node_type(name);
  // A misspelled name ends the test program at once, so callers never receive a null type.
  if (!type) std::abort();
  return type;
}

model::Mark mark(std::string_view name, model::MarkAttrs attrs) {
  auto type = schema().find_mark_type(name);
  if (!type) std::abort();
  return model::Mark{type, std::move(attrs)};
}

Child::Child(const char* text_value) : node_(text(text_value)) {}
Child::Child(std::string text_value) : node_(text(std::move(text_value))) {}

Node node(std::string_view type_name, const model::Attrs& attrs, std::vector<Child> children) {
  std::vector<Node> nodes;
  nodes.reserve(children.size());
  for (Child& child : children) nodes.push_back(child.node());
  return model::NodeType::create(node_type(type_name), attrs, std::move(nodes));
}

Node text(std::string value, std::initializer_list<model::Mark> marks) {
  return Node::text(node_type("text"), std::move(value), model::MarkList(marks));
}

Node with_mark(const Child& text_node, model::Mark added) {
  model::MarkList marks = text_node.node().marks();
  marks.push_back(std::move(added));
  return text_node.node().with_marks(std::move(marks));
}

Node image(std::string src, std::string alt) {
  return node("image", {{"src", std::move(src)}, {"alt", std::move(alt)}}, {});
}

Node hr() { return node("horizontal_rule", {}, {}); }

std::string debug_string(const Node& node) {
  if (node.is_text()) {
    std::string out = node.text() ? fmt::format("\"{}\"", node.text_view()) : std::string("<no text>");
    for (const auto& mark : node.marks()) {
      std::string attrs;
      for (const auto& [key, value] : mark.attrs) attrs += fmt::format(", {}={}", key, value);
      // Wraps what was built so far, so the last mark in the list ends up outermost: marks italic,
      // then bold on "x" print as bold(italic("x")).
      out = fmt::format("{}({}{})", mark.name(), out, attrs);
    }
    return out;
  }
  std::string out = node.type_name();
  if (!node.attrs().empty()) {
    out += "[";
    bool first = true;
    for (const auto& [key, value] : node.attrs()) {
      if (!first) out += ", ";
      out += key + "=" + value.dump();
      first = false;
    }
    out += "]";
  }
  out += "(";
  for (std::size_t i = 0; i < node.child_count(); ++i) {
    if (i > 0) out += ", ";
    out += debug_string(node.child(i));
  }
  return out + ")";
}

Node merged_texts(const Node& node) {
  if (node.is_text()) return node;
  std::vector<Node> children;
  for (const Node& child : node.content()) children.push_back(merged_texts(child));
  model::merge_adjacent_text(children);
  return node.with_content(model::Fragment(std::move(children)));
}

std::vector<extensions::InputRule> default_input_rules() {
  std::vector<extensions::InputRule> rules;
  for (const auto& extension : extensions::default_extensions()) {
    for (auto& rule : extension->input_rules()) rules.push_back(std::move(rule));
  }
  return rules;
}

const std::vector<markdown::MarkdownParserPtr>& default_markdown_parsers() {
  static const auto parsers = extensions::markdown_parsers(extensions::default_extensions());
  return parsers;
}

std::size_t position_of(const Node& node, std::string_view needle, std::size_t start) {
  if (node.is_text()) {
    const std::size_t found = node.text_view().find(needle);
    // find() counts bytes, but positions count Unicode scalars, so the text before the match is
    // recounted. In "éa" the a lies at byte 2 but one scalar in, giving start + 1.
    return found == std::string_view::npos ? std::string_view::npos : start + model::count_scalars(node.text_view().substr(0, found));
  }
  // The node's opening takes one position. In doc(title("Hi")) searched from 0, title starts at 1
  // and its text at 2.
  std::size_t child_start = start + 1;
  for (const Node& child : node.content()) {
    const std::size_t found = position_of(child, needle, child_start);
    if (found != std::string_view::npos) return found;
    child_start += child.node_size();
  }
  return std::string_view::npos;
}

}  // namespace editor_core::test
