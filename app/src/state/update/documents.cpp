// The document handlers: creating documents and databases, trashing, restoring and renaming documents, read marks,
// following and muting, and a few fields of the document list. Every change goes to the local store as an
// operation; the list is then updated at once so that the next view shows it. A failed store operation is shown to
// the user through error_message rather than logged.
#include <algorithm>
#include <map>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "editor_headless/builder.hpp"
#include "state/app_state.hpp"
#include "state/sync_handler.hpp"
#include "state/update/document_operations.hpp"
#include "state/update/handlers.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/local_store.hpp"

namespace app::state::update::documents {

namespace {

constexpr base::Logger kLog{"app::state::update::documents"};

// Wraps a follow-up message in a finished task, so it is delivered through the task instead of
// being handled inside the current call.
toolkit::Task deliver(StateMessage message) { return toolkit::Task::done(std::move(message)); }

// Call it only with a failed result, since it reads the error without checking. It replaces a
// message that is already set.
template <class T>
void show_failure(AppState& state, std::string_view failure, const SyncResult<T>& result) {
  state.error_message = fmt::format("{}: {}", failure, result.error());
}

// With no view selected this is false, and the creation handlers then require a selected
// collection.
bool shows_my_documents(const AppState& state) {
  return state.selected_view && std::holds_alternative<view::MyDocuments>(*state.selected_view);
}

// A stamp as stored (signed) for comparing with the read maps; a record that never had one reads as 0.
std::uint64_t stamp_of(std::int64_t stamp) { return stamp > 0 ? static_cast<std::uint64_t>(stamp) : 0; }

// An id without an entry reads as 0, so a document never marked read counts as unread as soon as
// it has a positive change stamp. Using find leaves the map without new entries.
std::uint64_t stamp_in(const std::map<std::string, std::uint64_t>& stamps, const std::string& id) {
  const auto found = stamps.find(id);
  return found == stamps.end() ? 0 : found->second;
}

// Operations the application builds itself go alone into an undo group of their own.
SyncResult<std::uint64_t> submit(const SyncManager& manager, op_schema::Op op) {
  return manager.local_store()->submit_op(std::move(op), base::new_uuid_v4());
}

// Runs in a fixed order: create the record, store its starting body, list it, then ask for it to
// be opened. Only a failed creation stops the sequence; the later steps can fail and the document
// still opens, because by then it exists in the store.
toolkit::Task new_document(AppState& state) {
  if (!state.sync_manager) return toolkit::Task::none();
  const SharedSyncManager manager = *state.sync_manager;
  const bool in_my_documents = shows_my_documents(state);
  // Outside My Documents the new document goes into the selected collection; stopping here keeps
  // create_document from being called with an empty collection id.
  if (!in_my_documents && !state.selected_collection_id) return toolkit::Task::none();
  auto created = in_my_documents ? create_standalone_document(state, *manager) : create_document(state, *manager);
  if (!created) {
    show_failure(state, in_my_documents ? "Failed to create standalone document" : "Failed to create document", created);
    return toolkit::Task::none();
  }
  if (in_my_documents) {
    kLog.info("Standalone document created: {}", *created);
  } else {
    kLog.info("Document created: {}", *created);
  }
  // The body starts with its title line (empty, so the page shows the title's placeholder): it reaches the
  // collaboration server with the first sync, and a page reopened, opened elsewhere or read by the assistant has it
  // before anybody typed.
  const auto body = editor_headless::builder::seed_new_document("");
  // Stored before the OpenDocument message goes out, so the body is there when the page loads. A
  // failure is logged and the handler carries on.
  if (auto saved = sync_lib::local_store::put_document_content(*manager->local_store(), *created,
                                                               sync_stack_local::BytesView(body));
      !saved) {
    kLog.error("Failed to save initial doc state: {}", saved.error());
  }
  // The new document enters the list the way one created on another device does.
  if (auto document = manager->get_document(*created); document && *document) {
    sync_handler::handle_sync_event(state,
                                    sync_lib::SyncEvent{sync_lib::sync_event::DocumentCreated{std::move(**document)}});
  }
  // The id is moved only here, its last use, after the body and the lookup have needed it.
  return deliver(state_message::OpenDocument{std::move(*created)});
}

// Differs from a new document in that two records are involved: the database, whose id the
// creation returns, and the document that presents it, whose id has to be looked up. The list
// entry and the OpenDocument message use the document's id.
toolkit::Task new_database(AppState& state) {
  if (!state.sync_manager) return toolkit::Task::none();
  const SharedSyncManager manager = *state.sync_manager;
  const bool in_my_documents = shows_my_documents(state);
  if (!in_my_documents && !state.selected_collection_id) return toolkit::Task::none();
  auto created =
      in_my_documents ? create_database(state, *manager) : create_database_in_collection(state, *manager);
  if (!created) {
    show_failure(state, "Failed to create database", created);
    return toolkit::Task::none();
  }
  if (in_my_documents) {
    kLog.info("Standalone database created: {}", *created);
  } else {
    kLog.info("Database created in collection: {}", *created);
  }
  const auto& store = *manager->local_store();
  auto database = sync_lib::local_store::get_database(store, *created);
  // Covers a failed read, a missing record and a record without a document id. None of them leaves
  // anything to list or open, so the handler ends with the database created.
  if (!database || !*database || (*database)->document_id.empty()) return toolkit::Task::none();
  std::string document_id = (*database)->document_id;
  if (auto document = sync_lib::local_store::get_document(store, document_id); document && *document) {
    // build_item is given only the document and the thumbnail base, so the link to the database
    // and the database flag are set by hand before the entry joins the list.
    auto entry = document_list::build_item(std::move(**document), state.thumbnail_base);
    entry.database_id = *created;
    entry.is_database = true;
    state.documents.push_back(std::move(entry));
  }
  return deliver(state_message::OpenDocument{std::move(document_id)});
}

// Trashing and restoring both take the document off the list on screen (the trash lists only trashed ones).
void move_document(AppState& state, const std::string& document_id, bool to_trash) {
  if (!state.sync_manager) return;
  auto& client = *(*state.sync_manager)->client();
  auto moved = to_trash ? client.trash_document(document_id) : client.restore_document(document_id);
  // Leaves before the list is touched, so a document that the store refused to move stays on
  // screen.
  if (!moved) return show_failure(state, to_trash ? "Failed to trash document" : "Failed to restore document", moved);
  if (to_trash) {
    kLog.info("Document moved to trash: {}", document_id);
  } else {
    kLog.info("Document restored from trash: {}", document_id);
  }
  std::erase_if(state.documents,
                [&](const document_list::DocumentListItem& entry) { return entry.id == document_id; });
  // Has to follow the erase, so that the tags are rebuilt without the document that just left.
  state.rebuild_tag_list();
}

// The list entry takes the new title only after the client accepted it; on failure it keeps the
// old one. NoOp is delivered in each case, also without a sync manager.
toolkit::Task rename_document(AppState& state, std::string document_id, std::string title) {
  if (state.sync_manager) {
    if (auto renamed = (*state.sync_manager)->client()->rename_document(document_id, title); !renamed) {
      show_failure(state, "Failed to update title", renamed);
    } else {
      kLog.info("Document title updated");
      // The document may not be in the list on screen, hence the null check. The title is moved
      // only now, after the client call has used it.
      if (auto* entry = find_list_entry(state, document_id)) entry->title = std::move(title);
    }
  }
  return deliver(state_message::NoOp{});
}

toolkit::Task mark_collection_read(AppState& state, std::string collection_id, std::uint64_t stamp) {
  if (!state.sync_manager) return toolkit::Task::none();
  // The operation stores the stamp as a signed number while the read maps use unsigned ones, and
  // brace initialization would reject the conversion without the cast. The collection id is copied
  // because it is needed again below.
  op_schema::Op mark{op_schema::MarkCollectionRead{collection_id, static_cast<std::int64_t>(stamp)}};
  if (auto marked = submit(**state.sync_manager, std::move(mark)); !marked) {
    show_failure(state, "Failed to mark collection as read", marked);
  } else {
    // Recorded only once the store took the operation, so a refused mark leaves the collection
    // unread in the views.
    state.record_collection_read_mark(std::move(collection_id), stamp);
    kLog.debug("Marked collection as read");
  }
  return deliver(state_message::NoOp{});
}

// A document to mark, with the change stamp it had when the list was scanned. Marking up to that
// stamp, not up to the present, leaves a later change unread.
struct UnreadDocument {
  std::string id;
  std::uint64_t modified;
};

// Marks each document read up to its listed change; one that fails is logged and the others still go.
void mark_documents_read(AppState& state, const std::vector<UnreadDocument>& unread) {
  if (!state.sync_manager) return;
  const SharedSyncManager manager = *state.sync_manager;
  for (const auto& document : unread) {
    if (auto marked = AppState::mark_document_read(*manager, document.id, document.modified); !marked) {
      kLog.error("Failed to mark document {} as read: {}", document.id, marked.error());
      continue;
    }
    // Reached only for documents whose mark was accepted; those that failed keep their old stamp
    // and are picked up again the next time.
    state.record_read_hlc(document.id, document.modified);
  }
}

toolkit::Task mark_my_documents_read(AppState& state) {
  std::vector<UnreadDocument> unread;
  for (const auto& entry : state.documents) {
    const std::uint64_t modified = stamp_of(entry.modified_hlc);
    // Takes untrashed documents outside any collection. With a change stamp of 50, a read stamp of
    // 40 gets the document marked up to 50, while 50 skips it. A document without a change stamp
    // has 0 and is never below it, so it is skipped too.
    if (entry.collection_id.empty() && !entry.trashed_at && stamp_in(state.read_states, entry.id) < modified) {
      unread.push_back({entry.id, modified});
    }
  }
  mark_documents_read(state, unread);
  return deliver(state_message::NoOp{});
}

toolkit::Task mark_shared_documents_read(AppState& state) {
  std::vector<UnreadDocument> unread;
  for (const auto& entry : state.documents) {
    // Here a document counts as shared when it names a non-empty permission source; an absent one
    // and an empty one are treated alike.
    const bool is_shared = entry.permission_source && !entry.permission_source->empty();
    if (!is_shared || entry.trashed_at) continue;
    const std::uint64_t modified = stamp_of(entry.modified_hlc);
    // Either mark can cover a change, so the later one counts. A document changed at 60 and read
    // at 40 is skipped if its collection was marked at 70, but marked if the collection stands at
    // 50.
    const std::uint64_t read =
        std::max(stamp_in(state.read_states, entry.id), stamp_in(state.collection_read_marks, entry.collection_id));
    if (read < modified) unread.push_back({entry.id, modified});
  }
  mark_documents_read(state, unread);
  return deliver(state_message::NoOp{});
}

// Following and muting: the operation alone in its undo group, then the set the views read.
template <class FollowOp>
bool submit_follow(AppState& state, const std::string& document_id, std::string_view failure) {
  // False stands for two cases: no sync manager, which shows nothing, and a refused operation,
  // which sets the error message. Callers change their set only on true.
  if (!state.sync_manager) return false;
  // The operation type appears in no parameter, so callers have to name it, as in
  // submit_follow<op_schema::MuteDoc>.
  auto submitted = submit(**state.sync_manager, op_schema::Op{FollowOp{document_id}});
  if (!submitted) show_failure(state, failure, submitted);
  return submitted.has_value();
}

void subscribe(AppState& state, std::string document_id) {
  if (!submit_follow<op_schema::SubscribeDoc>(state, document_id, "Failed to subscribe")) return;
  // Logged before the insert, which moves the id away.
  kLog.debug("Subscribed to document: {}", document_id);
  state.subscribed_documents.insert(std::move(document_id));
}

void unsubscribe(AppState& state, const std::string& document_id) {
  if (!submit_follow<op_schema::UnsubscribeDoc>(state, document_id, "Failed to unsubscribe")) return;
  kLog.debug("Unsubscribed from document: {}", document_id);
  forget_subscription(state, document_id);
}

void mute(AppState& state, std::string document_id) {
  if (!submit_follow<op_schema::MuteDoc>(state, document_id, "Failed to mute document")) return;
  kLog.debug("Muted document: {}", document_id);
  state.muted_documents.insert(std::move(document_id));
}

void unmute(AppState& state, const std::string& document_id) {
  if (!submit_follow<op_schema::UnmuteDoc>(state, document_id, "Failed to unmute document")) return;
  kLog.debug("Unmuted document: {}", document_id);
  forget_mute(state, document_id);
}

}  // namespace

// Branches that call a handler with a task of its own return it; the others only change the state
// and fall through to the empty task at the end. The message is taken by value, so branches may
// move ids and titles out of it.
toolkit::Task update(AppState& state, StateMessage message) {
  return std::visit(
      [&state](auto& variant) -> toolkit::Task {
        using Variant = std::decay_t<decltype(variant)>;
        namespace sm = state_message;
        if constexpr (std::is_same_v<Variant, sm::NewDocument>) {
          return new_document(state);
        } else if constexpr (std::is_same_v<Variant, sm::NewDatabase>) {
          return new_database(state);
        } else if constexpr (std::is_same_v<Variant, sm::TrashDocument>) {
          move_document(state, variant.document_id, true);
        } else if constexpr (std::is_same_v<Variant, sm::RestoreDocument>) {
          move_document(state, variant.document_id, false);
        } else if constexpr (std::is_same_v<Variant, sm::HighlightDocument>) {
          state.highlighted_document_id = std::move(variant.document_id);
        } else if constexpr (std::is_same_v<Variant, sm::ClearHighlightedDocument>) {
          state.highlighted_document_id.reset();
        } else if constexpr (std::is_same_v<Variant, sm::CloseShareDialog>) {
          state.share_dialog.reset();
        } else if constexpr (std::is_same_v<Variant, sm::OpenShareDialog>) {
          // The name before :: is looked up only among namespaces and types, so `state` means the
          // namespace here although a parameter of the same name is in scope.
          return state::share_dialog::open(state, std::move(variant.document_id));
        } else if constexpr (std::is_same_v<Variant, sm::ShareDialogMessage>) {
          return state::share_dialog::update(state, std::move(variant.message));
        } else if constexpr (std::is_same_v<Variant, sm::RenameDocument>) {
          return rename_document(state, std::move(variant.document_id), std::move(variant.title));
        } else if constexpr (std::is_same_v<Variant, sm::MarkCollectionAsRead>) {
          return mark_collection_read(state, std::move(variant.collection_id), variant.stamp);
        } else if constexpr (std::is_same_v<Variant, sm::MarkMyDocumentsRead>) {
          return mark_my_documents_read(state);
        } else if constexpr (std::is_same_v<Variant, sm::MarkSharedDocumentsRead>) {
          return mark_shared_documents_read(state);
        } else if constexpr (std::is_same_v<Variant, sm::SubscribeDocument>) {
          subscribe(state, std::move(variant.document_id));
        } else if constexpr (std::is_same_v<Variant, sm::UnsubscribeDocument>) {
          unsubscribe(state, variant.document_id);
        } else if constexpr (std::is_same_v<Variant, sm::MuteDocument>) {
          mute(state, std::move(variant.document_id));
        } else if constexpr (std::is_same_v<Variant, sm::UnmuteDocument>) {
          unmute(state, variant.document_id);
        } else if constexpr (std::is_same_v<Variant, sm::SetListLayout>) {
          state.list_layout = variant.value;
        }
        // DeleteDocument, MarkDocumentAsRead, SetListOption and the unused positions are never sent.
        return toolkit::Task::none();
      },
      message.value);
}

}  // namespace app::state::update::documents
