/*
 * Forwards the application's requests to the sync layer along three paths. Reads, and the creation
 * of databases, run at once against the local store. Document and tag changes go through the sync
 * client, except pins, which are wrapped as operations and submitted to the store here. Account
 * and permission calls are coroutines that await the client and hand its result back untouched.
 * The methods keep no state beyond the shared client handle, so they are const even where they
 * change stored data. The factory near the end builds the client first, as a manager cannot exist
 * without one.
 */
#include "state/sync_manager.hpp"

#include <utility>

#include "base/uuid.hpp"
#include "sync_lib/document_lists.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/sync_engine.hpp"

namespace app::state {

namespace {

// Draws a fresh UUID for each call, so pinning two tags gives two undo groups and undoing one
// leaves the other. What the store returns on success is dropped; callers learn only whether it
// worked, or the store's error.
SyncResult<void> submit_alone(sync_lib::LocalStore& store, op_schema::Op op) {
  auto submitted = store.submit_op(std::move(op), base::new_uuid_v4());
  if (!submitted) return std::unexpected(std::move(submitted).error());
  return {};
}

}  // namespace

// The coroutine frame holds a plain pointer to the manager, not a share of it, so the caller keeps
// its SharedSyncManager until the await is over. The same holds for the other coroutines of this
// class.
runtime::Task<void> SyncManager::stop() const { co_await client_->engine()->stop(); }

// The result has two layers: the outer one says whether the read worked, the optional inside
// whether there is a document. A caller tests both before using the value.
SyncResult<std::optional<op_schema::Document>> SyncManager::get_document(std::string document_id) const {
  return sync_lib::local_store::get_document(*local_store(), document_id);
}

SyncResult<std::vector<op_schema::Space>> SyncManager::list_spaces(std::string org_id) const {
  return sync_lib::local_store::list_spaces(*local_store(), org_id);
}

// Collections of different workspaces come mixed, which is why first_collection_with_documents
// below compares org_id on each one.
SyncResult<std::vector<op_schema::Collection>> SyncManager::list_collections() const {
  return sync_lib::local_store::list_collections(*local_store());
}

SyncResult<std::vector<op_schema::Organization>> SyncManager::list_organizations() const {
  return sync_lib::local_store::list_organizations(*local_store());
}

SyncResult<std::vector<std::string>> SyncManager::document_tag_slugs(std::string document_id) const {
  return sync_lib::local_store::document_tag_slugs(*local_store(), document_id);
}

// Reads the ids first, then each tag by itself, so three tags cost four store calls. A failed
// lookup discards the names gathered so far and returns the error, so a caller gets no partial
// list that looks complete.
SyncResult<std::vector<std::string>> SyncManager::document_tag_names(std::string document_id) const {
  auto ids = sync_lib::local_store::document_tag_ids(*local_store(), document_id);
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::vector<std::string> names;
  for (const auto& id : *ids) {
    auto tag = sync_lib::local_store::get_tag(*local_store(), id);
    if (!tag) return std::unexpected(std::move(tag.error()));
    // The line above tested the read, this one tests the optional inside it. An id without a
    // stored tag is skipped: ids a, b and c with b missing give two names, so positions here must
    // not be matched with those of document_tag_slugs.
    if (*tag) names.push_back(std::move((*tag)->name));
  }
  return names;
}

// Five strings in a row: the compiler cannot notice two of them swapped, so the order has to be
// kept by hand here and at the callers.
SyncResult<void> SyncManager::create_tag(std::string collection_id, std::string name, std::string slug,
                                         std::string color, std::string org_id) const {
  return client_->create_tag(std::move(collection_id), std::move(name), std::move(slug), std::move(color),
                             std::move(org_id));
}

SyncResult<void> SyncManager::add_tag_to_document(std::string document_id, std::string tag_slug) const {
  return client_->add_tag_to_document(std::move(document_id), std::move(tag_slug));
}

SyncResult<void> SyncManager::remove_tag_from_document(std::string document_id, std::string tag_slug) const {
  return client_->remove_tag_from_document(std::move(document_id), std::move(tag_slug));
}

SyncResult<std::vector<op_schema::Document>> SyncManager::list_collection_documents(std::string collection_id) const {
  return sync_lib::local_store::list_collection_documents(*local_store(), collection_id);
}

SyncResult<std::vector<op_schema::Document>> SyncManager::list_my_documents(std::string org_id,
                                                                            std::string user_id) const {
  return sync_lib::local_store::list_my_documents(*local_store(), org_id, user_id);
}

SyncResult<std::vector<op_schema::Tag>> SyncManager::list_tags(std::string collection_id) const {
  return sync_lib::local_store::list_tags(*local_store(), collection_id);
}

SyncResult<std::vector<op_schema::UserProfile>> SyncManager::list_users() const {
  return sync_lib::local_store::list_users(*local_store());
}

// The braces fill PinTag by position with three strings, so their order must follow its fields;
// unpin_tag depends on the same order.
SyncResult<void> SyncManager::pin_tag(std::string view_context, std::string tag_slug, std::string org_id) const {
  return submit_alone(*local_store(),
                      op_schema::Op{op_schema::PinTag{std::move(view_context), std::move(tag_slug), std::move(org_id)}});
}

SyncResult<void> SyncManager::unpin_tag(std::string view_context, std::string tag_slug, std::string org_id) const {
  return submit_alone(
      *local_store(), op_schema::Op{op_schema::UnpinTag{std::move(view_context), std::move(tag_slug), std::move(org_id)}});
}

// The two arguments change places on the way: this method takes the workspace first, the client
// call gets the title first. Both are strings, so passing them straight through would compile and
// mix them up.
SyncResult<std::string> SyncManager::create_standalone_document(std::string org_id, std::string title) const {
  return client_->create_standalone_document(std::move(title), std::move(org_id));
}

SyncResult<std::string> SyncManager::create_document(std::string collection_id, std::string title) const {
  return client_->create_document(std::move(collection_id), std::move(title));
}

// Takes the title before the workspace, the reverse of create_standalone_document; check the order
// when turning one call into the other.
SyncResult<std::string> SyncManager::create_standalone_database(std::string title, std::string org_id) const {
  return local_store()->create_database("", std::move(title), std::move(org_id));
}

// Goes to the store directly, whereas create_document goes through the client.
SyncResult<std::string> SyncManager::create_database(std::string collection_id, std::string title,
                                                     std::string org_id) const {
  return local_store()->create_database(std::move(collection_id), std::move(title), std::move(org_id));
}

// Strings are taken by value here and in the coroutines below so that the frame owns them. With
// references, a temporary of the caller could be gone by the time a suspended task resumes.
runtime::Task<SyncResult<sync_lib::MembersData>> SyncManager::get_members_data(std::string org_id) const {
  co_return co_await client_->get_members_data(std::move(org_id));
}

runtime::Task<SyncResult<sync_lib::PreferencesDataV2>> SyncManager::get_preferences_data_v2(std::string org_id) const {
  co_return co_await client_->get_preferences_data_v2(std::move(org_id));
}

runtime::Task<SyncResult<std::string>> SyncManager::create_role(std::string org_id, std::string name) const {
  co_return co_await client_->create_role(std::move(org_id), std::move(name));
}

runtime::Task<SyncResult<void>> SyncManager::rename_role(std::string org_id, std::string role_id,
                                                         std::string new_name) const {
  co_return co_await client_->rename_role(std::move(org_id), std::move(role_id), std::move(new_name));
}

runtime::Task<SyncResult<void>> SyncManager::delete_role(std::string org_id, std::string role_id) const {
  co_return co_await client_->delete_role(std::move(org_id), std::move(role_id));
}

runtime::Task<SyncResult<void>> SyncManager::set_default_role(std::string org_id, std::string role_id) const {
  co_return co_await client_->set_default_role(std::move(org_id), std::move(role_id));
}

runtime::Task<SyncResult<std::vector<sync_lib::RoleMemberEntry>>> SyncManager::list_role_members(
    std::string org_id, std::string role_id) const {
  co_return co_await client_->list_role_members(std::move(org_id), std::move(role_id));
}

runtime::Task<SyncResult<void>> SyncManager::invite_member(std::string org_id, std::string email,
                                                           std::string role_id) const {
  co_return co_await client_->invite_member(std::move(org_id), std::move(email), std::move(role_id));
}

runtime::Task<SyncResult<void>> SyncManager::update_member_role(std::string org_id, std::string user_id,
                                                                std::string role_id) const {
  co_return co_await client_->update_member_role(std::move(org_id), std::move(user_id), std::move(role_id));
}

runtime::Task<SyncResult<void>> SyncManager::remove_member(std::string org_id, std::string user_id) const {
  co_return co_await client_->remove_member(std::move(org_id), std::move(user_id));
}

runtime::Task<SyncResult<void>> SyncManager::delete_pending_role(std::string org_id, std::string invitation_id) const {
  co_return co_await client_->delete_pending_role(std::move(org_id), std::move(invitation_id));
}

runtime::Task<SyncResult<std::vector<sync_lib::UserOrgEntry>>> SyncManager::list_user_orgs() const {
  co_return co_await client_->list_user_orgs();
}

// Fails with its own UserSearchError instead of the error type of SyncResult, so callers handle
// its failures apart from those of the other REST calls.
runtime::Task<std::expected<std::vector<sync_lib::UserSearchResult>, sync_lib::UserSearchError>>
SyncManager::search_users(std::string query, std::string org_id) const {
  co_return co_await client_->search_users(std::move(query), std::move(org_id));
}

// The kind selects what sort of resource the id belongs to. Both are passed on as given, so the
// caller owes a kind from the list at the declaration and an id of that same kind.
runtime::Task<SyncResult<std::vector<sync_lib::PermissionEntry>>> SyncManager::list_permissions(std::string kind,
                                                                                                std::string id) const {
  co_return co_await client_->list_permissions(std::move(kind), std::move(id));
}

runtime::Task<SyncResult<std::uint64_t>> SyncManager::get_inherited_count(std::string kind, std::string id) const {
  co_return co_await client_->get_inherited_count(std::move(kind), std::move(id));
}

runtime::Task<SyncResult<std::vector<sync_lib::RoleOverridePermissionEntry>>> SyncManager::list_role_permissions(
    std::string kind, std::string id) const {
  co_return co_await client_->list_role_permissions(std::move(kind), std::move(id));
}

// Role and level are plain strings side by side; update_role_permission takes the same four in the
// same order.
runtime::Task<SyncResult<void>> SyncManager::grant_role_permission(std::string kind, std::string id,
                                                                   std::string role_id, std::string level) const {
  co_return co_await client_->grant_role_permission(std::move(kind), std::move(id), std::move(role_id),
                                                    std::move(level));
}

runtime::Task<SyncResult<void>> SyncManager::update_role_permission(std::string kind, std::string id,
                                                                    std::string role_id, std::string level) const {
  co_return co_await client_->update_role_permission(std::move(kind), std::move(id), std::move(role_id),
                                                     std::move(level));
}

runtime::Task<SyncResult<void>> SyncManager::remove_role_permission(std::string kind, std::string id,
                                                                    std::string role_id) const {
  co_return co_await client_->remove_role_permission(std::move(kind), std::move(id), std::move(role_id));
}

// The outer result covers the call as a whole. The changes are answered in the vector inside, so a
// caller reads its entries as well as testing for an error.
runtime::Task<SyncResult<std::vector<sync_lib::BatchChangeResult>>> SyncManager::batch_update_permissions(
    std::string kind, std::string id, std::vector<sync_lib::BatchChange> changes) const {
  co_return co_await client_->batch_update_permissions(std::move(kind), std::move(id), std::move(changes));
}

}  // namespace app::state

namespace app::state::sync_manager {

// The path is taken by value so that it lives in the coroutine frame while the client is being
// built. On failure no manager is made and the client's error is flattened to text, so callers can
// show it but not branch on its type.
runtime::Task<std::expected<SharedSyncManager, std::string>> create(std::filesystem::path store_file) {
  auto client = co_await sync_lib::SyncClient::create(std::move(store_file));
  if (!client) co_return std::unexpected(client.error().to_string());
  co_return std::make_shared<SyncManager>(std::move(*client));
}

}  // namespace app::state::sync_manager

namespace app::state::sync {

// Takes the list by value because the match is moved out of it. With A in another workspace, B
// empty, and C and D holding documents, A is passed over without a store read, B is read and
// rejected, C is returned and D is not read.
std::optional<op_schema::Collection> first_collection_with_documents(std::vector<op_schema::Collection> collections,
                                                                     const std::string& org_id,
                                                                     const SyncManager& manager) {
  for (auto& collection : collections) {
    if (collection.org_id != org_id) continue;
    const auto documents = manager.list_collection_documents(collection.id);
    // A failed listing and an empty one both move on to the next collection. Trashed documents and
    // database rows are not listed, so a collection holding nothing else counts as empty.
    if (documents && !documents->empty()) return std::move(collection);
  }
  return std::nullopt;
}

}  // namespace app::state::sync
