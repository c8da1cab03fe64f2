// The error of a model request: every failure between asking for the access token and
// the last event of a streamed answer is one of six cases, each rendering one fixed text.
// `redact_secret` keeps a secret (the bearer token, a provider key) out of any text that
// can reach the user. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace llm_chat {

class EngineError {
 public:
  enum class Kind : std::uint8_t { RateLimited, AuthenticationFailed, Network, Timeout, ContextLengthExceeded, Provider };

  static EngineError rate_limited() { return EngineError(Kind::RateLimited, {}); }
  static EngineError authentication_failed() { return EngineError(Kind::AuthenticationFailed, {}); }
  static EngineError network(std::string detail) { return EngineError(Kind::Network, std::move(detail)); }
  static EngineError timeout() { return EngineError(Kind::Timeout, {}); }
  static EngineError context_length_exceeded() { return EngineError(Kind::ContextLengthExceeded, {}); }
  static EngineError provider(std::string detail) { return EngineError(Kind::Provider, std::move(detail)); }

  Kind kind() const { return kind_; }
  // The text that Network and Provider carry; empty for the other cases.
  const std::string& detail() const { return detail_; }

  // Appends "rate limited", "network error: {}" and the like to `out`.
  void render(std::string& out) const;
  std::string to_string() const;

  friend bool operator==(const EngineError&, const EngineError&) = default;

 private:
  EngineError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// `text` with every occurrence of `secret`, found left to right without overlap, replaced
// by "[REDACTED]". Precondition: `secret` is not empty.
std::string redact_secret(std::string_view text, std::string_view secret);

}  // namespace llm_chat
