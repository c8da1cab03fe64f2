/*
 * Carries a document slice through the clipboard inside an HTML page and reads it back. Writing
 * turns the nodes and the two open depths into JSON, encodes that as Base64 and places it in a
 * meta attribute ahead of the visible body. Reading undoes this in reverse, checking Base64,
 * UTF-8, JSON and then the shape, and stops at the first failure with an error that names the
 * stage. Sanitizing works on a slice that is already built, and the readers here don't call it.
 */
#include <editor_core/clipboard/copy.hpp>
#include <editor_core/clipboard/slice_format.hpp>

#include <base/base64.hpp>
#include <base/utf8.hpp>

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace editor_core::clipboard {

namespace {

using model::JsonValue;
using model::Node;

// Ends inside the open quote of the content attribute, which kPageMiddle closes, so nothing but
// the encoded slice may go between the two.
constexpr std::string_view kPageStart =
    "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"utf-8\">\n    <meta name=\"velmark-internal\" content=\"";
constexpr std::string_view kPageMiddle = "\">\n</head>\n<body>";
constexpr std::string_view kPageEnd = "</body>\n</html>";

// Each node level is an object inside a "content" array; the margin leaves room for
// attribute values of the deepest nodes. Deeper text is refused before anything of it
// is stored, since the JSON values themselves are copied and compared recursively.
constexpr int kMaxSliceJsonDepth = 2 * static_cast<int>(Node::kMaxJsonDepth) + 16;

// A missing, negative, fractional or non-numeric depth counts as 0 and doesn't fail the read: 2
// gives 2, while -1 and "2" both give 0.
std::size_t read_depth(const JsonValue& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number_unsigned()) return 0;
  return static_cast<std::size_t>(it->get<std::uint64_t>());
}

}  // namespace

std::string SliceFormatError::message() const {
  switch (kind_) {
    case Kind::Base64:
      return "the carried slice is not valid Base64";
    case Kind::Utf8:
      return "the carried slice is not valid UTF-8";
    case Kind::Json:
      return "the carried slice is not valid JSON";
    case Kind::NotObject:
      return "the carried slice is not a JSON object";
    case Kind::WrongType:
      return "the carried slice has no \"velmark_slice\" type";
    case Kind::NoContent:
      return "the carried slice has no content array";
    case Kind::Node:
      // The node's own error supplies the text; the fixed words cover an error of this kind built
      // without one.
      return node_error_ ? node_error_->message() : std::string("invalid node");
  }
  return "invalid slice";
}

std::string write_slice_json(std::span<const Node> nodes, std::size_t open_start, std::size_t open_end) {
  // Written straight as text, in the member order a JSON object of the slice would dump.
  // Generous: pages never written stay untouched, and growing a string of megabytes by
  // doubling costs more in page faults than the writing itself.
  std::size_t positions = 0;
  for (const Node& node : nodes) positions += node.node_size();
  std::string out;
  // A guess, not a limit: 10 positions reserve 288 bytes, and a longer result still grows the
  // string.
  out.reserve(16 * positions + 128);
  out.append("{\"content\":[");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) out.push_back(',');
    nodes[i].append_json(out);
  }
  // The doubled brace is fmt's escape for the one that closes the object. Type and version go in
  // without JSON escaping, so those constants must hold no quotes or backslashes.
  fmt::format_to(std::back_inserter(out), R"(],"open_end":{},"open_start":{},"type":"{}","version":"{}"}})", open_end,
                 open_start, kSliceType, kSliceVersion);
  return out;
}

std::string html_page(std::span<const Node> nodes, std::size_t open_start, std::size_t open_end,
                      std::string_view body) {
  const std::string json = write_slice_json(nodes, open_start, open_end);
  std::string page;
  // Base64 turns each started group of 3 bytes into 4 characters: 10 bytes of JSON give (10 + 2) /
  // 3 * 4 = 16.
  page.reserve(kPageStart.size() + (json.size() + 2) / 3 * 4 + kPageMiddle.size() + body.size() + kPageEnd.size());
  page.append(kPageStart);
  // The Base64 alphabet holds nothing that needs escaping inside the attribute.
  base::base64::encode_into(page, json);
  page.append(kPageMiddle);
  // The body is inserted as it stands, so the caller has to pass finished HTML.
  page.append(body);
  page.append(kPageEnd);
  return page;
}

std::expected<model::Slice, SliceFormatError> read_slice_json(std::string_view text, const model::Schema& schema) {
  bool is_too_deep = false;
  JsonValue value = JsonValue::parse(
      text.begin(), text.end(),
      [&is_too_deep](int depth, JsonValue::parse_event_t, JsonValue&) {
        // Once set, the flag stays set, so the parser drops whatever follows but still reads to
        // the end. A later syntax error is therefore reported as Json, not as too deep.
        if (depth > kMaxSliceJsonDepth) is_too_deep = true;
        return !is_too_deep;
      },
      false);
  if (value.is_discarded()) return std::unexpected(SliceFormatError(SliceFormatError::Kind::Json));
  // Has to come before the object check: a top-level value dropped by the callback comes back as
  // null, which would otherwise be reported as NotObject.
  if (is_too_deep) return std::unexpected(SliceFormatError(model::NodeJsonError::too_deep()));
  if (!value.is_object()) return std::unexpected(SliceFormatError(SliceFormatError::Kind::NotObject));
  auto type = value.find("type");
  // The string test must precede get_ref, which throws on a value of another type.
  if (type == value.end() || !type->is_string() || type->get_ref<const std::string&>() != kSliceType) {
    return std::unexpected(SliceFormatError(SliceFormatError::Kind::WrongType));
  }
  auto content = value.find("content");
  if (content == value.end() || !content->is_array()) {
    return std::unexpected(SliceFormatError(SliceFormatError::Kind::NoContent));
  }
  std::vector<Node> nodes;
  nodes.reserve(content->size());
  for (const JsonValue& element : *content) {
    auto node = Node::from_json(element, schema);
    // One bad node fails the whole slice; the nodes read so far are dropped.
    if (!node) return std::unexpected(SliceFormatError(std::move(node.error())));
    nodes.push_back(std::move(*node));
  }
  return model::Slice{model::Fragment(std::move(nodes)), read_depth(value, "open_start"), read_depth(value, "open_end")};
}

std::expected<model::Slice, SliceFormatError> decode_carried_slice(std::string_view base64_text,
                                                                   const model::Schema& schema) {
  auto json = base::base64::decode(base64_text);
  if (!json) return std::unexpected(SliceFormatError(SliceFormatError::Kind::Base64));
  // Checked ahead of the parser so that broken bytes are reported as Utf8 and not as a JSON error.
  if (!base::utf8::is_valid(*json)) return std::unexpected(SliceFormatError(SliceFormatError::Kind::Utf8));
  return read_slice_json(*json, schema);
}

// Replaces each top-level node that fails its mark check with a text node of its plain text, and
// drops it if that text is empty. The others are kept in order.
std::expected<model::Slice, model::ModelError> sanitize_slice(const model::Slice& slice, const model::Schema& schema) {
  std::vector<Node> kept;
  kept.reserve(slice.content.child_count());
  bool is_changed = false;
  for (const Node& node : slice.content) {
    if (node.check_marks()) {
      kept.push_back(node);
      continue;
    }
    is_changed = true;
    model::NodeTypePtr text_type = schema.find_node_type("text");
    // The text type is looked up when a node fails, so a schema without it is no error for a slice
    // that passes.
    if (!text_type) return std::unexpected(model::ModelError::node_type_not_found("text"));
    std::string text = fragment_plain_text(std::span(&node, 1));
    if (!text.empty()) kept.push_back(Node::text(std::move(text_type), std::move(text)));
  }
  if (!is_changed) return slice;
  return model::Slice{model::Fragment(std::move(kept)), slice.open_start, slice.open_end};
}

}  // namespace editor_core::clipboard
