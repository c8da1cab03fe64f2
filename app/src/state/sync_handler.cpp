/*
 * Applies sync events to AppState, one per call: handle_sync_event picks the branch for the
 * payload's type and moves the payload into a helper, which edits the lists, the selection and the
 * read stamps in place. Where an event says too little, the helpers ask the local store through
 * state.sync_manager, which may be absent. Announcements may repeat, so the created handlers add
 * only what is not listed yet, and the updated handlers change only entries that are. Unread
 * counts are not computed here but flagged through unread_counts_dirty.
 */
#include "state/sync_handler.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/log.hpp"
#include "state/app_state.hpp"
#include "state/semantic_version.hpp"
#include "sync_lib/read_state.hpp"

namespace app::state::sync_handler {

namespace {

constexpr base::Logger kLog{"app::state::sync_handler"};

namespace event = sync_lib::sync_event;

// Linear search that returns a pointer into the container, or null when no entry has the id.
// Adding to or erasing from the container may invalidate the pointer, so callers use it at once.
template <class Entries>
auto* find_by_id(Entries& entries, std::string_view id) {
  const auto found = std::ranges::find_if(entries, [&](const auto& entry) { return entry.id == id; });
  return found == entries.end() ? nullptr : &*found;
}

// Clamps before the cast because a negative stamp would wrap to a huge one: -1 would become
// 18446744073709551615 and count as later than any edit. So -1 and 0 both give 0, and 7 gives 7.
std::uint64_t stamp_of(std::int64_t stamp) { return stamp > 0 ? static_cast<std::uint64_t>(stamp) : 0; }

bool is_trashed(const op_schema::Document& document) { return document.trashed_at != 0; }

// Best effort: without a manager nothing is sent, and a failure is only logged. The callers have
// already written the stamp to read_states, and it stays there either way.
void mark_read_upstream(const AppState& state, std::string document_id, std::uint64_t stamp) {
  if (!state.sync_manager) return;
  if (auto marked = AppState::mark_document_read(**state.sync_manager, std::move(document_id), stamp); !marked) {
    kLog.warn("Failed to sync mark-as-read to server: {}", marked.error().to_string());
  }
}

// Recomputes what is derived from the pins and from the entries' tags, so it has to come after the
// change itself, as it does in each caller.
void refresh_pins(AppState& state) {
  state.refresh_pinned_tags();
  state.rebuild_tag_list();
}

// ---- Workspace entities ----

void organization_created(AppState& state, op_schema::Organization organization) {
  // A listed organisation keeps its name and slug here; those change through organization_updated.
  // The adoption below still runs for a repeated announcement.
  if (auto* listed = find_by_id(state.organizations, organization.id)) {
    // Another device's announcement may come without the user's role: it must not wipe the one we know.
    if (!organization.effective_role.empty()) listed->effective_role = std::move(organization.effective_role);
  } else {
    state.organizations.push_back(std::move(organization));
  }
  // Adopting the persisted workspace once its organisation is known.
  if (state.current_org_id || state.organizations.empty() || state.show_ftue || !state.sync_manager) return;
  auto& store = *(*state.sync_manager)->local_store();
  // Tried again at each announcement while no workspace is current, because the persisted id may
  // belong to an organisation that has not arrived yet. No result means waiting for the next one.
  auto persisted = app_state::validate_persisted_org(store.current_org_id(), state.organizations);
  if (!persisted) return;
  (void)store.set_current_org_id(*persisted);
  // Copied before the next line moves the id away. Once current_org_id is set, later announcements
  // and Connected events no longer choose a workspace.
  state.pending_org_switch = *persisted;
  state.current_org_id = std::move(persisted);
}

// Only the name and slug are taken over, so the role known for the user survives an update that
// lacks it.
void organization_updated(AppState& state, op_schema::Organization organization) {
  auto* listed = find_by_id(state.organizations, organization.id);
  if (listed == nullptr) return;
  listed->name = std::move(organization.name);
  listed->slug = std::move(organization.slug);
}

// With no current workspace nothing counts as foreign: if none is chosen every space and
// collection passes, and if "a" is current one from "b" is turned away.
bool of_other_workspace(const AppState& state, std::string_view org_id) {
  return state.current_org_id && *state.current_org_id != org_id;
}

void space_created(AppState& state, op_schema::Space space) {
  if (of_other_workspace(state, space.org_id)) return;
  // Copied out first, since the space may be moved into the list before the id is needed for
  // expanded_spaces.
  std::string id = space.id;
  if (find_by_id(state.spaces, id) == nullptr) {
    space.member_count = std::max(space.member_count, 0);
    state.spaces.push_back(std::move(space));
  }
  // Outside the check on purpose of effect: a space that is already listed is expanded by a
  // repeated announcement too.
  state.expanded_spaces.insert(std::move(id));
}

void space_updated(AppState& state, op_schema::Space space) {
  auto* listed = find_by_id(state.spaces, space.id);
  if (listed == nullptr) return;
  listed->name = std::move(space.name);
  listed->slug = std::move(space.slug);
  listed->member_count = std::max(space.member_count, 0);
}

void collection_created(AppState& state, op_schema::Collection collection) {
  if (of_other_workspace(state, collection.org_id)) return;
  if (find_by_id(state.collections, collection.id) != nullptr) return;
  // The list keeps its own count; the record's document count is not what it shows.
  collection.document_count = 0;
  state.collections.push_back(std::move(collection));
}

// The document count is left out, because the list keeps its own and collection_created starts it
// at zero.
void collection_updated(AppState& state, op_schema::Collection collection) {
  auto* listed = find_by_id(state.collections, collection.id);
  if (listed == nullptr) return;
  listed->name = std::move(collection.name);
  listed->slug = std::move(collection.slug);
  listed->space_name = std::move(collection.space_name);
  listed->display_order = collection.display_order;
  listed->member_count = collection.member_count;
}

// ---- Documents ----

bool belongs_to_view(const AppState& state, const op_schema::Document& document) {
  // Decides whether a newly announced document joins the list on show. With no view selected
  // nothing does; the list then has no owner.
  if (!state.selected_view) return false;
  return std::visit(
      [&](const auto& view) {
        using View = std::decay_t<decltype(view)>;
        if constexpr (std::is_same_v<View, view::Collection>) {
          return document.collection_id == view.collection_id && !is_trashed(document);
        } else if constexpr (std::is_same_v<View, view::MyDocuments>) {
          return document.collection_id.empty() && !is_trashed(document) && state.is_my_document(document);
        } else if constexpr (std::is_same_v<View, view::SharedWithMe>) {
          // The counterpart of My documents: outside any collection and not the user's own, but
          // only with a role, since a document can be known to the store without being shared with
          // the user.
          return document.collection_id.empty() && !is_trashed(document) && !state.is_my_document(document) &&
                 !document.effective_role.empty();
        } else if constexpr (std::is_same_v<View, view::Trash>) {
          // The trash shows only what the user owns in the current workspace; a trashed document
          // on which the user has another role, such as an editor's, is not added.
          return is_trashed(document) && document.effective_role == "owner" &&
                 document.org_id == state.current_org_id.value_or("");
        } else {
          // Any other view takes no new documents through this path.
          return false;
        }
      },
      *state.selected_view);
}

// A database's document is listed as the database's entry, as the list views read them: in its collection, or in
// My documents when it has none and belongs to the workspace.
bool lists_database(const AppState& state, const op_schema::Document& document) {
  // A database document without a database id has not been linked yet and cannot be listed as a
  // database.
  if (document.database_id.empty() || is_trashed(document) || !state.selected_view) return false;
  if (const auto* shown = std::get_if<view::Collection>(&*state.selected_view)) {
    return document.collection_id == shown->collection_id;
  }
  // Unlike belongs_to_view, this does not ask whose document it is: a database that someone else
  // made in the workspace is listed under My documents too.
  return std::holds_alternative<view::MyDocuments>(*state.selected_view) && document.collection_id.empty() &&
         document.org_id == state.current_org_id.value_or("");
}

void document_created(AppState& state, op_schema::Document document) {
  // Row documents never become entries of the list. Their updates still matter to the table, see
  // the end of document_updated.
  if (document.doc_kind == "row") return;
  // Only listed documents are skipped. One that was turned away at its first announcement, such as
  // a database without its link, gets another chance at the next.
  if (state.find_document_entry(document.id) != nullptr) return;
  const bool is_database = document.doc_kind == "database";
  if (is_database && document.database_id.empty() && state.sync_manager) {
    // The database's document is made first and linked to its database by the next operation, which announces the
    // document again: the store may hold the link already when this first announcement is handled.
    if (auto stored = (*state.sync_manager)->get_document(document.id); stored && *stored) {
      document.database_id = std::move((*stored)->database_id);
    }
  }
  if (is_database ? !lists_database(state, document) : !belongs_to_view(state, document)) return;

  if (state.sync_manager) {
    // Stored slugs replace the announced tags only when there are some; a failed or empty lookup
    // leaves the document's own.
    if (auto slugs = stored_tag_slugs(**state.sync_manager, document.id); slugs && !slugs->empty()) {
      document.tags = std::move(*slugs);
    }
  }
  // Everything needed later is read out here, because build_item takes the document by move.
  const bool is_own = state.user_id && *state.user_id == document.created_by;
  const std::uint64_t modified = stamp_of(document.modified);
  std::string id = document.id;
  std::string database_id = document.database_id;
  auto entry = document_list::build_item(std::move(document), state.thumbnail_base);
  if (is_database) {
    entry.database_id = std::move(database_id);
    entry.is_database = true;
  }

  if (is_own) {
    const auto known = state.read_states.find(id);
    // The user's own new document starts out read, but the stamp only moves forward here. With 5
    // known and 9 modified, 9 is stored and sent; with 9 or 12 known nothing happens. An unknown
    // document counts as 0, so a modified stamp of 0 records nothing.
    if ((known == state.read_states.end() ? 0 : known->second) < modified) {
      state.read_states[id] = modified;
      mark_read_upstream(state, std::move(id), modified);
    }
  }
  state.documents.push_back(std::move(entry));
  state.unread_counts_dirty = true;
}

void document_updated(AppState& state, op_schema::Document document) {
  const std::string id = document.id;
  // Read before build_item consumes the document; the last line needs it whether or not the
  // document is listed.
  const bool has_body_content = document.has_body_content;
  if (auto* entry = state.find_document_entry(id)) {
    const bool by_user = state.user_id && *state.user_id == document.modified_by;
    const std::int64_t modified = document.modified;
    const bool has_own_tags = !document.tags.empty();
    // A whole entry is built only to take its derived fields. The listed entry stays in place, and
    // its effective_role is not copied over: permission_updated is what changes that.
    auto rebuilt = document_list::build_item(std::move(document), state.thumbnail_base);
    entry->title = std::move(rebuilt.title);
    entry->modified_hlc = modified;
    if (state.sync_manager) {
      // With a manager only the store is asked, and an empty or failed answer keeps the entry's
      // current tags. DocumentTagsChanged assigns its set as it comes, so that is how an entry
      // loses its last tag.
      if (auto slugs = (*state.sync_manager)->document_tag_slugs(id); slugs && !slugs->empty()) {
        entry->tags = std::move(*slugs);
      }
    } else if (has_own_tags) {
      entry->tags = std::move(rebuilt.tags);
    }
    entry->created_by = std::move(rebuilt.created_by);
    entry->modified_by = std::move(rebuilt.modified_by);
    entry->owner_name = std::move(rebuilt.owner_name);
    entry->thumbnail_url = std::move(rebuilt.thumbnail_url);
    entry->thumbnail_dark_url = std::move(rebuilt.thumbnail_dark_url);
    entry->thumbnail_time = rebuilt.thumbnail_time;
    if (by_user) {
      // The user's own edit is read up to itself, even below a larger stamp from elsewhere.
      state.read_states[id] = stamp_of(modified);
      // The server is sent the same stamp as the map holds, even when that went down: with 12
      // known and an edit at 9, both get 9.
      mark_read_upstream(state, id, stamp_of(modified));
    }
    state.unread_counts_dirty = true;
  }
  // Runs for unlisted documents as well, because document_created keeps row documents off the
  // list.
  state.database_state.set_row_document_has_content(id, has_body_content);
}

// Takes the document off the list, with what the list's counts and tags drew from it.
void unlist_document(AppState& state, const std::string& id) {
  // The id must not refer to a string inside state.documents, since erase_if moves entries while
  // it is still comparing. The callers pass ids owned by the event.
  std::erase_if(state.documents, [&](const document_list::DocumentListItem& entry) { return entry.id == id; });
  state.unread_counts_dirty = true;
  state.rebuild_tag_list();
}

void document_deleted(AppState& state, const std::string& id) {
  // Compared separately from the list: the open document may not belong to the view on show.
  if (state.open_document_id == id) state.open_document_id.reset();
  unlist_document(state, id);
}

// ---- Tags ----

void tag_created(AppState& state, op_schema::Tag tag) {
  if (find_by_id(state.view_tags, tag.id) != nullptr) return;
  // The announced count is dropped, and tag_updated likewise leaves the listed tag's count alone.
  tag.document_count = 0;
  state.view_tags.push_back(std::move(tag));
  state.rebuild_tag_list();
}

void tag_updated(AppState& state, op_schema::Tag tag) {
  if (auto* listed = find_by_id(state.view_tags, tag.id)) {
    listed->name = std::move(tag.name);
    listed->slug = std::move(tag.slug);
    listed->color = std::move(tag.color);
  }
  state.rebuild_tag_list();
}

void tag_pinned(AppState& state, event::TagPinned pinned) {
  // A pin is identified by view, slug and workspace together, so one tag may be pinned in several
  // views. The lookup comes before the moves that empty these strings.
  if (!state.find_pinned_entry(pinned.view_context, pinned.tag_slug, pinned.org_id)) {
    state.push_pinned_entry(
        PinnedTagState{std::move(pinned.view_context), std::move(pinned.tag_slug), std::move(pinned.org_id)});
  }
  refresh_pins(state);
}

void tag_unpinned(AppState& state, const event::TagUnpinned& unpinned) {
  // Removes entries equal to the one built here; the same slug pinned in another view or workspace
  // stays.
  std::erase(state.pinned_tag_entries, PinnedTagState{unpinned.view_context, unpinned.tag_slug, unpinned.org_id});
  refresh_pins(state);
}

void pinned_batch_loaded(AppState& state, event::PinnedTagsBatchLoaded batch) {
  // The batch replaces the pins and is not merged with them, so an empty batch clears them all.
  state.pinned_tag_entries.clear();
  state.pinned_tag_entries.reserve(batch.entries.size());
  for (auto& [view_context, tag_slug, org_id] : batch.entries) {
    state.pinned_tag_entries.push_back(PinnedTagState{std::move(view_context), std::move(tag_slug), std::move(org_id)});
  }
  refresh_pins(state);
}

// ---- Permissions ----

bool is_users_own(const AppState& state, std::string_view user_id) { return state.user_id && *state.user_id == user_id; }

void permission_granted(AppState& state, const event::PermissionGranted& granted) {
  const bool own = is_users_own(state, granted.user_id);
  // A grant adds nothing to the lists. Only the table's rows are refreshed below, for grants to
  // other users too, with `own` telling the two apart.
  if (own) {
    kLog.info("Permission granted on {} {} — restart or re-sync to see new resources", granted.resource_type,
              granted.resource_id);
  }
  state.database_state.refresh_rows_after_permission_change(granted.resource_type, granted.resource_id, own);
}

void permission_updated(AppState& state, event::PermissionUpdated updated) {
  const bool own = is_users_own(state, updated.user_id);
  if (own && updated.resource_type == "document") {
    // Only a listed document has its role changed here. For other resource types, or another
    // user's role, the row refresh below is all that happens.
    if (auto* entry = state.find_document_entry(updated.resource_id)) entry->effective_role = updated.new_role;
  }
  state.database_state.refresh_rows_after_permission_change(updated.resource_type, updated.resource_id, own);
}

// The user's share of a document was taken away. When it was the user's only way to the document, the document
// leaves the list and its open page closes; one that a collection or the user's ownership still opens stays.
void document_share_removed(AppState& state, const std::string& id) {
  if (!state.sync_manager) return;
  auto stored = (*state.sync_manager)->get_document(id);
  // The document stays when the lookup fails, when the store does not hold it, or when a
  // collection or ownership still leads to it. The decision rests on the stored record, since the
  // event brings only an id.
  if (!stored || !*stored || !reached_only_by_share(state, **stored)) return;
  kLog.info("Access to document {} was removed", id);
  if (state.open_document_id == id) {
    state.open_document_id.reset();
    // A database page has its own open id, so both are cleared to close the page whichever kind it
    // was.
    state.open_database_id.reset();
  }
  unlist_document(state, id);
}

void permission_removed(AppState& state, const event::PermissionRemoved& removed) {
  const bool own = is_users_own(state, removed.user_id);
  // References into the event, not into the state, so they stay valid through the removals and can
  // be used again in the last line.
  const auto& kind = removed.resource_type;
  const auto& id = removed.resource_id;
  // Lists change only when the user's own permission is gone. Someone else's removal falls through
  // all the branches to the row refresh.
  if (own && kind == "org") {
    state.remove_organization(id);
  } else if (own && kind == "space") {
    state.remove_space(id);
    state.remove_space_collections(id);
  } else if (own && kind == "collection") {
    state.remove_collection(id);
    // The list on show belonged to the lost collection, so the view falls back to My documents and
    // the old entries are cleared at once. They are not refilled here.
    if (state.selected_collection_id == id) {
      state.selected_collection_id.reset();
      state.selected_view = view::MyDocuments{};
      state.documents.clear();
    }
  } else if (own && kind == "document") {
    document_share_removed(state, id);
  }
  state.database_state.refresh_rows_after_permission_change(kind, id, own);
}

// ---- Connection, snapshot, update ----

void sync_status_changed(AppState& state, sync_lib::SyncStatus status) {
  state.sync_status = status;
  // The status is recorded in any case, but a workspace is chosen only on connecting with none
  // current and show_ftue unset. No organisation sets show_ftue alone, exactly one is adopted
  // straight away, and two or more set show_ftue together with switcher_request.
  if (status != sync_lib::SyncStatus::Connected || state.current_org_id || state.show_ftue) return;
  kLog.debug("[RELOGIN] SyncStatusChanged(Connected) — deciding: orgs={}", state.organizations.size());
  if (state.organizations.empty()) {
    // Besides its own effect, this flag stops later Connected events from deciding again and keeps
    // organization_created from adopting a persisted workspace while it is set.
    state.show_ftue = true;
    state.switcher_request = false;
  } else if (state.organizations.size() == 1) {
    const std::string& only = state.organizations.front().id;
    state.current_org_id = only;
    state.pending_org_switch = only;
    // The choice is stored so that it can be adopted as the persisted workspace later. A failed
    // write is ignored and the choice still holds in memory.
    if (state.sync_manager) (void)(*state.sync_manager)->local_store()->set_current_org_id(only);
  } else {
    state.show_ftue = true;
    state.switcher_request = true;
  }
}

void snapshot_received(AppState& state) {
  if (!state.sync_manager) return;
  const auto& manager = **state.sync_manager;
  // Each of the four loads stands alone: one that fails leaves its part of the state as it was,
  // and the others still apply. The organisations are replaced as a whole, not merged.
  if (auto organizations = manager.list_organizations()) state.organizations = std::move(*organizations);
  if (auto user_id = manager.local_store()->user_id(); user_id && state.user_id != user_id) {
    state.user_id = std::move(user_id);
  }
  // Stored stamps overwrite the ones held here; ids the store does not hold keep theirs.
  if (auto stamps = sync_lib::local_store::load_document_read_states(*manager.local_store())) {
    // A stored stamp may lower the one held: with 12 here and 7 in the store, 7 remains.
    for (auto& [id, stamp] : *stamps) state.read_states[id] = stamp_of(stamp);
  }
  if (auto marks = sync_lib::local_store::load_collection_read_marks(*manager.local_store())) {
    for (auto& [id, stamp] : *marks) state.collection_read_marks[id] = stamp_of(stamp);
  }
}

void update_available(AppState& state, std::string version) {
  // Parsed once, on the first call, as the running version cannot change during the process.
  static const auto running = semantic_version::parse(running_version);
  const auto announced = semantic_version::parse(version);
  // Both versions must parse and the announced one must be strictly newer: running 1.4.0, an
  // announced 1.4.0 is ignored and 1.5.0 is recorded. An ignored announcement does not clear a
  // version recorded earlier.
  if (running && announced && semantic_version::compare(*announced, *running) > 0) {
    kLog.info("App update available: {}", version);
    state.available_update_version = std::move(version);
    return;
  }
  kLog.debug("Ignoring UpdateAvailable {} (current is {})", version, running_version);
}

bool shows_table(const AppState& state, std::string_view datasource_id) {
  // False when no table is open, so a change to a datasource that is not on show is passed over.
  const auto& table = state.database_state.current_table;
  return table && table->id == datasource_id;
}

}  // namespace

// Being in a collection is enough to count as another way in; whether the user may still open that
// collection is not asked.
bool reached_only_by_share(const AppState& state, const op_schema::Document& document) {
  return document.collection_id.empty() && !state.is_my_document(document);
}

// Keeps failure apart from having no tags: nullopt means the lookup failed, an empty vector that
// the document has none.
std::optional<std::vector<std::string>> stored_tag_slugs(const SyncManager& sync_manager, std::string document_id) {
  auto slugs = sync_manager.document_tag_slugs(std::move(document_id));
  if (!slugs) return std::nullopt;
  return std::move(*slugs);
}

// The event is taken by value and visited through a mutable reference, which lets each branch move
// strings and entities out of it. Branches are chosen at compile time, one for each payload type,
// so their order does not matter.
void handle_sync_event(AppState& state, sync_lib::SyncEvent sync_event) {
  std::visit(
      [&](auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, event::OrganizationCreated>) {
          organization_created(state, std::move(payload.organization));
        } else if constexpr (std::is_same_v<Payload, event::OrganizationUpdated>) {
          organization_updated(state, std::move(payload.organization));
        } else if constexpr (std::is_same_v<Payload, event::OrganizationDeleted>) {
          state.remove_organization(payload.id);
        } else if constexpr (std::is_same_v<Payload, event::SpaceCreated>) {
          space_created(state, std::move(payload.space));
        } else if constexpr (std::is_same_v<Payload, event::SpaceUpdated>) {
          space_updated(state, std::move(payload.space));
        } else if constexpr (std::is_same_v<Payload, event::SpaceDeleted>) {
          state.remove_space(payload.id);
        } else if constexpr (std::is_same_v<Payload, event::CollectionCreated>) {
          collection_created(state, std::move(payload.collection));
        } else if constexpr (std::is_same_v<Payload, event::CollectionUpdated>) {
          collection_updated(state, std::move(payload.collection));
        } else if constexpr (std::is_same_v<Payload, event::CollectionDeleted>) {
          state.remove_collection(payload.id);
        } else if constexpr (std::is_same_v<Payload, event::DocumentCreated>) {
          document_created(state, std::move(payload.document));
        } else if constexpr (std::is_same_v<Payload, event::DocumentUpdated>) {
          document_updated(state, std::move(payload.document));
        } else if constexpr (std::is_same_v<Payload, event::DocumentDeleted>) {
          document_deleted(state, payload.id);
        } else if constexpr (std::is_same_v<Payload, event::DocumentTagsChanged>) {
          if (auto* entry = state.find_document_entry(payload.document_id)) entry->tags = std::move(payload.tags);
          refresh_pins(state);
        } else if constexpr (std::is_same_v<Payload, event::TagCreated>) {
          tag_created(state, std::move(payload.tag));
        } else if constexpr (std::is_same_v<Payload, event::TagUpdated>) {
          tag_updated(state, std::move(payload.tag));
        } else if constexpr (std::is_same_v<Payload, event::TagDeleted>) {
          std::erase_if(state.view_tags, [&](const op_schema::Tag& tag) { return tag.id == payload.id; });
          state.rebuild_tag_list();
        } else if constexpr (std::is_same_v<Payload, event::DocumentMarkedRead>) {
          // Goes through record_read_hlc, where the snapshot writes the map directly; both clamp
          // the signed stamp first.
          state.record_read_hlc(std::move(payload.document_id), stamp_of(payload.read_hlc));
        } else if constexpr (std::is_same_v<Payload, event::CollectionMarkedRead>) {
          state.record_collection_read_mark(std::move(payload.collection_id), stamp_of(payload.marked_read_hlc));
        } else if constexpr (std::is_same_v<Payload, event::UserCreated>) {
          // The dispatch reloads the profiles.
        } else if constexpr (std::is_same_v<Payload, event::PermissionGranted>) {
          permission_granted(state, payload);
        } else if constexpr (std::is_same_v<Payload, event::PermissionUpdated>) {
          permission_updated(state, std::move(payload));
        } else if constexpr (std::is_same_v<Payload, event::PermissionRemoved>) {
          permission_removed(state, payload);
        } else if constexpr (std::is_same_v<Payload, event::SyncStatusChanged>) {
          sync_status_changed(state, payload.status);
        } else if constexpr (std::is_same_v<Payload, event::TagPinned>) {
          tag_pinned(state, std::move(payload));
        } else if constexpr (std::is_same_v<Payload, event::TagUnpinned>) {
          tag_unpinned(state, payload);
        } else if constexpr (std::is_same_v<Payload, event::PinnedTagsBatchLoaded>) {
          pinned_batch_loaded(state, std::move(payload));
        } else if constexpr (std::is_same_v<Payload, event::SnapshotReceived>) {
          snapshot_received(state);
        } else if constexpr (std::is_same_v<Payload, event::UpdateAvailable>) {
          update_available(state, std::move(payload.version));
        } else if constexpr (std::is_same_v<Payload, event::RowDocumentForceClosed>) {
          // Only logged; no state changes here.
          kLog.info("Row document force-closed: row_id={}, document_id={}", payload.row_id, payload.document_id);
        } else if constexpr (std::is_same_v<Payload, event::DatasourceChanged>) {
          if (shows_table(state, payload.datasource_id)) state.database_state.take_remote_changes();
        } else if constexpr (std::is_same_v<Payload, event::ColumnRbacChanged>) {
          if (shows_table(state, payload.datasource_id)) state.database_state.recompute_column_access();
        } else {
          // Catches payload types that have no branch: adding one to the event variant stops the
          // build here until it is handled.
          static_assert(std::is_same_v<Payload, event::EntitySyncFailed>);
          kLog.error("Entity sync failed: entity_id={}, error={}", payload.entity_id, payload.error_message);
        }
      },
      sync_event.payload);
}

}  // namespace app::state::sync_handler
