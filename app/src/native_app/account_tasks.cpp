/*
 * Does the work around sign-in and token refresh in coroutines, each with a thin wrapper that
 * makes it a toolkit task. Most wrappers share one helper, which passes the coroutine's message on
 * unchanged; storing the token is spawned on its own instead. The coroutines take their parameters
 * by value because they outlive the call that creates them, and a reference to a caller's string
 * would dangle. Failures noticed here end in a log line, a Noop or a message of their own, not in
 * an error for the caller.
 */
#include "native_app/account_tasks.hpp"

#include <mutex>
#include <utility>

#include <base/json_reader.hpp>
#include <base/log.hpp>

#include "native_app/native_app.hpp"
#include "platform/rt.hpp"
#include "toolkit/runtime_task.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kAccountLog{"app::native_app"};

// The runtime handle is looked up when the task is built, not when it runs, so the wrappers have
// to be called where a runtime is current.
toolkit::Task account_task(std::string_view what, runtime::Task<AppMessage> work) {
  return toolkit::perform(platform::rt::current_handle(what), std::move(work), [](AppMessage message) { return message; });
}

}  // namespace

std::optional<app_message::PresenceIdentity> read_profile(std::string_view body) {
  const auto document = base::json::Document::parse(body);
  if (!document) return std::nullopt;
  app_message::PresenceIdentity identity{"User", "", std::nullopt};
  const auto root = document->root();
  // Valid JSON of another shape, such as [], still gives an identity made of the defaults. Only a
  // body that does not parse gives none.
  if (root.kind() != base::json::Kind::Object) return identity;
  for (const auto member : root.members()) {
    // The kind is tested before the key, so "name": null leaves "User" in place.
    if (member.value.kind() != base::json::Kind::String) continue;
    if (member.key == "name") identity.name = member.value.string();
    if (member.key == "email") identity.email = member.value.string();
    if (member.key == "picture") identity.picture = std::string(member.value.string());
  }
  return identity;
}

runtime::Task<AppMessage> fetch_me(std::shared_ptr<const http::Client> client, std::string api_base,
                                   std::string access_token, bool after_refresh) {
  http::Request request;
  request.url = api_base + "/api/me";
  request.headers.push_back({"authorization", "Bearer " + access_token});
  auto answer = co_await client->send(std::move(request));
  if (!answer) {
    if (after_refresh) {
      kAccountLog.warn("Failed to fetch /api/me after token refresh: {}", answer.error().message);
    } else {
      kAccountLog.warn("Failed to fetch /api/me: {}", answer.error().message);
    }
    co_return app_message::Noop{};
  }
  // Reaching this point means only that an answer came back. A 401 or a 500 is an answer too, and
  // its body must not be read as a profile.
  if (answer->status < 200 || answer->status > 299) {
    if (after_refresh) {
      kAccountLog.warn("GET /api/me returned {} after token refresh", answer->status);
    } else {
      kAccountLog.warn("GET /api/me returned {}", answer->status);
    }
    co_return app_message::Noop{};
  }
  auto identity = read_profile(answer->body);
  // A 2xx answer whose body is not JSON ends here without a log line.
  if (!identity) co_return app_message::Noop{};
  co_return std::move(*identity);
}

runtime::Task<void> store_token(std::string access_token, std::shared_ptr<llm_chat::SharedAccessToken> cell) {
  cell->set(std::move(access_token));
  co_return;
}

runtime::Task<AppMessage> configure_collaboration(std::string access_token, std::string sync_ws_url,
                                                  std::string collab_ws_url, state::SharedSyncManager manager) {
  // The manager is moved away only in the last statement, after the last use of `client`. Moving
  // it earlier would leave `manager` empty for the calls that still need it.
  const auto& client = manager->client();
  // Passed without a move, because the pool takes the same token further down.
  co_await client->set_auth_token(access_token);
  // The client derives its REST base from the address; the engine connects to it as given.
  co_await client->set_server_url(std::move(sync_ws_url));
  auto pool = client->collab_pool();  // copies share the pool
  co_await pool.set_config(std::move(collab_ws_url), std::move(access_token));
  // Comes after set_config, so a connection opened from here on uses the new address and token.
  // False drops the subscriptions too, where the refresh passes true to keep them.
  co_await pool.disconnect(false);
  co_return app_message::State{state::state_message::SyncInitialized{std::move(manager)}};
}

runtime::Task<AppMessage> token_refresh_reconnect(std::string access_token, state::SharedSyncManager manager) {
  const auto& client = manager->client();
  co_await client->set_auth_token(access_token);
  auto pool = client->collab_pool();  // copies share the pool
  // The token goes in before the disconnect: a connect that starts as soon as the old connection
  // closes then already has the new one.
  co_await pool.update_auth_token(std::move(access_token));
  co_await pool.disconnect(true);
  // A failed reconnect is logged inside this call and not returned, so the task ends in Noop
  // either way.
  co_await reconnect_unless_connecting(std::move(pool));
  co_return app_message::Noop{};
}

runtime::Task<void> reconnect_unless_connecting(sync_lib::CollaborationPool pool) {
  // Each awaited value is named in a statement of its own: g++ 12 miscompiles a co_await inside an if condition.
  const auto status = co_await pool.status();
  // Other work can use the pool between the awaits, so after the disconnect it may already be
  // connecting again.
  if (status != sync_lib::ConnectionStatus::Disconnected) co_return;
  kAccountLog.info("Token refreshed, reconnecting collaboration pool");
  const auto warmed = co_await pool.warm_up();
  if (!warmed) kAccountLog.warn("Failed to reconnect collaboration after token refresh: {}", warmed.error().to_string());
}

runtime::Task<AppMessage> download_avatar(std::shared_ptr<const http::Client> client, std::string address,
                                          std::string user_id) {
  http::Request request;
  request.url = std::move(address);
  auto answer = co_await client->send(std::move(request));
  if (!answer) {
    co_return app_message::Profiles{ProfilesMessage{profiles_message::AvatarFailed{std::move(user_id)}}};
  }
  // The status is not tested: the body of a 404 goes out as AvatarLoaded too, so the receiver
  // cannot take the bytes for an image.
  std::vector<std::uint8_t> bytes(answer->body.begin(), answer->body.end());
  co_return app_message::Profiles{ProfilesMessage{profiles_message::AvatarLoaded{std::move(user_id), std::move(bytes)}}};
}

toolkit::Task fetch_me_task(std::shared_ptr<const http::Client> client, std::string api_base,
                            std::string access_token) {
  return account_task("fetch_me_task", fetch_me(std::move(client), std::move(api_base), std::move(access_token), false));
}

toolkit::Task fetch_me_after_refresh_task(std::shared_ptr<const http::Client> client, std::string api_base,
                                          std::string access_token) {
  return account_task("fetch_me_after_refresh_task",
                    fetch_me(std::move(client), std::move(api_base), std::move(access_token), true));
}

toolkit::Task store_token_task(std::string access_token, std::shared_ptr<llm_chat::SharedAccessToken> cell) {
  // Yields nothing: the work is spawned and the task is empty.
  platform::rt::spawn(store_token(std::move(access_token), std::move(cell)));
  // The returned task is not tied to the spawned work, so its end does not tell that the cell
  // already holds the token.
  return toolkit::Task::none();
}

toolkit::Task configure_collaboration_task(std::string access_token, std::string sync_ws_url,
                                           std::string collab_ws_url, state::SharedSyncManager manager) {
  return account_task("configure_collaboration_task",
                    configure_collaboration(std::move(access_token), std::move(sync_ws_url), std::move(collab_ws_url),
                                            std::move(manager)));
}

toolkit::Task token_refresh_reconnect_task(std::string access_token, state::SharedSyncManager manager) {
  return account_task("token_refresh_reconnect_task", token_refresh_reconnect(std::move(access_token), std::move(manager)));
}

toolkit::Task download_avatar_task(std::shared_ptr<const http::Client> client, std::string address,
                                   std::string user_id) {
  return account_task("download_avatar_task", download_avatar(std::move(client), std::move(address), std::move(user_id)));
}

}  // namespace app::native_app
