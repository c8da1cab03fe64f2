/*
 * Pins the exact wording of engine errors and the masking of secrets, with tables that pair each
 * input with the text it must produce.
 */
#include <llm_chat/engine_error.hpp>

#include <gtest/gtest.h>

namespace llm_chat {
namespace {

TEST(EngineErrorTest, RendersItsFixedTexts) {
  const std::pair<EngineError, std::string> cases[] = {
      {EngineError::rate_limited(), "rate limited"},
      {EngineError::authentication_failed(), "authentication failed"},
      {EngineError::network("connection refused"), "network error: connection refused"},
      {EngineError::timeout(), "request timed out"},
      {EngineError::context_length_exceeded(), "context length exceeded"},
      {EngineError::provider("model overloaded"), "provider error: model overloaded"},
      {EngineError::provider(""), "provider error: "},
  };
  for (const auto& [error, text] : cases) {
    // Text already in the buffer must survive: render appends to it, while to_string returns the
    // bare text. For timeout() the buffer ends as "> request timed out".
    std::string out = "> ";
    error.render(out);
    EXPECT_EQ(out, "> " + text);
    EXPECT_EQ(error.to_string(), text);
  }
}

TEST(RedactSecretTest, ReplacesEveryOccurrenceLeftToRight) {
  const struct {
    std::string text, secret, expected;
  } cases[] = {
      {"token sk-1 and sk-1 again", "sk-1", "token [REDACTED] and [REDACTED] again"},
      {"aaa", "aa", "[REDACTED]a"},
      {"no secret here", "sk-1", "no secret here"},
      {"sk-1", "sk-1", "[REDACTED]"},
      {"é sk-1é", "sk-1", "é [REDACTED]é"},
      {"", "x", ""},
  };
  // A match is consumed before the search goes on: in "aaa" the secret "aa" is found at 0, and the
  // one "a" left over stays.
  for (const auto& c : cases) EXPECT_EQ(redact_secret(c.text, c.secret), c.expected) << c.text;
}

}  // namespace
}  // namespace llm_chat
