// The rows whose document is open: creation entries, associations kept per datasource, and
// the release of subscriptions through a pool that records them in order, on a runtime
// that the test thread has entered as the application's update loop does.
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "controller_fixture.hpp"
#include "store_fixture.hpp"
#include "sync_lib/row_document_bridge.hpp"

namespace sync_lib {
namespace {

using namespace std::chrono_literals;
using namespace op_schema;
using testing::ControllerFixture;
using testing::fails_with;

// Records when each unsubscription starts and ends; each takes a moment, so that two of
// them running at once would interleave.
class RecordingPool final : public DocumentSubscriptions {
 public:
  runtime::Task<void> unsubscribe(std::string document_id) override {
    record("start " + document_id);
    // The pause sits between the two records, so a second unsubscription begun too early would put
    // its own start before this end.
    co_await runtime::sleep(2ms);
    record("end " + document_id);
  }
  std::vector<std::string> calls() const {
    // Calls are recorded while the runtime runs the coroutine and read from the test thread, so
    // both sides take the lock and the reader gets a copy.
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Mutable because the const calls() has to lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Builds the record expected when each release ends before the next begins: d-1 and d-3 give start
// d-1, end d-1, start d-3, end d-3. Overlapping releases would put two starts in a row and fail
// the comparison.
std::vector<std::string> released(std::initializer_list<std::string> document_ids) {
  std::vector<std::string> calls;
  for (const auto& id : document_ids) {
    calls.push_back("start " + id);
    calls.push_back("end " + id);
  }
  return calls;
}

class RowDocumentBridgeTest : public ControllerFixture {
 public:
  // Each test begins with db-1 open, and rows opened then belong to ds-a, seeded with 1.0 against
  // 2.0 for ds-b. db-2 stays closed until a test needs rows of a second database.
  void SetUp() override {
    seed_database("db-1", "", "col-db");
    seed_datasource("ds-a", "db-1", 1.0);
    seed_datasource("ds-b", "db-1", 2.0);
    seed_document("d-existing");
    seed_database("db-2", "", "col-2");
    seed_datasource("ds-other", "db-2");
    ASSERT_TRUE(controller->open_database("db-1"));
    controller->set_collaboration_pool(pool);
  }

  // Lists the open rows as row:document@datasource in the map's own order. The tests rely on that
  // being row order: r-3 is listed before r-4 although it is opened after it.
  std::vector<std::string> open_rows() const {
    std::vector<std::string> rows;
    for (const auto& [row_id, link] : controller->row_documents().open_row_documents()) {
      rows.push_back(fmt::format("{}:{}@{}", row_id, link.document_id, link.datasource_id));
    }
    return rows;
  }

  // The guard below is made from this runtime, so the runtime must be declared first; destruction
  // runs in reverse, so the thread leaves the runtime before it goes away.
  runtime::Runtime runtime{{.worker_threads = 2}};
  runtime::EnterGuard entered = runtime.handle().enter();
  std::shared_ptr<RecordingPool> pool = std::make_shared<RecordingPool>();
};

TEST_F(RowDocumentBridgeTest, TheFirstOpenOfANewDocumentBuildsItsCreationOnce) {
  ASSERT_TRUE(store->adopt_snapshot_user("u-1"));
  base::LogCapture capture("sync_lib::row_document_bridge=debug");
  // Read before the open, so that the later comparison shows the entry took a newer timestamp from
  // the clock.
  const std::uint64_t before = store->clock()->current();
  const auto first = controller->open_row_document("r-1", "d-new", "Row one", "org-1");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1U);
  const LogEntry& entry = first->front();
  EXPECT_EQ(entry.op, (Op{CreateDoc{"d-new", "col-db", "Row one", "org-1", "row"}}));
  EXPECT_TRUE(base::is_uuid_text(entry.undo_group_id));
  EXPECT_TRUE(base::is_uuid_text(entry.op_id));
  EXPECT_NE(entry.undo_group_id, entry.op_id);
  EXPECT_GT(entry.timestamp_hlc, before);
  EXPECT_EQ(entry.client_id, store->client_id());
  EXPECT_EQ(entry.user_id, "u-1");
  EXPECT_EQ(entry.schema_version, 1U);

  // The row id alone decides that the row is open, so d-other is neither created nor linked and
  // r-1 keeps d-new.
  const auto second = controller->open_row_document("r-1", "d-other", "Other", "org-1");
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->empty()) << "the row is open, whatever document the call names";
  // SetUp has stored this document, so no creation entry is due, yet the row must still be
  // recorded as open.
  const auto existing = controller->open_row_document("r-2", "d-existing", "Two", "org-1");
  ASSERT_TRUE(existing);
  EXPECT_TRUE(existing->empty());

  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "INFO sync_lib::row_document_bridge: Opened row document: row_id=r-1, document_id=d-new, "
                "datasource_id=ds-a, created_new=true",
                "DEBUG sync_lib::row_document_bridge: Row document already open for row_id=r-1, returning existing "
                "association",
                "INFO sync_lib::row_document_bridge: Opened row document: row_id=r-2, document_id=d-existing, "
                "datasource_id=ds-a, created_new=false"}));
  EXPECT_EQ(open_rows(), (std::vector<std::string>{"r-1:d-new@ds-a", "r-2:d-existing@ds-a"}));

  // An undo group handed in is kept as it is, whereas the open above, which had none to pass, got
  // a fresh UUID.
  const auto given = RowDocumentBridge::create_row_document(*store, "d-3", "T", "org-1", "col", "redo-group");
  EXPECT_EQ(given.undo_group_id, "redo-group");
}

TEST_F(RowDocumentBridgeTest, AFailedDocumentReadRecordsNothingSoTheRetryCreatesIt) {
  // A document record that does not decode.
  ASSERT_TRUE(memory->put(sync_stack_local::KvTable::Documents, testing::bytes("d-broken"), testing::corrupt_record()));
  // The document must be read before the row is recorded. Were the row recorded first, the retry
  // would find it open and return no creation entry.
  const auto failed = controller->open_row_document("r-1", "d-broken", "Row", "org-1");
  EXPECT_TRUE(fails_with(failed, SyncError::Kind::ProtobufDecode));
  EXPECT_TRUE(open_rows().empty());

  ASSERT_TRUE(memory->remove(sync_stack_local::KvTable::Documents, testing::bytes("d-broken")));
  const auto retried = controller->open_row_document("r-1", "d-broken", "Row", "org-1");
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->size(), 1U) << "the retry reads the document again and finds it missing";
}

TEST_F(RowDocumentBridgeTest, ANewDocumentOfADatabaseThatCannotBeReadGoesToNoCollection) {
  // Spoils the record of a database that is already open. Unlike an unreadable document, this does
  // not fail the open; the entry is still built, with an empty collection id.
  ASSERT_TRUE(memory->put(sync_stack_local::KvTable::Databases, testing::bytes("db-1"), testing::corrupt_record()));
  const auto entries = controller->open_row_document("r-1", "d-new", "Row", "org-1");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1U);
  EXPECT_EQ(std::get<CreateDoc>(*entries->front().op->op).collection_id, "");
}

TEST_F(RowDocumentBridgeTest, ClosingReleasesSubscriptionsInOrderOnlyForTheRowsConcerned) {
  base::LogCapture capture("sync_lib::row_document_bridge=debug");
  // r-2 is opened before r-1, so the order of opening differs from row order.
  ASSERT_TRUE(controller->open_row_document("r-2", "d-2", "", "o"));
  ASSERT_TRUE(controller->open_row_document("r-1", "d-1", "", "o"));
  controller->close_row_document("r-unknown");
  controller->close_row_document("r-1");
  // Both marks of d-1 are present as soon as the close returns, so closing waits for the release
  // to end. The unknown row adds nothing.
  EXPECT_EQ(pool->calls(), released({"d-1"}));

  // Opening another database keeps ds-a's rows open: the map holds two datasources' rows.
  ASSERT_TRUE(controller->open_database("db-2"));
  ASSERT_TRUE(controller->open_row_document("r-4", "d-4", "", "o"));
  ASSERT_TRUE(controller->open_row_document("r-3", "d-3", "", "o"));
  EXPECT_EQ(open_rows(), (std::vector<std::string>{"r-2:d-2@ds-a", "r-3:d-3@ds-other", "r-4:d-4@ds-other"}));
  // ds-other is already the current datasource, and switching to it still closes its rows. r-2
  // belongs to ds-a in the other database and stays open.
  ASSERT_TRUE(controller->switch_datasource("ds-other"));
  EXPECT_EQ(pool->calls(), released({"d-1", "d-3", "d-4"})) << "one call, in row order";
  EXPECT_EQ(open_rows(), (std::vector<std::string>{"r-2:d-2@ds-a"}));

  ASSERT_TRUE(controller->open_database("db-1"));
  // Back in db-1, the switch from ds-a to ds-b closes r-2, which had stayed open through the visit
  // to db-2.
  ASSERT_TRUE(controller->switch_datasource("ds-b"));
  EXPECT_EQ(pool->calls(), released({"d-1", "d-3", "d-4", "d-2"}));
  EXPECT_TRUE(open_rows().empty());

  // Dropping the opening lines leaves what closing logs. The single close of r-1 has no line in
  // the expected list.
  std::vector<std::string> closing;
  for (const auto& line : capture.lines()) {
    if (!line.starts_with("INFO sync_lib::row_document_bridge: Opened")) closing.push_back(line);
  }
  EXPECT_EQ(closing,
            (std::vector<std::string>{
                "DEBUG sync_lib::row_document_bridge: close_row_document called for non-active row_id=r-unknown, "
                "ignoring",
                "INFO sync_lib::row_document_bridge: Closing 2 row documents for database datasources: [\"ds-other\"]",
                "INFO sync_lib::row_document_bridge: Closing 1 row documents for database datasources: [\"ds-a\"]"}));
}

TEST_F(RowDocumentBridgeTest, WithoutPoolOrRuntimeClosingForgetsTheRowsAndReleasesNothing) {
  ASSERT_TRUE(controller->open_row_document("r-1", "d-1", "", "o"));
  ASSERT_TRUE(controller->open_row_document("r-2", "d-2", "", "o"));
  ASSERT_TRUE(controller->open_row_document("r-3", "d-3", "", "o"));

  controller->set_collaboration_pool(nullptr);
  controller->close_row_document("r-1");
  EXPECT_TRUE(pool->calls().empty());

  controller->set_collaboration_pool(pool);
  base::LogCapture capture("sync_lib::database_controller=warn");
  // Entering a runtime holds for one thread, so this new thread has none even though the fixture's
  // runtime is running. The row is forgotten all the same, and the skipped release is logged as a
  // warning.
  std::thread outside_the_runtime([&] { controller->close_row_document("r-2"); });
  outside_the_runtime.join();
  EXPECT_TRUE(pool->calls().empty());
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"WARN sync_lib::database_controller: No async runtime available "
                                                       "during close; skipping release of 1 document subscriptions"}));
  EXPECT_EQ(open_rows(), (std::vector<std::string>{"r-3:d-3@ds-a"}));
}

TEST_F(RowDocumentBridgeTest, AWorkerOfAMultiThreadedRuntimeMayRelease) {
  // The pool is passed as a parameter, which the coroutine copies into its frame; a capture would
  // live in the lambda object instead. The release is a plain call without co_await, so it blocks
  // until both documents are done.
  runtime.block_on([](std::shared_ptr<RecordingPool> recording) -> runtime::Task<void> {
    RowDocumentBridge::release_document_subscriptions(recording, {"d-1", "d-2"});
    co_return;
  }(pool));
  EXPECT_EQ(pool->calls(), released({"d-1", "d-2"}));
}

TEST(RowDocumentBridgeDeathTest, ReleasingOnTheThreadThatDrivesTheRuntimeAborts) {
  // The threadsafe style runs the test binary anew for the dying child, so the child does not
  // depend on threads that a bare fork would lose.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With no workers, the thread inside block_on is the one that would have to run the
  // unsubscription. If it blocked, the sleep it waits for could not finish, hence the abort, whose
  // message is matched in the child's error output.
  EXPECT_DEATH(
      {
        runtime::Runtime single({.worker_threads = 0});
        single.block_on([]() -> runtime::Task<void> {
          RowDocumentBridge::release_document_subscriptions(std::make_shared<RecordingPool>(), {"d-1"});
          co_return;
        }());
      },
      "the wait would never end");
}

}  // namespace
}  // namespace sync_lib
