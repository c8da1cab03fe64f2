// The collaboration pool: one WebSocket to the collaboration server that carries the Yjs
// synchronisation and presence of every open document (frames in
// sync-lib/HOCUSPOCUS_FORMAT.md). A document joins with subscribe, which returns its
// ConnectionHandle; the pool opens the connection when needed, authenticates each
// document once per connection, re-authenticates and re-synchronises every document
// after a reconnect, reconnects with back-off while documents are subscribed, and tells
// every handle about status changes.
//
// CollaborationPool is a cheap handle onto shared state: copies refer to the same
// connection. Every operation may be called from any task; the pool's own tasks run on
// the runtime of the thread whose call starts them, and are dropped unstarted on a
// thread without one. Status handlers run while the pool walks its subscriptions: they
// must not await subscribe, unsubscribe or disconnect.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <runtime/task.hpp>

#include "op_schema/sync_error.hpp"
#include "sync_lib/connection_handle.hpp"
#include "sync_stack_local/kv_store.hpp"
#include "sync_stack_local/transport.hpp"

namespace sync_lib {

class LocalStore;

struct CollaborationPoolOptions {
  // The pause after a document's own Auth frame, and the one between re-authenticating
  // every document after a connect and asking each for its state.
  std::chrono::nanoseconds auth_pause = std::chrono::milliseconds(10);
  std::chrono::nanoseconds reauthenticate_pause = std::chrono::milliseconds(50);
  // The reconnect back-off: the first delay, doubled after each failed attempt up to the cap.
  std::chrono::nanoseconds first_reconnect_delay = std::chrono::seconds(1);
  std::chrono::nanoseconds max_reconnect_delay = std::chrono::seconds(30);
};

// The settings of one prefetch.
struct PrefetchConfig {
  // Documents fetched concurrently; the next batch starts when the whole batch has ended.
  unsigned batch_size = 5;
  // How long one document waits for the server's answer after asking for it.
  unsigned timeout_ms = 5000;
  // Leave out documents whose content is already stored (empty content too).
  bool skip_cached = true;
};

class CollaborationPool {
 public:
  // A pool in status Disconnected with its own WebSocket transport, which refuses to
  // carry the Auth frames' tokens unencrypted to a host other than this machine.
  CollaborationPool(std::string server_url, std::string auth_token, std::shared_ptr<LocalStore> local_store,
                    CollaborationPoolOptions options = {});
  // The same over a given transport (tests).
  CollaborationPool(std::string server_url, std::string auth_token, std::shared_ptr<LocalStore> local_store,
                    std::shared_ptr<sync_stack_local::Transport> transport, CollaborationPoolOptions options = {});

  // The document's handle; connects first when the pool is disconnected (failing with
  // Other "WebSocket connection failed: {}"), and waits for a connect in progress
  // (failing with that attempt's error when it fails). Sends no SyncStep1.
  runtime::Task<std::expected<std::shared_ptr<ConnectionHandle>, SyncError>> subscribe(std::string document_id);
  // The same for a writer that must not take the document from its owner (an open
  // editor, a prefetch): while another subscription of the document is held, waits for
  // it to end, then subscribes. Fails as subscribe does, and with Other "Collaboration
  // session ended" when a disconnect drops the subscriptions meanwhile.
  runtime::Task<std::expected<std::shared_ptr<ConnectionHandle>, SyncError>> subscribe_when_free(
      std::string document_id);
  runtime::Task<void> unsubscribe(std::string document_id);
  // Ends `handle`'s subscription: removes the document's entry only while it is that
  // handle's own, so a writer done with a page never ends a later owner's subscription.
  // The pool holds the handle until then.
  runtime::Task<void> unsubscribe_handle(const ConnectionHandle& handle);
  // Opens the connection unless it is open or being opened.
  runtime::Task<std::expected<void, SyncError>> warm_up();
  // Asks the server for the whole document (SyncStep1 with the empty state vector);
  // waits for a connect in progress to succeed first. Failures are not reported.
  runtime::Task<void> send_sync_step1(std::string document_id);
  // A new server and token: disconnects (dropping every subscription) unless
  // disconnected; the next subscribe or warm_up connects.
  runtime::Task<void> set_config(std::string server_url, std::string auth_token);
  // A new token: disconnects keeping the subscriptions, so the next connection
  // authenticates every document with it. Reconnecting is the caller's.
  runtime::Task<void> update_auth_token(std::string auth_token);
  // A new token for documents that authenticate from now on, without reconnecting.
  runtime::Task<void> refresh_auth_token_soft(std::string auth_token);
  runtime::Task<void> disconnect(bool keep_subscriptions);
  runtime::Task<void> broadcast_status(ConnectionStatus status);
  runtime::Task<ConnectionStatus> status() const;

  // Fills the local store with the content of documents not opened yet: each is
  // subscribed, asked for its whole state, stored as the server's answer arrives and
  // unsubscribed again, in batches. Starts that job and returns without waiting for it.
  // A document that this pool has subscribed already (an open editor) is left out: its
  // owner keeps its subscription.
  runtime::Task<void> prefetch(std::vector<std::string> document_ids, std::optional<PrefetchConfig> config = {});

  // How many times the pool has been disconnected with its subscriptions dropped (a
  // sign-out, a new server): work started before one belongs to a session that ended
  // and must not connect again.
  std::uint64_t disconnections() const;

 private:
  struct Shared;
  struct Owner;
  struct Prefetch;

  // The prefetch's own subscription: none (a null handle) when the document is
  // subscribed already; never replaces another owner's entry.
  runtime::Task<std::expected<std::shared_ptr<ConnectionHandle>, SyncError>> subscribe_unless_subscribed(
      std::string document_id);
  const std::shared_ptr<LocalStore>& local_store() const;

  std::shared_ptr<Owner> owner_;
};

// What the application asks for when it lists documents: the first 20 of `document_ids`
// without stored content (a failed lookup counts as none) are prefetched with the
// default settings.
runtime::Task<void> request_document_prefetch(CollaborationPool pool, std::shared_ptr<LocalStore> local_store,
                                              std::vector<std::string> document_ids);

// The callback a document session runs once the server has served the document live:
// the prefetched copy is stale from then on, so it is deleted. Nothing is reported.
std::function<void()> first_sync_callback(std::string document_id, sync_stack_local::SharedKvStore kv);

}  // namespace sync_lib
