// The builders of structural operations: SyncClient's (which announce what they changed)
// and LocalStore::create_database (which announces nothing).
#include <array>
#include <optional>
#include <utility>

#include "base/expected.hpp"
#include "base/uuid.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/sync_client.hpp"

namespace sync_lib {

using namespace op_schema;

namespace {

// Used as the space's name when the local store does not have the space; a failed read returns its
// error instead.
constexpr std::string_view unknown_space_name = "Unknown Space";

// A read-back that fails or finds nothing announces nothing: the operation is applied
// and logged either way, and the caller is told it succeeded.
template <class Record, class Variant>
void announce_read_back(SyncClient& client, const SyncResult<std::optional<Record>>& record) {
  // The event carries the record as the store holds it after the operation, not the caller's
  // arguments, so listeners see what applying it really left.
  if (record && record->has_value()) client.emit_local_change(Variant{**record});
}

}  // namespace

// Each call gets its own undo group. Operations that must be undone together therefore bypass this
// and pass one shared id to submit_op, as rename_document and create_database do.
SyncResult<std::uint64_t> SyncClient::submit(Op op) {
  return local_store_->submit_op(std::move(op), base::new_uuid_v4());
}

// The event carries the document's complete list of slugs after the change rather than the one
// added or removed. Unlike announce_read_back, it is emitted even when the read fails, with an
// empty list.
void SyncClient::announce_document_tags(std::string document_id) {
  auto slugs = local_store::document_tag_slugs(*local_store_, document_id);
  // The id is moved into the event here, so the slugs have to be read before this point.
  emit_local_change(sync_event::DocumentTagsChanged{std::move(document_id),
                                                     slugs ? std::move(*slugs) : std::vector<std::string>{}});
}

SyncResult<std::string> SyncClient::create_space(std::string org_id, std::string name, std::string slug) {
  std::string id = base::new_uuid_v4();
  // The id is copied, not moved, because the read-back and the return value still need it.
  VARLO_TRY(submit(Op{CreateSpace{id, std::move(org_id), std::move(name), std::move(slug), 0}}));
  announce_read_back<Space, sync_event::SpaceCreated>(*this, local_store::get_space(*local_store_, id));
  return id;
}

SyncResult<void> SyncClient::rename_space(std::string id, std::string name, std::string slug) {
  VARLO_TRY(submit(Op{RenameSpace{id, std::move(name), std::move(slug)}}));
  announce_read_back<Space, sync_event::SpaceUpdated>(*this, local_store::get_space(*local_store_, id));
  return {};
}

SyncResult<void> SyncClient::delete_space(std::string id) {
  VARLO_TRY(submit(Op{DeleteSpace{id}}));
  // There is no record left to read back, so the event carries the id alone.
  emit_local_change(sync_event::SpaceDeleted{std::move(id)});
  return {};
}

SyncResult<std::string> SyncClient::create_collection(std::string org_id, std::string space_id, std::string name,
                                                      std::string slug) {
  std::string id = base::new_uuid_v4();
  // The space is read before its id is moved into the operation below. Its name travels inside the
  // operation, next to the id.
  auto space = local_store::get_space(*local_store_, space_id);
  if (!space) return std::unexpected(std::move(space).error());
  std::string space_name = space->has_value() ? std::move((*space)->name) : std::string(unknown_space_name);
  CreateCollection op{id, std::move(org_id), std::move(space_id), std::move(name), std::move(slug), 0,
                      std::move(space_name)};
  VARLO_TRY(submit(Op{std::move(op)}));
  announce_read_back<Collection, sync_event::CollectionCreated>(*this, local_store::get_collection(*local_store_, id));
  return id;
}

SyncResult<void> SyncClient::rename_collection(std::string id, std::string name, std::string slug) {
  VARLO_TRY(submit(Op{RenameCollection{id, std::move(name), std::move(slug)}}));
  announce_read_back<Collection, sync_event::CollectionUpdated>(*this, local_store::get_collection(*local_store_, id));
  return {};
}

SyncResult<void> SyncClient::delete_collection(std::string id) {
  VARLO_TRY(submit(Op{DeleteCollection{id}}));
  emit_local_change(sync_event::CollectionDeleted{std::move(id)});
  return {};
}

SyncResult<std::string> SyncClient::create_document(std::string collection_id, std::string title) {
  std::string id = base::new_uuid_v4();
  // A document in a collection is submitted with an empty organization id;
  // create_standalone_document does the reverse, with an empty collection id and the organization
  // given.
  VARLO_TRY(submit(Op{CreateDoc{id, std::move(collection_id), std::move(title), "", "regular"}}));
  announce_read_back<Document, sync_event::DocumentCreated>(*this, local_store::get_document(*local_store_, id));
  return id;
}

SyncResult<std::string> SyncClient::create_standalone_document(std::string title, std::string org_id) {
  std::string id = base::new_uuid_v4();
  VARLO_TRY(submit(Op{CreateDoc{id, "", std::move(title), std::move(org_id), "regular"}}));
  announce_read_back<Document, sync_event::DocumentCreated>(*this, local_store::get_document(*local_store_, id));
  return id;
}

// Submits one or two operations under one undo group, so that undoing a database's rename covers
// both its page and its record. If the database is named "Tasks", renaming its page to "Plans"
// submits RenameDoc and RenameDatabase. Repeating the same rename submits RenameDoc alone, because
// the names already agree.
SyncResult<void> SyncClient::rename_document(std::string id, std::string title) {
  const std::string undo_group_id = base::new_uuid_v4();
  // The title is copied because it is still needed for the comparison and the second operation.
  VARLO_TRY(local_store_->submit_op(Op{RenameDoc{id, title}}, undo_group_id));
  auto document = local_store::get_document(*local_store_, id);
  announce_read_back<Document, sync_event::DocumentUpdated>(*this, document);
  // The rename has been submitted by now, so a failed or empty read-back still counts as success.
  // A document without a database id needs nothing more.
  if (!document || !document->has_value() || (*document)->database_id.empty()) return {};
  // A database is renamed through its page's title, but its record holds the name that
  // counts: a snapshot gives the page the database's name again. So the record follows
  // the title, in the same undo group, when the name changes.
  auto database = local_store::get_database(*local_store_, (*document)->database_id);
  // From here a failed read is reported, although the page's rename has been submitted: the caller
  // learns that the database's name may not have followed.
  if (!database) return std::unexpected(std::move(database).error());
  // The database must also point back at this document; another document that merely names the
  // database does not rename it.
  if (database->has_value() && (*database)->document_id == id && (*database)->name != title) {
    VARLO_TRY(local_store_->submit_op(Op{RenameDatabase{(*database)->id, std::move(title)}}, undo_group_id));
  }
  return {};
}

SyncResult<void> SyncClient::trash_document(std::string id) {
  VARLO_TRY(submit(Op{TrashDoc{id}}));
  // Trashing is announced as an update, since the document stays in the store and can be restored.
  announce_read_back<Document, sync_event::DocumentUpdated>(*this, local_store::get_document(*local_store_, id));
  return {};
}

SyncResult<void> SyncClient::restore_document(std::string id) {
  VARLO_TRY(submit(Op{RestoreDoc{id}}));
  announce_read_back<Document, sync_event::DocumentUpdated>(*this, local_store::get_document(*local_store_, id));
  return {};
}

SyncResult<void> SyncClient::delete_document(std::string id) {
  // A document is deleted from the trash only: one that is stored out of the trash stays,
  // and nothing goes to the server (which would refuse it).
  auto stored = local_store::get_document(*local_store_, id);
  if (!stored) return std::unexpected(std::move(stored).error());
  // A zero trashed_at means that the document is not in the trash, and the call ends as a success
  // without submitting anything. A document that the store does not hold at all passes this check,
  // and its deletion is submitted.
  if (stored->has_value() && (*stored)->trashed_at == 0) return {};
  VARLO_TRY(submit(Op{DeleteDoc{id}}));
  // The deletion is announced when a read confirms that the record is gone. If the record is still
  // there or the read fails, no event goes out, yet the call succeeds.
  if (auto remaining = local_store::get_document(*local_store_, id); remaining && !remaining->has_value()) {
    emit_local_change(sync_event::DocumentDeleted{std::move(id)});
  }
  return {};
}

SyncResult<void> SyncClient::create_tag(std::string collection_id, std::string name, std::string slug,
                                        std::string color, std::string org_id) {
  VARLO_TRY(submit(Op{CreateTag{collection_id, std::move(name), slug, std::move(color), org_id}}));
  // An empty collection id stands for a tag outside any collection, which find_tag expects as an
  // absent value rather than an empty string. The tag is looked up by organization, slug and
  // collection because the operation carries no tag id.
  const std::optional<std::string_view> collection =
      collection_id.empty() ? std::nullopt : std::optional<std::string_view>(collection_id);
  announce_read_back<Tag, sync_event::TagCreated>(*this, local_store::find_tag(*local_store_, org_id, slug, collection));
  return {};
}

SyncResult<void> SyncClient::add_tag_to_document(std::string document_id, std::string tag_slug) {
  VARLO_TRY(submit(Op{AddTagToDoc{document_id, std::move(tag_slug)}}));
  // The id was copied into the operation above so that it can be moved here.
  announce_document_tags(std::move(document_id));
  return {};
}

SyncResult<void> SyncClient::remove_tag_from_document(std::string document_id, std::string tag_slug) {
  VARLO_TRY(submit(Op{RemoveTagFromDoc{document_id, std::move(tag_slug)}}));
  announce_document_tags(std::move(document_id));
  return {};
}

// Submits four operations under one undo group: the page, the database, its first table and that
// table's primary column. The ids are made up front because the operations refer to one another:
// the database names its document, the datasource its database, and the column its datasource. The
// caller gets back the database id.
SyncResult<std::string> LocalStore::create_database(std::string collection_id, std::string name,
                                                    std::string org_id) {
  const std::string database_id = base::new_uuid_v4();
  const std::string datasource_id = base::new_uuid_v4();
  const std::string primary_column_id = base::new_uuid_v4();
  const std::string document_id = base::new_uuid_v4();
  const std::string undo_group_id = base::new_uuid_v4();

  // The document first, so that applying CreateDatabase finds it and links it at once.
  // A failure stops the sequence; what was submitted before it stays.
  CreateDoc document{document_id, collection_id, name, org_id, "database"};
  // The page's operation above took copies of the organization, collection and name, and this one
  // moves them. Building the two in the other order would leave the page with moved-from strings.
  CreateDatabase database{database_id, std::move(org_id), std::move(collection_id), std::move(name), document_id};
  CreateDatasource datasource{datasource_id, database_id, "Table 1", 0.0};
  // A new table starts with one text column, marked as primary and with an empty JSON object as
  // its config.
  AddColumn primary_column{datasource_id, primary_column_id, "Name", "text", "{}", 0.0, true, "viewer", "editor"};
  std::array<Op, 4> operations{Op{std::move(document)}, Op{std::move(database)}, Op{std::move(datasource)},
                               Op{std::move(primary_column)}};
  for (Op& op : operations) {
    VARLO_TRY(submit_op(std::move(op), undo_group_id));
  }
  return database_id;
}

}  // namespace sync_lib
