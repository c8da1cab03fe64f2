#include "state/sync_manager.hpp"

namespace app::state::sync_manager {

runtime::Task<std::expected<SharedSyncManager, std::string>> create(std::filesystem::path store_file) {
  auto client = co_await sync_lib::SyncClient::create(std::move(store_file));
  if (!client) co_return std::unexpected(client.error().to_string());
  co_return std::make_shared<SyncManager>(std::move(*client));
}

}  // namespace app::state::sync_manager
