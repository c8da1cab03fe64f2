/*
 * Turns engine errors into readable text and removes a secret from text before it is shown.
 */
#include <llm_chat/engine_error.hpp>

#include <cassert>

namespace llm_chat {

// Appends to `out` without clearing it. The detail is written for Network and Provider; the other
// kinds have fixed texts.
void EngineError::render(std::string& out) const {
  switch (kind_) {
    case Kind::RateLimited:
      out += "rate limited";
      return;
    case Kind::AuthenticationFailed:
      out += "authentication failed";
      return;
    case Kind::Network:
      out += "network error: ";
      out += detail_;
      return;
    case Kind::Timeout:
      out += "request timed out";
      return;
    case Kind::ContextLengthExceeded:
      out += "context length exceeded";
      return;
    case Kind::Provider:
      out += "provider error: ";
      out += detail_;
      return;
  }
}

std::string EngineError::to_string() const {
  std::string out;
  render(out);
  return out;
}

// Replaces matches from left to right without overlap: with the secret "abc", "k=abc;abc" becomes
// "k=[REDACTED];[REDACTED]".
std::string redact_secret(std::string_view text, std::string_view secret) {
  // An empty secret would match at the same position again and again without moving `from`, so
  // callers test for it first.
  assert(!secret.empty());
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (auto at = text.find(secret); at != std::string_view::npos; at = text.find(secret, from)) {
    out.append(text.substr(from, at - from));
    out += "[REDACTED]";
    from = at + secret.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace llm_chat
