/*
 * Converts single blocks between markdown text and nodes. A reader gets the current line, the
 * lines from there on and the schema; it returns the node with the number of lines it used, or
 * none when the line is not of its kind or the schema lacks the node type. Writers append to the
 * caller's string and end their block with a blank line, which keeps neighbouring blocks apart.
 */
#include <editor_core/markdown/blocks.hpp>

#include <editor_core/model/step.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "markdown/text.hpp"

namespace editor_core::markdown {

using model::Attrs;
using model::JsonValue;
using model::Node;
using model::NodeType;
using model::NodeTypePtr;
using model::Schema;

namespace paragraph {

void write(const Node& paragraph, std::string& out, std::size_t) {
  const bool has_text = std::ranges::any_of(paragraph.content(), [](const Node& child) {
    return child.text() != nullptr && !child.text()->empty();
  });
  if (has_text) {
    write_inline(paragraph.content().nodes(), out);
  } else {
    // An empty paragraph would otherwise leave nothing but blank lines in the output, with nothing
    // to mark its place.
    out += kZeroWidthSpace;
  }
  out += "\n\n";
}

}  // namespace paragraph

namespace heading {

namespace {

// A level from a collaborator's document may be anything: it is clamped to 1..6 so that
// "#" is never repeated without bound.
std::size_t level_of(const Node& heading) {
  const JsonValue* level = heading.attr("level");
  if (level == nullptr || !level->is_number_integer()) return 1;
  // is_number_integer holds for unsigned values too, so they are split off here and clamped in
  // their own type: 9 becomes 6 and 0 becomes 1, while a value too large for int64 counts as 1.
  if (level->is_number_unsigned()) {
    const auto value = level->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 1;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(value, 1, 6));
  }
  return static_cast<std::size_t>(std::clamp<std::int64_t>(level->get<std::int64_t>(), 1, 6));
}

}  // namespace

void write(const Node& heading, std::string& out, std::size_t) {
  out.append(level_of(heading), '#');
  out += ' ';
  write_inline(heading.content().nodes(), out);
  out += "\n\n";
}

BlockMatch read(std::string_view line, std::span<const std::string_view>, const Schema& schema, MarkdownParsers) {
  if (line.empty() || line.front() != '#') return std::nullopt;
  NodeTypePtr heading_type = schema.find_node_type("heading");
  NodeTypePtr text_type = schema.text_type();
  if (!heading_type || !text_type) return std::nullopt;
  // A line of nothing but hashes gives npos, which min turns into the line length, so substr stays
  // in range and the text is empty.
  const std::size_t hashes = std::min(line.find_first_not_of('#'), line.size());
  // The heading's text is inline markdown like a paragraph's, so that marks written by
  // the heading writer come back as marks.
  auto children = parse_inline(trim(line.substr(hashes)), schema);
  if (!children) return std::nullopt;
  model::merge_adjacent_text(*children);
  if (children->empty()) children->push_back(Node::text(text_type, ""));
  // All leading hashes are removed from the text, but the level stops at 6: eight hashes give
  // level 6.
  const auto level = static_cast<std::int64_t>(std::min<std::size_t>(hashes, 6));
  return std::pair{NodeType::create(heading_type, {{"level", level}}, std::move(*children)), std::size_t{1}};
}

}  // namespace heading

namespace image {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Truncated toward zero; out-of-range values saturate.
std::int32_t to_int32(double value) {
  // NaN compares false with both limits, so it must be caught before the cast, where it would be
  // undefined behavior.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

// The view points into the attribute's own JSON string and is valid only while that lives. A
// missing or non-string value, such as null, reads as empty.
std::string_view string_attr(const Node& node, std::string_view name) {
  const JsonValue* value = node.attr(name);
  return value != nullptr && value->is_string() ? std::string_view(value->get_ref<const std::string&>())
                                                : std::string_view();
}

// The whole text as a decimal number; none when it does not parse or is not finite (a
// JSON number cannot hold infinity or NaN).
std::optional<double> parse_size(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end must be checked: 12px parses
  // as 12 and is refused because px remains.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

void add_size(Attrs& attrs, std::string_view width, std::string_view height) {
  // Width and height are independent: a bad one is left out and the other is still kept.
  if (auto value = parse_size(width)) attrs.emplace("width", *value);
  if (auto value = parse_size(height)) attrs.emplace("height", *value);
}

// The value of `name="…"` anywhere in the tag; none without its closing quote.
std::optional<std::string_view> html_attribute(std::string_view tag, std::string_view opener) {
  const std::size_t start = tag.find(opener);
  if (start == std::string_view::npos) return std::nullopt;
  // The opener carries the equals sign and the opening quote, so the value begins right behind it.
  const std::size_t value_start = start + opener.size();
  const std::size_t end = tag.find('"', value_start);
  if (end == std::string_view::npos) return std::nullopt;
  return tag.substr(value_start, end - value_start);
}

// Whether text follows the tag's closing ">" (outside quoted values).
bool has_text_after_tag(std::string_view tag) {
  bool quoted = false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    // Tracking quotes keeps a > inside an alt text from counting as the end of the tag.
    if (tag[i] == '"') quoted = !quoted;
    if (tag[i] == '>' && !quoted) return !trim(tag.substr(i + 1)).empty();
  }
  return false;
}

std::optional<Attrs> read_html_image(std::string_view tag) {
  if (has_text_after_tag(tag)) return std::nullopt;
  auto src = html_attribute(tag, "src=\"");
  if (!src) return std::nullopt;
  Attrs attrs{{"src", std::string(*src)}, {"alt", std::string(html_attribute(tag, "alt=\"").value_or(""))}};
  // An absent attribute reads as an empty value, which is no number.
  add_size(attrs, html_attribute(tag, "width=\"").value_or(""), html_attribute(tag, "height=\"").value_or(""));
  return attrs;
}

// Reads the address, an optional title and an optional size. For ![cat](a.png "Tom" =30x40), rest
// is first a.png "Tom" =30x40; the size is cut off, giving 30 and 40, then the quoted title, and
// what stands before it is trimmed to a.png.
std::optional<Attrs> read_markdown_image(std::string_view text) {
  if (!text.starts_with("![")) return std::nullopt;
  const std::size_t bracket = text.find(']', 2);
  if (bracket == std::string_view::npos || bracket + 1 >= text.size() || text[bracket + 1] != '(') return std::nullopt;
  const std::size_t paren = text.find(')', bracket + 2);
  if (paren == std::string_view::npos) return std::nullopt;
  // Text after the image would be lost in an image block: such a line is a paragraph.
  if (paren + 1 < text.size()) return std::nullopt;
  const std::string_view alt = text.substr(2, bracket - 2);
  std::string_view rest = text.substr(bracket + 2, paren - bracket - 2);
  Attrs attrs;
  if (const std::size_t separator = rest.rfind(" ="); separator != std::string_view::npos) {
    const std::string_view size = rest.substr(separator + 2);
    if (const std::size_t x = size.find('x'); x != std::string_view::npos) {
      add_size(attrs, size.substr(0, x), size.substr(x + 1));
    }
    rest = rest.substr(0, separator);
  }
  std::string_view src = rest;
  if (const std::size_t quote = rest.find('"'); quote != std::string_view::npos) {
    const std::size_t close = rest.find('"', quote + 1);
    if (close == std::string_view::npos) return std::nullopt;
    src = rest.substr(0, quote);
    attrs.emplace("title", std::string(rest.substr(quote + 1, close - quote - 1)));
  }
  attrs.emplace("src", std::string(trim(src)));
  attrs.emplace("alt", std::string(alt));
  return attrs;
}

}  // namespace

void to_markdown(const Node& image, std::string& out, std::size_t) {
  out += "![";
  out += string_attr(image, "alt");
  out += "](";
  out += string_attr(image, "src");
  const JsonValue* width = image.attr("width");
  const JsonValue* height = image.attr("height");
  // The size is written only when both sides are numbers, since the form =30x40 needs both.
  // Fractions are cut, 30.7 to 30.
  if (width != nullptr && height != nullptr && width->is_number() && height->is_number()) {
    out += " =";
    out += std::to_string(to_int32(width->get<double>()));
    out += 'x';
    out += std::to_string(to_int32(height->get<double>()));
  }
  out += ")\n\n";
}

BlockMatch parse(std::string_view line, std::span<const std::string_view>, const Schema& schema, MarkdownParsers) {
  std::string_view text = trim(line);
  while (text.starts_with(kZeroWidthSpace)) text.remove_prefix(kZeroWidthSpace.size());
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Trimmed again because blanks may have stood behind the stripped characters.
  text = trim(text);
  std::optional<Attrs> attrs =
      text.size() > 4 && text.starts_with("<img ") ? read_html_image(text) : read_markdown_image(text);
  if (!attrs) return std::nullopt;
  NodeTypePtr image_type = schema.find_node_type("image");
  if (!image_type) return std::nullopt;
  // Only the attributes found: the reader does not lay the type's defaults over them.
  return std::pair{Node::make(image_type, std::move(*attrs), model::Fragment()), std::size_t{1}};
}

}  // namespace image

namespace code_block {

namespace {

// Only the first three characters count, so an opening fence may carry a language name, which
// parse_fence does not keep.
bool is_fence(std::string_view line) { return line.starts_with("```"); }

}  // namespace

void to_markdown(const Node& code_block, std::string& out, std::size_t) {
  out += "```\n";
  const std::size_t start = out.size();
  for (const Node& child : code_block.content()) out += child.text_view();
  // The newline is added only behind code, so an empty block is just two fence lines, which
  // parse_fence reads back as a block with no children.
  if (out.size() > start) out += '\n';
  out += "```\n\n";
}

// lines starts with the opening fence itself, so the code begins at index 1. For a fence, a, b and
// a closing fence, end is 3, the text is a and b joined by a newline, and 4 lines are consumed.
BlockMatch parse_fence(std::string_view line, std::span<const std::string_view> lines, const Schema& schema,
                       MarkdownParsers) {
  if (!is_fence(line)) return std::nullopt;
  NodeTypePtr code_type = schema.find_node_type("code_block");
  NodeTypePtr text_type = schema.text_type();
  if (!code_type || !text_type) return std::nullopt;
  std::size_t end = 1;
  while (end < lines.size() && !is_fence(lines[end])) ++end;
  std::string text;
  for (std::size_t i = 1; i < end; ++i) {
    if (i > 1) text += '\n';
    text += lines[i];
  }
  std::vector<Node> children;
  if (!text.empty()) children.push_back(Node::text(text_type, std::move(text)));
  // A closing fence is consumed with the block; without one the block runs to the last line.
  const std::size_t consumed = end < lines.size() ? end + 1 : lines.size();
  return std::pair{NodeType::create(code_type, {}, std::move(children)), consumed};
}

}  // namespace code_block

namespace horizontal_rule {

BlockMatch parse(std::string_view line, std::span<const std::string_view>, const Schema& schema, MarkdownParsers) {
  // The trimmed line must be exactly three hyphens; four make no rule.
  if (trim(line) != "---") return std::nullopt;
  NodeTypePtr rule_type = schema.find_node_type("horizontal_rule");
  if (!rule_type) return std::nullopt;
  return std::pair{NodeType::create(rule_type), std::size_t{1}};
}

}  // namespace horizontal_rule

}  // namespace editor_core::markdown
