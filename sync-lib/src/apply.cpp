#include "sync_lib/apply.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>
#include <openssl/sha.h>

#include "base/uuid.hpp"
#include "op_schema/stamp_rules.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/search_index_tags.hpp"
#include "sync_lib/read_state.hpp"
#include "store_support.hpp"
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
// An entry this installation submitted before it knew its user carries the client id in
// place of the user id, and is still the user's own once the user is known.
bool is_own_entry(const LocalStore& store, const LogEntry& entry) {
  const bool is_this_installations = entry.client_id == store.client_id() &&
                                     (entry.user_id.empty() || entry.user_id == entry.client_id);
  if (const auto user = store.user_id()) return entry.user_id == *user || is_this_installations;
  return is_this_installations;
}

// A tag's id, named by what identifies it (organisation, collection or none, slug) as a
// name-based UUID (version 5): the operation that makes a tag carries no id, and every
// device and every rebuild that applies it must give the tag the same one, or the links,
// renames and deletes that name it by id would find nothing after a rebuild or elsewhere.
std::string tag_id_of(std::string_view org_id, std::string_view collection_id, std::string_view slug) {
  static constexpr std::array<std::uint8_t, 16> tag_namespace = {0x5d, 0x1f, 0x0c, 0x2e, 0x8a, 0x47, 0x4b, 0x1e,
                                                                 0x9c, 0x3a, 0x7f, 0x2b, 0x6e, 0x4d, 0x9a, 0x10};
  std::string name(tag_namespace.begin(), tag_namespace.end());
  // Zero bytes keep the parts apart: no id holds one (check_key_id).
  name.append(org_id).push_back('\0');
  name.append(collection_id).push_back('\0');
  name.append(slug);
  std::array<std::uint8_t, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest.data());
  std::array<std::uint8_t, 16> bytes{};
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x50);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return base::Uuid(bytes).to_string();
}


// Each record kind's writer, so that one read-change-write serves them all.
SyncResult<void> put_entity(const LocalStore& s, const Organization& r) { return s.put_organization(r); }
SyncResult<void> put_entity(const LocalStore& s, const Space& r) { return put_space(s, r); }
SyncResult<void> put_entity(const LocalStore& s, const Collection& r) { return put_collection(s, r); }
SyncResult<void> put_entity(const LocalStore& s, const Document& r) { return s.put_document(r); }
SyncResult<void> put_entity(const LocalStore& s, const Tag& r) { return s.put_tag(r); }
SyncResult<void> put_entity(const LocalStore& s, const DatabaseEntity& r) { return s.put_database(r); }
SyncResult<void> put_entity(const LocalStore& s, const DatasourceEntity& r) { return s.put_datasource(r); }

// Reads the record, lets `change` edit it and writes it back; an absent record is no
// error. A `change` that returns bool says whether there is anything to write back.
template <class Get, class Change>
SyncResult<void> change_record(const LocalStore& store, const std::string& id, Get get,
                               Change&& change) {
  auto record = get(store, id);
  if (!record) return std::unexpected(std::move(record).error());
  if (!record->has_value()) return {};
  if constexpr (std::is_same_v<decltype(change(**record)), bool>) {
    if (!change(**record)) return {};
  } else {
    change(**record);
  }
  return put_entity(store, **record);
}

template <class Change>
SyncResult<void> change_document(const LocalStore& store, const std::string& id, Change&& change) {
  return change_record(store, id, get_document, std::forward<Change>(change));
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
    return change_record(store, op.id, get_organization, [&](Organization& o) {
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
    stamp_rules::stamp_created(space, stamp);
    if (organization->has_value()) {
      space.effective_role = std::string(space_role_from_org_role((*organization)->effective_role));
    }
    return put_space(store, space);
  }
  SyncResult<void> operator()(const RenameSpace& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_record(store, op.id, get_space,
                         [&](Space& s) { return stamp_rules::rename(s, stamp, op); });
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
    stamp_rules::stamp_created(collection, stamp);
    if (space->has_value()) collection.effective_role = (*space)->effective_role;
    return put_collection(store, collection);
  }
  SyncResult<void> operator()(const RenameCollection& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_record(store, op.id, get_collection,
                         [&](Collection& c) { return stamp_rules::rename(c, stamp, op); });
  }
  SyncResult<void> operator()(const DeleteCollection& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return erase_collection(store, op.id);
  }
  SyncResult<void> operator()(const MoveCollection& op) const {
    VARLO_CHECK_IDS(({op.id, op.new_space_id}));
    return change_record(store, op.id, get_collection,
                         [&](Collection& c) { return stamp_rules::move(c, stamp, op); });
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
    stamp_rules::stamp_created(document, stamp);
    if (is_own_entry(store, entry)) {
      document.effective_role = "owner";
      document.permission_source = "creator";
    }
    document.database_id = database_id->value_or("");
    return store.put_document(document);
  }
  SyncResult<void> operator()(const RenameDoc& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_document(store, op.id, [&](Document& d) { return stamp_rules::rename(d, stamp, actor, op); });
  }
  SyncResult<void> operator()(const MoveDoc& op) const {
    VARLO_CHECK_IDS(({op.id, op.new_collection_id}));
    return change_document(store, op.id, [&](Document& d) { return stamp_rules::move(d, stamp, actor, op); });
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
    return change_document(store, op.id, [&](Document& d) { return stamp_rules::trash(d, stamp, actor); });
  }
  SyncResult<void> operator()(const RestoreDoc& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_document(store, op.id, [&](Document& d) { return stamp_rules::restore(d, stamp); });
  }
  SyncResult<void> operator()(const SetDocHasContent& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_document(store, op.id, [&](Document& d) {
      if (d.has_body_content == op.has_content) return false;
      d.has_body_content = op.has_content;
      return true;
    });
  }
  // A document is deleted from the trash; the server refuses a delete of a document that
  // is not in its trash when it arrives there. Once made, the delete stands, whatever
  // restore crossed it: a replica that had the document restored by a change made
  // meanwhile elsewhere removes it as well, or replicas that saw the two in different
  // orders would disagree for good.
  SyncResult<void> operator()(const DeleteDoc& op) const {
    VARLO_CHECK_IDS(({op.id}));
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

  SyncResult<void> operator()(const CreateTag& op) const {
    VARLO_CHECK_IDS(({op.org_id, op.collection_id}));
    std::optional<std::string_view> collection_id;
    if (!op.collection_id.empty()) collection_id = op.collection_id;
    auto existing = find_tag(store, op.org_id, op.slug, collection_id);
    if (!existing) return std::unexpected(std::move(existing).error());
    if (existing->has_value()) {
      if (!stamp_rules::create_again(**existing, stamp, op)) return {};
      return store.put_tag(**existing);
    }
    Tag tag;
    // The operation names no id: the tag is found by organisation, collection and slug
    // wherever it is linked, and its id is made from them.
    tag.id = tag_id_of(op.org_id, op.collection_id, op.slug);
    if (collection_id) tag.collection_id = op.collection_id;
    tag.name = op.name;
    tag.slug = op.slug;
    tag.color = op.color;
    tag.org_id = op.org_id;
    stamp_rules::stamp_created(tag, stamp);
    return store.put_tag(tag);
  }
  SyncResult<void> operator()(const RenameTag& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_record(store, op.id, get_tag, [&](Tag& t) { return stamp_rules::rename(t, stamp, op); });
  }
  SyncResult<void> operator()(const DeleteTag& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return erase_tag(store, op.id);
  }
  SyncResult<void> operator()(const AddTagToDoc& op) const {
    VARLO_CHECK_IDS(({op.document_id}));
    auto resolved = resolve_document_tag(store, op.document_id, op.tag_slug);
    if (!resolved) return std::unexpected(std::move(resolved).error());
    std::optional<std::string> tag_id = std::move(*resolved);
    if (!tag_id) {
      // The document (or its scoped tag) is not here yet: link the first tag of that slug
      // anywhere rather than lose the link. A damaged tag record on the way is an error.
      auto any = detail::find_record<Tag>(store, sync_stack_local::KvTable::Tags,
                                          [&](const Tag& t) { return t.slug == op.tag_slug; });
      if (!any) return std::unexpected(std::move(any).error());
      if (any->has_value()) tag_id = std::move((*any)->id);
    }
    if (tag_id) {
      if (auto linked = stamp_document_tag(store, op.document_id, *tag_id, stamp, true); !linked) return linked;
    }
    return refresh_search_index_tags(store, op.document_id);
  }
  SyncResult<void> operator()(const RemoveTagFromDoc& op) const {
    VARLO_CHECK_IDS(({op.document_id}));
    auto resolved = resolve_document_tag(store, op.document_id, op.tag_slug);
    if (!resolved) return std::unexpected(std::move(resolved).error());
    std::optional<std::string> tag_id = std::move(*resolved);
    if (!tag_id) {
      // Only the document's own links are candidates; a tag that cannot be read is skipped
      // so that one damaged record cannot keep a link from being removed.
      auto linked_ids = document_tag_ids(store, op.document_id);
      if (!linked_ids) return std::unexpected(std::move(linked_ids).error());
      for (auto& linked_id : *linked_ids) {
        auto tag = get_tag(store, linked_id);
        if (tag && tag->has_value() && (*tag)->slug == op.tag_slug) {
          tag_id = std::move(linked_id);
          break;
        }
      }
    }
    if (!tag_id) {
      // Not linked here (yet): the removal is kept where an addition of the slug would
      // link, so that an older addition arriving later does not bring the tag back. A
      // damaged record on the way is skipped, as above.
      auto any = detail::find_record<Tag>(store, sync_stack_local::KvTable::Tags,
                                          [&](const Tag& t) { return t.slug == op.tag_slug; });
      if (any && any->has_value()) tag_id = std::move((*any)->id);
    }
    if (tag_id) {
      if (auto unlinked = stamp_document_tag(store, op.document_id, *tag_id, stamp, false); !unlinked) return unlinked;
    }
    return refresh_search_index_tags(store, op.document_id);
  }
  SyncResult<void> operator()(const CreateDatabase& op) const {
    VARLO_CHECK_IDS(({op.id, op.org_id, op.collection_id, op.document_id}));
    auto stored = get_database(store, op.id);
    if (!stored) return std::unexpected(std::move(stored).error());
    if (stored->has_value()) return {};
    DatabaseEntity database;
    database.id = op.id;
    database.org_id = op.org_id;
    database.collection_id = op.collection_id;
    database.name = op.name;
    database.document_id = op.document_id;
    if (is_own_entry(store, entry)) database.effective_role = "owner";
    database.created = stamp;
    database.modified = stamp;
    database.created_by = actor;
    if (auto written = store.put_database(database); !written) return written;
    if (op.document_id.empty()) return {};
    auto document = get_document(store, op.document_id);
    if (!document) return std::unexpected(std::move(document).error());
    if (!document->has_value()) return put_pending_database_ref(store, op.document_id, op.id);
    (*document)->database_id = op.id;
    return store.put_document(**document);
  }
  SyncResult<void> operator()(const RenameDatabase& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_record(store, op.id, get_database, [&](DatabaseEntity& d) {
      d.name = op.name;
      d.modified = stamp;
    });
  }
  SyncResult<void> operator()(const DeleteDatabase& op) const {
    VARLO_CHECK_IDS(({op.id}));
    auto database = get_database(store, op.id);
    if (!database) return std::unexpected(std::move(database).error());
    if (database->has_value() && !(*database)->document_id.empty()) {
      auto unlinked = change_document(store, (*database)->document_id, [](Document& d) {
        d.database_id.clear();
        return true;
      });
      if (!unlinked) return unlinked;
    }
    // Datasources naming the id go even when the database itself never arrived here.
    auto datasources = list_datasources(store, op.id);
    if (!datasources) return std::unexpected(std::move(datasources).error());
    for (const auto& datasource : *datasources) {
      if (auto erased = erase_datasource(store, datasource.id); !erased) return erased;
    }
    return erase_database(store, op.id);
  }
  SyncResult<void> operator()(const CreateDatasource& op) const {
    VARLO_CHECK_IDS(({op.id, op.database_id}));
    auto stored = get_datasource(store, op.id);
    if (!stored) return std::unexpected(std::move(stored).error());
    if (stored->has_value()) return {};
    DatasourceEntity datasource;
    datasource.id = op.id;
    datasource.database_id = op.database_id;
    datasource.name = op.name;
    datasource.order_key = op.order_key;
    if (auto written = store.put_datasource(datasource); !written) return written;
    return change_datasource_count(op.database_id, +1);
  }
  SyncResult<void> operator()(const RenameDatasource& op) const {
    VARLO_CHECK_IDS(({op.id}));
    return change_record(store, op.id, get_datasource, [&](DatasourceEntity& d) { d.name = op.name; });
  }
  SyncResult<void> operator()(const DeleteDatasource& op) const {
    VARLO_CHECK_IDS(({op.id}));
    auto datasource = get_datasource(store, op.id);
    if (!datasource) return std::unexpected(std::move(datasource).error());
    if (!datasource->has_value()) return {};
    // The count goes first: when it cannot be written the datasource stays, so the two
    // still agree and a later delete can try again.
    if (auto counted = change_datasource_count((*datasource)->database_id, -1); !counted) return counted;
    return erase_datasource(store, op.id);
  }
  SyncResult<void> operator()(const AddColumn& op) const {
    VARLO_CHECK_IDS(({op.datasource_id, op.id}));
    return change_columns(op.datasource_id, [&](std::vector<ColumnDef>& columns) {
      if (std::ranges::any_of(columns, [&](const ColumnDef& c) { return c.id == op.id; })) return false;
      columns.push_back(ColumnDef{op.id, op.name, op.column_type, op.config_json, op.order_key,
                                  op.is_primary, op.visibility_role, op.edit_role});
      return true;
    });
  }
  SyncResult<void> operator()(const UpdateColumn& op) const {
    VARLO_CHECK_IDS(({op.datasource_id, op.id}));
    return change_columns(op.datasource_id, [&](std::vector<ColumnDef>& columns) {
      const auto column = std::ranges::find(columns, op.id, &ColumnDef::id);
      if (column == columns.end()) return false;
      column->name = op.name;
      column->column_type = op.column_type;
      column->config_json = op.config_json;
      column->visibility_role = op.visibility_role;
      column->edit_role = op.edit_role;
      return true;
    });
  }
  SyncResult<void> operator()(const RemoveColumn& op) const {
    VARLO_CHECK_IDS(({op.datasource_id, op.id}));
    return change_columns(op.datasource_id, [&](std::vector<ColumnDef>& columns) {
      std::erase_if(columns, [&](const ColumnDef& c) { return c.id == op.id; });
      return true;
    });
  }
  SyncResult<void> operator()(const ReorderColumn& op) const {
    VARLO_CHECK_IDS(({op.datasource_id, op.id}));
    return change_columns(op.datasource_id, [&](std::vector<ColumnDef>& columns) {
      const auto column = std::ranges::find(columns, op.id, &ColumnDef::id);
      if (column == columns.end()) return false;
      column->order_key = op.order_key;
      return true;
    });
  }
  SyncResult<void> operator()(const SetColumnRbacRule& op) const {
    return put_column_rbac_rule(store, op.datasource_id, op.column_id, op.role_id, op.access_level);
  }
  SyncResult<void> operator()(const RemoveColumnRbacRule& op) const {
    return delete_column_rbac_rule(store, op.datasource_id, op.column_id, op.role_id);
  }

  // `change` edits the stored columns and says whether anything is to be written back.
  template <class Change>
  SyncResult<void> change_columns(const std::string& datasource_id, Change&& change) const {
    return change_record(store, datasource_id, get_datasource,
                         [&](DatasourceEntity& d) { return change(d.columns); });
  }
  // A stored database's count moves by one and never below zero (nor past the largest
  // count the record can hold); an unknown database is no error.
  SyncResult<void> change_datasource_count(const std::string& database_id, int step) const {
    return change_record(store, database_id, get_database, [&](DatabaseEntity& d) {
      const std::int64_t moved = std::int64_t{d.datasource_count} + step;
      d.datasource_count = static_cast<std::int32_t>(
          std::clamp<std::int64_t>(moved, 0, std::numeric_limits<std::int32_t>::max()));
    });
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
