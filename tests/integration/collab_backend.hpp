// The collaboration stack for tests and benchmarks: the devserver on its own runtime,
// the collaboration server (tests/peers/collab_server.mjs) asking it about tokens and
// keeping documents in a SQLite file of a temporary folder, and a crdt document bound
// to a pool's ConnectionHandle as an editor binds one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <crdt/doc.hpp>
#include <devserver/server.hpp>
#include <devserver/token.hpp>
#include <runtime/runtime.hpp>

#include "peer_process.hpp"
#include "sync_lib/connection_handle.hpp"
#include "sync_lib/hocuspocus.hpp"
#include "sync_peer.hpp"

namespace collab_testing {

class CollabBackend {
 public:
  CollabBackend() {
    auto key = devserver::SigningKey::load_or_create(devserver_.data_dir());
    if (!key) throw std::runtime_error(key.error());
    key_.emplace(std::move(*key));
    start_collab_server(0);
  }

  // A token of the seed's first user that expires at `expires_at` (Unix seconds).
  std::string token(std::int64_t expires_at = 4'000'000'000) const {
    return devserver::issue_token(*key_, devserver::testing::kAlice, expires_at);
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }

  // Stops the collaboration server (it stores every document first) and starts it again
  // on the same port and database.
  void restart_collab_server() {
    collab_.reset();
    start_collab_server(port_);
  }
  // The same in two steps, for a test that works while the server is down.
  void stop_collab_server() { collab_.reset(); }
  void start_collab_server_again() { start_collab_server(port_); }

 private:
  void start_collab_server(int port) {
    collab_.emplace("collab_server.mjs",
                    std::vector<std::string>{"--port", std::to_string(port), "--devserver",
                                             devserver_.http_url(), "--database",
                                             (devserver_.folder() / "collab.sqlite3").string(), "--exit-with-stdin"});
    port_ = collab_->read_json_line()["port"];
  }

  devserver::testing::SeededServer devserver_;
  std::optional<devserver::SigningKey> key_;
  std::optional<test_peers::NodePeer> collab_;
  int port_ = 0;
};

// A crdt document kept in step with the server through a handle: incoming updates are
// applied, the server's SyncStep1 is answered with what it lacks, the whole state goes
// out after the first SyncStep2 of each connection (edits made offline), and local
// edits go out as they are made.
class DocBinding {
 public:
  DocBinding(std::shared_ptr<sync_lib::ConnectionHandle> handle, crdt::ClientId client_id)
      : doc_(crdt::DocOptions{.client_id = client_id}), handle_(std::move(handle)) {
    doc_.on_update([this](std::span<const std::uint8_t> update, const crdt::Transaction& transaction) {
      if (transaction.origin() == kRemote) return;
      (void)handle_->send_update({update.begin(), update.end()});
    });
    handle_->set_status_handler([this](sync_lib::ConnectionStatus status) {
      if (status != sync_lib::ConnectionStatus::Connected) has_synced_ = false;
    });
    handle_->set_message_handler([this](sync_lib::hocuspocus::DocumentMessage message) { receive(message); });
  }
  // The handlers point here: they go before the binding does.
  ~DocBinding() {
    handle_->set_message_handler(nullptr);
    handle_->set_status_handler(nullptr);
  }
  DocBinding(const DocBinding&) = delete;
  DocBinding& operator=(const DocBinding&) = delete;

  // Runs `body` on the document under the binding's lock.
  template <class Body>
  auto with_doc(Body&& body) {
    std::lock_guard lock(mutex_);
    return body(doc_);
  }
  bool has_synced() const { return has_synced_; }
  const std::string& document_id() const { return handle_->document_id(); }

 private:
  inline static const crdt::Origin kRemote = std::string("server");

  void receive(const sync_lib::hocuspocus::DocumentMessage& message) {
    if (message.empty() || message[0] != sync_lib::hocuspocus::kSyncDocumentMessage) return;
    const auto sync = sync_lib::hocuspocus::read_sync_message(std::span(message).subspan(1));
    if (!sync) return;
    std::lock_guard lock(mutex_);
    if (sync->step == 0) {
      (void)handle_->send_update(doc_.encode_state_as_update(sync->content));
      return;
    }
    (void)doc_.apply_update(sync->content, kRemote);
    if (sync->step == 1 && !has_synced_.exchange(true)) (void)handle_->send_update(doc_.encode_state_as_update());
  }

  std::mutex mutex_;
  crdt::Doc doc_;
  std::shared_ptr<sync_lib::ConnectionHandle> handle_;
  std::atomic<bool> has_synced_{false};
};

}  // namespace collab_testing
