/*
 * Moves frames between one document's queues and the transport that its tasks share. Both outgoing
 * directions run the same loop: take an item, encode it for its kind, await the send. The incoming
 * loop hands each message to the handle and then checks a flag shared with the receive path, which
 * may make it send a request of its own.
 */
#include "collab_pool_tasks.hpp"

#include <base/log.hpp>

namespace sync_lib::collab_pool {

namespace {

constexpr base::Logger kPoolTasksLog{"sync_lib::collab_pool"};

enum class OutgoingKind { Update, Awareness };

// Everything is taken by value because the coroutine frame has to own it: the functions that call
// this return the task at once, and a reference to their parameters would dangle. An empty item
// still counts as an item and is sent.
runtime::Task<void> forward(OutgoingKind kind, std::string document_id, OutgoingReceiver items,
                            std::shared_ptr<sync_stack_local::Transport> transport) {
  while (auto item = co_await items.recv()) {
    std::vector<std::uint8_t> frame;
    if (kind == OutgoingKind::Update) {
      frame = hocuspocus::encode_sync_update(document_id, *item);
      kPoolTasksLog.debug("Sending SYNC_UPDATE for document: {}, update_len: {}", document_id, item->size());
    } else {
      frame = hocuspocus::encode_awareness_message(document_id, *item);
      kPoolTasksLog.debug("Sending AWARENESS for document: {}, update_len: {}", document_id, item->size());
    }
    // Awaiting the send keeps this document's frames in order and leaves the rest of
    // its queue in the channel, so that a stalled socket makes the handle refuse.
    (void)co_await transport->send(sync_stack_local::TransportMessage::binary(std::move(frame)));
  }
}

}  // namespace

runtime::Task<void> forward_updates(std::string document_id, OutgoingReceiver updates,
                                    std::shared_ptr<sync_stack_local::Transport> transport) {
  return forward(OutgoingKind::Update, std::move(document_id), std::move(updates), std::move(transport));
}

runtime::Task<void> forward_awareness(std::string document_id, OutgoingReceiver updates,
                                      std::shared_ptr<sync_stack_local::Transport> transport) {
  return forward(OutgoingKind::Awareness, std::move(document_id), std::move(updates), std::move(transport));
}

runtime::Task<void> bridge_incoming(IncomingReceiver incoming, std::shared_ptr<ConnectionHandle> handle,
                                    std::shared_ptr<Resync> resync) {
  while (auto message = co_await incoming.recv()) {
    handle->deliver(std::move(*message));
    // The exchange reads and clears the flag in one step: several drops before this point cost one
    // request, and a drop marked while the request is being sent is kept for the next message.
    if (resync && resync->wanted.exchange(false)) {
      kPoolTasksLog.info("Requesting the whole document {} after a dropped sync message", resync->document_id);
      auto frame = hocuspocus::encode_sync_step1(resync->document_id);
      (void)co_await resync->transport->send(sync_stack_local::TransportMessage::binary(std::move(frame)));
    }
  }
}

}  // namespace sync_lib::collab_pool
