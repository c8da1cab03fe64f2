// The background work that follows a sign-in or a token refresh: the signed-in user's profile
// from the REST API, the token cell, the sync client's and the collaboration pool's
// credentials and addresses, the pool's reconnect with a new token, and the download of a
// user's avatar. Each runs on the application runtime and ends in one message (or none).
//
// Thread-safety: the bodies run on runtime threads; they touch only what they are given
// (the shared HTTP client, the sync manager's client and pool, the token cell under its
// lock).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <http/client.hpp>

#include "llm_chat/shared_access_token.hpp"
#include "native_app/app_message.hpp"
#include "runtime/task.hpp"
#include "state/sync_manager.hpp"
#include "toolkit/task.hpp"

namespace app::native_app {

// The presence identity in a /api/me body: "name" when it is a text, else "User"; "email"
// when a text, else empty; "picture" when a text. None for a body that is not JSON.
std::optional<app_message::PresenceIdentity> read_profile(std::string_view body);

// GET "{api_base}/api/me" with the token; PresenceIdentity, or Noop (logged) on a failure.
// `after_refresh` picks the log texts of the fetch that follows a token refresh.
runtime::Task<AppMessage> fetch_me(std::shared_ptr<const http::Client> client, std::string api_base,
                                   std::string access_token, bool after_refresh);

// Puts the new token into the cell the background tasks read it from.
runtime::Task<void> store_token(std::string access_token, std::shared_ptr<llm_chat::SharedAccessToken> cell);

// After sign-in: the token and the sync address to the sync client (its REST calls then use
// the base derived from the address, the engine the address as it is), the collaboration
// address and token to the pool, which drops its connection and every subscription; then
// SyncInitialized with the manager.
runtime::Task<AppMessage> configure_collaboration(std::string access_token, std::string sync_ws_url,
                                                  std::string collab_ws_url, state::SharedSyncManager manager);

// After a refresh: the new token to the sync client (used at the engine's next connect) and
// to the pool, whose connection closes keeping the subscriptions and is opened again unless
// a connect is already under way. Noop.
runtime::Task<AppMessage> token_refresh_reconnect(std::string access_token, state::SharedSyncManager manager);

// The last step of the refresh's reconnect: the pool connects again only when it is
// disconnected; a connect already under way (the pool's own reconnect, or a document that
// subscribes meanwhile) authenticates with the new token itself. A failure is logged; the
// pool's own reconnect recovers later.
runtime::Task<void> reconnect_unless_connecting(sync_lib::CollaborationPool pool);

// GET of an avatar address without credentials; the body whatever the status (AvatarLoaded),
// or AvatarFailed when nothing came back.
runtime::Task<AppMessage> download_avatar(std::shared_ptr<const http::Client> client, std::string address,
                                          std::string user_id);

// The same bodies as toolkit tasks on the application runtime current on this thread.
toolkit::Task fetch_me_task(std::shared_ptr<const http::Client> client, std::string api_base,
                            std::string access_token);
toolkit::Task fetch_me_after_refresh_task(std::shared_ptr<const http::Client> client, std::string api_base,
                                          std::string access_token);
toolkit::Task store_token_task(std::string access_token, std::shared_ptr<llm_chat::SharedAccessToken> cell);
toolkit::Task configure_collaboration_task(std::string access_token, std::string sync_ws_url,
                                           std::string collab_ws_url, state::SharedSyncManager manager);
toolkit::Task token_refresh_reconnect_task(std::string access_token, state::SharedSyncManager manager);
toolkit::Task download_avatar_task(std::shared_ptr<const http::Client> client, std::string address,
                                   std::string user_id);

}  // namespace app::native_app
