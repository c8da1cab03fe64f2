/*
 * Serves the chat's token requests from a shared holder, asked anew at each call; a null holder or
 * an empty token gives nullopt.
 */
#include "agent_tools/chat_setup/access_token.hpp"

namespace agent_tools::chat_setup {

runtime::Task<std::optional<std::string>> AccessTokenSource::access_token() {
  std::string token = holder_ ? holder_->get() : std::string();
  if (token.empty()) co_return std::nullopt;
  co_return token;
}

std::shared_ptr<llm_chat::TokenSource> access_token_source(std::shared_ptr<const llm_chat::SharedAccessToken> holder) {
  return std::make_shared<AccessTokenSource>(std::move(holder));
}

}  // namespace agent_tools::chat_setup
