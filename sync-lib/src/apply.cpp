#include "sync_lib/apply.hpp"

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>

#include "sync_lib/entity_reads.hpp"
#include "sync_lib/read_state.hpp"
#include "undo_redo.hpp"

namespace sync_lib::local_store {

using namespace op_schema;

namespace {

SyncResult<void> check_ids(std::initializer_list<std::string_view> ids) {
  for (const auto id : ids) {
    if (auto checked = check_key_id(id); !checked) return checked;
  }
  return {};
}

// Who made the entry: its user, or its client when it carries no user.
const std::string& actor_of(const LogEntry& entry) {
  return entry.user_id.empty() ? entry.client_id : entry.user_id;
}

// Ownership is granted locally only for the signed-in user's own entries (or, signed out,
// this installation's): an entry of anyone else leaves the role to the server's record.
bool is_own_entry(const LocalStore& store, const LogEntry& entry) {
  if (const auto user = store.user_id()) return entry.user_id == *user;
  return entry.client_id == store.client_id() && (entry.user_id.empty() || entry.user_id == entry.client_id);
}

// Last writer wins on (stamp, actor, written value): every part is compared like with
// like, so replicas that apply the same entries in any order keep the same winner.
bool wins(const Document& stored, std::int64_t stamp, const std::string& actor,
          const std::string& new_value, const std::string& stored_value) {
  return std::tie(stamp, actor, new_value) >
         std::tie(stored.modified, stored.modified_by, stored_value);
}

template <class Change>
SyncResult<void> change_document(const LocalStore& store, const std::string& id, Change&& change) {
  auto document = get_document(store, id);
  if (!document) return std::unexpected(std::move(document).error());
  if (!document->has_value()) return {};
  if (!change(**document)) return {};
  return store.put_document(**document);
}

template <class R, class Get, class Put, class Change>
SyncResult<void> change_record(const LocalStore& store, const std::string& id, Get get, Put put,
                               Change&& change) {
  auto record = get(store, id);
  if (!record) return std::unexpected(std::move(record).error());
  if (!record->has_value()) return {};
  change(**record);
  return put(store, **record);
}

// Refuses ids that would alias other keys before anything is read or written.
#define VARLO_CHECK_IDS(ids)                                  \
  if (auto checked = check_ids ids; !checked) return checked

struct Applier {
  const LocalStore& store;
  const LogEntry& entry;
  const std::int64_t stamp = static_cast<std::int64_t>(entry.timestamp_hlc);
  const std::string& actor = actor_of(entry);

  SyncResult<void> operator()(const CreateOrg& op) const {
    VARLO_CHECK_IDS(({op.id}));
    auto stored = get_organization(store, op.id);
    if (!stored) return std::unexpected(std::move(stored).error());
    if (stored->has_value()) return {};
    Organization organization;
    organization.id = op.id;
    organization.name = op.name;
    organization.slug = op.slug;
    if (is_own_entry(store, entry)) organization.effective_role = "owner";
    return store.put_organization(organization);
  }
  SyncResult<void> operator()(const RenameOrg& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_record<Organization>(
        store, op.id, get_organization,
        [](const LocalStore& s, const Organization& o) { return s.put_organization(o); },
        [&](Organization& o) {
          o.name = op.name;
          o.slug = op.slug;
        });
  }
  SyncResult<void> operator()(const DeleteOrg& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return erase_organization(store, op.id);
  }
  SyncResult<void> operator()(const CreateSpace& op) const {
    VARLO_CHECK_IDS(({op.id, op.org_id}));
    auto stored = get_space(store, op.id);
    if (!stored) return std::unexpected(std::move(stored).error());
    if (stored->has_value()) return {};
    auto organization = get_organization(store, op.org_id);
    if (!organization) return std::unexpected(std::move(organization).error());
    Space space;
    space.id = op.id;
    space.org_id = op.org_id;
    space.name = op.name;
    space.slug = op.slug;
    space.display_order = op.display_order;
    if (organization->has_value()) {
      space.effective_role = std::string(space_role_from_org_role((*organization)->effective_role));
    }
    return put_space(store, space);
  }
  SyncResult<void> operator()(const RenameSpace& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_record<Space>(store, op.id, get_space, put_space, [&](Space& s) {
      s.name = op.name;
      s.slug = op.slug;
    });
  }
  SyncResult<void> operator()(const DeleteSpace& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return erase_space(store, op.id);
  }
  SyncResult<void> operator()(const CreateCollection& op) const {
    VARLO_CHECK_IDS(({op.id, op.org_id, op.space_id}));
    auto stored = get_collection(store, op.id);
    if (!stored) return std::unexpected(std::move(stored).error());
    if (stored->has_value()) return {};
    auto space = get_space(store, op.space_id);
    if (!space) return std::unexpected(std::move(space).error());
    Collection collection;
    collection.id = op.id;
    collection.org_id = op.org_id;
    collection.space_id = op.space_id;
    collection.name = op.name;
    collection.slug = op.slug;
    collection.display_order = op.display_order;
    collection.space_name = op.space_name;
    if (space->has_value()) collection.effective_role = (*space)->effective_role;
    return put_collection(store, collection);
  }
  SyncResult<void> operator()(const RenameCollection& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_record<Collection>(store, op.id, get_collection, put_collection,
                                     [&](Collection& c) {
                                       c.name = op.name;
                                       c.slug = op.slug;
                                     });
  }
  SyncResult<void> operator()(const DeleteCollection& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return erase_collection(store, op.id);
  }
  SyncResult<void> operator()(const MoveCollection& op) const {
    VARLO_CHECK_IDS(({op.id, op.new_space_id}));
    return change_record<Collection>(store, op.id, get_collection, put_collection,
                                     [&](Collection& c) { c.space_id = op.new_space_id; });
  }
  SyncResult<void> operator()(const CreateDoc& op) const {
    VARLO_CHECK_IDS(({op.id, op.collection_id, op.org_id}));
    auto stored = get_document(store, op.id);
    if (!stored) return std::unexpected(std::move(stored).error());
    if (stored->has_value()) return {};
    auto database_id = take_pending_database_ref(store, op.id);
    if (!database_id) return std::unexpected(std::move(database_id).error());
    Document document;
    document.id = op.id;
    document.collection_id = op.collection_id;
    document.title = op.title;
    document.org_id = op.org_id;
    document.doc_kind = op.doc_kind;
    document.created = stamp;
    document.modified = stamp;
    document.created_by = actor;
    document.modified_by = actor;
    if (is_own_entry(store, entry)) {
      document.effective_role = "owner";
      document.permission_source = "creator";
    }
    document.database_id = database_id->value_or("");
    return store.put_document(document);
  }
  SyncResult<void> operator()(const RenameDoc& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_document(store, op.id, [&](Document& d) {
      if (!wins(d, stamp, actor, op.title, d.title)) return false;
      d.title = op.title;
      d.modified = stamp;
      d.modified_by = actor;
      return true;
    });
  }
  SyncResult<void> operator()(const MoveDoc& op) const {
    VARLO_CHECK_IDS(({op.id, op.new_collection_id}));
    return change_document(store, op.id, [&](Document& d) {
      if (!wins(d, stamp, actor, op.new_collection_id, d.collection_id)) return false;
      d.collection_id = op.new_collection_id;
      d.modified = stamp;
      d.modified_by = actor;
      return true;
    });
  }
  SyncResult<void> operator()(const UpdateDocThumbnail& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_document(store, op.id, [&](Document& d) {
      if (op.modified <= d.thumbnail_modified) return false;
      d.thumbnail_url = op.thumbnail_url;
      d.thumbnail_dark_url = op.thumbnail_dark_url;
      d.thumbnail_modified = op.modified;
      return true;
    });
  }
  SyncResult<void> operator()(const TrashDoc& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_document(store, op.id, [&](Document& d) {
      if (d.trashed_at != 0) return false;
      d.trashed_at = stamp;
      d.trashed_by = actor;
      return true;
    });
  }
  SyncResult<void> operator()(const RestoreDoc& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_document(store, op.id, [&](Document& d) {
      if (d.trashed_at == 0) return false;
      d.trashed_at = 0;
      d.trashed_by.clear();
      return true;
    });
  }
  SyncResult<void> operator()(const SetDocHasContent& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_document(store, op.id, [&](Document& d) {
      if (d.has_body_content == op.has_content) return false;
      d.has_body_content = op.has_content;
      return true;
    });
  }
  SyncResult<void> operator()(const DeleteDoc& op) const {
    VARLO_CHECK_IDS(({op.id}));
    auto document = get_document(store, op.id);
    if (!document) return std::unexpected(std::move(document).error());
    if (!document->has_value() || (*document)->trashed_at == 0) return {};
    return erase_document(store, op.id);
  }
  SyncResult<void> operator()(const MarkDocRead& op) const {
    VARLO_CHECK_IDS(({op.document_id}));
    return advance_document_read_state(store, op.document_id, op.read_hlc);
  }
  SyncResult<void> operator()(const MarkCollectionRead& op) const {
    VARLO_CHECK_IDS(({op.collection_id}));
    return advance_collection_read_mark(store, op.collection_id, op.marked_read_hlc);
  }

  // Kinds that travel through the log to the server (or to the database engine) only.
  template <class Kind>
    requires(std::is_same_v<Kind, GrantAccess> || std::is_same_v<Kind, RevokeAccess> ||
             std::is_same_v<Kind, ShareDoc> || std::is_same_v<Kind, UpdateDocPermission> ||
             std::is_same_v<Kind, RemoveDocPermission> || std::is_same_v<Kind, BulkShareDoc> ||
             std::is_same_v<Kind, SubscribeDoc> || std::is_same_v<Kind, UnsubscribeDoc> ||
             std::is_same_v<Kind, MuteDoc> || std::is_same_v<Kind, UnmuteDoc> ||
             std::is_same_v<Kind, PinTag> || std::is_same_v<Kind, UnpinTag> ||
             std::is_same_v<Kind, ShareResource> ||
             std::is_same_v<Kind, UpdateResourcePermission> ||
             std::is_same_v<Kind, RemoveResourcePermission> || std::is_same_v<Kind, CreateRow> ||
             std::is_same_v<Kind, UpdateCell> || std::is_same_v<Kind, DeleteRowOp> ||
             std::is_same_v<Kind, ReorderRow> || std::is_same_v<Kind, SetDatasourceMeta>)
  SyncResult<void> operator()(const Kind&) const {
    return {};
  }

  SyncResult<void> operator()(const Undo& op) const {
    return detail::apply_group_mark(store, op.target_group_id, true);
  }
  SyncResult<void> operator()(const Redo& op) const {
    return detail::apply_group_mark(store, op.target_group_id, false);
  }

  // Tags, databases, datasources, columns, column rules, Undo and Redo.
  template <class Kind>
  SyncResult<void> operator()(const Kind&) const {
    return std::unexpected(
        SyncError::other(fmt::format("{} is not applied to the local tables yet", Kind::kMessageName)));
  }
};

}  // namespace

std::string_view space_role_from_org_role(std::string_view org_role) {
  if (org_role == "owner") return "owner";
  if (org_role == "member") return "editor";
  return "viewer";
}

SyncResult<void> apply_log_entry(const LocalStore& store, const LogEntry& entry) {
  if (!entry.op) return std::unexpected(SyncError::other("LogEntry missing op"));
  if (!entry.op->op) return std::unexpected(SyncError::other("Op missing variant"));
  return std::visit(Applier{store, entry}, *entry.op->op);
}

}  // namespace sync_lib::local_store
