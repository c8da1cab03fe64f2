// One message of the sync server turned into changes of the local store and
// announcements.
#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "op_schema/codec.hpp"
#include "remote_burst.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_engine.hpp"

namespace sync_lib {

using namespace op_schema;

namespace {

constexpr base::Logger kServerMessageLog{"sync_lib::sync_engine"};

// The server time of a clock_drift rejection: an optional "+", then decimal digits only,
// within 64 bits.
std::optional<std::uint64_t> parse_server_time(std::string_view detail) {
  // from_chars refuses a leading plus, so one is removed first; a second one still fails.
  if (detail.starts_with('+')) detail.remove_prefix(1);
  if (detail.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(detail.data(), detail.data() + detail.size(), value);
  // Both tests are needed: the error covers overflow and text that does not start with a digit,
  // the end pointer covers trailing characters as in "123ms".
  if (error != std::errc{} || end != detail.data() + detail.size()) return std::nullopt;
  return value;
}

}  // namespace

// Uses the batch path, so a single message follows the same rules for committing and announcing.
runtime::Task<SyncResult<void>> SyncEngine::handle_server_message(std::vector<std::uint8_t> bytes) {
  std::vector<std::vector<std::uint8_t>> one;
  one.push_back(std::move(bytes));
  co_return co_await handle_server_messages(std::move(one));
}

// Messages are taken strictly in order. Acks and broadcasts collect in the burst, update notices
// only join the held events, and the other kinds first settle what is pending and then run alone.
// The first error ends the batch and leaves the later messages unprocessed.
runtime::Task<SyncResult<void>> SyncEngine::handle_server_messages(std::vector<std::vector<std::uint8_t>> messages) {
  // Acknowledgements and broadcasts in a row share one change of the store; what they
  // announce waits for its commit, so nothing is announced that a crash could undo.
  std::optional<detail::RemoteBurst> burst;
  std::vector<SyncEvent> held;
  // Commits the open burst, if there is one, and only then emits the held events; a failed commit
  // discards them. With no burst the result is success, so a lone update notice still goes out.
  // Both burst and held are empty afterwards, so it can be called repeatedly.
  auto settle = [&]() -> SyncResult<void> {
    SyncResult<void> committed;
    if (burst) {
      committed = burst->commit();
      burst.reset();
    }
    if (committed) {
      for (auto& event : held) emit_change(std::move(event));
    }
    held.clear();
    return committed;
  };

  for (auto& bytes : messages) {
    auto decoded = ServerMessage::decode(bytes);
    if (!decoded) {
      // Work from the messages before the undecodable one is committed first. If that commit
      // fails, its error is returned in place of the decoding error.
      if (auto settled = settle(); !settled) co_return settled;
      co_return std::unexpected(SyncError::other("Failed to decode ServerMessage: " + decoded.error().to_string()));
    }
    if (!decoded->message) {
      kServerMessageLog.warn("Received empty ServerMessage");
      continue;
    }
    auto& message = *decoded->message;
    if (auto* update = std::get_if<UpdateAvailable>(&message)) {
      kServerMessageLog.info("Server reports app update available: {}", update->version);
      // Held instead of emitted at once, so that it does not overtake the announcements of earlier
      // messages.
      held.emplace_back(sync_event::UpdateAvailable{update->version});
      continue;
    }
    if (std::holds_alternative<Ack>(message) || std::holds_alternative<OpBroadcast>(message)) {
      if (!burst) burst.emplace(*local_store_);
      if (auto handled = settle_in_burst(*burst, message, held); !handled) {
        // What the messages before it (and its own finished steps) did stays done; the
        // step's failure is what ends the connection, whatever the commit answers.
        static_cast<void>(settle());
        co_return handled;
      }
      continue;
    }
    // handle_alone works on the store directly, so earlier changes must be committed and announced
    // before it reads or writes.
    if (auto settled = settle(); !settled) co_return settled;
    if (auto handled = co_await handle_alone(std::move(message)); !handled) co_return handled;
  }
  co_return settle();
}

// The caller must pass an Ack or an OpBroadcast, since std::get throws on any other kind. Nothing
// is committed or emitted here; events are appended to announced for the caller to release.
SyncResult<void> SyncEngine::settle_in_burst(detail::RemoteBurst& burst, server_message::Message& message,
                                             std::vector<SyncEvent>& announced) {
  if (auto* ack = std::get_if<Ack>(&message)) {
    kServerMessageLog.info("Received ACK for op {}", ack->op_id);
    VARLO_TRY(burst.mark_acknowledged(ack->op_id, ack->cursor));
    if (!ack->org_id.empty()) VARLO_TRY(burst.set_org_cursor(ack->org_id, ack->cursor));
    return {};
  }
  auto& broadcast = std::get<OpBroadcast>(message);
  kServerMessageLog.info("Received OpBroadcast at cursor {}", broadcast.cursor);
  // The operation goes before the cursor: if applying it fails, the function returns with the
  // organization's cursor unmoved, which matters because the caller still commits the steps
  // already finished. A broadcast without an operation only moves the cursor.
  if (broadcast.op) VARLO_TRY(apply_remote_op_held(burst, *broadcast.op, broadcast.cursor, announced));
  if (!broadcast.org_id.empty()) VARLO_TRY(burst.set_org_cursor(broadcast.org_id, broadcast.cursor));
  return {};
}

// Expects the burst to be settled already. The message is taken by value so that it lives in the
// coroutine's frame across the suspension in install_snapshot.
runtime::Task<SyncResult<void>> SyncEngine::handle_alone(server_message::Message message) {
  LocalStore& store = *local_store_;

  if (auto* reject = std::get_if<Reject>(&message)) {
    kServerMessageLog.error("Op REJECTED by server: op_id={}, reason='{}', detail='{}'", reject->op_id, reject->reason,
              reject->detail);
    const auto& reason = reject->reason;
    // These reasons and internal_error go on to drop_rejected_op below. Clock drift and unknown
    // reasons return early and leave the operation in the log.
    if (reason == "conflict" || reason == "invalid_op" || reason == "permission_denied") {
      kServerMessageLog.error("Op {} rejected: {} - {}", reject->op_id, reason, reject->detail);
    } else if (reason == "internal_error") {
      kServerMessageLog.error("Op {} rejected with internal error: {}", reject->op_id, reject->detail);
    } else if (reason == "clock_drift") {
      // Detail that does not parse leaves the clock untouched, and the rejection still counts as
      // handled.
      if (const auto server_time = parse_server_time(reject->detail)) {
        kServerMessageLog.warn("Clock drift detected, syncing to server time: {}", *server_time);
        store.clock()->observe(*server_time);
      }
      co_return SyncResult<void>{};
    } else {
      kServerMessageLog.warn("Unknown rejection reason: {}", reason);
      co_return SyncResult<void>{};
    }
    co_return drop_rejected_op(reject->op_id);
  }

  if (auto* snapshot = std::get_if<Snapshot>(&message)) {
    kServerMessageLog.info("Received snapshot with {} orgs", snapshot->organizations.size());
    co_return co_await install_snapshot(std::move(*snapshot));
  }

  // EntityUpdate is the only kind expected to be left at this point; std::get would throw on
  // another.
  auto& entity_update = std::get<EntityUpdate>(message);
  kServerMessageLog.info("Received EntityUpdate with {} member_count entries", entity_update.member_counts.size());
  for (const auto& entry : entity_update.member_counts) {
    // Clamped before the comparison, so a count of -3 is treated, stored and announced as 0.
    const std::int32_t count = std::max<std::int32_t>(entry.member_count, 0);
    if (entry.resource_type == "space") {
      auto space = local_store::get_space(store, entry.resource_id);
      if (!space) co_return std::unexpected(std::move(space).error());
      // A space not held locally is skipped, and an unchanged count causes neither a write nor an
      // event.
      if (!space->has_value() || (*space)->member_count == count) continue;
      (*space)->member_count = count;
      // The record is stored before it is announced, and moved into the event only once the write
      // no longer needs it. A failure here ends the loop, but entries already handled stay written
      // and announced.
      if (auto done = local_store::put_space(store, **space); !done) co_return done;
      emit_change(sync_event::SpaceUpdated{std::move(**space)});
    } else if (entry.resource_type == "collection") {
      auto collection = local_store::get_collection(store, entry.resource_id);
      if (!collection) co_return std::unexpected(std::move(collection).error());
      if (!collection->has_value() || (*collection)->member_count == count) continue;
      (*collection)->member_count = count;
      if (auto done = local_store::put_collection(store, **collection); !done) co_return done;
      emit_change(sync_event::CollectionUpdated{std::move(**collection)});
    } else {
      kServerMessageLog.warn("EntityUpdate: unknown resource_type '{}'", entry.resource_type);
    }
  }
  co_return SyncResult<void>{};
}

SyncResult<void> SyncEngine::drop_rejected_op(std::string_view op_id) {
  LocalStore& store = *local_store_;
  // Read before the removal because the notification at the end needs the entry's content.
  auto found = op_log_reader::find_entry(store, op_id);
  if (!found) return std::unexpected(std::move(found).error());
  VARLO_TRY(op_log_reader::remove_entry(store, op_id));
  // With no such entry in the log there is nothing to rebuild or report.
  if (!found->has_value()) return {};
  // The refused change was applied here when it was made: the tables are rebuilt from the
  // log without it, so that the view shows what the server holds.
  VARLO_TRY(local_store::rebuild_tables_from_op_log(store));
  // Sent after the rebuild, so whoever reacts to it reads tables that no longer contain the
  // refused change. If the rebuild fails, no notification goes out.
  notify_rejected_op((*found)->entry);
  return {};
}

}  // namespace sync_lib
