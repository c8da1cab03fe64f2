/*
 * Reads typed records from the local store's key-value tables and writes nothing. Lookups by id go
 * through get_record, while listings and searches by field hand a predicate to list_records or
 * find_record. In the optional results, success with an empty optional means no such record, which
 * callers must tell apart from an error. The tag functions at the end build on the others: link
 * keys yield tag ids, ids yield slugs, and a document's organization and collection decide which
 * tag a slug means.
 */
#include "sync_lib/entity_reads.hpp"

#include <utility>

#include "store_support.hpp"

namespace sync_lib::local_store {

using detail::get_record;
using detail::from_kv;
using detail::list_records;
using sync_stack_local::KvTable;
using namespace op_schema;

SyncResult<std::optional<Organization>> get_organization(const LocalStore& store,
                                                         std::string_view id) {
  return get_record<Organization>(store, KvTable::Orgs, id);
}
SyncResult<std::optional<Space>> get_space(const LocalStore& store, std::string_view id) {
  return get_record<Space>(store, KvTable::Spaces, id);
}
SyncResult<std::optional<Collection>> get_collection(const LocalStore& store, std::string_view id) {
  return get_record<Collection>(store, KvTable::Collections, id);
}
SyncResult<std::optional<Document>> get_document(const LocalStore& store, std::string_view id) {
  return get_record<Document>(store, KvTable::Documents, id);
}
SyncResult<std::optional<Tag>> get_tag(const LocalStore& store, std::string_view id) {
  return get_record<Tag>(store, KvTable::Tags, id);
}
SyncResult<std::optional<DatabaseEntity>> get_database(const LocalStore& store,
                                                       std::string_view id) {
  return get_record<DatabaseEntity>(store, KvTable::Databases, id);
}
SyncResult<std::optional<DatasourceEntity>> get_datasource(const LocalStore& store,
                                                           std::string_view id) {
  return get_record<DatasourceEntity>(store, KvTable::Datasources, id);
}

SyncResult<std::vector<Organization>> list_organizations(const LocalStore& store) {
  return list_records<Organization>(store, KvTable::Orgs, [](const Organization&) { return true; });
}

// The organization itself is not looked up, so an unknown org_id matches nothing instead of giving
// an error of its own.
SyncResult<std::vector<Space>> list_spaces(const LocalStore& store, std::string_view org_id) {
  return list_records<Space>(store, KvTable::Spaces,
                             [&](const Space& space) { return space.org_id == org_id; });
}

SyncResult<std::vector<Collection>> list_collections(const LocalStore& store) {
  return list_records<Collection>(store, KvTable::Collections,
                                  [](const Collection&) { return true; });
}

SyncResult<std::vector<Collection>> list_space_collections(const LocalStore& store,
                                                           std::string_view space_id) {
  return list_records<Collection>(
      store, KvTable::Collections,
      [&](const Collection& collection) { return collection.space_id == space_id; });
}

// Tags without a collection are left out here, and the has_value test has to come before the
// dereference. list_workspace_tags returns those others, by organization.
SyncResult<std::vector<Tag>> list_tags(const LocalStore& store, std::string_view collection_id) {
  return list_records<Tag>(store, KvTable::Tags, [&](const Tag& tag) {
    return tag.collection_id.has_value() && *tag.collection_id == collection_id;
  });
}

SyncResult<std::vector<UserProfile>> list_users(const LocalStore& store) {
  return list_records<UserProfile>(store, KvTable::Users, [](const UserProfile&) { return true; });
}

// An absent collection id and an empty one both count as belonging to no collection, the same
// reading find_tag uses. Keep the two in step, or a tag could be listed here and yet not be found
// by slug.
SyncResult<std::vector<Tag>> list_workspace_tags(const LocalStore& store, std::string_view org_id) {
  return list_records<Tag>(store, KvTable::Tags, [&](const Tag& tag) {
    return tag.collection_id.value_or("").empty() && tag.org_id == org_id;
  });
}

SyncResult<std::vector<DatasourceEntity>> list_datasources(const LocalStore& store,
                                                           std::string_view database_id) {
  return list_records<DatasourceEntity>(
      store, KvTable::Datasources,
      [&](const DatasourceEntity& datasource) { return datasource.database_id == database_id; });
}

// get_database needs the database's own id; with only the document's id at hand, the record has to
// be searched for by its document_id field.
SyncResult<std::optional<DatabaseEntity>> find_database_by_document(const LocalStore& store,
                                                                    std::string_view document_id) {
  return detail::find_record<DatabaseEntity>(
      store, KvTable::Databases,
      [&](const DatabaseEntity& database) { return database.document_id == document_id; });
}

SyncResult<std::optional<Tag>> find_tag(const LocalStore& store, std::string_view org_id,
                                        std::string_view slug,
                                        std::optional<std::string_view> collection_id) {
  const std::string_view wanted_collection = collection_id.value_or(std::string_view{});
  return detail::find_record<Tag>(store, KvTable::Tags, [&](const Tag& tag) {
    // Views avoid copying the id for every tag compared; this one points into the tag and is used
    // only within this call of the predicate.
    const std::string_view tag_collection =
        tag.collection_id ? std::string_view(*tag.collection_id) : std::string_view{};
    return tag.org_id == org_id && tag.slug == slug && tag_collection == wanted_collection;
  });
}

// A link's key is the document id, a NUL byte and the tag id, so the tag id is what follows the
// prefix. The whole table is scanned, links of other documents included, and ids come back in scan
// order.
SyncResult<std::vector<std::string>> document_tag_ids(const LocalStore& store,
                                                      std::string_view document_id) {
  auto pairs = from_kv(store.kv().scan_all(KvTable::DocumentTags));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  // The NUL belongs to the prefix so that one id cannot match a longer one: for "d1", the key
  // "d1\0t7" gives "t7", while "d10\0t7" fails at the third byte.
  std::string prefix(document_id);
  prefix.push_back('\0');
  std::vector<std::string> tag_ids;
  for (const auto& [key, value] : *pairs) {
    // The presence of a key does not prove a link; the value decides, and entries whose value says
    // otherwise are skipped.
    if (!detail::is_linked(value)) continue;
    std::string text = detail::lenient_text(key);
    if (text.starts_with(prefix)) tag_ids.push_back(text.substr(prefix.size()));
  }
  return tag_ids;
}

SyncResult<std::vector<std::string>> document_tag_slugs(const LocalStore& store,
                                                        std::string_view document_id) {
  auto tag_ids = document_tag_ids(store, document_id);
  if (!tag_ids) return std::unexpected(std::move(tag_ids).error());
  std::vector<std::string> slugs;
  for (const auto& tag_id : *tag_ids) {
    auto tag = get_tag(store, tag_id);
    if (!tag) return std::unexpected(std::move(tag).error());
    // A link may name a tag that has no record here. It is skipped, so the result can be shorter
    // than the id list and its positions need not match; a read error, by contrast, drops the
    // whole result.
    if (tag->has_value()) slugs.push_back(std::move((*tag)->slug));
  }
  return slugs;
}

// Turns a slug into a tag id within the document's own scope. An empty optional covers both a
// missing document and a missing tag. Whether the tag is linked to the document is not checked,
// and a document in a collection does not fall back to tags without one.
SyncResult<std::optional<std::string>> resolve_document_tag(const LocalStore& store,
                                                            std::string_view document_id,
                                                            std::string_view tag_slug) {
  auto document = get_document(store, document_id);
  if (!document) return std::unexpected(std::move(document).error());
  if (!document->has_value()) return std::optional<std::string>{};
  const Document& found = **document;
  // This view points into the document's record, which stays alive in this function until find_tag
  // has returned.
  std::optional<std::string_view> collection_id;
  if (!found.collection_id.empty()) collection_id = found.collection_id;
  auto tag = find_tag(store, found.org_id, tag_slug, collection_id);
  if (!tag) return std::unexpected(std::move(tag).error());
  if (!tag->has_value()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move((*tag)->id)};
}

}  // namespace sync_lib::local_store
