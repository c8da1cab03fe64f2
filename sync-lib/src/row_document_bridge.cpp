/*
 * Keeps a map from open rows to their documents and turns opening and closing a row into log
 * entries and subscription releases. Opening reads the local store and returns a creation entry
 * only when the document is absent; nothing here writes that entry to the store. The three ways of
 * closing take the link out of the map first and then share one release routine, which blocks the
 * caller until a task on the async runtime has finished. A release that is skipped or fails
 * therefore still leaves the row closed here.
 */
#include "sync_lib/row_document_bridge.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <utility>

#include <fmt/format.h>
#include <runtime/current_thread.hpp>
#include <runtime/runtime.hpp>

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "sync_lib/entity_reads.hpp"

namespace sync_lib {
namespace {

constexpr base::Logger kRowDocumentBridgeLog{"sync_lib::row_document_bridge"};
// The release's warning belongs to the controller that closes the rows.
constexpr base::Logger controller_log{"sync_lib::database_controller"};

// Runs as a spawned coroutine, so it takes its arguments by value: they live in its frame across
// each suspension, and the pool stays alive until the last id is done.
runtime::Task<void> unsubscribe_each(std::shared_ptr<DocumentSubscriptions> pool, std::vector<std::string> document_ids,
                                     std::shared_ptr<std::promise<void>> done) {
  try {
    // One after the other: the pool finishes each unsubscription before the next starts.
    for (auto& document_id : document_ids) co_await pool->unsubscribe(std::move(document_id));
  } catch (const std::exception& error) {
    // An exception ends the loop, so the ids after the failing one are not attempted. It is logged
    // here because the waiting thread learns only that the task ended.
    controller_log.error("Releasing row document subscriptions failed: {}", error.what());
  }
  // Placed after the try block so that the waiter wakes after a logged failure as well as after
  // success.
  done->set_value();
}

}  // namespace

// An empty list means either that the row was already open or that its document already exists; a
// read failure comes back as the error and leaves the row unopened.
SyncResult<std::vector<op_schema::LogEntry>> RowDocumentBridge::open(std::string_view row_id,
                                                                     std::string_view document_id,
                                                                     std::string_view title, std::string_view org_id,
                                                                     std::string_view datasource_id,
                                                                     std::string_view collection_id) {
  // Only the row id is compared: if row 1 is open with document A, opening it with document B
  // returns no entries and keeps A.
  if (open_row_documents_.contains(row_id)) {
    kRowDocumentBridgeLog.debug("Row document already open for row_id={}, returning existing association", row_id);
    return std::vector<op_schema::LogEntry>{};
  }
  // Read before recording: after a failed read the next open must read again, or the
  // document would never be created.
  auto document = local_store::get_document(*local_store_, document_id);
  if (!document) return std::unexpected(std::move(document).error());
  open_row_documents_.emplace(std::string(row_id), RowDocumentLink{std::string(document_id), std::string(datasource_id)});

  std::vector<op_schema::LogEntry> entries;
  // The outer result says whether the read worked, the inner optional whether the document exists.
  if (!document->has_value()) {
    entries.push_back(create_row_document(*local_store_, std::string(document_id), std::string(title),
                                          std::string(org_id), std::string(collection_id), std::nullopt));
  }
  kRowDocumentBridgeLog.info("Opened row document: row_id={}, document_id={}, datasource_id={}, created_new={}", row_id, document_id,
           datasource_id, !entries.empty());
  return entries;
}

void RowDocumentBridge::close(std::string_view row_id) {
  const auto link = open_row_documents_.find(row_id);
  if (link == open_row_documents_.end()) {
    kRowDocumentBridgeLog.debug("close_row_document called for non-active row_id={}, ignoring", row_id);
    return;
  }
  std::vector<std::string> document_ids{std::move(link->second.document_id)};
  open_row_documents_.erase(link);
  release_document_subscriptions(collaboration_pool_, std::move(document_ids));
}

// Hands the removed link back so that the caller still has its document and datasource ids; a row
// that is not open gives nullopt.
std::optional<RowDocumentLink> RowDocumentBridge::force_close(std::string_view row_id) {
  const auto found = open_row_documents_.find(row_id);
  if (found == open_row_documents_.end()) return std::nullopt;
  RowDocumentLink link = std::move(found->second);
  open_row_documents_.erase(found);
  // Without a document id there is nothing to unsubscribe, but the link is already removed and is
  // still returned.
  if (link.document_id.empty()) return link;
  kRowDocumentBridgeLog.info("Force-closed row document due to row deletion: row_id={}, document_id={}", row_id, link.document_id);
  // The id is copied, not moved, because the link is returned afterwards.
  release_document_subscriptions(collaboration_pool_, {link.document_id});
  return link;
}

// Gathers the ids of all matching rows first, so that one task and one wait cover them all.
void RowDocumentBridge::close_datasource(std::string_view datasource_id) {
  std::vector<std::string> document_ids;
  for (auto link = open_row_documents_.begin(); link != open_row_documents_.end();) {
    if (link->second.datasource_id != datasource_id) {
      ++link;
      continue;
    }
    document_ids.push_back(std::move(link->second.document_id));
    // Erasing invalidates the current iterator, so the loop goes on from the one that erase
    // returns.
    link = open_row_documents_.erase(link);
  }
  if (document_ids.empty()) return;
  // The list of datasources concerned, in list notation: here the one being closed.
  kRowDocumentBridgeLog.info("Closing {} row documents for database datasources: [\"{}\"]", document_ids.size(), datasource_id);
  release_document_subscriptions(collaboration_pool_, std::move(document_ids));
}

op_schema::LogEntry RowDocumentBridge::create_row_document(LocalStore& local_store, std::string document_id,
                                                           std::string title, std::string org_id,
                                                           std::string collection_id,
                                                           std::optional<std::string> undo_group_id) {
  op_schema::LogEntry entry;
  entry.schema_version = 1;
  entry.timestamp_hlc = local_store.clock()->now();
  entry.op_id = base::new_uuid_v4();
  // Without a given group the entry gets a fresh id and so forms an undo group of its own.
  entry.undo_group_id = undo_group_id ? std::move(*undo_group_id) : base::new_uuid_v4();
  entry.client_id = local_store.client_id();
  // Falls back to the client id when the store has no user id.
  entry.user_id = local_store.user_id().value_or(local_store.client_id());
  entry.op = op_schema::Op{op_schema::CreateDoc{std::move(document_id), std::move(collection_id), std::move(title),
                                                std::move(org_id), "row"}};
  return entry;
}

void RowDocumentBridge::release_document_subscriptions(const std::shared_ptr<DocumentSubscriptions>& pool,
                                                       std::vector<std::string> document_ids) {
  // Comes before the runtime check, so a close with nothing to release logs no warning.
  if (!pool || document_ids.empty()) return;
  const auto runtime = runtime::Handle::current();
  if (!runtime) {
    controller_log.warn("No async runtime available during close; skipping release of {} document subscriptions",
                        document_ids.size());
    return;
  }
  // A missing worker count passes this check, as does a count of two or more, where another worker
  // can run the task while this one blocks.
  if (const auto workers = runtime::own_runtime_workers(); workers && *workers < 2) {
    // This thread is the only one that could run the release it would wait for.
    std::fputs("release_document_subscriptions: called on the thread that drives the runtime; the wait would never end\n",
               stderr);
    std::abort();
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // The future is taken before this line because the promise is moved into the task. With no
  // reference left here, dropping the task destroys the promise, which is what ends the wait
  // below; a copy kept in this function would leave it waiting forever.
  if (!runtime->spawn(unsubscribe_each(pool, std::move(document_ids), std::move(done)))) {
    controller_log.warn("The async runtime has shut down; skipping release of document subscriptions");
    return;
  }
  // Also ends when the runtime shuts down first and drops the task (a broken promise).
  finished.wait();
}

}  // namespace sync_lib
