// A token source that always hands out the same token (or none), for tests and benchmarks
// that talk to the proxy.
#pragma once

#include <llm_chat/proxy_provider.hpp>

#include <runtime/task.hpp>

#include <optional>
#include <string>

namespace llm_chat::testing {

class FixedToken final : public TokenSource {
 public:
  explicit FixedToken(std::optional<std::string> token) : token_(std::move(token)) {}
  runtime::Task<std::optional<std::string>> access_token() override { co_return token_; }

 private:
  std::optional<std::string> token_;
};

}  // namespace llm_chat::testing
