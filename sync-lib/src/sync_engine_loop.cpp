// The sync engine's connection loop: one task per started engine that connects, resumes,
// handles the first answer, exchanges messages until the connection ends, closes it, and
// backs off before the next pass.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/url.hpp"
#include "op_schema/codec.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "sync_lib/sync_engine.hpp"

namespace sync_lib {

using namespace op_schema;
using sync_stack_local::TransportMessage;

namespace {

constexpr base::Logger kEngineLoopLog{"sync_lib::sync_engine"};

// The back-off in steps (seconds by default): the first wait, its ceiling, and the ceiling
// while the server cannot be reached.
constexpr std::uint64_t first_backoff = 1;
constexpr std::uint64_t max_backoff = 60;
constexpr std::uint64_t max_unreachable_backoff = 5;

// The most messages handled as one change of the store: the store's log lock is held
// while they are handled, and a local submission waits for it.
constexpr std::size_t max_burst = 256;

// Phrases of an error's display text that mean the server could not be reached (offline,
// refused, reset, dead) rather than that it misbehaved.
constexpr std::array<std::string_view, 7> unreachable_phrases = {
    "WebSocket connection failed", "failed to lookup address", "Connection refused",
    "No route to host",            "Connection reset without closing handshake",
    "Connection reset",            "Dead connection detected",
};

bool is_unreachable(std::string_view display) {
  return std::ranges::any_of(unreachable_phrases,
                             [&](std::string_view phrase) { return display.find(phrase) != std::string_view::npos; });
}

SyncResult<void> fail(std::string message) { return std::unexpected(SyncError::other(std::move(message))); }

std::vector<std::uint8_t> bytes_of(const TransportMessage& message) {
  return {message.payload.begin(), message.payload.end()};
}

}  // namespace

runtime::Task<void> SyncEngine::set_sync_url(std::string url) {
  auto guard = co_await sync_url_.write();
  *guard = std::move(url);
}

runtime::Task<void> SyncEngine::set_auth_token(std::string token) {
  auto guard = co_await auth_token_.write();
  *guard = std::move(token);
}

runtime::Task<std::string> SyncEngine::auth_token() {
  auto guard = co_await auth_token_.read();
  co_return *guard;
}

runtime::Task<SyncStatus> SyncEngine::status() {
  auto guard = co_await status_.read();
  co_return *guard;
}

runtime::Task<void> SyncEngine::set_status(SyncStatus status) {
  {
    auto guard = co_await status_.write();
    *guard = status;
  }
  emit_change(sync_event::SyncStatusChanged{status});
}

void SyncEngine::discard_stop_signals() {
  // Only called while no loop holds the receiver: before a loop starts, after it ended.
  if (auto receiver = shutdown_receiver_.try_lock()) {
    while ((*receiver)->try_recv()) {
    }
  }
}

void SyncEngine::start() {
  if (running_.exchange(true)) {
    kEngineLoopLog.info("Sync engine already running, skipping duplicate start");
    return;
  }
  // A signal of an earlier stop that its loop never took would end this loop at once.
  discard_stop_signals();
  auto loop = [](std::shared_ptr<SyncEngine> engine) -> runtime::Task<void> {
    co_await engine->run();
    engine->running_.store(false);
    // A stop still queueing its second signal gets room, sees the loop gone and returns.
    engine->discard_stop_signals();
    engine->stopped_.notify_waiters();
  };
  if (!runtime::try_spawn(loop(shared_from_this()))) {
    running_.store(false);
    kEngineLoopLog.error("No asynchronous runtime on this thread: the sync engine was not started");
  }
}

runtime::Task<void> SyncEngine::stop() {
  auto one_at_a_time = co_await stopping_.lock();
  // Registered before the signals, so that a loop ending in between still wakes us.
  auto ended = stopped_.notified();
  // The first signal ends a live connection; the second, which waits until the loop has
  // taken the first, ends the loop at the top of its next pass.
  for (int signal = 0; signal < 2; ++signal) {
    if (!running_.load()) co_return;
    co_await shutdown_sender_.send(Stop{});
  }
  if (!running_.load()) co_return;
  co_await runtime::timeout(timings_.stop_wait, std::move(ended));
}

runtime::Task<void> SyncEngine::run() {
  std::uint64_t backoff = first_backoff;
  for (;;) {
    {
      auto receiver = co_await shutdown_receiver_.lock();
      if (receiver->try_recv()) {
        kEngineLoopLog.info("Sync engine shutting down");
        co_return;
      }
    }
    auto ended = co_await run_pass();
    // The pass's connection, however it ended, goes before the wait: left to the next
    // connect, its socket and reader would live on through the back-off until the
    // transport declared the silent connection dead.
    (void)co_await transport_->close();
    if (ended) {
      kEngineLoopLog.info("Sync connection closed gracefully");
      co_await set_status(SyncStatus::Disconnected);
      backoff = first_backoff;
    } else if (const auto display = ended.error().to_string(); is_unreachable(display)) {
      kEngineLoopLog.info("Cannot reach sync server (offline, connection reset, or dead connection)");
      co_await set_status(SyncStatus::Disconnected);
      backoff = std::min(backoff, max_unreachable_backoff);
    } else {
      kEngineLoopLog.error("Sync error: {}", display);
      co_await set_status(SyncStatus::Error);
    }
    kEngineLoopLog.info("Reconnecting in {}s", backoff);
    co_await runtime::sleep(timings_.backoff_step * backoff);
    backoff = std::min(backoff * 2, max_backoff);
  }
}

runtime::Task<SyncResult<void>> SyncEngine::run_pass() {
  co_await set_status(SyncStatus::Connecting);
  const std::string token = co_await auth_token();
  std::string url;
  {
    auto guard = co_await sync_url_.read();
    url = *guard;
  }
  // The token is outside text: escaped, it can add no parameter to the query. It is
  // never logged.
  const std::string connection_url =
      fmt::format("{}?token={}&v={}", url, base::percent_encode(token), base::percent_encode(client_version_));
  kEngineLoopLog.info("Connecting to sync server: {}", url);
  if (auto connected = co_await transport_->connect(connection_url); !connected) {
    co_return fail("WebSocket connection failed: " + connected.error().display());
  }
  kEngineLoopLog.info("Connected to sync server");
  co_await set_status(SyncStatus::Syncing);

  // Unreadable cursors resume every organisation from the start rather than not at all.
  auto cursors = local_store::load_org_cursors(*local_store_);
  ClientMessage resume;
  resume.message = ResumeFrom{cursors ? std::move(*cursors) : OrgCursors{}};
  if (auto sent = co_await transport_->send(TransportMessage::binary(resume.encode())); !sent) {
    co_return fail("Failed to send ResumeFrom: " + sent.error().display());
  }

  auto answer = co_await runtime::timeout(timings_.first_answer_limit, transport_->recv());
  if (!answer) co_return fail("Timed out waiting for server response to ResumeFrom");
  if (!*answer) co_return fail("Failed to receive message: " + answer->error().display());
  if (!**answer) {
    kEngineLoopLog.error("No message received from server after ResumeFrom - connection closed?");
    co_return fail("No snapshot received");
  }
  // A text frame is read as the same bytes: some servers answer the resume that way.
  auto bytes = bytes_of(***answer);
  auto decoded = ServerMessage::decode(bytes);
  if (!decoded) co_return fail("Failed to decode ServerMessage: " + decoded.error().to_string());
  if (decoded->message && std::holds_alternative<Snapshot>(*decoded->message)) {
    auto& snapshot = std::get<Snapshot>(*decoded->message);
    kEngineLoopLog.info("Received snapshot with {} orgs, {} spaces, {} collections, {} docs", snapshot.organizations.size(),
             snapshot.spaces.size(), snapshot.collections.size(), snapshot.documents.size());
    if (auto installed = co_await install_snapshot(std::move(snapshot)); !installed) co_return installed;
  } else if (auto handled = co_await handle_server_message(std::move(bytes)); !handled) {
    co_return handled;
  }
  co_await set_status(SyncStatus::Connected);
  co_await emit_change_must_deliver(sync_event::SnapshotReceived{});
  if (auto pushed = co_await push_unsynced_ops(); !pushed) co_return pushed;
  co_return co_await live_exchange();
}

runtime::Task<SyncResult<void>> SyncEngine::live_exchange() {
  // Held for the whole exchange; stop only ever uses the sender.
  auto shutdown = co_await shutdown_receiver_.lock();
  for (;;) {
    if (shutdown->try_recv()) {
      kEngineLoopLog.info("Shutdown signal received, closing connection");
      co_return SyncResult<void>{};
    }
    // The receive window is also the push cadence while the server is silent.
    auto received = co_await runtime::timeout(timings_.receive_window, transport_->recv());
    if (!received) {
      if (auto pushed = co_await push_unsynced_ops(); !pushed) co_return pushed;
      continue;
    }
    if (!*received) co_return fail("WebSocket error: " + received->error().display());
    if (!**received) {
      kEngineLoopLog.info("Server closed the connection");
      co_return SyncResult<void>{};
    }
    const auto& message = ***received;
    if (message.kind == TransportMessage::Kind::Text) continue;
    // What queued up meanwhile is handled with it: a run of broadcasts then costs one
    // durable commit of the store, not two per message, and the engine keeps up with a
    // server that sends faster than the disk syncs. One push follows the whole run.
    std::vector<std::vector<std::uint8_t>> burst;
    burst.push_back(bytes_of(message));
    while (burst.size() < max_burst) {
      auto waiting = transport_->try_recv();
      if (!waiting) break;
      if (waiting->kind == TransportMessage::Kind::Binary) burst.push_back(bytes_of(*waiting));
    }
    if (auto handled = co_await handle_server_messages(std::move(burst)); !handled) co_return handled;
    if (auto pushed = co_await push_unsynced_ops(); !pushed) co_return pushed;
  }
}

}  // namespace sync_lib
