// The application's one handle on the sync layer: the sync client with its local store, engine, collaboration pool
// and REST calls. Held by the application state once the first sync client is built, and cloned into tasks.
//
// Thread-safety: shared by reference counting; the client's operations are safe from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/task.hpp"
#include "sync_lib/sync_client.hpp"

namespace app::state {

class SyncManager {
 public:
  explicit SyncManager(sync_lib::SharedSyncClient client) : client_(std::move(client)) {}

  const sync_lib::SharedSyncClient& client() const { return client_; }

 private:
  sync_lib::SharedSyncClient client_;
};

using SharedSyncManager = std::shared_ptr<SyncManager>;

namespace sync_manager {

// Builds the sync client over the key-value store file at `store_file` (no server address yet: sign-in gives it
// one) and the manager around it; the error is the text to show.
runtime::Task<std::expected<SharedSyncManager, std::string>> create(std::filesystem::path store_file);

}  // namespace sync_manager

}  // namespace app::state
