/*
 * Builds tool errors and renders them as text that opens with a retry marker, derived from the
 * error kind alone.
 */
#include <agent_tools/error.hpp>

#include <base/utf8.hpp>

#include <utility>

namespace agent_tools {

// A new kind counts as not retryable until it is added to the test on kind.
ToolError::ToolError(ToolErrorKind kind, std::string message, std::optional<std::string> detail)
    : kind_(kind),
      message_(std::move(message)),
      detail_(std::move(detail)),
      retryable_(kind == ToolErrorKind::DocumentUnavailable || kind == ToolErrorKind::TextNotFound) {}

ToolError ToolError::text_not_found(std::string_view searched, std::string excerpt) {
  std::string message = "Text not found: '";
  message += searched;
  message += "'";
  return ToolError(ToolErrorKind::TextNotFound, std::move(message), std::move(excerpt));
}

ToolError ToolError::document_not_found(std::string_view text) {
  std::string message = "Document not found or connection failed: ";
  message += text;
  return ToolError(ToolErrorKind::DocumentUnavailable, std::move(message));
}

std::string ToolError::render() const {
  std::string out = retryable_ ? "[RETRYABLE] " : "[NOT_RETRYABLE] ";
  out += message_;
  if (detail_) {
    out += "\n\n--- Current document excerpt ---\n";
    // The cut falls on a character boundary, so kept may be a little shorter than the limit.
    // Comparing sizes adds the dots only when text was really dropped.
    std::string_view kept = base::utf8::prefix_at_boundary(*detail_, kMaxDetailBytes);
    out += kept;
    if (kept.size() < detail_->size()) out += "...";
  }
  return out;
}

}  // namespace agent_tools
