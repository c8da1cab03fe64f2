// A sync manager over an in-memory store that holds one page's cached state, its collaboration pool pointed at a
// server: the note state opens the page from it as the program does (offline when the server's port is closed).
// Shared by the benchmarks that open a page through the note state.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <runtime/runtime.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "state/sync_manager.hpp"

namespace bench_app {

inline std::shared_ptr<app::state::SyncManager> manager_with_cached_page(runtime::Runtime& rt,
                                                                        const std::string& document_id,
                                                                        const std::vector<std::uint8_t>& page_state,
                                                                        const std::string& server,
                                                                        const std::string& token) {
  auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>(false));
  if (!client) std::abort();
  auto manager = std::make_shared<app::state::SyncManager>(std::move(*client));
  if (!sync_lib::local_store::put_document_content(*manager->local_store(), document_id, page_state)) std::abort();
  rt.block_on([](sync_lib::CollaborationPool pool, std::string url, std::string token) -> runtime::Task<void> {
    co_await pool.set_config(std::move(url), std::move(token));
  }(manager->client()->collab_pool(), server, token));
  return manager;
}

}  // namespace bench_app
