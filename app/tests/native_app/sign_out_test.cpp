// Sign-out in the dispatch against the collaboration server: the open document's subscription is released while
// the sign-out is handled (before its tasks run), the editor goes offline and is dropped, and the editor's providers
// lose the token. A change of the user's access to the open document, as the sync stream brings it, is followed the
// same way.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "collab_backend.hpp"
#include "editor_core/yjs/plugin.hpp"
#include "native_app/native_app.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "state/sync_manager_fixture.hpp"
#include "toolkit/testing.hpp"

namespace app::native_app {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDoc = "3c5e7a91-2b4d-4f60-8a1c-9e2f4d6b8a03";

class SignOutTest : public state::testing::SyncManagerFixture {
 protected:
  SignOutTest() {
    toolkit::ensure_gui_application();
    rt.block_on([](sync_lib::CollaborationPool pool, std::string url, std::string token) -> runtime::Task<void> {
      co_await pool.set_config(std::move(url), std::move(token));
    }(sync_manager->client()->collab_pool(), backend.url(), backend.token()));
    app.app_state.sync_manager = sync_manager;
    app.note_state.editor_build_limit = 20s;
    app.auth.access_token = backend.token();
  }

  // The providers' token once every write started so far has run (20 s at most).
  std::optional<std::optional<std::string>> provider_token() {
    auto& provider = app.provider_token;
    for (int attempt = 0; attempt < 2000; ++attempt) {
      auto seen = rt.block_on([](ProviderToken& provider) -> runtime::Task<std::optional<std::optional<std::string>>> {
        auto guard = co_await provider.holder->write();
        if (*provider.written_turn != provider.turns) co_return std::nullopt;
        co_return std::optional<std::optional<std::string>>(*guard);
      }(provider));
      if (seen) return seen;
      rt.block_on(runtime::sleep(10ms));
    }
    return std::nullopt;
  }

  // Opens the document in the main pane with its editor live on the collaboration server; its plugin.
  std::shared_ptr<editor_core::yjs::CollaborationPlugin> open_live_document() {
    state::document_list::DocumentListItem entry;
    entry.id = kDoc;
    entry.effective_role = "owner";
    app.app_state.documents = {entry};
    app.app_state.open_document_id = kDoc;
    app.note_state.open_document(entry, nullptr, {}, {}, app.app_state.sync_manager);
    (void)app.note_state.update(state::NoteMessage{state::NoteMessage::OpenDocument{kDoc}},
                                app.app_state.sync_manager, 100, 905);
    return app.note_state.collab_plugin;
  }

  // The open page's editor was let go by the time the dispatch returned: its subscription released (as `capture`
  // heard), the plugin detached and the page closed.
  void expect_released(const base::LogCapture& capture, const editor_core::yjs::CollaborationPlugin& plugin) {
    EXPECT_TRUE(capture.contains(
        fmt::format("INFO sync_lib::collab_pool: Unsubscribed from document: {} (remaining subscriptions: 0)", kDoc)));
    EXPECT_EQ(plugin.connection(), nullptr) << "the editor was detached";
    EXPECT_EQ(app.note_state.editor, nullptr);
    EXPECT_FALSE(app.note_state.open_document_id.has_value());
    EXPECT_FALSE(app.app_state.open_document_id.has_value());
  }

  runtime::Runtime rt{{.worker_threads = 2}};
  platform::rt::InstalledRuntime installed{rt};
  runtime::EnterGuard entered = rt.handle().enter();
  collab_testing::CollabBackend backend;
  NativeApp app;
};

TEST_F(SignOutTest, TheOpenDocumentIsReleasedAndTheProvidersLoseTheToken) {
  const auto plugin = open_live_document();
  ASSERT_NE(plugin, nullptr);
  ASSERT_NE(plugin->connection(), nullptr) << "the editor is live on the server";

  // While signed in, every state message hands the providers the token.
  (void)update(app, app_message::State{state::StateMessage{state::state_message::SetDocumentFilter{"plans"}}});
  EXPECT_EQ(provider_token(), std::optional<std::optional<std::string>>(backend.token()));

  base::LogCapture capture;
  (void)update(app, app_message::State{state::StateMessage{state::state_message::SignOut{}}});
  // Released by the time the dispatch returns, before any of the sign-out's tasks has run.
  expect_released(capture, *plugin);
  EXPECT_EQ(provider_token(), std::optional<std::optional<std::string>>(std::optional<std::string>{}));
}

}  // namespace
}  // namespace app::native_app

namespace app::native_app {
namespace {

// Selecting a collection and starting a forced resynchronisation close the open document the same way: released
// on the server by the time the dispatch returns, the editor offline and dropped.
TEST_F(SignOutTest, SelectingACollectionAndAForcedResyncReleaseTheOpenDocument) {
  const std::vector<std::pair<const char*, state::StateMessage>> cases = {
      {"select collection", state::StateMessage{state::state_message::SelectCollection{"c-1"}}},
      {"force resync", state::StateMessage{state::state_message::StartForceResync{}}},
  };
  for (const auto& [name, carried] : cases) {
    const auto plugin = open_live_document();
    ASSERT_NE(plugin, nullptr) << name;
    ASSERT_NE(plugin->connection(), nullptr) << name;
    base::LogCapture capture;
    (void)update(app, app_message::State{carried});
    EXPECT_TRUE(capture.contains(fmt::format(
        "INFO sync_lib::collab_pool: Unsubscribed from document: {} (remaining subscriptions: 0)", kDoc)))
        << name;
    EXPECT_EQ(plugin->connection(), nullptr) << name;
    EXPECT_EQ(app.note_state.editor, nullptr) << name;
    EXPECT_FALSE(app.note_state.open_document_id.has_value()) << name;
  }
}

}  // namespace
}  // namespace app::native_app

namespace app::native_app {
namespace {

// Made a viewer of the open document, the user's editor takes no more edits; made an editor again, it does; someone
// else's change leaves it alone. The share it was reached by taken back, the document is released on the server by
// the time the dispatch returns, and closed.
TEST_F(SignOutTest, TheOpenDocumentFollowsAChangeOfTheUsersAccess) {
  namespace event = sync_lib::sync_event;
  // The signed-in user: the token's.
  const std::string me = devserver::testing::kAlice;
  // Someone else's personal page: the user reaches it through a share alone.
  auto stored = document(kDoc);
  stored.created_by = "u-owner";
  put_document(stored);
  const auto plugin = open_live_document();
  ASSERT_NE(plugin, nullptr);
  ASSERT_NE(plugin->connection(), nullptr) << "the editor is live on the server";
  auto sync_event = [](sync_lib::SyncEvent event) {
    return app_message::State{state::StateMessage{state::state_message::SyncEventReceived{std::move(event)}}};
  };
  // The session's read-only mode, in which the editor drops every editing message.
  auto read_only = [&] { return app.note_state.editor->session->is_read_only(); };

  (void)update(app, sync_event(event::PermissionUpdated{"document", kDoc, me, "viewer"}));
  EXPECT_TRUE(read_only());
  EXPECT_TRUE(app.note_state.read_only);

  (void)update(app, sync_event(event::PermissionUpdated{"document", kDoc, me, "editor"}));
  EXPECT_FALSE(read_only());
  EXPECT_FALSE(app.note_state.read_only);

  (void)update(app, sync_event(event::PermissionUpdated{"document", kDoc, "u-other", "viewer"}));
  EXPECT_FALSE(read_only());

  base::LogCapture capture;
  (void)update(app, sync_event(event::PermissionRemoved{"document", kDoc, me}));
  expect_released(capture, *plugin);
}

}  // namespace
}  // namespace app::native_app
