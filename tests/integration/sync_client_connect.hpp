// Test support: a SyncClient connected to the devserver's sync socket, as the application
// connects it once a user is signed in.
#pragma once

#include <chrono>
#include <string>

#include <runtime/task.hpp>
#include <runtime/time.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_lib/sync_engine.hpp>

namespace integration_testing {

// Gives the client the token and the sync URL, starts its engine on the runtime of the
// calling task, then waits (at most `limit`, looking every 10 ms) until it is connected.
// Whether it is.
inline runtime::Task<bool> connect_client(sync_lib::SyncClient& client, std::string token, std::string url,
                                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  using namespace std::chrono_literals;
  co_await client.set_auth_token(std::move(token));
  co_await client.set_server_url(std::move(url));
  client.start_engine();
  for (auto waited = 0ms;; waited += 10ms) {
    if (co_await client.engine()->status() == sync_lib::SyncStatus::Connected) co_return true;
    if (waited >= limit) co_return false;
    co_await runtime::sleep(10ms);
  }
}

}  // namespace integration_testing
