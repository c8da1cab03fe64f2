// SyncClient::wait_for_document_synced: holds a caller back until the server has
// acknowledged this device's creation of a document.
#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "op_log_index.hpp"
#include "runtime/time.hpp"
#include "store_support.hpp"
#include "sync_lib/sync_client.hpp"

namespace sync_lib {

namespace {

constexpr base::Logger kSyncClientLog{"sync_lib::sync_client"};
constexpr std::chrono::milliseconds poll_pause{50};

// Whether the log holds a creation of the document that is neither acknowledged nor
// undone: the store's index of pending entries answers when it can; otherwise the whole
// table is read and decoded in key order up to the first such entry.
SyncResult<bool> creation_pending(const LocalStore& store, std::string_view document_id) {
  if (const auto* index = store.op_log_index()) {
    if (const auto pending = index->has_pending_creation(document_id)) return *pending;
  }
  auto pairs = detail::from_kv(store.kv().scan_all(sync_stack_local::KvTable::OpLog));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  for (const auto& [key, value] : *pairs) {
    auto logged = op_schema::LocalLogEntry::decode(value);
    if (!logged) return std::unexpected(std::move(logged).error());
    if (!logged->acknowledged && !logged->undone && detail::creates_document(logged->entry, document_id)) return true;
  }
  return false;
}

}  // namespace

runtime::Task<bool> SyncClient::wait_for_document_synced(std::string document_id, std::chrono::milliseconds budget) {
  while (true) {
    const auto pending = creation_pending(*local_store_, document_id);
    if (!pending) {
      kSyncClientLog.warn("wait_for_document_synced: op-log read failed: {}", pending.error().to_string());
      co_return false;
    }
    if (!*pending) co_return true;
    if (budget <= std::chrono::milliseconds::zero()) co_return false;
    const auto pause = std::min(budget, poll_pause);
    if (log_poll_sleep_) {
      co_await log_poll_sleep_(pause);
    } else {
      co_await runtime::sleep(pause);
    }
    budget -= pause;
  }
}

}  // namespace sync_lib
