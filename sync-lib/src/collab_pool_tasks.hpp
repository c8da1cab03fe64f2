// The per-document tasks of the collaboration pool: two carry a document's outgoing
// updates and presence from its handle's channels to the shared transport, one hands
// the document's incoming messages to its handle. The pool starts all three when a
// document subscribes; each ends when its channel closes.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <runtime/mpsc.hpp>
#include <runtime/task.hpp>

#include "sync_lib/connection_handle.hpp"
#include "sync_lib/hocuspocus.hpp"
#include "sync_stack_local/transport.hpp"

namespace sync_lib::collab_pool {

using OutgoingReceiver = runtime::mpsc::Receiver<ConnectionHandle::Outgoing>;
using IncomingReceiver = runtime::mpsc::Receiver<hocuspocus::DocumentMessage>;

// Sends each queued update as a sync frame of step 2, one at a time and in queue order:
// the next item is taken only once the transport has accepted the previous frame. Send
// failures are dropped; recovery is the pool's re-authentication after a reconnect.
runtime::Task<void> forward_updates(std::string document_id, OutgoingReceiver updates,
                                    std::shared_ptr<sync_stack_local::Transport> transport);
// The same for presence updates, as awareness frames.
runtime::Task<void> forward_awareness(std::string document_id, OutgoingReceiver updates,
                                      std::shared_ptr<sync_stack_local::Transport> transport);
// Set by the receive path when it had to drop a sync frame of the document because its
// incoming channel was full: the document has then missed an update that later ones may
// build on, so the delivery task asks the server for the whole document once, as soon as
// it has taken the next message and so made room.
struct Resync {
  Resync(std::string id, std::shared_ptr<sync_stack_local::Transport> pool_transport)
      : document_id(std::move(id)), transport(std::move(pool_transport)) {}

  std::atomic<bool> wanted = false;
  const std::string document_id;
  const std::shared_ptr<sync_stack_local::Transport> transport;
};

// Delivers each incoming message to the handle (ConnectionHandle::deliver), and sends
// the SyncStep1 that `resync` asks for, if any.
runtime::Task<void> bridge_incoming(IncomingReceiver incoming, std::shared_ptr<ConnectionHandle> handle,
                                    std::shared_ptr<Resync> resync = nullptr);

}  // namespace sync_lib::collab_pool
