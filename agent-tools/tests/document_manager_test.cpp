// The document manager over a fake pool and a local store in memory, on paused time: one
// session per document, one first-sync wait at most, updates that came between calls
// applied first, and writing work refused on a page that has not arrived.
#include <agent_tools/document_manager.hpp>
#include <agent_tools/stub_providers.hpp>
#include <agent_tools/tools/edit.hpp>
#include <agent_tools/tools/edit_tools.hpp>
#include <agent_tools/tools/table.hpp>

#include <fake_pool.hpp>

#include <editor_core/extensions/extension.hpp>
#include <editor_core/yjs/plugin.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_widgets/providers/image.hpp>

#include <base/log.hpp>
#include <crdt/doc.hpp>
#include <runtime/runtime.hpp>
#include <runtime/time.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace agent_tools {
namespace {

using namespace std::chrono_literals;
using editor_core::model::Node;
using editor_headless::HeadlessSession;
using editor_headless::test::FakePool;
namespace t = editor_core::test;

// In hyphenated UUID form, because the manager refuses an id in another form before it opens
// anything.
constexpr const char* kPage = "a1b2c3d4-e5f6-7890-abcd-ef1234567890";

// Turns a built document into the bytes a server or the local cache would hold, by filling a
// separate collaboration plugin and reading back its state.
std::vector<std::uint8_t> yjs_state_of(const Node& document) {
  editor_core::yjs::CollaborationPlugin plugin(t::schema());
  EXPECT_TRUE(plugin.populate_from_doc(document));
  return plugin.get_yjs_state();
}

// The page's non-empty top-level blocks joined by " / ", a table as its rows (";") of
// cells (",").
std::string page_text(const Node& document) {
  // For table_page() this gives "Stock / Name,Qty;alpha,1": the title, then the table with its two
  // rows.
  std::string out;
  for (const Node& block : document.content()) {
    std::string text;
    if (block.type_name() == "table") {
      for (const Node& row : block.content()) {
        if (!text.empty()) text += ";";
        std::string cells;
        // The comma goes in once the row has text, so an empty last cell still shows: "gamma" and
        // an empty cell give "gamma,".
        for (const Node& cell : row.content()) cells += (cells.empty() ? "" : ",") + tools::edit::node_text(cell);
        text += cells;
      }
    } else {
      text = tools::edit::node_text(block);
    }
    // Skipped before the separator is added, so blocks without text leave no stray " / ".
    if (text.empty()) continue;
    out += (out.empty() ? "" : " / ") + text;
  }
  return out;
}

// Opens pages through a real DocumentManager, with a fake pool in the server's place. Tests set up
// the pool or the store first and then call read() or add_row(), which drive the manager to
// completion on this thread.
class DocumentManagerTest : public ::testing::Test {
 public:
  // Done here and not in a constructor because ASSERT_TRUE needs a function it can return from.
  void SetUp() override {
    auto opened = sync_lib::LocalStore::open(memory);
    ASSERT_TRUE(opened) << opened.error().to_string();
    store = std::move(*opened);
    // No page is opened yet, so a test can still set the pool's page or failure through the shared
    // pointer before its first call.
    manager = std::make_unique<DocumentManager>(DocumentSessionInputs{.pool = pool, .local_store = store});
  }

  // The session's title and body text, read by the manager, with the paused time it took.
  struct Read {
    // The text, or the error's text form.
    std::string shown() const { return text ? *text : "error: " + text.error().render(); }
    std::expected<std::string, ToolError> text;
    std::chrono::nanoseconds took{};
  };
  // Measures on the runtime's clock, which moves only by timers while paused. A result of 0ns
  // therefore means that the manager did not wait, however long the real work took.
  Read read(const std::string& reference) {
    const auto started = rt.handle().clock().steady_now();
    auto text = rt.block_on(manager->open_document(
        reference, DocumentAccess::Read, [](HeadlessSession& session) -> std::expected<std::string, ToolError> {
          return page_text(session.state().doc());
        }));
    return {std::move(text), rt.handle().clock().steady_now() - started};
  }
  // Writing work that appends a row to the page's first table.
  std::expected<std::string, ToolError> add_row(const std::string& reference, std::vector<std::string> values) {
    // The lambda may capture by reference because block_on returns after the work is over.
    return rt.block_on(manager->open_document(reference, DocumentAccess::Write, [&](HeadlessSession& session) {
      // Counts runs of the work itself and not calls of add_row(), so a refused write leaves it
      // unchanged.
      ++writes;
      return tools::table::insert_row_with_values(session.core().state(), "", "after", values);
    }));
  }

  // Advances paused time while `body` waits; the manager's polls are the only timers.
  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  std::shared_ptr<sync_lib::LocalStore> store;
  // Shared with the manager: what a test changes here takes effect on the manager's next use of
  // the pool.
  std::shared_ptr<FakePool> pool = std::make_shared<FakePool>();
  std::unique_ptr<DocumentManager> manager;
  int writes = 0;
};

// Built on first use and shared by the tests, which read it and do not change it.
const Node& table_page() {
  static const Node page = t::doc(t::title("Stock"), t::table(t::table_row(t::table_cell(t::p("Name")), t::table_cell(t::p("Qty"))),
                                                                t::table_row(t::table_cell(t::p("alpha")), t::table_cell(t::p("1")))));
  return page;
}

TEST_F(DocumentManagerTest, ASecondCallReusesTheSessionWithoutSubscribingOrWaiting) {
  pool->server_page = yjs_state_of(table_page());
  // Makes "#1" stand for kPage; without a listing the number would be refused.
  manager->set_document_refs({kPage});
  const Read first = read("#1");
  ASSERT_TRUE(first.text) << first.text.error().render();
  EXPECT_EQ(first.shown(), "Stock / Name,Qty;alpha,1");
  // The page is there when the session subscribes, so the first sync costs no paused time.
  EXPECT_EQ(first.took, 0ns);
  // The same page named by its id with spaces around it. Trimming leads to the same id, and so to
  // the session that is already open.
  const Read second = read(std::string(" ") + kPage + " ");
  EXPECT_EQ(second.shown(), first.shown());
  EXPECT_EQ(second.took, 0ns);
  // Two reads but a single entry: the second did not subscribe again.
  EXPECT_EQ(pool->subscribed, std::vector<std::string>{kPage});
  // Collaborators see the assistant under its own name and colour.
  auto identity = rt.block_on(manager->open_document(
      kPage, DocumentAccess::Read, [](HeadlessSession& session) -> std::expected<std::string, ToolError> {
        const auto& awareness = session.plugin()->shared_plugin()->awareness();
        // The lock is held until the return value has been built, so name and colour belong to the
        // same state.
        std::lock_guard lock(awareness->mutex);
        return awareness->state.local.name + " " + awareness->state.local.color;
      }));
  EXPECT_EQ(identity, std::string("AI Agent #888888"));
}

TEST_F(DocumentManagerTest, AReferenceOrIdThatFailsIsRefusedBeforeAnythingIsOpened) {
  // With nothing listed, "#1" is out of range, and the message names the count, zero, as its upper
  // end.
  manager->set_document_refs({});
  struct Case {
    std::string reference;
    std::string message;
  };
  const Case cases[] = {
      {"#1", "Document #1 not found. Call list_documents first — valid references are #1 through #0."},
      {" #x", "' #x' is not a valid document reference. Use #N where N is the number from list_documents output, or "
              "pass a full UUID."},
      {"{a1b2c3d4-e5f6-7890-abcd-ef1234567890}",
       "'{a1b2c3d4-e5f6-7890-abcd-ef1234567890}' is not a valid document ID. Use a #N reference from list_documents "
       "(e.g. '#3') or a full UUID like 'a1b2c3d4-e5f6-7890-abcd-ef1234567890'. Call list_documents to get the list "
       "of documents with their references."},
      {"", "'' is not a valid document ID. Use a #N reference from list_documents (e.g. '#3') or a full UUID like "
           "'a1b2c3d4-e5f6-7890-abcd-ef1234567890'. Call list_documents to get the list of documents with their "
           "references."},
  };
  for (const Case& c : cases) {
    const Read answer = read(c.reference);
    // Fatal on purpose, because the next line reads the error, which a successful result does not
    // have.
    ASSERT_FALSE(answer.text) << c.reference;
    // Compares kind and full text. The text quotes the reference as given, including the leading
    // space of " #x".
    EXPECT_EQ(answer.text.error(), ToolError(ToolErrorKind::InvalidRequest, c.message));
  }
  // None of the four cases reached the pool, so the checks come before any subscription.
  EXPECT_TRUE(pool->subscribed.empty());
}

TEST_F(DocumentManagerTest, APageThatNeverSyncsCostsOneWaitAndRefusesWritesUntilItArrives) {
  // Must exist before the first call, which is the one that logs the timeout.
  base::LogCapture log("agent_tools=debug");
  const Read first = read(kPage);
  // Reading work runs on the stand-in: an empty title and nothing else.
  EXPECT_EQ(first.shown(), std::string(""));
  // No page comes, so this is the full limit of the wait for a first sync.
  EXPECT_EQ(first.took, 8s);
  const std::string timeout = std::string("WARN agent_tools::document_manager: agent-tools: sync timeout for ") + kPage +
                              " — using cached/default doc";
  EXPECT_TRUE(log.contains(timeout)) << ::testing::PrintToString(log.lines());

  const Read again = read(kPage);
  // The unfinished sync is remembered with the session, so a later call does not pay the eight
  // seconds again.
  EXPECT_EQ(again.took, 0ns);
  auto refused = add_row(kPage, {"beta", "2"});
  EXPECT_EQ(refused, std::unexpected(ToolError::document_not_found(std::string(kPage) + ": document not yet synchronised")));
  EXPECT_TRUE(refused.error().retryable());
  // The work was not even started, so nothing can have been written.
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(pool->subscribed.size(), 1u);
  // Counted by exact line, since contains() would also pass if the warning had been logged twice.
  std::size_t timeouts = 0;
  for (const auto& line : log.lines()) timeouts += line == timeout;
  EXPECT_EQ(timeouts, 1u);

  // The server's page arrives between calls: the next call applies it first, and writing
  // is allowed from then on.
  pool->deliver_page(yjs_state_of(table_page()));
  // The same call that was refused above now passes: the buffered update is applied before the
  // check whether the page has arrived.
  auto added = add_row(kPage, {"beta", "2"});
  ASSERT_TRUE(added) << added.error().render();
  EXPECT_EQ(writes, 1);
  EXPECT_TRUE(log.contains(std::string("DEBUG agent_tools::document_manager: agent-tools: drained 1 buffered update(s) for ") +
                           kPage))
      << ::testing::PrintToString(log.lines());
  EXPECT_EQ(read(kPage).shown(), std::string("Stock / Name,Qty;alpha,1;beta,2"));
}

TEST_F(DocumentManagerTest, APageArrivingDuringTheWaitEndsIt) {
  base::LogCapture log("agent_tools=debug");
  // The pool is a parameter and not a capture: the lambda object is gone after this statement,
  // while parameters live in the coroutine's frame and survive the sleep.
  rt.handle().spawn([](std::shared_ptr<FakePool> pool) -> runtime::Task<void> {
    co_await runtime::sleep(3s);
    pool->deliver_page(yjs_state_of(table_page()));
  }(pool));
  const Read first = read(kPage);
  EXPECT_EQ(first.shown(), std::string("Stock / Name,Qty;alpha,1"));
  // The wait ends with the delivery at three seconds and does not run on to its limit of eight.
  EXPECT_EQ(first.took, 3s);
  // The capture includes debug level, so neither a timeout nor a drained update was logged: the
  // wait itself took the page in.
  EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

TEST_F(DocumentManagerTest, AnEmptyPageFromTheServerIsAFinishedFirstSync) {
  // A page just made elsewhere: the store lists it, the server holds nothing yet and answers
  // the first sync with an empty update, which brings no document over the update channel.
  op_schema::Document listed;
  // This store entry is where the title comes from, as the server's update brings no content.
  listed.id = kPage;
  listed.title = "Fresh";
  ASSERT_TRUE(store->put_document(listed));
  pool->server_page = std::vector<std::uint8_t>{0, 0};
  base::LogCapture log("agent_tools=debug");
  const auto started = rt.handle().clock().steady_now();
  // Taken from the manager's own extensions, so the Markdown is read by the rules its sessions
  // use.
  const auto parsers = editor_core::extensions::markdown_parsers(manager->extensions());
  auto inserted = rt.block_on(manager->open_document(kPage, DocumentAccess::Write, [&](HeadlessSession& session) {
    return tools::edit::insert_in_state("Written at once.", "end", std::nullopt, session.core().schema(), parsers,
                                        session.core().state());
  }));
  ASSERT_TRUE(inserted) << inserted.error().render();
  // The empty answer counts as the first sync, so writing is allowed at once and without a wait.
  EXPECT_EQ(rt.handle().clock().steady_now() - started, 0ns);
  EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
  // "Fresh" comes from the store's listing and the paragraph from the write above.
  EXPECT_EQ(read(kPage).shown(), std::string("Fresh / Written at once."));
}

TEST_F(DocumentManagerTest, ACachedPageIsWritableWithoutTheServer) {
  // Stored before the first call, because the session picks up cached content when it is built.
  // The pool is given no page.
  ASSERT_TRUE(sync_lib::local_store::put_document_content(*store, kPage, yjs_state_of(table_page())));
  // One value for a table of two columns: the second cell stays empty, hence "gamma," in the text
  // below.
  auto added = add_row(kPage, {"gamma"});
  ASSERT_TRUE(added) << added.error().render();
  EXPECT_EQ(read(kPage).shown(), std::string("Stock / Name,Qty;alpha,1;gamma,"));
}

TEST_F(DocumentManagerTest, AClosedChannelEndsTheWait) {
  // The session's own channel only closes with its plugin: hand the manager one whose
  // sender is gone.
  manager = std::make_unique<DocumentManager>(
      DocumentSessionInputs{.pool = pool, .local_store = store},
      [](const DocumentManager& manager, std::string id) -> runtime::Task<std::expected<OpenedSession, editor_headless::BuildError>> {
        // Builds the regular session first, so everything but the update channel is the real
        // thing.
        auto opened = co_await manager.build_session(std::move(id));
        // The call returns both ends as a pair. Only the receiver is kept, and the sender dies
        // with the temporary, so the channel is closed before the manager first looks at it.
        if (opened) opened->updates = editor_core::yjs::collab_event_channel().second;
        co_return opened;
      });
  base::LogCapture log("agent_tools=debug");
  const Read first = read(kPage);
  EXPECT_EQ(first.shown(), std::string(""));
  // A closed channel can bring nothing more, so the manager gives up at once and does not wait out
  // its eight seconds.
  EXPECT_EQ(first.took, 0ns);
  // Compares the whole log, which also shows that no timeout was reported for the same page.
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             std::string("WARN agent_tools::document_manager: agent-tools: update channel closed before "
                                         "sync for ") +
                             kPage});
}

TEST_F(DocumentManagerTest, ABuildFailureIsARetryableUnavailableDocument) {
  // Stands for a pool that cannot connect, so building the session fails before there is anything
  // to read.
  pool->failure = sync_lib::SyncError::other("WebSocket connection failed: refused");
  const Read failed = read(kPage);
  // The page id comes first, then the sync error's own text, including its "Other error: " prefix.
  EXPECT_EQ(failed.text, std::unexpected(ToolError::document_not_found(
                             std::string(kPage) + ": Other error: WebSocket connection failed: refused")));
  EXPECT_TRUE(failed.text.error().retryable());
  // Nothing was cached: the next call tries again.
  pool->failure.reset();
  // The same manager is used again, so a success now shows that the failure was not kept.
  pool->server_page = yjs_state_of(table_page());
  EXPECT_TRUE(read(kPage).text);
  // One subscription from the failed attempt and one from the successful one.
  EXPECT_EQ(pool->subscribed.size(), 2u);
}

TEST_F(DocumentManagerTest, ATableRowAddedByAToolReachesTheServerAsAnUpdate) {
  const std::vector<std::uint8_t> server_state = yjs_state_of(table_page());
  pool->server_page = server_state;
  ASSERT_TRUE(read(kPage).text);
  // Opening the page may already have sent updates. They are emptied out here so that the count
  // below covers the added row alone.
  while (pool->updates->try_recv()) {
  }
  ASSERT_TRUE(add_row(kPage, {"beta", "2"}));

  crdt::Doc server;
  // The updates are changes on top of this state, so the server's copy has to start from the same
  // bytes the session was given.
  ASSERT_TRUE(server.apply_update(server_state));
  int updates = 0;
  // Applied in the order they were sent until the queue is empty.
  while (auto update = pool->updates->try_recv()) {
    ASSERT_TRUE(server.apply_update(*update));
    ++updates;
  }
  // How many updates one row takes is left open; at least one must have been sent.
  EXPECT_GT(updates, 0);
  // A fresh plugin turns the merged state back into a document, so the check sees what another
  // client would read, not the session's own copy.
  editor_core::yjs::CollaborationPlugin reader(t::schema());
  ASSERT_TRUE(reader.apply_cached_state(server.encode_state_as_update()));
  auto document = reader.get_doc_from_ydoc();
  ASSERT_TRUE(document);
  EXPECT_EQ(page_text(*document), "Stock / Name,Qty;alpha,1;beta,2");
}

TEST(StubProvidersTest, RefuseReadsAndIgnoreWrites) {
  // These stand in where no clipboard, image source or browser exists. Reading text, HTML or
  // images by address or path fails with a fixed message, while most writes report success and do
  // nothing visible.
  const auto providers = document_manager::stub_providers();
  runtime::Runtime rt({.worker_threads = 0});
  using editor_widgets::providers::image::ImageProviderError;
  EXPECT_EQ(rt.block_on(providers.image->fetch("https://example.com/a.png")).error(),
            (ImageProviderError{ImageProviderError::Kind::NetworkError, "agent-tools: no image provider"}));
  // Same text as above but another kind, so callers can still tell a failed download from a failed
  // file read.
  EXPECT_EQ(rt.block_on(providers.image->read_local_file("/tmp/a.png")).error(),
            (ImageProviderError{ImageProviderError::Kind::FileSystemError, "agent-tools: no image provider"}));
  EXPECT_TRUE(rt.block_on(providers.image->clear_cache()));

  auto& clipboard = *providers.clipboard;
  EXPECT_EQ(clipboard.read_text().error().message, "agent-tools: no clipboard");
  EXPECT_EQ(clipboard.read_html().error().message, "agent-tools: no clipboard");
  EXPECT_TRUE(clipboard.write_text("x"));
  EXPECT_TRUE(clipboard.write_html("<b>x</b>", "x"));
  // An absent image is a regular answer here and not an error, unlike the text and HTML reads
  // above.
  EXPECT_EQ(clipboard.read_image(), std::nullopt);
  EXPECT_EQ(clipboard.read_image_data(), std::nullopt);
  // The exception among the clipboard writes: an image is refused with an error, while text and
  // HTML are accepted.
  EXPECT_EQ(clipboard.write_image({}).error().message, "image clipboard write not supported");
  EXPECT_TRUE(providers.url_opener->open_url("https://example.com"));
}

}  // namespace
}  // namespace agent_tools
