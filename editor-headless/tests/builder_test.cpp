// Opening pages with a fake pool over a local store in memory that can fail, and the
// state of new pages as npm yjs reads it.
#include <editor_headless/builder.hpp>

#include "fake_pool.hpp"
#include "session_fixture.hpp"

#include <editor_core/yjs/layout.hpp>

#include <crdt/encoding.hpp>

#include <runtime/mpsc.hpp>
#include <runtime/runtime.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <peer_process.hpp>

namespace editor_headless {
namespace {

using namespace test;
using editor_core::yjs::test::plain_text;
using sync_lib::ConnectionHandle;

// Opens the page "page-1" through SessionBuilder::build over a FakePool, and through the offline
// build_collaborative_editor, then checks what the editor shows and what it sends. A test first
// plants state with cache() or on the store, since the build reads it while opening. After the
// build, the test plays the server by delivering messages to the pool's last handle, and reads the
// session's outgoing updates from pool->updates. The last test needs no session: it reads a seeded
// page back through the plugin and through a Node process running yjs.
class BuilderTest : public SessionFixture {
 public:
  std::expected<HeadlessSession, BuildError> build() {
    // The runtime is local, so it is gone before the test touches the session. Whatever follows a
    // build has to work through direct calls such as deliver and try_recv.
    runtime::Runtime rt({.worker_threads = 0, .start_paused = true});
    return rt.block_on(SessionBuilder::build(builder::default_extensions(), "page-1", pool, store, "Ada", "#f00", {}));
  }
  // Returns void because ASSERT_TRUE needs it. A failed write marks the test failed but leaves
  // only this helper, so the caller runs on.
  void cache(const std::vector<std::uint8_t>& state) {
    ASSERT_TRUE(sync_lib::local_store::put_document_content(*store, "page-1", state));
  }
  std::vector<std::string> titles(const HeadlessSession& session) {
    std::vector<std::string> out;
    for (const auto& block : session.state().doc().content()) out.push_back(plain_text(block));
    return out;
  }

  // Shared by every build in a test: the subscribed list keeps growing, while updates and
  // last_handle are replaced at each successful subscription.
  std::shared_ptr<FakePool> pool = std::make_shared<FakePool>();
};

TEST_F(BuilderTest, ACachedPageOpensFromItsCacheAndPushesItAfterTheFirstSync) {
  cache(builder::seed_new_document("Cached"));
  base::LogCapture log("editor_headless=info,sync_lib=info");
  auto session = build();
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ(pool->subscribed, std::vector<std::string>{"page-1"});
  EXPECT_EQ(pool->step1_sent, std::vector<std::string>{"page-1"});
  EXPECT_EQ(titles(*session), (std::vector<std::string>{"Cached", ""}));
  EXPECT_TRUE(log.contains("INFO editor_headless::builder: Applying cached state for document: page-1"))
      << ::testing::PrintToString(log.lines());
  // Editing need not wait: the cached page is the page.
  EXPECT_FALSE(session->run_editor_command({SessionCommand::InsertText{"!"}}).presence_only);
  // Drops what typing "!" has sent, so that the update read after the sync can only be the push of
  // the pending state.
  while (pool->updates->try_recv()) {
  }

  auto handle = pool->last_handle.lock();
  ASSERT_TRUE(handle);
  // The first delivery counts as the first sync. The second shows that the push, the clearing of
  // the cache and the log line happen once, not at every message.
  handle->deliver(update_message({0, 0}));
  handle->deliver(update_message({0, 0}));
  // The whole state once: the offline state was pending.
  auto pushed = pool->updates->try_recv();
  ASSERT_TRUE(pushed);
  EXPECT_FALSE(pool->updates->try_recv());
  EXPECT_EQ(stored(KvTable::DocumentContent), std::nullopt);
  int first_syncs = 0;
  // Each comparison adds 0 or 1, so the sum is the number of lines holding the text.
  for (const auto& line : log.lines()) first_syncs += line.find("First sync complete for page-1, clearing cache") != std::string::npos;
  EXPECT_EQ(first_syncs, 1);
}

TEST_F(BuilderTest, APageWithoutCacheOpensEmptyAndWaitsForTheServer) {
  base::LogCapture log("editor_headless=info");
  auto session = build();
  ASSERT_TRUE(session) << session.error().message();
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("Applying cached state"), std::string::npos);
  const auto& document = session->state().doc();
  // The second test accepts an extra empty paragraph at the end, which the first would reject.
  EXPECT_TRUE(editor_core::yjs::diff::nodes_equal(document, builder::empty_document(schema())) ||
              holds_blocks(document, builder::empty_document(schema())));
  // At the end: the model keeps the caret inside the last block.
  EXPECT_EQ(session->state().selection().head(), document.node_size() - 2);
  EXPECT_TRUE(session->run_editor_command({SessionCommand::InsertText{"early"}}).presence_only);

  // The server's page arrives: the editor takes it, nothing offline is pushed.
  auto receiver = session->take_plugin_receiver();
  pool->last_handle.lock()->deliver(update_message(builder::seed_new_document("Server")));
  auto event = receiver->try_recv();
  // Delivery updates the plugin and queues an event. The editor's own document changes when
  // apply_event takes that event, so the title is checked after it.
  ASSERT_TRUE(event && event->doc);
  session->apply_event(*event);
  EXPECT_EQ(titles(*session)[0], "Server");
  // The "early" text was refused, so it left nothing to send.
  EXPECT_FALSE(pool->updates->try_recv());
  EXPECT_FALSE(session->run_editor_command({SessionCommand::InsertText{"now"}}).presence_only);
}

TEST_F(BuilderTest, FailuresEndTheBuild) {
  // The store first: nothing is subscribed.
  memory->fail_call(sync_stack_local::KvOperation::Get, 1, sync_stack_local::StoreError::other("disk gone"));
  auto failed = build();
  ASSERT_FALSE(failed);
  // The error keeps its kind: a failed read of the cache is reported as a sync error, a cache that
  // does not decode as a yjs error further down.
  ASSERT_TRUE(failed.error().sync_error());
  EXPECT_TRUE(pool->subscribed.empty());
  // Must come before the next build, which has to get past the store to reach the pool's failure.
  memory->clear_failures();

  pool->failure = sync_lib::SyncError::other("WebSocket connection failed: refused");
  auto unsubscribed = build();
  ASSERT_FALSE(unsubscribed);
  EXPECT_EQ(unsubscribed.error().message(), "Other error: WebSocket connection failed: refused");
  pool->failure.reset();

  // A cached state that does not decode: after subscribing, and the handle is let go.
  cache({0xff, 0x01, 0x02});
  auto undecodable = build();
  ASSERT_FALSE(undecodable);
  ASSERT_TRUE(undecodable.error().yjs_error());
  EXPECT_TRUE(undecodable.error().message().starts_with("YDoc error: Validation failed: Malformed update: "))
      << undecodable.error().message();
  // Three builds but two subscriptions: the first stopped at the store, the second was recorded
  // before the pool refused it, and the third subscribed and then failed on the cache.
  EXPECT_EQ(pool->subscribed.size(), 2u);
  // The pool holds its handle weakly, so an expired pointer proves that the failed build kept no
  // owner.
  EXPECT_TRUE(pool->last_handle.expired());
}

TEST_F(BuilderTest, AnUnreadableCachedPageOpensEmptyAndRefusesEdits) {
  crdt::Doc page;
  ASSERT_TRUE(page.apply_update(builder::seed_new_document("Kept")));
  // Index 1 puts the element between the title and the paragraph. The bytes still decode, so
  // unlike a malformed cache this page opens, but its content cannot be turned into an editor
  // document.
  page.transact([&](crdt::Transaction&) { editor_core::yjs::root_fragment(page).insert_element(1, "mystery"); });
  cache(page.encode_state_as_update());
  auto session = build();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->plugin()->shared_plugin()->is_unreadable());
  EXPECT_TRUE(session->run_editor_command({SessionCommand::InsertText{"x"}}).presence_only);
  EXPECT_TRUE(session->run_editor_command({SessionCommand::Key{"Enter"}}).presence_only);
  const auto state = session->plugin()->shared_plugin()->get_yjs_state();
  crdt::Doc after;
  ASSERT_TRUE(after.apply_update(state));
  // Title, mystery and paragraph: the refused text and Enter changed nothing, and the unknown
  // element was not dropped.
  EXPECT_EQ(editor_core::yjs::root_fragment(after).length(), 3u);
}

// A page the workspace lists under a title but whose body holds nothing yet shows that title, online and offline,
// until its body arrives; an unlisted page stays untitled.
TEST_F(BuilderTest, APageWithoutABodyShowsItsListedTitle) {
  ASSERT_TRUE(store->submit_op(op_schema::Op{op_schema::CreateDoc{"page-1", "c-1", "Listed", "o-1", ""}}, ""));
  auto online = build();
  ASSERT_TRUE(online) << online.error().message();
  EXPECT_EQ(titles(*online), (std::vector<std::string>{"Listed", ""}));
  // Reads the same store without a pool, so the title has to come from the listing and not from a
  // server.
  auto offline = builder::build_collaborative_editor(builder::default_extensions(), "page-1", store);
  ASSERT_TRUE(offline);
  EXPECT_EQ(titles(*offline), (std::vector<std::string>{"Listed", ""}));
  // Nothing is written for it until somebody edits the page.
  crdt::Doc written;
  ASSERT_TRUE(written.apply_update(online->plugin()->shared_plugin()->get_yjs_state()));
  // The listed title lives in the editor's state alone. Were it written to the shared page on
  // opening, it could end up beside the title that the real body brings.
  EXPECT_EQ(editor_core::yjs::root_fragment(written).length(), 0u);
}

TEST_F(BuilderTest, TheOfflineEditorReadsTheCacheAlone) {
  auto empty = builder::build_collaborative_editor(builder::default_extensions(), "page-1", store);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(holds_blocks(empty->state().doc(), builder::empty_document(schema())));
  // Without a pool there is no connection, so the cache is the one source of the body.
  EXPECT_EQ(empty->plugin()->shared_plugin()->connection(), nullptr);
  cache(builder::seed_new_document("Offline"));
  auto cached = builder::build_collaborative_editor(builder::default_extensions(), "page-1", store);
  ASSERT_TRUE(cached);
  EXPECT_EQ(titles(*cached)[0], "Offline");
  cache({1, 2, 3});
  // The bytes replace the readable cache from above. The build reports the failure instead of
  // falling back to an empty page.
  EXPECT_FALSE(builder::build_collaborative_editor(builder::default_extensions(), "page-1", store));
}

TEST(SeedNewDocument, ReadsBackAsATitleAndAnEmptyParagraphHereAndInYjs) {
  // Pins the number of extensions, so adding or removing one means changing this figure too.
  EXPECT_EQ(builder::default_extensions().size(), 25u);
  for (const std::string title : {"Quarterly plan", ""}) {
    SCOPED_TRACE(title);
    const auto state = builder::seed_new_document(title);
    CollaborationPlugin plugin(schema());
    // A fresh plugin starts without content, so what is read back comes from the seeded bytes
    // alone.
    ASSERT_TRUE(plugin.apply_cached_state(state));
    auto read = plugin.get_doc_from_ydoc();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->child_count(), 2u);
    EXPECT_EQ(read->child(0).type_name(), "title");
    EXPECT_EQ(plain_text(read->child(0)), title);
    EXPECT_EQ(read->child(1).type_name(), "paragraph");
    EXPECT_EQ(plain_text(read->child(1)), "");

    test_peers::NodePeer yjs;
    yjs.request({{"cmd", "new"}, {"client", 5}});
    // Requests travel as JSON, so the binary update is sent as hex text.
    yjs.request({{"cmd", "apply"}, {"update", test_peers::hex(state)}});
    const auto tree = yjs.request({{"cmd", "tree"}, {"root", "prosemirror"}})["tree"];
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0]["el"], "title");
    EXPECT_EQ(tree[1]["el"], "paragraph");
    // The lookup needs a text child with at least one run. It is skipped for the empty title,
    // where nothing promises such a child.
    const std::string seen = title.empty() ? "" : tree[0]["children"][0]["text"][0]["insert"].get<std::string>();
    EXPECT_EQ(seen, title);
  }
}

}  // namespace
}  // namespace editor_headless
