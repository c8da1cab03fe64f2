// What a paste takes from the system clipboard, as one slice for the editor to insert.
// In order: the editor's own slice carried by the HTML flavour (so a copy from an editor
// pastes back exactly), the extensions' paste hooks with the HTML, the HTML imported as
// blocks, then the plain text (the hooks again, a bare web address left to them, lines
// as paragraphs, or one text). What cannot be read is passed over silently in favour of
// the next way; only a failed plain-text read and a schema without text are errors. Runs
// on the caller's thread and reads the clipboard synchronously.
#pragma once

#include <editor_core/providers/clipboard.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/node_type.hpp>
#include <editor_core/model/slice.hpp>

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace editor_core::clipboard {

class ClipboardReadError {
 public:
  enum class Kind {
    // The plain-text read failed; `clipboard_error` says how.
    Clipboard,
    // The schema has no "text" node type.
    NoTextNodeType,
  };

  explicit ClipboardReadError(providers::ClipboardError error) : kind_(Kind::Clipboard), clipboard_error_(std::move(error)) {}
  static ClipboardReadError no_text_node_type() { return ClipboardReadError(); }

  Kind kind() const { return kind_; }
  const std::optional<providers::ClipboardError>& clipboard_error() const { return clipboard_error_; }
  // "Clipboard error: SystemError(\"…\")" or "No text node type".
  std::string message() const;

  friend bool operator==(const ClipboardReadError&, const ClipboardReadError&) = default;

 private:
  ClipboardReadError() : kind_(Kind::NoTextNodeType) {}

  Kind kind_;
  std::optional<providers::ClipboardError> clipboard_error_;
};

// The slice to paste, none when there is nothing to paste (an empty clipboard text, or a
// web address that no paste hook took), or the error.
std::expected<std::optional<model::Slice>, ClipboardReadError> parse_html(
    std::span<const extensions::ExtensionPtr> extensions, const model::Schema& schema,
    providers::ClipboardProvider& clipboard);

// The editor's own slice carried by HTML: the meta element "velmark-internal" the copy
// writes, else an attribute "data-velmark-internal"; decoded and sanitized. None when the
// first form found does not read (the other form is then not looked for).
std::optional<model::Slice> read_carried_slice(std::string_view html, const model::Schema& schema);

// The slice of a plain text without the paste hooks: none for an empty text or a lone web
// address, else paragraphs of its lines, or one text when no line holds anything.
std::expected<std::optional<model::Slice>, ClipboardReadError> read_plain_text(std::string_view text,
                                                                               const model::Schema& schema);

// `slice` with the nodes that break the schema's mark rules flattened to text, or `slice`
// itself when that cannot be done.
model::Slice sanitize_paste_slice(const model::Slice& slice, const model::Schema& schema);

}  // namespace editor_core::clipboard
