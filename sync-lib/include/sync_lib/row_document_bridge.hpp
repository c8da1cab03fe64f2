// Which database rows have their own document (the row's page) open: the bridge builds the
// creation entry of a row document the first time its row is opened, remembers the
// association while the page is open, and when it closes releases the document's
// subscription in the collaboration pool so that the pool stops synchronising it.
//
// Thread-safety: the bridge belongs to a DatabaseController and shares its exclusive
// access (one caller at a time). A release blocks the calling thread until the pool has
// dropped every subscription (see release_document_subscriptions).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <runtime/task.hpp>

#include "op_schema/records.hpp"
#include "sync_lib/collab_pool.hpp"
#include "sync_lib/local_store.hpp"

namespace sync_lib {

// What the bridge needs of the collaboration pool: dropping one document's subscription.
class DocumentSubscriptions {
 public:
  virtual ~DocumentSubscriptions() = default;
  // Ends once the document's subscription is gone from the pool.
  virtual runtime::Task<void> unsubscribe(std::string document_id) = 0;
};

// The application's pool behind that interface.
class CollaborationPoolSubscriptions final : public DocumentSubscriptions {
 public:
  explicit CollaborationPoolSubscriptions(CollaborationPool pool) : pool_(std::move(pool)) {}
  runtime::Task<void> unsubscribe(std::string document_id) override { return pool_.unsubscribe(std::move(document_id)); }

 private:
  CollaborationPool pool_;
};

struct RowDocumentLink {
  std::string document_id;
  // The datasource that was active when the row's document was opened.
  std::string datasource_id;

  friend bool operator==(const RowDocumentLink&, const RowDocumentLink&) = default;
};

class RowDocumentBridge {
 public:
  explicit RowDocumentBridge(SharedLocalStore local_store) : local_store_(std::move(local_store)) {}

  // Records the row's association and returns the creation entry of its document when the
  // document is not stored yet (empty otherwise, and for a row already open, whatever
  // document it names now). The association is recorded only once the document was read:
  // a failed read returns its error and the next open reads again.
  SyncResult<std::vector<op_schema::LogEntry>> open(std::string_view row_id, std::string_view document_id,
                                                    std::string_view title, std::string_view org_id,
                                                    std::string_view datasource_id, std::string_view collection_id);

  // Ends the row's association and releases its document's subscription; a row that is
  // not open is logged and ignored.
  void close(std::string_view row_id);

  // Ends the associations of every row opened under the datasource and releases their
  // subscriptions in one call, in row-id order; the other datasources' rows stay open.
  void close_datasource(std::string_view datasource_id);

  // A deleted row: its association ends and its document's subscription is released.
  // The link it had, if any.
  std::optional<RowDocumentLink> force_close(std::string_view row_id);

  void set_collaboration_pool(std::shared_ptr<DocumentSubscriptions> pool) { collaboration_pool_ = std::move(pool); }
  const std::shared_ptr<DocumentSubscriptions>& collaboration_pool() const { return collaboration_pool_; }

  const std::map<std::string, RowDocumentLink, std::less<>>& open_row_documents() const { return open_row_documents_; }

  // The CreateDoc of a row document (kind "row") in a log entry stamped now, under the
  // given undo group or a new one; built, not submitted (the submission stamps its own
  // entry; only the operation and the group carry over).
  static op_schema::LogEntry create_row_document(LocalStore& local_store, std::string document_id, std::string title,
                                                 std::string org_id, std::string collection_id,
                                                 std::optional<std::string> undo_group_id);

  // Drops the documents' subscriptions one after the other, blocking the calling thread
  // until the last is gone. Nothing without a pool or documents. Needs a runtime that the
  // calling thread runs on or has entered; without one it logs a warning and releases
  // nothing. Calling it on a runtime's own thread when no other worker can run the
  // release (a single-threaded runtime, or a runtime with one worker) is a programming
  // error and aborts: the wait could never end.
  static void release_document_subscriptions(const std::shared_ptr<DocumentSubscriptions>& pool,
                                             std::vector<std::string> document_ids);

 private:
  SharedLocalStore local_store_;
  // Ordered by row id, so that closing many rows releases them in a stable order.
  std::map<std::string, RowDocumentLink, std::less<>> open_row_documents_;
  std::shared_ptr<DocumentSubscriptions> collaboration_pool_;
};

}  // namespace sync_lib
