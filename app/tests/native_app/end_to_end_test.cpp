// The application end to end, in this process: the real boot, update, view and subscription run in the toolkit's
// harness against the devserver and the collaboration server, driven by the messages the views send. A node client
// made the workspace's space, a collection and two documents, and a JavaScript yjs client wrote one page. The
// program signs in through the device flow (the browser is a fake that approves the code on the devserver's page),
// lists the workspace, opens the page, sees a new document arrive, comes back signed in after a restart and signs
// out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/url.hpp"
#include "http/client.hpp"
#include "native_app/native_app.hpp"
#include "peer_process.hpp"
#include "platform/rt.hpp"
#include "platform/secret_store.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "sync_lib/op_log.hpp"
#include "support/saved_environment.hpp"
#include "sync_peer.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/testing.hpp"

namespace app::native_app {
namespace {

using namespace std::chrono_literals;
namespace seed = devserver::testing;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using Harness = toolkit::testing::Harness<NativeApp, AppMessage>;

constexpr const char* kStoreFolder = "varlo-end-to-end";

// The browser: asked to open the e-mail sign-in link, it loads the devserver's page and submits its form, which
// approves the device code for that e-mail's user.
class ApprovingBrowser final : public editor_core::providers::UrlOpener {
 public:
  explicit ApprovingBrowser(std::string base_url) : base_url_(std::move(base_url)) {}

  std::expected<void, editor_core::providers::UrlOpenError> open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened.push_back(url);
    const auto field = [&](std::string_view name) {
      const auto at = url.find(std::string(name) + "=");
      if (at == std::string::npos) return std::string();
      const auto start = at + name.size() + 1;
      return url.substr(start, url.find('&', start) - start);
    };
    const http::Client client;
    auto page = browser_.block_on(client.send({.url = url}));
    auto approved = browser_.block_on(client.send(
        {.method = "POST",
         .url = base_url_ + "/auth/device/approve",
         .headers = {{"content-type", "application/x-www-form-urlencoded"}},
         .body = "user_code=" + field("user_code") + "&email=" + field("email")}));
    if (page && page->status == 200 && approved && approved->status == 200) ++approvals;
    return {};
  }

  std::mutex mutex_;
  std::vector<std::string> opened;
  int approvals = 0;

 private:
  std::string base_url_;
  runtime::Runtime browser_{{.worker_threads = 1}};
};

class EndToEndTest : public ::testing::Test {
 protected:
  EndToEndTest()
      : collab_server("collab_server.mjs",
                      std::vector<std::string>{"--port", "0", "--devserver", server.http_url(), "--database",
                                               (server.folder() / "collab.sqlite3").string(), "--exit-with-stdin"}),
        collab_url("ws://127.0.0.1:" + std::to_string(collab_server.read_json_line()["port"].get<int>())) {
    std::string pattern = (fs::temp_directory_path() / "varlo-end-to-end-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    setenv("QV_ENV", "development", 1);
    setenv("AUTH_API_URL", server.http_url().c_str(), 1);
    setenv("SEARCH_API_URL", server.http_url().c_str(), 1);
    setenv("SYNC_WS_URL", server.sync_url().c_str(), 1);
    setenv("COLLAB_WS_URL", collab_url.c_str(), 1);
    setenv("NOTE_STORE_DIR", kStoreFolder, 1);
    // The session goes to a file of the data folder, not to a desktop keyring this machine may offer.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  ~EndToEndTest() override { fs::remove_all(folder); }

  // What the node client pushes as Alice, acknowledged before the next step.
  void push_as_alice(const std::vector<Json>& ops) {
    if (!alice_connected) {
      const std::string url = server.sync_url() + "?token=" + server.token_for(seed::kAlice) + "&v=0.1.0";
      ASSERT_TRUE(clients.call({{"cmd", "open"}, {"conn", "alice"}, {"url", url}}).value("ok", false));
      ASSERT_TRUE(clients.call({{"cmd", "send"}, {"conn", "alice"}, {"message", seed::resume()}}).value("ok", false));
      ASSERT_EQ(clients.call({{"cmd", "drain"}, {"conn", "alice"}, {"count", 1}, {"timeout_ms", 10000}}).value("received", 0), 1)
          << "the snapshot";
      alice_connected = true;
    }
    std::vector<Json> entries;
    for (const auto& op : ops) entries.push_back(seed::entry(seed::uuid(), op, seed::kAlice));
    ASSERT_TRUE(clients.call({{"cmd", "send"}, {"conn", "alice"}, {"message", seed::push(entries)}}).value("ok", false));
    ASSERT_EQ(clients
                  .call({{"cmd", "drain"}, {"conn", "alice"}, {"count", entries.size()}, {"timeout_ms", 10000}})
                  .value("received", 0),
              static_cast<int>(entries.size()))
        << "the acknowledgements";
  }

  // The program as the window runs it, over this test's data folder.
  std::unique_ptr<Harness> start_program(const fs::path& application_support) {
    BootEnvironment environment;
    environment.application_support = application_support;
    auto started = std::make_unique<Harness>(program(environment), toolkit::Size{1270, 875}, &executor);
    started->state().url_launcher = browser;
    return started;
  }

  // Runs the program's turns (the manual clock moving on by `step` between them, for its timers) until `done`.
  static bool run_until(Harness& harness, const std::function<bool()>& done, std::chrono::milliseconds step = 0ms,
                        std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (harness.wait_until(done, 100ms)) return true;
      if (step > 0ms) harness.advance(step);
    }
    return done();
  }

  static bool awaits_user(const NativeApp& app) {
    return std::holds_alternative<state::auth_state::AwaitingUser>(app.auth.state);
  }

  // Stops the engine as quitting does.
  void quit(Harness& harness) {
    if (const auto& manager = harness.state().app_state.sync_manager) rt.block_on((*manager)->stop());
  }

  std::optional<platform::SessionTokens> stored_session(const fs::path& application_support) const {
    auto read = platform::open_secret_store(application_support / kStoreFolder)->read();
    return read ? *read : std::nullopt;
  }

  app_test::SavedEnvironment saved_environment{
      {"QV_ENV", "AUTH_API_URL", "SEARCH_API_URL", "SYNC_WS_URL", "COLLAB_WS_URL", "NOTE_STORE_DIR",
       "DBUS_SESSION_BUS_ADDRESS"}};
  seed::SeededServer server;
  test_peers::NodePeer collab_server;
  std::string collab_url;
  seed::NodeClients clients;
  bool alice_connected = false;
  test_peers::NodePeer js_client{"collab_js_client.mjs"};
  fs::path folder;
  std::shared_ptr<ApprovingBrowser> browser = std::make_shared<ApprovingBrowser>(server.http_url());

  runtime::Runtime rt{{.worker_threads = 2}};
  platform::rt::InstalledRuntime installed{rt};
  runtime::EnterGuard entered = rt.handle().enter();
  toolkit::RuntimeExecutor executor{rt.handle()};
};

Json create_collection(const std::string& id, const std::string& space_id, const std::string& name) {
  return {{"create_collection",
           {{"id", id}, {"org_id", seed::kOrgA}, {"space_id", space_id}, {"name", name}, {"slug", "roadmap"}}}};
}
Json create_document(const std::string& id, const std::string& collection_id, const std::string& title) {
  return {{"create_doc",
           {{"id", id}, {"collection_id", collection_id}, {"org_id", seed::kOrgA}, {"title", title}, {"doc_kind", "regular"}}}};
}

bool lists(const std::vector<state::document_list::DocumentListItem>& documents, const std::string& id) {
  return std::ranges::any_of(documents, [&](const auto& entry) { return entry.id == id; });
}

// Whether the store logged a read mark of the document that the server has acknowledged.
bool read_mark_acknowledged(const sync_lib::LocalStore& store, const std::string& document_id) {
  const auto log = sync_lib::local_store::load_op_log(store);
  if (!log) return false;
  return std::ranges::any_of(*log, [&](const op_schema::LocalLogEntry& logged) {
    if (!logged.acknowledged || !logged.entry.op || !logged.entry.op->op) return false;
    const auto* read = std::get_if<op_schema::MarkDocRead>(&*logged.entry.op->op);
    return read != nullptr && read->document_id == document_id;
  });
}

TEST_F(EndToEndTest, SignInOpenAPageRestartAndSignOut) {
  const auto started = std::chrono::steady_clock::now();
  const std::string space = seed::uuid();
  const std::string collection = seed::uuid();
  const std::string page = seed::uuid();
  const std::string other = seed::uuid();
  push_as_alice({seed::create_space(space, seed::kOrgA), create_collection(collection, space, "Roadmap"),
                 create_document(page, collection, "Plan"), create_document(other, collection, "Notes")});
  js_client.request(
      {{"cmd", "open"}, {"url", collab_url}, {"token", server.token_for(seed::kAlice)}, {"documents", {page}}});
  js_client.request({{"cmd", "page"},
                     {"document", page},
                     {"blocks", {{{"name", "title"}, {"children", {{{"text", "Plan"}}}}},
                                 {{"name", "paragraph"}, {"children", {{{"text", "written in javascript"}}}}}}}});
  {
    auto harness = start_program(folder);
    auto& app = harness->state();
    // No stored session: the first sync client's start begins a device flow.
    ASSERT_TRUE(run_until(*harness, [&] { return awaits_user(app); }));
    harness->deliver(AppMessage{app_message::Auth{AuthMessage{auth_message::EmailChanged{"alice@example.com"}}}});
    harness->deliver(AppMessage{app_message::Auth{AuthMessage{auth_message::SubmitEmail{}}}});
    ASSERT_EQ(browser->approvals, 1) << (browser->opened.empty() ? "nothing opened" : browser->opened.back());
    // The poll comes with the sign-in timer.
    ASSERT_TRUE(run_until(*harness, [&] { return app.auth.is_authenticated(); }, 1600ms));
    ASSERT_TRUE(stored_session(folder).has_value());
    EXPECT_EQ(stored_session(folder)->access_token, app.auth.access_token);

    // The engine's connection brings the workspace, which is chosen once its space is stored; its collection is
    // listed.
    ASSERT_TRUE(run_until(*harness, [&] {
      return app.app_state.current_org_id == seed::kOrgA &&
             std::ranges::any_of(app.app_state.collections, [&](const auto& listed) { return listed.id == collection; });
    })) << "workspace " << app.app_state.current_org_id.value_or("none") << ", "
        << app.app_state.collections.size() << " collections";
    EXPECT_EQ(app.app_state.user_id, seed::kAlice);
    harness->deliver(AppMessage{app_message::State{state::StateMessage{state::state_message::SelectCollection{collection}}}});
    ASSERT_TRUE(run_until(*harness, [&] { return lists(app.app_state.documents, page) && lists(app.app_state.documents, other); }))
        << app.app_state.documents.size() << " documents";

    // The page opens with the JavaScript client's text; its read mark reaches the server.
    harness->deliver(AppMessage{app_message::State{state::StateMessage{state::state_message::OpenDocument{page}}}});
    ASSERT_TRUE(run_until(*harness, [&] {
      return app.note_state.editor &&
             app.note_state.editor->state.doc().text_content().find("written in javascript") != std::string::npos;
    })) << (app.note_state.editor ? app.note_state.editor->state.doc().text_content() : "no editor");
    const auto& store = *(*app.app_state.sync_manager)->local_store();
    EXPECT_TRUE(run_until(*harness, [&] { return read_mark_acknowledged(store, page); }));

    // A pasted picture is uploaded to the server and its address replaces the placeholder.
    std::vector<std::uint8_t> red(4 * 4 * 4, 0xff);
    for (std::size_t at = 1; at < red.size(); at += 4) red[at] = red[at + 1] = 0;
    harness->deliver(AppMessage{app_message::Note{state::NoteMessage{state::NoteMessage::ImagePixels{red, 4, 4}}}});
    const auto page_json = [&] {
      std::string json;
      app.note_state.editor->state.doc().append_json(json);
      return json;
    };
    EXPECT_TRUE(run_until(*harness, [&] {
      return app.note_state.image_placeholders.empty() && page_json().find("\"src\":\"" + server.http_url()) != std::string::npos;
    })) << page_json();

    // A document the node client creates appears in the list.
    const std::string fresh = seed::uuid();
    push_as_alice({create_document(fresh, collection, "Fresh")});
    EXPECT_TRUE(run_until(*harness, [&] { return lists(app.app_state.documents, fresh); }));
    quit(*harness);
  }

  // A restart finds the session: signed in without a device flow. The program starts in a second data folder
  // holding the session file that the first run left: in this process the first run's store file stays locked for
  // longer than a test may wait, where a new process would find it free.
  const fs::path restarted = folder / "restarted";
  fs::create_directories(restarted / kStoreFolder);
  fs::copy_file(folder / kStoreFolder / platform::FileSecretStore::kFileName,
                restarted / kStoreFolder / platform::FileSecretStore::kFileName);
  browser->opened.clear();
  {
    auto harness = start_program(restarted);
    auto& app = harness->state();
    ASSERT_TRUE(run_until(*harness, [&] { return app.auth.is_authenticated(); }));
    EXPECT_THAT(browser->opened, ::testing::IsEmpty());
    EXPECT_TRUE(run_until(*harness, [&] { return app.app_state.current_org_id == seed::kOrgA; }));

    // Sign-out: the session is gone from the store and a new device flow waits for the user.
    harness->deliver(AppMessage{app_message::State{state::StateMessage{state::state_message::SignOut{}}}});
    EXPECT_FALSE(app.auth.is_authenticated());
    EXPECT_FALSE(stored_session(restarted).has_value());
    EXPECT_TRUE(run_until(*harness, [&] { return awaits_user(app); }));
    quit(*harness);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

}  // namespace
}  // namespace app::native_app
