/*
 * Pins the text a tool failure is rendered to and the classification behind it. One table compares
 * whole rendered strings: a retry tag, the message, then an optional excerpt of at most 500 bytes
 * under a separator. A second table fixes the numeric value and retryability of six error kinds,
 * and a last check puts a rendered error into the protocol envelope.
 */
#include <agent_tools/error.hpp>
#include <agent_tools/protocol.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace agent_tools {
namespace {

const std::string kTag = "\n\n--- Current document excerpt ---\n";

TEST(ToolErrorTest, Render) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  // The text is longer than the limit, and a plain cut at byte 500 would keep two of the emoji's
  // four bytes, which is invalid UTF-8; the expected excerpt stops at 498.
  const std::string cut_inside = std::string(498, 'a') + emoji;  // bytes 498..501 hold the emoji
  struct Case {
    const char* label;
    ToolError error;
    std::string expected;
  };
  // The limit counts the excerpt's bytes without the dots: 500 pass unchanged, while 501 lose one
  // byte and gain three dots.
  const Case cases[] = {
      {"600-byte excerpt: its first 500 bytes, then ...", ToolError::text_not_found("x", std::string(600, 'e')),
       "[RETRYABLE] Text not found: 'x'" + kTag + std::string(500, 'e') + "..."},
      {"500 bytes appended whole", ToolError::text_not_found("x", std::string(500, 'e')),
       "[RETRYABLE] Text not found: 'x'" + kTag + std::string(500, 'e')},
      {"501 bytes cut", ToolError::text_not_found("x", std::string(501, 'e')),
       "[RETRYABLE] Text not found: 'x'" + kTag + std::string(500, 'e') + "..."},
      {"a cut inside a 4-byte character moves back before it", ToolError::text_not_found("x", cut_inside + "tail"),
       "[RETRYABLE] Text not found: 'x'" + kTag + std::string(498, 'a') + "..."},
      {"quotes in the searched text are not escaped", ToolError::text_not_found("say \"it's\"", "doc"),
       "[RETRYABLE] Text not found: 'say \"it's\"'" + kTag + "doc"},
      {"no detail: tag, blank, message", ToolError(ToolErrorKind::OperationFailed, "No organization selected"),
       "[NOT_RETRYABLE] No organization selected"},
      {"document not found", ToolError::document_not_found("abc: timed out"),
       "[RETRYABLE] Document not found or connection failed: abc: timed out"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.render(), c.expected) << c.label;
}

TEST(ToolErrorTest, KindsRetryableAndDisplay) {
  struct Case {
    ToolErrorKind kind;
    int code;
    bool retryable;
  };
  // The codes are compared as integers and skip 3, so renumbering one of these kinds fails here
  // even though the names still compile.
  for (const Case& c : {Case{ToolErrorKind::DocumentUnavailable, 0, true}, Case{ToolErrorKind::TextNotFound, 1, true},
                        Case{ToolErrorKind::EditFailed, 2, false}, Case{ToolErrorKind::InvalidRequest, 4, false},
                        Case{ToolErrorKind::OperationFailed, 5, false}, Case{ToolErrorKind::NotAvailable, 6, false}}) {
    ToolError error(c.kind, "message");
    EXPECT_EQ(static_cast<int>(error.kind()), c.code);
    EXPECT_EQ(error.retryable(), c.retryable) << c.code;
    // The bare message; the retry tag is added by render().
    EXPECT_EQ(error.display(), "message");
  }
  ToolError not_found = ToolError::text_not_found("needle", "excerpt");
  EXPECT_EQ(not_found.kind(), ToolErrorKind::TextNotFound);
  EXPECT_EQ(not_found.detail(), std::optional<std::string>("excerpt"));
  EXPECT_EQ(ToolError::document_not_found("d").detail(), std::nullopt);
  // The envelope has no field for retryability, so the tag inside the text carries it.
  EXPECT_EQ(protocol::serialize(protocol::error_result(ToolError(ToolErrorKind::NotAvailable, "n/a").render())),
            R"({"content":[{"text":"[NOT_RETRYABLE] n/a","type":"text"}],"isError":true})");
}

}  // namespace
}  // namespace agent_tools
