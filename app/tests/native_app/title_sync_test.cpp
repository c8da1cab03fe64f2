// A row's new title written into its page against the collaboration server, the pages made by a JavaScript yjs
// client: the title element's text replaced whatever the page holds around it, the client's own edits kept, the
// edit held back while the server is down, and a page open elsewhere left to its owner until that one lets go.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "collab_backend.hpp"
#include "crdt/doc.hpp"
#include "eventually.hpp"
#include "native_app/title_sync.hpp"
#include "peer_process.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "sync_lib/collab_pool.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace app::native_app {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using collab_testing::CollabBackend;
using collab_testing::DocBinding;
using varlo_test::eventually;

// The body of a page state as the XML the JavaScript client prints.
std::string body_xml(const std::vector<std::uint8_t>& state) {
  // A state that does not decode gives a marker instead of XML, so the comparison in the test
  // fails with a readable text.
  crdt::Doc doc;
  if (!doc.apply_update(state)) return "<undecodable>";
  return doc.get_xml_fragment("prosemirror").to_string();
}

// Builds the JSON the client's page command takes: block("title", "Old") is {"name": "title",
// "children": [{"text": "Old"}]}.
Json block(const std::string& name, const std::string& text) {
  return {{"name", name}, {"children", Json::array({{{"text", text}}})}};
}

// Returns without waiting, so neither the wait for the server's answer nor a retry delay costs a
// test any time.
runtime::Task<void> no_pause(std::chrono::nanoseconds) { co_return; }

// Every pause cut to at most 20 ms.
runtime::Task<void> short_pause(std::chrono::nanoseconds pause) {
  // A pause of 300 ms becomes 20 ms and one of 5 ms stays as it is. The type is spelled out
  // because min needs both arguments to have one type, and 20ms is in milliseconds.
  co_await runtime::sleep(std::min<std::chrono::nanoseconds>(pause, 20ms));
}

// Holds the task at its wait for the server's answer until the test lets it go; other pauses pass at once.
struct AnswerGate {
  // Atomic because the sync sets it on a runtime worker while the test's thread polls it.
  std::atomic<bool> is_waiting = false;
  runtime::Notify release;
};

runtime::Task<void> gated_pause(std::shared_ptr<AnswerGate> gate, std::chrono::nanoseconds pause) {
  // The pauses are told apart by length alone. This works because quick() leaves answer_wait at
  // its default and sets the retry delays to other values, 20 to 40 ms.
  if (pause != TitleSyncSettings{}.answer_wait) co_return;
  // The flag goes up before the wait begins, so the test's release can arrive first; the gate
  // counts on Notify keeping it until then.
  gate->is_waiting = true;
  co_await gate->release.notified();
}

// Joins the three parties of a title sync: the server in backend, the JavaScript client in js, and
// the application's side made of pool and store. A test writes a page through the client, runs
// sync_title on the runtime, then compares the cached body with what the client sees. Members are
// destroyed in reverse order, so the pool goes before the store, the runtime and the server it was
// built on.
class TitleSyncTest : public ::testing::Test {
 protected:
  TitleSyncTest() {
    sync_lib::CollaborationPoolOptions options;
    options.first_reconnect_delay = 20ms;
    options.max_reconnect_delay = 100ms;
    pool.emplace(backend.url(), backend.token(), store, options);
  }
  // Disconnecting is a task, so it has to run here in the body, while the runtime and the pool
  // both still exist.
  ~TitleSyncTest() override { rt.block_on(pool->disconnect(false)); }

  // The JavaScript client opens `documents` (once per test) and writes `blocks` as the body of the first.
  void open_in_js(const std::vector<std::string>& documents) {
    const Json open = {
        {"cmd", "open"}, {"url", backend.url()}, {"token", backend.token()}, {"documents", documents}};
    ASSERT_TRUE(js.request(open).value("ok", false));
  }
  // Writes the page in the client and keeps its state as the page's cached body, as the application holds a row
  // page it has shown.
  void write_page(const std::string& document_id, const Json& blocks) {
    ASSERT_TRUE(js.request({{"cmd", "page"}, {"document", document_id}, {"blocks", blocks}}).value("ok", false));
    // The state is asked for after the write was acknowledged, so it contains the new blocks. It
    // arrives as hex text and is stored as bytes.
    const auto state = js.request({{"cmd", "state"}, {"document", document_id}});
    ASSERT_TRUE(sync_lib::local_store::put_document_content(*store, document_id,
                                                            test_peers::unhex(state["update"].get<std::string>())));
  }
  // The client's own view of the page. An edit made by the sync reaches it only through the server
  // and some time later, which is why tests poll this with eventually.
  std::string js_xml(const std::string& document_id) {
    return js.request({{"cmd", "state"}, {"document", document_id}})["xml"].get<std::string>();
  }
  // The lookup has two layers, whether it worked and whether there is a body. A failure in either
  // gives an empty vector, so callers cannot tell a failed lookup from a page never cached.
  std::vector<std::uint8_t> cached(const std::string& document_id) {
    auto content = sync_lib::local_store::get_document_content(*store, document_id);
    return content && *content ? std::vector<std::uint8_t>((*content)->begin(), (*content)->end())
                               : std::vector<std::uint8_t>{};
  }
  // Shortens the retry delays and swaps the sleep function, but leaves answer_wait alone, since
  // gated_pause recognises its pause by that value.
  static TitleSyncSettings quick(std::function<runtime::Task<void>(std::chrono::nanoseconds)> sleep = no_pause) {
    TitleSyncSettings settings;
    settings.first_retry_delay = 20ms;
    settings.max_retry_delay = 40ms;
    settings.sleep = std::move(sleep);
    return settings;
  }
  // The exact line logged for a finished sync. Tests that spawn the sync use it as the sign that
  // the edit was made, and its absence as the sign that it is still held back.
  static std::string synced_line(const std::string& title, const std::string& document_id) {
    return "INFO app::native_app: Synced title '" + title + "' to document " + document_id + " via surgical Yjs edit";
  }

  CollabBackend backend;
  // Spawned syncs make progress on these workers while the test's own thread is busy polling in
  // eventually.
  runtime::Runtime rt{{.worker_threads = 2}};
  std::shared_ptr<sync_lib::LocalStore> store =
      sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  // Optional because the pool can be built only after the constructor body has filled in its
  // options.
  std::optional<sync_lib::CollaborationPool> pool;
  test_peers::NodePeer js{"collab_js_client.mjs"};
  // Debug level is needed in both modules: the retry lines come from the first, the line about
  // another owner from the second.
  base::LogCapture log{"app::native_app=debug,sync_lib::collab_pool=debug"};
};

TEST_F(TitleSyncTest, ReplacesTheTitleTextWhateverThePageHolds) {
  struct Case {
    std::string name;
    Json blocks;
    std::string title;
    std::string expected;
  };
  const Json body = block("paragraph", "Body");
  // The cases differ in what the title element holds. A lone hard_break gives way to a text, but
  // an image beside a text stays, because there only the text is replaced.
  const std::vector<Case> cases = {
      {"no title element: the page stays as it is", Json::array({body}), "New", "<paragraph>Body</paragraph>"},
      {"two titles: the first keeps the new text, the second goes",
       Json::array({block("title", "First"), body, block("title", "Second")}),
       "Été 🎉",
       "<title>Été 🎉</title><paragraph>Body</paragraph>"},
      {"an empty new title leaves an empty text",
       Json::array({block("title", "Old"), body}),
       "",
       "<title></title><paragraph>Body</paragraph>"},
      {"a title without children gets a text",
       Json::array({Json{{"name", "title"}}, body}),
       "New",
       "<title>New</title><paragraph>Body</paragraph>"},
      {"children without text give way to one text",
       Json::array({Json{{"name", "title"}, {"children", Json::array({Json{{"name", "hard_break"}}})}}, body}),
       "New",
       "<title>New</title><paragraph>Body</paragraph>"},
      {"the first text with content is replaced, other children stay",
       Json::array({Json{{"name", "title"},
                         {"children", Json::array({Json{{"name", "image"}}, Json{{"text", "Old"}}})}},
                    body}),
       "New",
       "<title><image></image>New</title><paragraph>Body</paragraph>"},
  };
  std::vector<std::string> documents;
  // The client opens documents once per test, so each case gets a page of its own, page-0 to
  // page-5, and all of them are opened together.
  for (std::size_t i = 0; i < cases.size(); ++i) documents.push_back("page-" + std::to_string(i));
  open_in_js(documents);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string& id = documents[i];
    write_page(id, cases[i].blocks);
    rt.block_on(sync_title(*pool, store, id, cases[i].title, quick()));

    // Expected in every case, also for the page without a title element: finding nothing to
    // replace counts as a finished sync, not a failure.
    EXPECT_TRUE(log.contains(synced_line(cases[i].title, id)));
    // block_on has returned, so the cached body is final and can be compared at once; the client
    // still has to receive the update, hence the polling.
    EXPECT_EQ(body_xml(cached(id)), cases[i].expected);
    EXPECT_TRUE(eventually([&] { return js_xml(id) == cases[i].expected; }, 10s)) << js_xml(id);
  }
}

TEST_F(TitleSyncTest, WithoutAUsableCachedBodyTheServersPageIsEditedAfterThePause) {
  open_in_js({"page"});
  write_page("page", Json::array({block("title", "Old"), block("paragraph", "Body")}));
  const std::vector<std::uint8_t> broken = {0xff, 0x01, 0x02};
  // Overwrites the good body that write_page has just cached. The server still holds the page, so
  // the title can be edited only on what it sends.
  ASSERT_TRUE(sync_lib::local_store::put_document_content(*store, "page", broken));

  TitleSyncSettings settings;  // the real 300 ms for the server to answer
  rt.block_on(sync_title(*pool, store, "page", "New", settings));

  bool warned = false;
  for (const auto& line : log.lines()) {
    EXPECT_FALSE(line.starts_with("ERROR")) << line;
    warned |= line.starts_with("WARN app::native_app: Failed to apply cached state for title sync: ");
  }
  EXPECT_TRUE(warned);
  const std::string expected = "<title>New</title><paragraph>Body</paragraph>";
  // The broken bytes must be gone as well: the sync leaves the edited page in the cache.
  EXPECT_EQ(body_xml(cached("page")), expected);
  EXPECT_TRUE(eventually([&] { return js_xml("page") == expected; }, 10s)) << js_xml("page");
}

// Each sync lets go of the page when it ends, so renaming a row twice writes both titles.
TEST_F(TitleSyncTest, ASecondRenameOfThePageLandsToo) {
  open_in_js({"page"});
  write_page("page", Json::array({block("title", "Old"), block("paragraph", "Body")}));
  rt.block_on(sync_title(*pool, store, "page", "First", quick()));
  // The second sync is spawned and not blocked on, so a page that was never let go shows as a
  // timeout with a message instead of a test that hangs.
  auto done = std::make_shared<std::atomic<bool>>(false);
  (void)rt.handle().spawn([](sync_lib::CollaborationPool& pool, sync_lib::SharedLocalStore store,
                             std::shared_ptr<std::atomic<bool>> done) -> runtime::Task<void> {
    // The lambda takes all it needs as parameters, which live in the coroutine's frame. Captures
    // would live in the lambda object, a temporary that is gone once the spawn statement ends.
    co_await sync_title(pool, store, "page", "Second", quick());
    *done = true;
  }(*pool, store, done));
  ASSERT_TRUE(eventually([&] { return done->load(); }, 10s)) << "the second sync waits for the first one's page";
  const std::string expected = "<title>Second</title><paragraph>Body</paragraph>";
  EXPECT_EQ(body_xml(cached("page")), expected);
  EXPECT_TRUE(eventually([&] { return js_xml("page") == expected; }, 10s)) << js_xml("page");
}

TEST_F(TitleSyncTest, KeepsAnEditTheJavaScriptClientMakesMeanwhile) {
  open_in_js({"page"});
  write_page("page", Json::array({block("title", "Old"), block("paragraph", "Body")}));
  auto gate = std::make_shared<AnswerGate>();
  (void)rt.handle().spawn(sync_title(*pool, store, "page", "New",
                               quick([gate](std::chrono::nanoseconds pause) { return gated_pause(gate, pause); })));
  // From here the sync stands at its wait for the server, so the client's insert surely falls
  // between the start of the sync and its end.
  ASSERT_TRUE(eventually([&] { return gate->is_waiting.load(); }, 10s));

  // Block 1 is the paragraph, after the title at 0. Offset 4 is the end of "Body", which gives
  // "Body typed".
  ASSERT_TRUE(js.request({{"cmd", "insert"}, {"document", "page"}, {"block", 1}, {"at", 4}, {"text", " typed"}})
                  .value("ok", false));
  gate->release.notify_one();

  const std::string expected = "<title>New</title><paragraph>Body typed</paragraph>";
  EXPECT_TRUE(eventually([&] { return js_xml("page") == expected; }, 10s)) << js_xml("page");
  EXPECT_TRUE(eventually([&] { return log.contains(synced_line("New", "page")); }, 10s));
}

TEST_F(TitleSyncTest, WhileTheServerIsDownNothingIsWrittenUntilItIsBack) {
  open_in_js({"page"});
  write_page("page", Json::array({block("title", "Old"), block("paragraph", "Body")}));
  const auto before = cached("page");
  backend.stop_collab_server();

  (void)rt.handle().spawn(sync_title(*pool, store, "page", "New", quick(short_pause)));
  // Several attempts fail meanwhile.
  ASSERT_TRUE(eventually(
      [&] {
        // Each comparison adds 1 for a matching line. Three of them show that the sync keeps
        // trying and does not give up after one failure.
        int failures = 0;
        for (const auto& line : log.lines()) {
          failures += line.starts_with("DEBUG app::native_app: Title sync of page waits");
        }
        return failures >= 3;
      },
      10s));
  // Neither the cache nor the log may show the title yet: a cached edit the server never got would
  // make the two copies differ.
  EXPECT_EQ(cached("page"), before);
  EXPECT_FALSE(log.contains(synced_line("New", "page")));

  backend.start_collab_server_again();
  EXPECT_TRUE(eventually([&] { return log.contains(synced_line("New", "page")); }, 10s));
  const std::string expected = "<title>New</title><paragraph>Body</paragraph>";
  // Compared without polling, which relies on the sync writing the cache before it logs its line.
  EXPECT_EQ(body_xml(cached("page")), expected);
  EXPECT_TRUE(eventually([&] { return js_xml("page") == expected; }, 10s)) << js_xml("page");
}

TEST_F(TitleSyncTest, APageOpenElsewhereKeepsReceivingAndIsEditedOnceItCloses) {
  open_in_js({"page"});
  write_page("page", Json::array({block("title", "Old"), block("paragraph", "Body")}));
  const auto paragraph_of = [](DocBinding& binding) {
    return binding.with_doc([](crdt::Doc& doc) { return doc.get_xml_fragment("prosemirror").to_string(); });
  };
  // The page open in an editor: its own subscription.
  auto editor_handle = rt.block_on(pool->subscribe("page"));
  ASSERT_TRUE(editor_handle.has_value());
  auto editor = std::make_unique<DocBinding>(*editor_handle, 71);
  // Asks the server for the page's content; the binding reports itself synced once the answer has
  // come in.
  rt.block_on(pool->send_sync_step1("page"));
  ASSERT_TRUE(eventually([&] { return editor->has_synced(); }, 10s));

  (void)rt.handle().spawn(sync_title(*pool, store, "page", "New", quick()));
  const std::string waiting =
      "DEBUG sync_lib::collab_pool: page is subscribed by another owner, waiting for that subscription to end";
  // Only after this line is it certain that the sync has met the editor's subscription, so the
  // checks below really run while it waits.
  ASSERT_TRUE(eventually([&] { return log.contains(waiting); }, 10s));
  // Inserting at offset 0 turns "Body" into "Still Body". The editor must receive it, which shows
  // that the waiting sync has not taken over its subscription.
  ASSERT_TRUE(js.request({{"cmd", "insert"}, {"document", "page"}, {"block", 1}, {"at", 0}, {"text", "Still "}})
                  .value("ok", false));
  EXPECT_TRUE(eventually([&] { return paragraph_of(*editor).find("Still Body") != std::string::npos; }, 10s))
      << paragraph_of(*editor);
  EXPECT_FALSE(log.contains(synced_line("New", "page")));

  // The editor closes the page as the application does.
  editor.reset();
  rt.block_on(pool->unsubscribe("page"));
  // The arrow reaches into the result: it drops the handle held inside, while the result itself
  // keeps its value.
  editor_handle->reset();
  const std::string expected = "<title>New</title><paragraph>Still Body</paragraph>";
  EXPECT_TRUE(eventually([&] { return js_xml("page") == expected; }, 10s)) << js_xml("page");
  // Waited for before subscribing again, so that the new subscription cannot get ahead of the
  // title edit.
  ASSERT_TRUE(eventually([&] { return log.contains(synced_line("New", "page")); }, 10s));

  // Opened again, the page is the editor's alone: what the client writes reaches it.
  auto reopened_handle = rt.block_on(pool->subscribe("page"));
  ASSERT_TRUE(reopened_handle.has_value());
  DocBinding reopened(*reopened_handle, 72);
  rt.block_on(pool->send_sync_step1("page"));
  ASSERT_TRUE(js.request({{"cmd", "insert"}, {"document", "page"}, {"block", 1}, {"at", 0}, {"text", "Again "}})
                  .value("ok", false));
  EXPECT_TRUE(eventually([&] { return paragraph_of(reopened).find("Again Still Body") != std::string::npos; }, 10s))
      << paragraph_of(reopened);
}

}  // namespace
}  // namespace app::native_app
