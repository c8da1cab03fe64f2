#include "state/sync_manager.hpp"

#include <utility>

#include "base/uuid.hpp"
#include "sync_lib/document_lists.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/sync_engine.hpp"

namespace app::state {

namespace {

SyncResult<void> submit_alone(sync_lib::LocalStore& store, op_schema::Op op) {
  auto submitted = store.submit_op(std::move(op), base::new_uuid_v4());
  if (!submitted) return std::unexpected(std::move(submitted).error());
  return {};
}

}  // namespace

runtime::Task<void> SyncManager::stop() const { co_await client_->engine()->stop(); }

SyncResult<std::optional<op_schema::Document>> SyncManager::get_document(std::string document_id) const {
  return sync_lib::local_store::get_document(*local_store(), document_id);
}

SyncResult<std::vector<op_schema::Space>> SyncManager::list_spaces(std::string org_id) const {
  return sync_lib::local_store::list_spaces(*local_store(), org_id);
}

SyncResult<std::vector<op_schema::Collection>> SyncManager::list_collections() const {
  return sync_lib::local_store::list_collections(*local_store());
}

SyncResult<std::vector<op_schema::Organization>> SyncManager::list_organizations() const {
  return sync_lib::local_store::list_organizations(*local_store());
}

SyncResult<std::vector<std::string>> SyncManager::document_tag_slugs(std::string document_id) const {
  return sync_lib::local_store::document_tag_slugs(*local_store(), document_id);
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

SyncResult<void> SyncManager::pin_tag(std::string view_context, std::string tag_slug, std::string org_id) const {
  return submit_alone(*local_store(),
                      op_schema::Op{op_schema::PinTag{std::move(view_context), std::move(tag_slug), std::move(org_id)}});
}

SyncResult<void> SyncManager::unpin_tag(std::string view_context, std::string tag_slug, std::string org_id) const {
  return submit_alone(
      *local_store(), op_schema::Op{op_schema::UnpinTag{std::move(view_context), std::move(tag_slug), std::move(org_id)}});
}

runtime::Task<SyncResult<sync_lib::MembersData>> SyncManager::get_members_data(std::string org_id) const {
  co_return co_await client_->get_members_data(std::move(org_id));
}

}  // namespace app::state

namespace app::state::sync_manager {

runtime::Task<std::expected<SharedSyncManager, std::string>> create(std::filesystem::path store_file) {
  auto client = co_await sync_lib::SyncClient::create(std::move(store_file));
  if (!client) co_return std::unexpected(client.error().to_string());
  co_return std::make_shared<SyncManager>(std::move(*client));
}

}  // namespace app::state::sync_manager

namespace app::state::sync {

std::optional<op_schema::Collection> first_collection_with_documents(std::vector<op_schema::Collection> collections,
                                                                     const std::string& org_id,
                                                                     const SyncManager& manager) {
  for (auto& collection : collections) {
    if (collection.org_id != org_id) continue;
    const auto documents = manager.list_collection_documents(collection.id);
    if (documents && !documents->empty()) return std::move(collection);
  }
  return std::nullopt;
}

}  // namespace app::state::sync
