// The application's access-token holder seen as the engine's token source: each request
// reads the holder afresh, so a session renewed by the application reaches the next model
// request and the next workspace search without restarting anything.
//
// Thread-safety: the holder is read under its lock; safe from any thread.
#pragma once

#include <memory>

#include "llm_chat/proxy_provider.hpp"
#include "llm_chat/shared_access_token.hpp"

namespace agent_tools::chat_setup {

class AccessTokenSource final : public llm_chat::TokenSource {
 public:
  explicit AccessTokenSource(std::shared_ptr<const llm_chat::SharedAccessToken> holder) : holder_(std::move(holder)) {}

  // A copy of the token, or nothing when it is empty (no session): never an empty token.
  runtime::Task<std::optional<std::string>> access_token() override;

 private:
  std::shared_ptr<const llm_chat::SharedAccessToken> holder_;
};

std::shared_ptr<llm_chat::TokenSource> access_token_source(std::shared_ptr<const llm_chat::SharedAccessToken> holder);

}  // namespace agent_tools::chat_setup
