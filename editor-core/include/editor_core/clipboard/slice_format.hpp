// The editor's own copy of a selection on the system clipboard: the slice as JSON, in
// Base64 inside an HTML page whose body is ordinary HTML for other applications. Pasting
// back reads the slice and restores nodes, marks, attributes and open depths exactly.
// The format is described with a worked example in src/clipboard/FORMAT.md. Pure; any
// thread.
#pragma once

#include <editor_core/model/error.hpp>
#include <editor_core/model/node.hpp>
#include <editor_core/model/slice.hpp>

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace editor_core::clipboard {

inline constexpr std::string_view kSliceType = "velmark_slice";
inline constexpr std::string_view kSliceVersion = "1.0";

// {"content":[nodes],"open_end":n,"open_start":n,"type":"velmark_slice","version":"1.0"},
// compact, members in byte order of their names.
std::string write_slice_json(std::span<const model::Node> nodes, std::size_t open_start, std::size_t open_end);

// The HTML flavour: a page whose meta element "velmark-internal" carries the Base64 text
// of the slice JSON and whose body is `body`.
std::string html_page(std::span<const model::Node> nodes, std::size_t open_start, std::size_t open_end,
                      std::string_view body);

// Why a carried slice does not read. None of these reach the user: the paste goes on to
// the next way of reading the clipboard.
class SliceFormatError {
 public:
  enum class Kind {
    Base64,
    Utf8,
    Json,
    NotObject,
    // "type" missing or not "velmark_slice".
    WrongType,
    // "content" missing or not an array.
    NoContent,
    // An element of "content" is not a node; `node_error` says why.
    Node,
  };

  explicit SliceFormatError(Kind kind) : kind_(kind) {}
  explicit SliceFormatError(model::NodeJsonError node_error) : kind_(Kind::Node), node_error_(std::move(node_error)) {}

  Kind kind() const { return kind_; }
  const std::optional<model::NodeJsonError>& node_error() const { return node_error_; }
  std::string message() const;

  friend bool operator==(const SliceFormatError&, const SliceFormatError&) = default;

 private:
  Kind kind_;
  std::optional<model::NodeJsonError> node_error_;
};

// The slice of a JSON text: an object whose "type" is "velmark_slice" and whose
// "content" is an array of nodes; "open_start" and "open_end" count when they are
// non-negative integers and are 0 otherwise; other members are ignored. The text must
// hold nothing but white space after the object. Not sanitized.
std::expected<model::Slice, SliceFormatError> read_slice_json(std::string_view text, const model::Schema& schema);

// The slice of the Base64 text carried by a page: decoded strictly, then read as UTF-8
// JSON by read_slice_json.
std::expected<model::Slice, SliceFormatError> decode_carried_slice(std::string_view base64_text,
                                                                   const model::Schema& schema);

// The slice with every top-level node that fails Node::check_marks replaced by a text
// node of its text (or dropped when it has none); the open depths are kept. Fails with
// "text node type not found" when a node fails and the schema has no "text" type.
std::expected<model::Slice, model::ModelError> sanitize_slice(const model::Slice& slice, const model::Schema& schema);

}  // namespace editor_core::clipboard
