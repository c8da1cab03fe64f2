// The one error type of the assistant's tools: a message for the model, an optional
// excerpt of the document the tool looked at, whether trying again can help, and a
// category. A tool error never ends the conversation: it reaches the model as the text
// of an error envelope. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace agent_tools {

enum class ToolErrorKind : std::uint8_t {
  DocumentUnavailable = 0,
  TextNotFound = 1,
  EditFailed = 2,
  InvalidRequest = 4,
  OperationFailed = 5,
  NotAvailable = 6,
};

class ToolError {
 public:
  // Details longer than this are cut in the text form.
  static constexpr std::size_t kMaxDetailBytes = 500;

  // An error of `kind`; retryable exactly when the kind is DocumentUnavailable or
  // TextNotFound.
  ToolError(ToolErrorKind kind, std::string message, std::optional<std::string> detail = std::nullopt);

  // "Text not found: '{searched}'" with the excerpt as detail; retryable.
  static ToolError text_not_found(std::string_view searched, std::string excerpt);
  // "Document not found or connection failed: {text}"; retryable.
  static ToolError document_not_found(std::string_view text);

  ToolErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const std::optional<std::string>& detail() const { return detail_; }
  bool retryable() const { return retryable_; }

  // The text the model reads: "[RETRYABLE]" or "[NOT_RETRYABLE]", a blank and the
  // message, then the excerpt (at most 500 bytes, cut on a character boundary and then
  // followed by "...") under "--- Current document excerpt ---".
  std::string render() const;
  // The display form: the message alone.
  const std::string& display() const { return message_; }

  friend bool operator==(const ToolError&, const ToolError&) = default;

 private:
  ToolErrorKind kind_;
  std::string message_;
  std::optional<std::string> detail_;
  bool retryable_;
};

}  // namespace agent_tools
