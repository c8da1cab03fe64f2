#include <editor_core/markdown/blocks.hpp>

#include <editor_core/model/step.hpp>

#include <fmt/format.h>

#include "markdown/text.hpp"

namespace editor_core::markdown {

using model::Node;
using model::NodeType;
using model::NodeTypePtr;
using model::Schema;

namespace {

// Nesting deeper than this is read as a list of its own beside the outer one: the reader
// recurses once per level, and each level costs a line, so a hostile text of a million
// ever more indented lines would otherwise exhaust the stack.
constexpr std::size_t kMaxNesting = 64;

// What the item reader needs to know of one line: whether it opens an item of the list
// being read, and the item's text.
struct ItemLine {
  std::string_view text;
  // Task items only.
  bool checked = false;
};
using ItemTest = std::optional<ItemLine> (*)(std::string_view trimmed_line);

// A task box at the start of `text`: "[ ] ", "[x] " or "[X] ", or the box alone (an empty
// item, whose trailing space the line's trimming took).
std::optional<ItemLine> task_box(std::string_view text) {
  for (const auto& [box, checked] : {std::pair{std::string_view("[ ]"), false}, {"[x]", true}, {"[X]", true}}) {
    if (text == box) return ItemLine{{}, checked};
    if (text.size() >= 4 && text.starts_with(box) && text[3] == ' ') return ItemLine{trim(text.substr(4)), checked};
  }
  return std::nullopt;
}

// "- " or "* " before an item's text; a lone "-" or "*" is an empty item.
std::optional<std::string_view> after_bullet(std::string_view trimmed) {
  if (trimmed == "-" || trimmed == "*") return std::string_view();
  if (trimmed.starts_with("- ") || trimmed.starts_with("* ")) return trim(trimmed.substr(2));
  return std::nullopt;
}

std::optional<ItemLine> bullet_item(std::string_view trimmed) {
  auto text = after_bullet(trimmed);
  if (!text || task_box(*text)) return std::nullopt;
  return ItemLine{*text};
}

// Digits, then "." right after them, then a space (or nothing: an empty item). A "." further
// on does not count, or "3 apples. Then" would lose its start as a marker.
std::optional<ItemLine> ordered_item(std::string_view trimmed) {
  std::size_t digits = 0;
  while (digits < trimmed.size() && trimmed[digits] >= '0' && trimmed[digits] <= '9') ++digits;
  if (digits == 0 || digits >= trimmed.size() || trimmed[digits] != '.') return std::nullopt;
  if (digits + 1 == trimmed.size()) return ItemLine{};
  if (trimmed[digits + 1] != ' ') return std::nullopt;
  return ItemLine{trim(trimmed.substr(digits + 2))};
}

std::optional<ItemLine> task_item(std::string_view trimmed) {
  if (auto text = after_bullet(trimmed)) return task_box(*text);
  return task_box(trimmed);
}

struct ListTypes {
  NodeTypePtr list;
  NodeTypePtr item;
};

struct ItemsRead {
  std::vector<Node> items;
  std::size_t end = 0;
};

// Items at indentation `level` from line `start` on; a line right after an item that lies
// deeper and opens an item too starts that item's nested list. Fails only on the schema.
std::expected<ItemsRead, MarkdownError> read_items(std::span<const std::string_view> lines, std::size_t start,
                                                   std::size_t level, ItemTest is_item, const ListTypes& types,
                                                   const Schema& schema, std::size_t nesting) {
  ItemsRead read;
  std::size_t i = start;
  while (i < lines.size() && leading_white_space(lines[i]) == level) {
    std::optional<ItemLine> item = is_item(trim(lines[i]));
    if (!item) break;
    auto paragraph = read_paragraph(item->text, schema);
    if (!paragraph) return std::unexpected(paragraph.error());
    std::vector<Node> children;
    children.reserve(2);
    children.push_back(std::move(*paragraph));
    ++i;
    if (i < lines.size() && nesting + 1 < kMaxNesting) {
      const std::size_t indent = leading_white_space(lines[i]);
      if (indent > level && is_item(trim(lines[i]))) {
        auto nested = read_items(lines, i, indent, is_item, types, schema, nesting + 1);
        if (!nested) return std::unexpected(nested.error());
        children.push_back(NodeType::create(types.list, {}, std::move(nested->items)));
        i = nested->end;
      }
    }
    model::Attrs attrs;
    if (types.item->name == "task_item") attrs.emplace("checked", item->checked);
    read.items.push_back(NodeType::create(types.item, attrs, std::move(children)));
  }
  read.end = i;
  return read;
}

// A list whose first line passed `is_item`, read from that line's own indentation.
BlockMatch read_list(std::span<const std::string_view> lines, ItemTest is_item, const ListTypes& types,
                     const Schema& schema) {
  if (!types.list || !types.item || !schema.default_block_type() || !schema.text_type()) return std::nullopt;
  auto read = read_items(lines, 0, leading_white_space(lines[0]), is_item, types, schema, 0);
  if (!read || read->items.empty()) return std::nullopt;
  return std::pair{NodeType::create(types.list, {}, std::move(read->items)), read->end};
}

// How an item's paragraphs are written: as inline markdown, or (task items) as their
// plain text.
enum class ParagraphForm { Marked, Plain };

void write_plain(const Node& paragraph, std::string& out) {
  for (const Node& child : paragraph.content()) out += child.text_view();
}

template <class Marker>
void write_list(const Node& list, std::string& out, std::size_t depth, ParagraphForm form, const Marker& marker) {
  for (std::size_t index = 0; index < list.child_count(); ++index) {
    const Node& item = list.child(index);
    out.append(2 * depth, ' ');
    marker(item, index, out);
    // Every item starts a line of its own, even one whose first child is not a paragraph.
    if (item.child_count() == 0 || item.child(0).type_name() != "paragraph") out += '\n';
    for (const Node& child : item.content()) {
      if (child.type_name() == "paragraph") {
        if (form == ParagraphForm::Plain) {
          write_plain(child, out);
        } else {
          write_inline(child.content().nodes(), out);
        }
        out += '\n';
      } else if (child.type().markdown_writer) {
        // Nested lists go one level deeper; other blocks follow the item's line, so that
        // no text of the item is left out of the markdown.
        child.type().markdown_writer(child, out, depth + 1);
      } else {
        child.collect_text(out);
      }
    }
  }
  if (depth == 0) out += '\n';
}

}  // namespace

namespace blockquote {

void write(const Node& blockquote, std::string& out, std::size_t) {
  for (const Node& child : blockquote.content()) {
    out += "> ";
    if (child.type().markdown_writer) {
      child.type().markdown_writer(child, out, 0);
    } else {
      write_inline(child.content().nodes(), out);
      out += "\n\n";
    }
  }
}

BlockMatch parse(std::string_view line, std::span<const std::string_view> lines, const Schema& schema,
                 MarkdownParsers) {
  if (!line.starts_with('>')) return std::nullopt;
  NodeTypePtr quote_type = schema.find_node_type("blockquote");
  if (!quote_type || !schema.default_block_type()) return std::nullopt;
  std::vector<Node> children;
  std::size_t i = 0;
  for (; i < lines.size() && lines[i].starts_with('>'); ++i) {
    auto paragraph = read_paragraph(trim(lines[i].substr(1)), schema);
    if (!paragraph) return std::nullopt;
    children.push_back(std::move(*paragraph));
  }
  return std::pair{NodeType::create(quote_type, {}, std::move(children)), i};
}

}  // namespace blockquote

namespace bullet_list {

void write(const Node& list, std::string& out, std::size_t depth) {
  write_list(list, out, depth, ParagraphForm::Marked, [](const Node&, std::size_t, std::string& text) { text += "- "; });
}

BlockMatch parse(std::string_view line, std::span<const std::string_view> lines, const Schema& schema,
                 MarkdownParsers) {
  if (!bullet_item(trim(line))) return std::nullopt;
  NodeTypePtr list_type;
  for (const NodeTypePtr& type : schema.node_types()) {
    if (type->content && type->content->find("list_item") != std::string::npos &&
        type->name.find("ordered") == std::string::npos) {
      list_type = type;
      break;
    }
  }
  if (!list_type) list_type = schema.find_node_type("bullet_list");
  return read_list(lines, bullet_item, {list_type, schema.find_node_type("list_item")}, schema);
}

}  // namespace bullet_list

namespace ordered_list {

void write(const Node& list, std::string& out, std::size_t depth) {
  write_list(list, out, depth, ParagraphForm::Marked,
             [](const Node&, std::size_t index, std::string& text) { fmt::format_to(std::back_inserter(text), "{}. ", index + 1); });
}

BlockMatch parse(std::string_view line, std::span<const std::string_view> lines, const Schema& schema,
                 MarkdownParsers) {
  if (!ordered_item(trim(line))) return std::nullopt;
  return read_list(lines, ordered_item, {schema.find_node_type("ordered_list"), schema.find_node_type("list_item")},
                   schema);
}

}  // namespace ordered_list

namespace task_list {

void write(const Node& list, std::string& out, std::size_t depth) {
  write_list(list, out, depth, ParagraphForm::Plain, [](const Node& item, std::size_t, std::string& text) {
    const model::JsonValue* checked = item.attr("checked");
    text += checked != nullptr && checked->is_boolean() && checked->get<bool>() ? "- [x] " : "- [ ] ";
  });
}

BlockMatch parse(std::string_view line, std::span<const std::string_view> lines, const Schema& schema,
                 MarkdownParsers) {
  if (!task_item(trim(line))) return std::nullopt;
  return read_list(lines, task_item, {schema.find_node_type("task_list"), schema.find_node_type("task_item")},
                   schema);
}

}  // namespace task_list

}  // namespace editor_core::markdown
