// Document prefetch: fills the local store with the server's whole state of documents
// that have not been opened yet, so that they show at once and offline. No Yjs document
// is built; the server's SyncStep2 bytes are stored as they arrive.
#include <algorithm>
#include <span>
#include <utility>

#include <base/log.hpp>
#include <runtime/mpsc.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include "crdt/encoding.hpp"
#include "sync_lib/collab_pool.hpp"
#include "sync_lib/hocuspocus.hpp"
#include "sync_lib/local_store.hpp"
#include "store_support.hpp"

namespace sync_lib {

namespace {

constexpr base::Logger kPrefetchLog{"sync_lib::collab_pool"};
constexpr base::Logger kAppLog{"app::state::app_state"};
constexpr std::size_t kMostRequested = 20;

using Bytes = std::vector<std::uint8_t>;
// Held by every step of a batch; the batch has ended once the last one is gone.
using BatchToken = runtime::mpsc::Sender<char>;

// True when the lookup found content (empty content too); a failed lookup counts as none.
bool has_stored_content(const std::shared_ptr<LocalStore>& store, const std::string& document_id) {
  if (!store) return false;
  const auto content = local_store::get_document_content(*store, document_id);
  return content && content->has_value();
}

// The step of a sync sub-message (the bytes after the kind byte), if it can be read; the
// content after it is not looked at.
std::optional<std::uint64_t> sync_step(std::span<const std::uint8_t> bytes) {
  crdt::Decoder decoder(bytes);
  const auto step = decoder.read_var_uint();
  if (decoder.failed()) return std::nullopt;
  return step;
}

}  // namespace

struct CollaborationPool::Prefetch {
  static runtime::Task<void> job(CollaborationPool pool, std::vector<std::string> document_ids, PrefetchConfig config);
  static runtime::Task<void> step(CollaborationPool pool, std::string document_id, unsigned timeout_ms,
                                  std::uint64_t started_at, BatchToken token);
};

runtime::Task<void> CollaborationPool::prefetch(std::vector<std::string> document_ids,
                                                std::optional<PrefetchConfig> config) {
  const auto settings = config.value_or(PrefetchConfig{});
  if (settings.skip_cached) {
    const auto& store = local_store();
    std::erase_if(document_ids, [&](const std::string& id) { return has_stored_content(store, id); });
  }
  if (document_ids.empty()) {
    kPrefetchLog.debug("No documents to prefetch (all cached or empty list)");
    co_return;
  }
  kPrefetchLog.info("Prefetching {} documents (batch_size={})", document_ids.size(), settings.batch_size);
  runtime::try_spawn(Prefetch::job(*this, std::move(document_ids), settings));
}

runtime::Task<void> CollaborationPool::Prefetch::job(CollaborationPool pool, std::vector<std::string> document_ids,
                                                     PrefetchConfig config) {
  // A batch of none would never advance.
  const std::size_t batch_size = std::max(config.batch_size, 1u);
  // A disconnect that drops the subscriptions ends the job: subscribing again would open a new connection for the
  // session that ended, and keep the pool and its store in use long after their owner let go of them.
  const auto started_at = pool.disconnections();
  for (std::size_t first = 0; first < document_ids.size(); first += batch_size) {
    if (pool.disconnections() != started_at) {
      kPrefetchLog.info("Prefetch stopped: the pool was disconnected");
      co_return;
    }
    const auto last = std::min(first + batch_size, document_ids.size());
    auto [token, batch_ended] = runtime::mpsc::unbounded<char>();
    for (auto i = first; i < last; ++i)
      runtime::try_spawn(step(pool, std::move(document_ids[i]), config.timeout_ms, started_at, token));
    {
      auto released = std::move(token);
    }
    while (co_await batch_ended.recv()) {
    }
  }
  kPrefetchLog.info("Prefetch completed for all documents");
}

runtime::Task<void> CollaborationPool::Prefetch::step(CollaborationPool pool, std::string document_id,
                                                      unsigned timeout_ms, std::uint64_t started_at,
                                                      [[maybe_unused]] BatchToken token) {
  if (pool.disconnections() != started_at) co_return;
  auto subscribed = co_await pool.subscribe_unless_subscribed(document_id);
  if (!subscribed) {
    kPrefetchLog.error("Prefetch: failed to subscribe to {}: {}", document_id, subscribed.error());
    co_return;
  }
  // An open document is served live by its owner; subscribing here would take its
  // messages away from it.
  auto handle = std::move(*subscribed);
  if (!handle) {
    kPrefetchLog.debug("Prefetch: {} is subscribed already, leaving it to its owner", document_id);
    co_return;
  }

  auto [messages, first_message] = runtime::mpsc::unbounded<Bytes>();
  handle->set_message_handler([document_id, messages = std::move(messages),
                               weak_handle = std::weak_ptr<ConnectionHandle>(handle)](
                                  hocuspocus::DocumentMessage message) mutable {
    if (message.empty() || message[0] != hocuspocus::kSyncDocumentMessage) return;
    const std::span<const std::uint8_t> sync(message.data() + 1, message.size() - 1);
    if (sync_step(sync) == static_cast<std::uint64_t>(hocuspocus::SyncStep::SyncStep1)) {
      // The server asks for our state: an empty update says there is none.
      kPrefetchLog.debug("Prefetch: responding to SyncStep1 for {}", document_id);
      if (auto owner = weak_handle.lock()) (void)owner->send_update(Bytes{0x00, 0x00});
      return;
    }
    (void)messages.try_send(Bytes(sync.begin(), sync.end()));
  });

  co_await pool.send_sync_step1(document_id);
  auto answer = co_await runtime::timeout(std::chrono::milliseconds(timeout_ms), first_message.recv());
  if (!answer) {
    kPrefetchLog.warn("Prefetch: timeout for {} after {}ms", document_id, timeout_ms);
  } else if (!*answer) {
    kPrefetchLog.warn("Prefetch: channel closed for {}", document_id);
  } else if (const auto sync = hocuspocus::read_sync_message(**answer); !sync) {
    kPrefetchLog.error("Prefetch: failed to decode payload for {}: {}", document_id, sync.error());
  } else if (sync->step != static_cast<std::uint64_t>(hocuspocus::SyncStep::SyncStep2)) {
    kPrefetchLog.warn("Prefetch: unexpected sync type {} for {}", sync->step, document_id);
  } else if (const auto& store = pool.local_store(); !store) {
    kPrefetchLog.error("Prefetch: failed to save {}: {}", document_id, SyncError::other("No local store"));
  } else if (auto stored = local_store::put_document_content(*store, document_id, sync->content); !stored) {
    kPrefetchLog.error("Prefetch: failed to save {}: {}", document_id, stored.error());
  } else {
    kPrefetchLog.info("Successfully prefetched and cached document: {}", document_id);
  }

  // The handler holds the channel and answers through the handle: it goes with the step.
  handle->set_message_handler(nullptr);
  co_await pool.unsubscribe_handle(*handle);
}

runtime::Task<void> request_document_prefetch(CollaborationPool pool, std::shared_ptr<LocalStore> local_store,
                                              std::vector<std::string> document_ids) {
  std::vector<std::string> uncached;
  for (auto& id : document_ids) {
    if (uncached.size() == kMostRequested) break;
    if (!has_stored_content(local_store, id)) uncached.push_back(std::move(id));
  }
  if (uncached.empty()) co_return;
  kAppLog.info("Prefetching {} documents", uncached.size());
  co_await pool.prefetch(std::move(uncached));
}

std::function<void()> first_sync_callback(std::string document_id, sync_stack_local::SharedKvStore kv) {
  return [document_id = std::move(document_id), kv = std::move(kv)] {
    kPrefetchLog.info("First sync complete for {}, clearing cache", document_id);
    // The stale copy is only ever read as a head start, so a failure to delete it is
    // not worth reporting.
    (void)kv->remove(sync_stack_local::KvTable::DocumentContent, detail::key_of(document_id));
  };
}

}  // namespace sync_lib
