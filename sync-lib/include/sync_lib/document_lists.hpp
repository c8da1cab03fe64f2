// The document lists of the sidebar and the assistant: whole Document records whose
// `tags` field holds the slugs of their linked tags (whatever the stored record held).
// The my-documents, shared and collection lists come newest-modified first (stable: equal
// stamps keep ascending id order); the full list keeps id order. Read-only, safe from any
// thread; the document scan and the tag reads are separate reads, not one snapshot.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "op_schema/records.hpp"
#include "sync_lib/local_store.hpp"

namespace sync_lib::local_store {

// Untrashed, non-row documents of the organisation in no collection; with a user id, only
// those the user (or this installation) created or holds as creator.
SyncResult<std::vector<op_schema::Document>> list_my_documents(const LocalStore& store,
                                                               std::string_view org_id,
                                                               std::string_view user_id);
// Untrashed, non-row documents of the organisation in no collection that someone else
// created and shared with the user: neither the user nor this installation created it, the
// user does not hold it as creator, and the user has a role on it. Empty for an empty user
// id.
SyncResult<std::vector<op_schema::Document>> list_shared_documents(const LocalStore& store,
                                                                   std::string_view org_id,
                                                                   std::string_view user_id);
// Untrashed, non-row documents of the collection ("" = in no collection, any organisation).
SyncResult<std::vector<op_schema::Document>> list_collection_documents(
    const LocalStore& store, std::string_view collection_id);
// The list_collection_documents list of each collection, in the order given, from one scan
// of the documents.
SyncResult<std::vector<std::vector<op_schema::Document>>> list_collections_documents(
    const LocalStore& store, std::span<const std::string> collection_ids);
// Every untrashed document, in id order.
SyncResult<std::vector<op_schema::Document>> list_all_documents(const LocalStore& store);

// The tests the lists above apply to one document, for callers that count documents rather
// than list them; `client_id` is the store's (LocalStore::client_id).
bool in_my_documents(const op_schema::Document& document, std::string_view org_id, std::string_view user_id,
                     std::string_view client_id);
bool in_shared_documents(const op_schema::Document& document, std::string_view org_id,
                         std::string_view user_id, std::string_view client_id);
// Untrashed and not a row: the test a collection's list applies beside its collection id.
bool in_collection_lists(const op_schema::Document& document);
// Hands every stored document (trashed ones too) to `visit` in id order, from one scan and
// without its tag slugs: cheaper than a listing when only the records' own fields matter.
// A record that does not decode is an error, as in the lists, and ends the visit.
SyncResult<void> visit_documents(const LocalStore& store,
                                 const std::function<void(const op_schema::Document&)>& visit);

// The slugs of the document's linked tags in tag-id order; a missing or undecodable tag
// record is skipped, a store failure is an error.
SyncResult<std::vector<std::string>> document_tags(const LocalStore& store,
                                                   std::string_view document_id);
// document_tags of each document, in the order given; many documents cost one read of all
// links (and each tag is read once), not one read each.
SyncResult<std::vector<std::vector<std::string>>> documents_tags(const LocalStore& store,
                                                                 std::span<const std::string> document_ids);

}  // namespace sync_lib::local_store
