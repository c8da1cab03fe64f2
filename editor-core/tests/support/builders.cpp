#include <editor_core_test/builders.hpp>

#include <editor_core/model/horizontal_rule.hpp>

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

namespace editor_core::test {

namespace {

using model::NodeType;
using model::NodeTypeSpec;

std::string plain_text(const Node& node) {
  std::string out;
  for (const Node& child : node.content()) out += child.text_view();
  return out;
}

model::MarkTypePtr mark_type(std::string name, std::vector<std::string> parse_tags, std::string (*tag)(),
                             bool inclusive = true) {
  return std::make_shared<const model::MarkType>(
      model::MarkType{std::move(parse_tags), std::move(name), tag, inclusive});
}

model::Schema build_schema() {
  std::vector<model::NodeTypePtr> nodes;
  auto add = [&](NodeTypeSpec spec) { nodes.push_back(NodeType::make(std::move(spec))); };
  add({.name = "doc", .content = "title block+"});
  add({.name = "paragraph",
       .content = "inline*",
       .group = "block",
       .markdown_writer = [](const Node& node, std::string& out, std::size_t) { out += plain_text(node) + "\n\n"; }});
  add({.name = "text", .group = "inline", .is_text = true, .is_inline = true});
  add({.name = "image",
       .group = "block",
       .default_attrs = {{"src", ""}, {"alt", ""}, {"width", nullptr}, {"height", nullptr}, {"title", nullptr},
                         {"temp-src", nullptr}}});
  add({.name = "blockquote", .content = "block+", .group = "block", .defining = true});
  add({.name = "code_block", .content = "text*", .group = "block", .code = true, .defining = true});
  add({.name = "title", .content = "inline*", .defining = true});
  add({.name = "heading",
       .content = "inline*",
       .group = "block",
       .default_attrs = {{"level", 1}},
       .markdown_writer =
           [](const Node& node, std::string& out, std::size_t) {
             const auto* level = node.attr("level");
             int count = level && level->is_number_integer() ? level->get<int>() : 1;
             out += std::string(static_cast<std::size_t>(count), '#') + " " + plain_text(node) + "\n\n";
           },
       .defining = true});
  add({.name = "bullet_list", .content = "list_item+", .group = "block"});
  add({.name = "list_item", .content = "paragraph block*", .defining = true});
  add({.name = "ordered_list", .content = "list_item+", .group = "block"});
  add({.name = "task_list", .content = "task_item+", .group = "block"});
  add({.name = "task_item", .content = "paragraph block*", .default_attrs = {{"checked", false}}, .defining = true});
  for (const auto& type : model::horizontal_rule::node_types()) nodes.push_back(type);
  add({.name = "table", .content = "table_row+", .group = "block",
       .default_attrs = {{"num_columns", 2}, {"col_widths", nullptr}}});
  add({.name = "table_row", .content = "table_cell+"});
  add({.name = "table_cell", .content = "block+"});

  std::vector<model::MarkTypePtr> marks{
      mark_type("bold", {"strong", "b"}, [] { return std::string("strong"); }),
      mark_type("italic", {"em", "i"}, [] { return std::string("em"); }),
      mark_type("strikethrough", {"s", "del", "strike"}, [] { return std::string("s"); }),
      mark_type("underline", {"u"}, [] { return std::string("u"); }),
      mark_type("highlight", {"mark"}, [] { return std::string("mark"); }),
      mark_type("code", {"code"}, [] { return std::string("code"); }),
      mark_type("link", {"a"}, [] { return std::string("a"); }, false),
  };
  return model::Schema(std::move(nodes), std::move(marks));
}

}  // namespace

const model::Schema& schema() {
  static const model::Schema instance = build_schema();
  return instance;
}

model::NodeTypePtr node_type(std::string_view name) {
  auto type = schema().find_node_type(name);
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
  return NodeType::create(node_type(type_name), attrs, std::move(nodes));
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

}  // namespace editor_core::test
