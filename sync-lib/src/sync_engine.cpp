/*
 * Carries operations both ways between the store's log and the server. Outgoing, push_unsynced_ops
 * reads the unsynced entries and sends them as one message. Incoming, apply_remote_op opens a
 * burst, apply_remote_op_held logs and applies the entry in it and builds its event through
 * Announcement, and the event goes out once the burst is committed. Rejected operations take a
 * third path, notify_rejected_op, which announces the stored record again. Events leave by
 * emit_change, which drops what does not fit, or by emit_change_must_deliver, which waits.
 */
#include "sync_lib/sync_engine.hpp"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "remote_burst.hpp"
#include "sync_lib/document_lists.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"

namespace sync_lib {

using namespace op_schema;

namespace {

constexpr base::Logger kEngineLog{"sync_lib::sync_engine"};

// The push's line for one entry; none for an entry without an operation.
void log_pushed(const LogEntry& entry) {
  if (!entry.op) return;
  if (!entry.op->op) {
    kEngineLog.info("  → Pushing op with no variant");
    return;
  }
  const auto& kind = *entry.op->op;
  if (const auto* op = std::get_if<CreateTag>(&kind)) {
    kEngineLog.info("  → Pushing CreateTag: name={}, slug={}, collection_id='{}', org_id='{}'", op->name, op->slug,
             op->collection_id, op->org_id);
  } else if (const auto* op = std::get_if<DeleteTag>(&kind)) {
    kEngineLog.info("  → Pushing DeleteTag: id={}", op->id);
  } else if (const auto* op = std::get_if<AddTagToDoc>(&kind)) {
    kEngineLog.info("  → Pushing AddTag: doc={}, slug={}", op->document_id, op->tag_slug);
  } else if (const auto* op = std::get_if<RemoveTagFromDoc>(&kind)) {
    kEngineLog.info("  → Pushing RemoveTag: doc={}, slug={}", op->document_id, op->tag_slug);
  } else {
    // Kinds without a line of their own are named by their zero-based position in the variant, so
    // the number shifts when the variant's order changes.
    kEngineLog.info("  → Pushing op: Discriminant({})", kind.index());
  }
}

// True when Kind is one of Kinds, and false for an empty list. The overloads below are constrained
// with it, so their lists must not overlap: a kind in two of them would make the call ambiguous.
template <class Kind, class... Kinds>
constexpr bool is_one_of = (std::is_same_v<Kind, Kinds> || ...);

// The announcement of a remote operation, by its kind: a record read back after the
// apply (none when it is absent), or the operation's own values.
struct Announcement {
  // Held by reference, so the store has to outlive the visit; apply_remote_op_held passes the
  // burst's view of it.
  const LocalStore& store;

  using Result = SyncResult<std::optional<SyncEvent>>;

  // Three outcomes: a failed read passes its error on, an absent record gives success without an
  // event, and a found record is moved into the Event named by the caller.
  template <class Record, class Event>
  static Result read_back(SyncResult<std::optional<Record>> record) {
    if (!record) return std::unexpected(std::move(record).error());
    if (!record->has_value()) return std::optional<SyncEvent>{};
    return std::optional<SyncEvent>{Event{std::move(**record)}};
  }
  static Result event(SyncEvent announced) { return std::optional<SyncEvent>{std::move(announced)}; }
  static Result none() { return std::optional<SyncEvent>{}; }

  // The event carries the record as it stands after the apply, which can differ from the values in
  // the operation.
  Result operator()(const CreateOrg& op) const {
    return read_back<Organization, sync_event::OrganizationCreated>(local_store::get_organization(store, op.id));
  }
  Result operator()(const RenameOrg& op) const {
    return read_back<Organization, sync_event::OrganizationUpdated>(local_store::get_organization(store, op.id));
  }
  // Deletions carry just the id and read nothing, since no record is needed to name what went.
  Result operator()(const DeleteOrg& op) const { return event(sync_event::OrganizationDeleted{op.id}); }
  Result operator()(const CreateSpace& op) const {
    return read_back<Space, sync_event::SpaceCreated>(local_store::get_space(store, op.id));
  }
  Result operator()(const RenameSpace& op) const {
    return read_back<Space, sync_event::SpaceUpdated>(local_store::get_space(store, op.id));
  }
  Result operator()(const DeleteSpace& op) const { return event(sync_event::SpaceDeleted{op.id}); }
  Result operator()(const CreateCollection& op) const {
    return read_back<Collection, sync_event::CollectionCreated>(local_store::get_collection(store, op.id));
  }
  template <class Kind>
    requires is_one_of<Kind, RenameCollection, MoveCollection>
  Result operator()(const Kind& op) const {
    return read_back<Collection, sync_event::CollectionUpdated>(local_store::get_collection(store, op.id));
  }
  Result operator()(const DeleteCollection& op) const { return event(sync_event::CollectionDeleted{op.id}); }
  Result operator()(const CreateDoc& op) const {
    return read_back<Document, sync_event::DocumentCreated>(local_store::get_document(store, op.id));
  }
  template <class Kind>
    requires is_one_of<Kind, RenameDoc, MoveDoc, UpdateDocThumbnail, TrashDoc, RestoreDoc, SetDocHasContent>
  Result operator()(const Kind& op) const {
    return read_back<Document, sync_event::DocumentUpdated>(local_store::get_document(store, op.id));
  }
  // These kinds name their document in document_id instead of id, which is why they cannot join
  // the list above.
  template <class Kind>
    requires is_one_of<Kind, ShareDoc, UpdateDocPermission, RemoveDocPermission, BulkShareDoc>
  Result operator()(const Kind& op) const {
    return read_back<Document, sync_event::DocumentUpdated>(local_store::get_document(store, op.document_id));
  }
  Result operator()(const DeleteDoc& op) const { return event(sync_event::DocumentDeleted{op.id}); }
  // The tag is looked up by organisation, slug and collection. An empty collection_id means no
  // collection and is passed as an absent value, not as an empty name.
  Result operator()(const CreateTag& op) const {
    std::optional<std::string_view> collection;
    if (!op.collection_id.empty()) collection = op.collection_id;
    return read_back<Tag, sync_event::TagCreated>(local_store::find_tag(store, op.org_id, op.slug, collection));
  }
  Result operator()(const RenameTag& op) const {
    return read_back<Tag, sync_event::TagUpdated>(local_store::get_tag(store, op.id));
  }
  Result operator()(const DeleteTag& op) const { return event(sync_event::TagDeleted{op.id}); }
  // Adding and removing give the same event: the full list of the document's slugs read after the
  // apply, so a subscriber can replace its list without knowing which of the two happened.
  template <class Kind>
    requires is_one_of<Kind, AddTagToDoc, RemoveTagFromDoc>
  Result operator()(const Kind& op) const {
    auto slugs = local_store::document_tag_slugs(store, op.document_id);
    if (!slugs) return std::unexpected(std::move(slugs).error());
    return event(sync_event::DocumentTagsChanged{op.document_id, std::move(*slugs)});
  }
  // Built from the operation's own timestamp; the store is not asked which mark it now holds.
  Result operator()(const MarkDocRead& op) const {
    return event(sync_event::DocumentMarkedRead{op.document_id, op.read_hlc});
  }
  Result operator()(const MarkCollectionRead& op) const {
    return event(sync_event::CollectionMarkedRead{op.collection_id, op.marked_read_hlc});
  }
  Result operator()(const PinTag& op) const {
    return event(sync_event::TagPinned{op.view_context, op.tag_slug, op.org_id});
  }
  Result operator()(const UnpinTag& op) const {
    return event(sync_event::TagUnpinned{op.view_context, op.tag_slug, op.org_id});
  }
  Result operator()(const ShareResource& op) const {
    return event(sync_event::PermissionGranted{op.resource_type, op.resource_id, op.user_id, op.role});
  }
  Result operator()(const UpdateResourcePermission& op) const {
    return event(sync_event::PermissionUpdated{op.resource_type, op.resource_id, op.user_id, op.new_role});
  }
  Result operator()(const RemoveResourcePermission& op) const {
    return event(sync_event::PermissionRemoved{op.resource_type, op.resource_id, op.user_id});
  }
  // Column, row and cell changes are all reduced to the id of their datasource, so a subscriber
  // has to read the details back itself.
  template <class Kind>
    requires is_one_of<Kind, AddColumn, UpdateColumn, RemoveColumn, ReorderColumn, CreateRow, UpdateCell,
                       DeleteRowOp, ReorderRow, SetDatasourceMeta>
  Result operator()(const Kind& op) const {
    return event(sync_event::DatasourceChanged{op.datasource_id});
  }
  template <class Kind>
    requires is_one_of<Kind, SetColumnRbacRule, RemoveColumnRbacRule>
  Result operator()(const Kind& op) const {
    return event(sync_event::ColumnRbacChanged{op.datasource_id, op.column_id});
  }
  // A database's document is announced as made once more when the database links it: the document's own
  // announcement went out before the link, and a list shows a database's document only by its link.
  Result operator()(const CreateDatabase& op) const {
    // Without a linked document there is nothing to show again, and the lookup is skipped.
    if (op.document_id.empty()) return none();
    return read_back<Document, sync_event::DocumentCreated>(local_store::get_document(store, op.document_id));
  }
  // Kinds that are applied without an event. std::visit needs an overload for every alternative,
  // so a new kind of operation does not compile until it is placed here or given an announcement
  // above.
  template <class Kind>
    requires is_one_of<Kind, GrantAccess, RevokeAccess, SubscribeDoc, UnsubscribeDoc, MuteDoc, UnmuteDoc,
                       RenameDatabase, DeleteDatabase, CreateDatasource, RenameDatasource,
                       DeleteDatasource, Undo, Redo>
  Result operator()(const Kind&) const {
    return none();
  }
};

// The document or collection a rejected operation names, for the refresh after it.
template <class Kind>
std::optional<std::string> rejected_document_id(const Kind& op) {
  // The choice is made at compile time, so op.id is compiled just for the listed kinds and the
  // others need no such field.
  if constexpr (is_one_of<Kind, CreateDoc, RenameDoc, DeleteDoc, MoveDoc, UpdateDocThumbnail, TrashDoc,
                          RestoreDoc, SetDocHasContent>) {
    return op.id;
  } else {
    return std::nullopt;
  }
}
template <class Kind>
std::optional<std::string> rejected_collection_id(const Kind& op) {
  // Tested after the document lookup in notify_rejected_op. The two lists share no kind, so an
  // operation gives a document id, a collection id or neither.
  if constexpr (is_one_of<Kind, CreateCollection, RenameCollection, DeleteCollection, MoveCollection>) {
    return op.id;
  } else {
    return std::nullopt;
  }
}

}  // namespace

// Delegates so that the stop channel is created once and its two ends can be moved into separate
// members. Its capacity of one is what stop relies on: the second signal has no room until the
// loop has taken the first.
SyncEngine::SyncEngine(SharedLocalStore local_store, std::shared_ptr<sync_stack_local::Transport> transport,
                       ChangeSender remote_change_tx, SyncEngineTimings timings)
    : SyncEngine(std::move(local_store), std::move(transport), std::move(remote_change_tx), timings,
                 runtime::mpsc::bounded<Stop>(1)) {}

SyncEngine::SyncEngine(SharedLocalStore local_store, std::shared_ptr<sync_stack_local::Transport> transport,
                       ChangeSender remote_change_tx, SyncEngineTimings timings,
                       std::pair<runtime::mpsc::Sender<Stop>, runtime::mpsc::Receiver<Stop>> shutdown)
    : local_store_(std::move(local_store)),
      transport_(std::move(transport)),
      remote_change_tx_(std::move(remote_change_tx)),
      timings_(timings),
      shutdown_sender_(std::move(shutdown.first)),
      shutdown_receiver_(std::move(shutdown.second)) {}

// Sends whatever the log counts as unsynced, in the order it is read, and marks nothing itself. An
// entry therefore goes out again with the next push for as long as the log still lists it. The
// loop calls this after connecting, after each run of messages and whenever the receive window
// passes in silence.
runtime::Task<SyncResult<void>> SyncEngine::push_unsynced_ops() {
  auto pending = op_log_reader::read_unsynced_entries(*local_store_);
  if (!pending) co_return std::unexpected(std::move(pending).error());
  // The usual case on a quiet connection; returning here keeps the loop from sending an empty push
  // at every window.
  if (pending->empty()) co_return SyncResult<void>{};
  PushOps push;
  push.ops.reserve(pending->size());
  for (auto& logged : *pending) {
    // Logged before the move on the next line, which empties the entry.
    log_pushed(logged.entry);
    push.ops.push_back(std::move(logged.entry));
  }
  kEngineLog.info("Pushing {} unsynced ops", push.ops.size());
  ClientMessage message;
  message.message = std::move(push);
  auto sent = co_await transport_->send(sync_stack_local::TransportMessage::binary(message.encode()));
  // The error ends the connection's pass. The entries are still in the log, so the push after the
  // next connect reads them again.
  if (!sent) co_return std::unexpected(SyncError::other("Failed to push ops: " + sent.error().display()));
  co_return SyncResult<void>{};
}

// Handles one entry as a burst of its own. The entry is taken by value because a coroutine's
// reference parameter could dangle once it suspends.
runtime::Task<SyncResult<void>> SyncEngine::apply_remote_op(LogEntry entry, std::uint64_t server_cursor) {
  detail::RemoteBurst burst(*local_store_);
  std::vector<SyncEvent> announced;
  auto applied = apply_remote_op_held(burst, entry, server_cursor, announced);
  // The commit runs even when applied holds an error, and its own failure takes precedence. Events
  // go out after it, so a subscriber that reads the store on hearing one finds the change
  // committed; if the commit fails, none is sent.
  if (auto committed = burst.commit(); !committed) co_return committed;
  for (auto& event : announced) emit_change(std::move(event));
  co_return applied;
}

// Works inside a burst the caller owns: it neither commits nor sends, and adds at most one event
// to announced. Several entries can thus share one commit, with their events kept back in order
// until it is done.
SyncResult<void> SyncEngine::apply_remote_op_held(detail::RemoteBurst& burst, const LogEntry& entry,
                                                  std::uint64_t server_cursor, std::vector<SyncEvent>& announced) {
  kEngineLog.info("Applying remote op: {} from client {}", entry.op_id, entry.client_id);
  // Moves the local clock past the remote timestamp, so that operations made here afterwards are
  // ordered behind this one.
  local_store_->clock()->observe(entry.timestamp_hlc);
  // Logged with its apply, every kind: a rebuild replays the log, and an operation it
  // lacked would vanish from the tables at the next undo.
  VARLO_TRY(burst.apply_remote_entry(entry, server_cursor));
  // An entry without an operation has already been logged with its cursor by now; it just has
  // nothing to announce.
  if (!entry.op || !entry.op->op) return {};
  auto announcement = std::visit(Announcement{burst.store()}, *entry.op->op);
  // A failed read-back is reported as an error although the entry is already part of the burst, so
  // the caller's commit still keeps it.
  if (!announcement) return std::unexpected(std::move(announcement).error());
  if (announcement->has_value()) announced.push_back(std::move(**announcement));
  return {};
}

// Does not wait, so it can be called from plain functions such as notify_rejected_op. With a full
// channel the new event is the one lost.
void SyncEngine::emit_change(SyncEvent event) {
  auto sent = remote_change_tx_.try_send(std::move(event));
  if (sent) return;
  switch (sent.error().kind) {
    case runtime::broadcast::TrySendErrorKind::Full:
      kEngineLog.warn("Change notification channel full, dropping notification");
      return;
    case runtime::broadcast::TrySendErrorKind::Closed:
      kEngineLog.warn("Change notification channel closed");
      return;
    // Ordinary while nobody has subscribed, hence no log line.
    case runtime::broadcast::TrySendErrorKind::NoActiveReceiver:
      return;
  }
}

// For events that must not be lost to a full channel, such as SnapshotReceived: the sender waits
// for room, and the connection's pass waits with it.
runtime::Task<void> SyncEngine::emit_change_must_deliver(SyncEvent event) {
  auto sent = co_await remote_change_tx_.send(std::move(event));
  if (!sent) kEngineLog.warn("Change notification channel closed (must_deliver)");
}

// Sends one event so that subscribers refresh after a rejection: the document, else the
// collection, else a bare status. The record is announced as the store holds it at this moment, so
// any rollback has to be finished before the call.
void SyncEngine::notify_rejected_op(const LogEntry& entry) {
  // With no operation to go by, not even the status event at the end is sent.
  if (!entry.op || !entry.op->op) return;
  const auto document_id = std::visit([](const auto& op) { return rejected_document_id(op); }, *entry.op->op);
  if (document_id) {
    // A failed read and an absent record are treated alike and fall through. A rejected CreateDoc
    // whose document is gone gives no collection id either, and so ends at the status event.
    if (auto document = local_store::get_document(*local_store_, *document_id); document && document->has_value()) {
      emit_change(sync_event::DocumentUpdated{std::move(**document)});
      return;
    }
  }
  const auto collection_id = std::visit([](const auto& op) { return rejected_collection_id(op); }, *entry.op->op);
  if (collection_id) {
    if (auto collection = local_store::get_collection(*local_store_, *collection_id);
        collection && collection->has_value()) {
      emit_change(sync_event::CollectionUpdated{std::move(**collection)});
      return;
    }
  }
  // Sent directly instead of through set_status, so the stored status stays as it is.
  emit_change(sync_event::SyncStatusChanged{SyncStatus::Connected});
}

}  // namespace sync_lib
