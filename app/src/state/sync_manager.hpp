// The application's one handle on the sync layer: the sync client with its local store, engine, collaboration pool
// and REST calls. Held by the application state once the first sync client is built, and cloned into tasks.
//
// The store reads run on the calling thread (handlers call them on the main thread) and return the store's own error;
// the asynchronous operations are awaited by tasks on the application runtime.
//
// Thread-safety: shared by reference counting; every operation is safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "op_schema/records.hpp"
#include "runtime/task.hpp"
#include "sync_lib/members_data.hpp"
#include "sync_lib/sync_client.hpp"

namespace app::state {

template <class T>
using SyncResult = sync_lib::SyncResult<T>;

class SyncManager {
 public:
  explicit SyncManager(sync_lib::SharedSyncClient client) : client_(std::move(client)) {}

  const sync_lib::SharedSyncClient& client() const { return client_; }
  const sync_lib::SharedLocalStore& local_store() const { return client_->local_store(); }

  // Tells the sync engine to stop and waits for it (the engine bounds that wait); returns at once when it does not
  // run. The manager stays usable: the engine can be started again.
  runtime::Task<void> stop() const;

  // ---- Local store reads ----
  SyncResult<std::optional<op_schema::Document>> get_document(std::string document_id) const;
  // The spaces of one workspace.
  SyncResult<std::vector<op_schema::Space>> list_spaces(std::string org_id) const;
  // The collections of every workspace; filtering by workspace is the caller's.
  SyncResult<std::vector<op_schema::Collection>> list_collections() const;
  SyncResult<std::vector<op_schema::Organization>> list_organizations() const;
  // The slugs of the document's tags, in stored order.
  SyncResult<std::vector<std::string>> document_tag_slugs(std::string document_id) const;
  // The names of the document's tags that are stored, in tag-id order.
  SyncResult<std::vector<std::string>> document_tag_names(std::string document_id) const;
  // The collection's documents that are neither trashed nor database rows, each with its tag slugs.
  SyncResult<std::vector<op_schema::Document>> list_collection_documents(std::string collection_id) const;
  // The workspace's documents in no collection that the user created, untrashed and not rows, with their tags.
  SyncResult<std::vector<op_schema::Document>> list_my_documents(std::string org_id, std::string user_id) const;
  // The tags stored for the collection.
  SyncResult<std::vector<op_schema::Tag>> list_tags(std::string collection_id) const;
  // The workspace's user profiles, in user id order.
  SyncResult<std::vector<op_schema::UserProfile>> list_users() const;

  // ---- Operations the application submits itself, each under a new undo group ----
  SyncResult<void> pin_tag(std::string view_context, std::string tag_slug, std::string org_id) const;
  SyncResult<void> unpin_tag(std::string view_context, std::string tag_slug, std::string org_id) const;
  // The sync client's tag operations, announced like its other changes.
  SyncResult<void> create_tag(std::string collection_id, std::string name, std::string slug, std::string color,
                              std::string org_id) const;
  SyncResult<void> add_tag_to_document(std::string document_id, std::string tag_slug) const;
  SyncResult<void> remove_tag_from_document(std::string document_id, std::string tag_slug) const;

  // ---- Creations in the local store, each one undo step; the new record's id ----
  SyncResult<std::string> create_standalone_document(std::string org_id, std::string title) const;
  SyncResult<std::string> create_document(std::string collection_id, std::string title) const;
  // A database outside any collection.
  SyncResult<std::string> create_standalone_database(std::string title, std::string org_id) const;
  SyncResult<std::string> create_database(std::string collection_id, std::string title, std::string org_id) const;

  // ---- REST: the sync client's account calls, their results and errors passed on unchanged ----
  runtime::Task<SyncResult<sync_lib::MembersData>> get_members_data(std::string org_id) const;
  runtime::Task<SyncResult<sync_lib::PreferencesDataV2>> get_preferences_data_v2(std::string org_id) const;
  runtime::Task<SyncResult<std::string>> create_role(std::string org_id, std::string name) const;
  runtime::Task<SyncResult<void>> rename_role(std::string org_id, std::string role_id, std::string new_name) const;
  runtime::Task<SyncResult<void>> delete_role(std::string org_id, std::string role_id) const;
  runtime::Task<SyncResult<void>> set_default_role(std::string org_id, std::string role_id) const;
  runtime::Task<SyncResult<std::vector<sync_lib::RoleMemberEntry>>> list_role_members(std::string org_id,
                                                                                       std::string role_id) const;
  runtime::Task<SyncResult<void>> invite_member(std::string org_id, std::string email, std::string role_id) const;
  runtime::Task<SyncResult<void>> update_member_role(std::string org_id, std::string user_id,
                                                     std::string role_id) const;
  runtime::Task<SyncResult<void>> remove_member(std::string org_id, std::string user_id) const;
  runtime::Task<SyncResult<void>> delete_pending_role(std::string org_id, std::string invitation_id) const;
  runtime::Task<SyncResult<std::vector<sync_lib::UserOrgEntry>>> list_user_orgs() const;
  runtime::Task<std::expected<std::vector<sync_lib::UserSearchResult>, sync_lib::UserSearchError>> search_users(
      std::string query, std::string org_id) const;

  // ---- REST: resource access (kind "org", "space", "collection" or "document") ----
  runtime::Task<SyncResult<std::vector<sync_lib::PermissionEntry>>> list_permissions(std::string kind,
                                                                                     std::string id) const;
  runtime::Task<SyncResult<std::uint64_t>> get_inherited_count(std::string kind, std::string id) const;
  runtime::Task<SyncResult<std::vector<sync_lib::RoleOverridePermissionEntry>>> list_role_permissions(
      std::string kind, std::string id) const;
  runtime::Task<SyncResult<void>> grant_role_permission(std::string kind, std::string id, std::string role_id,
                                                        std::string level) const;
  runtime::Task<SyncResult<void>> update_role_permission(std::string kind, std::string id, std::string role_id,
                                                         std::string level) const;
  runtime::Task<SyncResult<void>> remove_role_permission(std::string kind, std::string id,
                                                         std::string role_id) const;
  runtime::Task<SyncResult<std::vector<sync_lib::BatchChangeResult>>> batch_update_permissions(
      std::string kind, std::string id, std::vector<sync_lib::BatchChange> changes) const;

 private:
  sync_lib::SharedSyncClient client_;
};

using SharedSyncManager = std::shared_ptr<SyncManager>;

namespace sync_manager {

// Builds the sync client over the key-value store file at `store_file` (no server address yet: sign-in gives it
// one) and the manager around it; the error is the text to show.
runtime::Task<std::expected<SharedSyncManager, std::string>> create(std::filesystem::path store_file);

}  // namespace sync_manager

namespace sync {

// The first collection of the workspace, in list order, that lists at least one document; collections whose listing
// fails are skipped. Picks what to show after a workspace switch.
std::optional<op_schema::Collection> first_collection_with_documents(std::vector<op_schema::Collection> collections,
                                                                     const std::string& org_id,
                                                                     const SyncManager& manager);

}  // namespace sync

}  // namespace app::state
