// Reads of the entity tables: one record by id, whole-table lists (optionally filtered by
// one field), finds of the first match, and the links between documents and tags.
//
// Lists come back in key order (ascending id bytes); nothing here writes, caches or sorts.
// Every list and find reads and decodes the whole table, so one record that does not
// decode fails every list over its table (ProtobufDecode), and a find when it comes
// before the first match. Comparisons are exact byte comparisons. Safe from any thread;
// each call reflects the table as of its own read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "op_schema/records.hpp"
#include "sync_lib/local_store.hpp"

namespace sync_lib::local_store {

SyncResult<std::optional<op_schema::Organization>> get_organization(const LocalStore& store,
                                                                    std::string_view id);
SyncResult<std::optional<op_schema::Space>> get_space(const LocalStore& store, std::string_view id);
SyncResult<std::optional<op_schema::Collection>> get_collection(const LocalStore& store,
                                                                std::string_view id);
SyncResult<std::optional<op_schema::Document>> get_document(const LocalStore& store,
                                                            std::string_view id);
SyncResult<std::optional<op_schema::Tag>> get_tag(const LocalStore& store, std::string_view id);
SyncResult<std::optional<op_schema::DatabaseEntity>> get_database(const LocalStore& store,
                                                                  std::string_view id);
SyncResult<std::optional<op_schema::DatasourceEntity>> get_datasource(const LocalStore& store,
                                                                      std::string_view id);

SyncResult<std::vector<op_schema::Organization>> list_organizations(const LocalStore& store);
SyncResult<std::vector<op_schema::Space>> list_spaces(const LocalStore& store,
                                                      std::string_view org_id);
SyncResult<std::vector<op_schema::Collection>> list_collections(const LocalStore& store);
SyncResult<std::vector<op_schema::Collection>> list_space_collections(const LocalStore& store,
                                                                      std::string_view space_id);
// Only tags that have a collection id, equal to the argument.
SyncResult<std::vector<op_schema::Tag>> list_tags(const LocalStore& store,
                                                  std::string_view collection_id);
// The workspace's own tags: those of the organisation with no collection scope (none or
// empty), in key order.
SyncResult<std::vector<op_schema::Tag>> list_workspace_tags(const LocalStore& store,
                                                            std::string_view org_id);
SyncResult<std::vector<op_schema::DatasourceEntity>> list_datasources(const LocalStore& store,
                                                                      std::string_view database_id);
// Every stored user profile, in key (user id) order.
SyncResult<std::vector<op_schema::UserProfile>> list_users(const LocalStore& store);

SyncResult<std::optional<op_schema::DatabaseEntity>> find_database_by_document(
    const LocalStore& store, std::string_view document_id);
// The first tag (by id bytes) of the organisation with the slug whose collection id equals
// the given one; an absent collection id on either side counts as "".
SyncResult<std::optional<op_schema::Tag>> find_tag(const LocalStore& store, std::string_view org_id,
                                                   std::string_view slug,
                                                   std::optional<std::string_view> collection_id);

// The tag ids linked to the document, in ascending byte order.
SyncResult<std::vector<std::string>> document_tag_ids(const LocalStore& store,
                                                      std::string_view document_id);
// The slugs of the linked tags that still exist, in tag-id order; a tag record that does
// not decode fails the call.
SyncResult<std::vector<std::string>> document_tag_slugs(const LocalStore& store,
                                                        std::string_view document_id);
// The id of the tag with the slug in the document's scope: its collection's tags when it
// is in one, else the organisation-wide tags. None when the document is not stored.
SyncResult<std::optional<std::string>> resolve_document_tag(const LocalStore& store,
                                                            std::string_view document_id,
                                                            std::string_view tag_slug);

}  // namespace sync_lib::local_store
