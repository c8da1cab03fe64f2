#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <peer_process.hpp>

#include <any>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "editor_core/extensions/extension.hpp"
#include "editor_core/yjs/plugin.hpp"
#include "native_app/native_app.hpp"
#include "native_app/unread_counts.hpp"
#include "op_schema/codec.hpp"
#include "runtime/runtime.hpp"
#include "state/sync_manager_fixture.hpp"
#include "support/recording_opener.hpp"

namespace app::native_app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
namespace message = state::state_message;
namespace sync_event = sync_lib::sync_event;

using RecordingLauncher = app_test::RecordingOpener;

class RecordingMenu final : public platform::MenuBackend {
 public:
  void build() override { ++builds; }
  void set_item_states(platform::MenuItemStates states) override { pushed.push_back(states); }
  int builds = 0;
  std::vector<platform::MenuItemStates> pushed;
};

class RecordingConnection final : public editor_core::yjs::CollabConnection {
 public:
  std::string document_name() const override { return "d-1"; }
  void set_message_handler(MessageHandler) override {}
  void set_status_handler(StatusHandler) override {}
  std::expected<void, editor_core::yjs::SendError> send_update(std::vector<std::uint8_t>) override { return {}; }
  std::expected<void, editor_core::yjs::SendError> send_awareness(std::vector<std::uint8_t> update) override {
    if (closed) return std::unexpected(editor_core::yjs::SendError{"Connection handle is closed"});
    awareness.push_back(std::move(update));
    return {};
  }
  std::vector<std::vector<std::uint8_t>> awareness;
  bool closed = false;
};

// What a task does, one line per action: "State 53", "Profiles", "window Close 3".
std::vector<std::string> describe(toolkit::Task task) {
  std::vector<std::string> lines;
  for (auto& action : task.actions()) {
    if (auto* window = std::get_if<toolkit::Task::WindowAction>(&action.kind)) {
      static constexpr const char* kinds[] = {"Close", "Drag", "Minimize", "ToggleMaximize"};
      lines.push_back(fmt::format("window {} {}", kinds[static_cast<int>(window->action.kind)], window->action.id));
    } else if (auto* ready = std::get_if<toolkit::Task::Message>(&action.kind)) {
      const auto* carried = std::any_cast<AppMessage>(&ready->value);
      if (carried == nullptr) {
        lines.push_back("other message");
      } else if (const auto* state = carried->get_if<app_message::State>()) {
        lines.push_back(fmt::format("State {}", state->message.index()));
      } else if (const auto* profiles = carried->get_if<app_message::Profiles>()) {
        const auto& loaded = std::get<profiles_message::UsersLoaded>(profiles->message.value);
        lines.push_back(fmt::format("Profiles {} users", loaded.users.size()));
      } else {
        lines.push_back(fmt::format("AppMessage {}", carried->index()));
      }
    } else {
      lines.push_back("other action");
    }
  }
  return lines;
}

class DispatchTest : public state::testing::SyncManagerFixture {
 protected:
  DispatchTest() {
    app.url_launcher = launcher;
    app.menu_backend = menu;
    app.clock = &clock;
  }

  std::vector<std::string> send(AppMessage message) { return describe(update(app, std::move(message))); }

  void put_user(const std::string& id, const std::string& name) const {
    op_schema::UserProfile user;
    user.id = id;
    user.name = name;
    const std::vector<std::uint8_t> key(id.begin(), id.end());
    ASSERT_TRUE(memory->put(sync_stack_local::KvTable::Users, key, op_schema::encode(user)));
  }

  static AppMessage sync_event_message(sync_lib::SyncEvent event, bool deferred) {
    state::StateMessage carried{message::SyncEventReceived{std::move(event)}};
    if (deferred) return app_message::DeferredState{std::move(carried)};
    return app_message::State{std::move(carried)};
  }

  NativeApp app;
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<RecordingMenu> menu = std::make_shared<RecordingMenu>();
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::milliseconds{1'750'000'000'123}}};
};

TEST_F(DispatchTest, EachKindChangesItsStateAndReturnsItsTasksInOrder) {
  struct Case {
    const char* name;
    std::function<AppMessage()> message;
    std::vector<std::string> tasks;
    std::function<void(const NativeApp&)> check;
  };
  const auto unchanged = [](const NativeApp&) {};
  const std::vector<Case> cases = {
      {"Note", [] { return app_message::Note{}; }, {}, unchanged},
      {"Auth", [] { return app_message::Auth{}; }, {}, unchanged},
      {"Layout", [] { return app_message::Layout{LayoutMessage{layout_message::SidebarDragged{100}}}; }, {},
       [](const NativeApp& app) { EXPECT_EQ(app.layout.sidebar_width, 150); }},
      {"Profiles", [] { return app_message::Profiles{}; }, {}, unchanged},
      {"State", [] { return app_message::State{message::SetDocumentFilter{"plans"}}; }, {},
       [](const NativeApp& app) { EXPECT_EQ(app.app_state.document_filter, "plans"); }},
      {"State (top-level variant)", [] { return app_message::State{message::CancelForceResync{}}; }, {}, unchanged},
      {"View", [] { return app_message::View{ViewMessage{view_message::State{message::SetDocumentFilter{"plans"}}}}; },
       {"State 35"}, unchanged},
      {"SearchPopup", [] { return app_message::SearchPopup{}; }, {"other action"},
       [](const NativeApp& app) { EXPECT_TRUE(app.search_popup.open); }},
      {"VersionHistory",
       [] { return app_message::VersionHistory{VersionHistoryMessage{version_history_message::SelectVersion{3}}}; },
       {},
       [](const NativeApp& app) {
         EXPECT_EQ(app.version_history.selected_version, 3);
         EXPECT_EQ(app.version_history.diff_status, state::LoadStatus::loading());
       }},
      {"DeferredState",
       [] { return sync_event_message(sync_event::SpaceDeleted{"s-1"}, true); },
       {"State 53"},
       [](const NativeApp& app) { EXPECT_FALSE(app.app_state.unread_counts_dirty); }},
      {"SlideOutNote", [] { return app_message::SlideOutNote{}; }, {}, unchanged},
      {"OpenUrl", [] { return app_message::OpenUrl{"https://example.com/a"}; }, {}, unchanged},
      {"OpenSignInProvider", [] { return app_message::OpenSignInProvider{"https://auth.example.com/device", "google"}; },
       {}, unchanged},
      {"ImageLoaded", [] { return app_message::ImageLoaded{"k", {}}; }, {}, unchanged},
      {"ImageFailed", [] { return app_message::ImageFailed{"in-flight"}; }, {},
       [](const NativeApp& app) {
         EXPECT_THAT(app.image_cache.in_flight, IsEmpty());
         EXPECT_THAT(app.image_cache.failed, ElementsAre("in-flight"));
       }},
      {"PresenceIdentity", [] { return app_message::PresenceIdentity{"Ada", "ada@example.com", "https://p/a.png"}; }, {},
       [](const NativeApp& app) {
         EXPECT_EQ(app.note_state.presence_identity,
                   (state::PresenceIdentity{std::string("https://p/a.png"), std::string("Ada")}));
         // The account button shows the profile's name, not "User".
         EXPECT_EQ(app.note_state.user_name, "Ada");
       }},
      {"Window opened", [] { return app_message::Window{9, toolkit::window::Opened{}}; }, {}, unchanged},
      {"Window close requested", [] { return app_message::Window{9, toolkit::window::CloseRequested{}}; },
       {"window Close 9"}, unchanged},
      {"Window focused", [] { return app_message::Window{9, toolkit::window::Focused{}}; }, {}, unchanged},
      {"Chat",
       [] {
         return app_message::Chat{std::make_shared<llm_chat::ChatEvent>(llm_chat::ChatEvent{
             llm_chat::ChatEvent::TextDelta{"c-1", "Hello"}})};
       },
       {},
       [](const NativeApp& app) { EXPECT_TRUE(app.app_state.chat_state.conversations.contains("c-1")); }},
      {"Menu", [] { return app_message::Menu{3}; }, {}, unchanged},
      // Neither a document nor a table to search: the bar stays closed.
      {"InDocumentSearch", [] { return app_message::InDocumentSearch{}; }, {},
       [](const NativeApp& app) { EXPECT_FALSE(app.find_bar.open); }},
      {"CloseWindow", [] { return app_message::CloseWindow{}; }, {"window Close 3"}, unchanged},
      {"DragWindow", [] { return app_message::DragWindow{}; }, {"window Drag 3"}, unchanged},
      {"MinimizeWindow", [] { return app_message::MinimizeWindow{}; }, {"window Minimize 3"}, unchanged},
      {"ToggleMaximizeWindow", [] { return app_message::ToggleMaximizeWindow{}; }, {"window ToggleMaximize 3"},
       unchanged},
      {"ShutdownAndCloseWindow", [] { return app_message::ShutdownAndCloseWindow{}; }, {"window Close 3"}, unchanged},
      {"Noop", [] { return app_message::Noop{}; }, {}, unchanged},
  };
  for (const auto& test : cases) {
    app = NativeApp{};
    app.url_launcher = launcher;
    app.layout.window_id = 3;
    app.image_cache.in_flight = {"in-flight"};
    EXPECT_EQ(send(test.message()), test.tasks) << test.name;
    test.check(app);
  }
  EXPECT_THAT(launcher->opened,
              ElementsAre("https://example.com/a", "https://auth.example.com/device?provider=google"));
}

TEST_F(DispatchTest, WindowActionsWithoutAKnownWindowDoNothing) {
  for (AppMessage action : {AppMessage{app_message::CloseWindow{}}, AppMessage{app_message::DragWindow{}},
                            AppMessage{app_message::MinimizeWindow{}}, AppMessage{app_message::ToggleMaximizeWindow{}},
                            AppMessage{app_message::ShutdownAndCloseWindow{}}}) {
    const std::size_t kind = action.index();
    EXPECT_THAT(send(std::move(action)), IsEmpty()) << kind;
  }
}

TEST_F(DispatchTest, DeferredEventsChangeTheStateOnlyWhenTheyComeBackAsState) {
  app.app_state.sync_manager = sync_manager;
  put_user("u-1", "Ada");
  put_user("u-2", "Grace");

  EXPECT_THAT(send(sync_event_message(sync_event::UserCreated{{.id = "u-2", .name = "Grace"}}, true)),
              ElementsAre("State 53", "Profiles 2 users"));
  EXPECT_THAT(send(sync_event_message(sync_event::SnapshotReceived{}, true)), ElementsAre("State 53", "Profiles 2 users"));

  // The organisation appears only once the event arrives as a state message.
  op_schema::Organization organization;
  organization.id = "o-1";
  EXPECT_THAT(send(sync_event_message(sync_event::OrganizationCreated{organization}, true)), ElementsAre("State 53"));
  EXPECT_THAT(app.app_state.organizations, IsEmpty());

  // A reload that fails still hands the event on.
  memory->fail_call(sync_stack_local::KvOperation::ScanAll, 1, sync_stack_local::StoreError::storage("disk full"));
  EXPECT_THAT(send(sync_event_message(sync_event::UserCreated{}, true)), ElementsAre("State 53"));
}

TEST_F(DispatchTest, ATagChangeOfTheOpenDocumentReachesTheNoteAtOnce) {
  app.note_state.open_document_id = "d-1";
  app.note_state.tag_names = {"old"};

  EXPECT_THAT(send(sync_event_message(sync_event::DocumentTagsChanged{"d-2", {"other"}}, true)), ElementsAre("State 53"));
  EXPECT_THAT(app.note_state.tag_names, ElementsAre("old"));
  EXPECT_THAT(send(sync_event_message(sync_event::DocumentTagsChanged{"d-1", {"plans", "q1"}}, true)),
              ElementsAre("State 53"));
  EXPECT_THAT(app.note_state.tag_names, ElementsAre("plans", "q1"));
}

TEST_F(DispatchTest, ADocumentIsUnreadWhenItChangedAfterBothItsReadStampAndItsCollectionMark) {
  struct Case {
    std::int64_t modified;
    std::optional<std::uint64_t> read;
    std::optional<std::uint64_t> mark;
    bool unread;
  };
  const std::vector<Case> cases = {
      {100, std::nullopt, std::nullopt, true}, {100, 99, std::nullopt, true}, {100, 100, std::nullopt, false},
      {100, std::nullopt, 100, false},         {100, 99, 101, false},         {100, 101, 50, false},
      {100, 50, 99, true},                     {0, std::nullopt, std::nullopt, false},
  };
  for (const auto& test : cases) {
    state::AppState state;
    auto record = document("d-1", test.modified);
    record.collection_id = "c-1";
    if (test.read) state.read_states["d-1"] = *test.read;
    if (test.mark) state.collection_read_marks["c-1"] = *test.mark;
    EXPECT_EQ(is_unread(record, state), test.unread)
        << test.modified << " read " << test.read.value_or(0) << " mark " << test.mark.value_or(0);
  }
}

// Each count takes the documents its sidebar list shows, read once for all lists: others' documents shared with the
// user, trashed documents and table rows, other workspaces and collections the state does not hold.
TEST_F(DispatchTest, UnreadCountsTakeTheDocumentsOfEachList) {
  auto& state = app.app_state;
  state.current_org_id = "o-1";
  state.user_id = "u-1";
  state.collections.push_back({.id = "c-1"});
  struct Stored {
    const char* id;
    const char* collection_id;
    const char* org_id;
    const char* created_by;
    const char* effective_role;
    std::int64_t trashed_at;
    const char* doc_kind;
  };
  const std::vector<Stored> stored = {
      {"mine", "", "o-1", "u-1", "", 0, ""},
      {"mine-as-creator-role", "", "o-1", "u-2", "", 0, ""},
      {"shared", "", "o-1", "u-2", "viewer", 0, ""},
      {"not-shared-no-role", "", "o-1", "u-2", "", 0, ""},
      {"mine-trashed", "", "o-1", "u-1", "", 5, ""},
      {"mine-row", "", "o-1", "u-1", "", 0, "row"},
      {"mine-other-org", "", "o-2", "u-1", "", 0, ""},
      {"shared-other-org", "", "o-2", "u-2", "viewer", 0, ""},
      {"c1", "c-1", "o-1", "u-2", "", 0, ""},
      {"c1-trashed", "c-1", "o-1", "u-1", "", 5, ""},
      {"c1-row", "c-1", "o-1", "u-1", "", 0, "row"},
      {"c9", "c-9", "o-1", "u-1", "", 0, ""},
  };
  for (const auto& entry : stored) {
    auto record = document(entry.id, 30);
    record.collection_id = entry.collection_id;
    record.org_id = entry.org_id;
    record.created_by = entry.created_by;
    record.effective_role = entry.effective_role;
    record.trashed_at = entry.trashed_at;
    record.doc_kind = entry.doc_kind;
    if (std::string_view(entry.id) == "mine-as-creator-role") record.permission_source = "creator";
    put_document(record);
  }
  state.sync_manager = sync_manager;
  state.unread_counts_dirty = true;
  send(app_message::Noop{});
  EXPECT_THAT(state.unread_counts,
              UnorderedElementsAre(Pair("my_documents", 2u), Pair("shared_with_me", 1u), Pair("c-1", 1u)));

  // Without a user every document of the workspace in no collection is the user's, and none is shared.
  state.user_id.reset();
  state.unread_counts_dirty = true;
  send(app_message::Noop{});
  EXPECT_THAT(state.unread_counts,
              UnorderedElementsAre(Pair("my_documents", 4u), Pair("shared_with_me", 0u), Pair("c-1", 1u)));
}

TEST_F(DispatchTest, UnreadCountsAreRebuiltOnlyWhenDirty) {
  auto& state = app.app_state;
  state.current_org_id = "o-1";
  state.user_id = "u-1";
  state.collections.push_back({.id = "c-1"});
  state.collections.push_back({.id = "c-2"});
  const auto put = [&](std::string id, std::string collection_id, std::int64_t modified) {
    auto record = document(std::move(id), modified);
    record.collection_id = std::move(collection_id);
    record.org_id = "o-1";
    record.created_by = "u-1";
    put_document(record);
  };
  put("mine-read", "", 10);
  put("mine-unread", "", 30);
  put("c1-a", "c-1", 10);
  put("c1-b", "c-1", 20);
  state.read_states["mine-read"] = 10;
  state.collection_read_marks["c-1"] = 15;
  state.sync_manager = sync_manager;

  send(app_message::Noop{});
  EXPECT_THAT(state.unread_counts, IsEmpty()) << "not dirty: nothing is counted";

  state.unread_counts_dirty = true;
  send(app_message::Noop{});
  EXPECT_FALSE(state.unread_counts_dirty);
  EXPECT_THAT(state.unread_counts, UnorderedElementsAre(Pair("my_documents", 1u), Pair("shared_with_me", 0u),
                                                        Pair("c-1", 1u), Pair("c-2", 0u)));

  put("c2-a", "c-2", 40);
  send(app_message::Noop{});
  EXPECT_EQ(state.unread_counts["c-2"], 0u) << "a clean cache is kept";

  state.record_collection_read_mark("c-1", 20);
  send(app_message::Noop{});
  EXPECT_EQ(state.unread_counts["c-1"], 0u);
  EXPECT_EQ(state.unread_counts["c-2"], 1u);

  // The lists are counted from one read of the documents: when it fails, no list has a count, and the next rebuild
  // counts them all again.
  memory->fail_call(sync_stack_local::KvOperation::ScanAll, 1, sync_stack_local::StoreError::storage("disk full"));
  state.unread_counts_dirty = true;
  send(app_message::Noop{});
  EXPECT_THAT(state.unread_counts, IsEmpty());
  state.unread_counts_dirty = true;
  send(app_message::Noop{});
  EXPECT_THAT(state.unread_counts, UnorderedElementsAre(Pair("my_documents", 1u), Pair("shared_with_me", 0u),
                                                        Pair("c-1", 0u), Pair("c-2", 1u)));
}

TEST_F(DispatchTest, SharedCellsFollowTheWorkspaceAndTheToken) {
  send(app_message::Noop{});
  EXPECT_EQ(app.workspace_cell->text, "");
  app.app_state.current_org_id = "o-1";
  app.token_cell->text = "from the secret store";
  send(app_message::Noop{});
  EXPECT_EQ(app.workspace_cell->text, "o-1");
  EXPECT_EQ(app.token_cell->text, "from the secret store") << "without a token the cell keeps its text";
  app.auth.access_token = "t-2";
  send(app_message::Noop{});
  EXPECT_EQ(app.token_cell->text, "t-2");

  // Unchanged cells are not written: an update goes through while a task holds both locks.
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    std::scoped_lock both(app.workspace_cell->mutex, app.token_cell->mutex);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  auto updated = std::async(std::launch::async, [&] { return send(app_message::Noop{}); });
  const bool finished = updated.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  release.set_value();
  holder.join();
  EXPECT_TRUE(finished) << "the update waited for a cell whose text did not change";
  updated.wait();
}

// Loaded profiles and avatars reach what shows them: the header of the document in focus (the pane's, else the
// selected one) and the people of the table's person cells.
TEST_F(DispatchTest, ProfilesRefreshTheFocusedDocumentAndThePeople) {
  runtime::Runtime rt{{.worker_threads = 1}};  // the avatar download's task is built on it, never run
  auto entered = rt.handle().enter();
  auto& state = app.app_state;
  const auto listed = [&](std::string id, std::string author) {
    state::document_list::DocumentListItem entry;
    entry.id = std::move(id);
    entry.created_by = author;
    entry.modified_by = std::move(author);
    entry.effective_role = "owner";
    state.documents.push_back(std::move(entry));
  };
  listed("d-ada", "u-ada");
  listed("d-bo", "u-bo");
  state.open_document_id = "d-ada";
  op_schema::UserProfile ada{"u-ada", "ada@example.com", "Ada", "http://127.0.0.1:9/ada.png"};
  op_schema::UserProfile bo{"u-bo", "bo@example.com", "Bo", ""};

  EXPECT_EQ(send(app_message::Profiles{ProfilesMessage{profiles_message::UsersLoaded{{ada, bo}}}}).size(), 1u)
      << "Ada's avatar is downloaded";
  EXPECT_EQ(app.note_state.header.created_by_name, "Ada") << "the selected document, with no document in the pane";
  EXPECT_EQ(app.note_state.header.created_by_avatar, state::AvatarEntry{ada.picture});
  const auto& people = state.database_state.people_cache;
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0].user_id, "u-ada");
  EXPECT_EQ(people[0].name, "Ada");
  EXPECT_FALSE(people[0].avatar.has_value()) << "not loaded yet";
  EXPECT_EQ(people[1].name, "Bo");
  EXPECT_EQ(state.database_state.people.size(), 2u);

  // The pane's document comes first; a loaded avatar joins its person.
  app.note_state.open_document_id = "d-bo";
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  EXPECT_THAT(send(app_message::Profiles{ProfilesMessage{profiles_message::AvatarLoaded{
                  "u-ada", std::vector<std::uint8_t>(png.begin(), png.end())}}}),
              IsEmpty());
  EXPECT_EQ(app.note_state.header.created_by_name, "Bo");
  EXPECT_EQ(app.note_state.header.created_by_avatar, std::nullopt) << "no picture: initials";
  ASSERT_TRUE(people[0].avatar.has_value());
  const auto* avatar = std::get_if<toolkit::ImageHandle>(&*people[0].avatar);
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(*avatar, app.profiles.avatars.at("u-ada"));
  EXPECT_EQ(avatar->size(), (toolkit::Size{128, 128}));

  // A failed download shows nothing new: nothing is rebuilt.
  app.note_state.header = {};
  EXPECT_THAT(send(app_message::Profiles{ProfilesMessage{profiles_message::AvatarFailed{"u-bo"}}}), IsEmpty());
  EXPECT_EQ(app.note_state.header.created_by_name, "");
}

TEST_F(DispatchTest, TheOpenDocumentsEntryTakesItsTimesFromTheStore) {
  auto& state = app.app_state;
  state.sync_manager = sync_manager;
  state.open_document_id = "d-1";
  state::document_list::DocumentListItem entry;
  entry.id = "d-1";
  entry.title = "Listed title";
  state.documents.push_back(entry);

  send(app_message::Noop{});
  EXPECT_EQ(state.documents[0], entry) << "a record that is not stored changes nothing";

  auto record = document("d-1", std::int64_t{1'700'000'000'000} << 16);
  record.created = std::int64_t{1'600'000'000'000} << 16;
  record.title = "Stored title";
  put_document(record);
  send(app_message::Noop{});
  EXPECT_EQ(state.documents[0].created, state::document_list::millis_time(1'600'000'000'000));
  EXPECT_EQ(state.documents[0].last_update, state::document_list::millis_time(1'700'000'000'000));
  EXPECT_EQ(state.documents[0].title, "Listed title");
}

TEST_F(DispatchTest, OnlyWebAndMailLinksReachTheLauncher) {
  struct Case {
    std::string url;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://example.com/a?b=c", true}, {"http://127.0.0.1:8080/", true}, {"mailto:ada@example.com", true},
      {"file:///etc/passwd", false},       {"javascript:alert(1)", false},   {"x-varlo:open", false},
      {"ftp://example.com", false},        {"", false},                      {" https://example.com", false},
  };
  for (const auto& test : cases) {
    launcher->opened.clear();
    const base::LogCapture capture("error");
    EXPECT_THAT(send(app_message::OpenUrl{test.url}), IsEmpty());
    if (test.opened) {
      EXPECT_THAT(launcher->opened, ElementsAre(test.url));
      EXPECT_THAT(capture.lines(), IsEmpty());
    } else {
      EXPECT_THAT(launcher->opened, IsEmpty()) << test.url;
      EXPECT_THAT(capture.lines(),
                  ElementsAre("ERROR app::native_app: Failed to open browser: Invalid URL scheme: " + test.url));
    }
  }

  launcher->failure = "xdg-open exited with status 4";
  const base::LogCapture capture("error");
  send(app_message::OpenUrl{"https://example.com"});
  EXPECT_THAT(capture.lines(), ElementsAre("ERROR app::native_app: Failed to open browser: xdg-open exited with status 4"));
}

TEST_F(DispatchTest, TheProviderAddressExtendsTheQueryOrStartsOne) {
  const std::vector<std::pair<AppMessage, std::string>> cases = {
      {app_message::OpenSignInProvider{"https://auth.example.com/device", "google"},
       "https://auth.example.com/device?provider=google"},
      {app_message::OpenSignInProvider{"https://auth.example.com/device?code=AB-CD", "apple"},
       "https://auth.example.com/device?code=AB-CD&provider=apple"},
      {app_message::OpenSignInProvider{"javascript:alert(1)//", "google"}, ""},
  };
  for (const auto& [open, expected] : cases) {
    launcher->opened.clear();
    send(open);
    if (expected.empty()) {
      EXPECT_THAT(launcher->opened, IsEmpty());
    } else {
      EXPECT_THAT(launcher->opened, ElementsAre(expected));
    }
  }
}

TEST_F(DispatchTest, AChatEventWithAnotherOwnerIsDropped) {
  auto event = std::make_shared<llm_chat::ChatEvent>(llm_chat::ChatEvent{llm_chat::ChatEvent::TextDelta{"c-1", "Hi"}});
  const auto kept = event;
  const base::LogCapture capture("warn");
  EXPECT_THAT(send(app_message::Chat{std::move(event)}), IsEmpty());
  EXPECT_THAT(app.app_state.chat_state.conversations, IsEmpty());
  EXPECT_THAT(capture.lines(), ElementsAre("WARN app::native_app: Shared chat event had several owners; dropping it"));
  EXPECT_EQ(std::get<llm_chat::ChatEvent::TextDelta>(kept->value).text, "Hi") << "the other owner's event is intact";
}

TEST_F(DispatchTest, MenuStatesArePushedWhenTheWindowOpensAndThenOnlyWhenTheyChange) {
  using States = platform::MenuItemStates;
  auto& state = app.app_state;
  send(app_message::Window{1, toolkit::window::Opened{}});
  EXPECT_EQ(menu->builds, 1);
  EXPECT_THAT(menu->pushed, ElementsAre(States{}));

  state.open_database_id = "db-1";
  for (int round = 0; round < 2; ++round) {
    state.database_state.selection = state::CellSelection{};
    send(app_message::Noop{});
    send(app_message::Noop{});
    state.open_database_id.reset();
    send(app_message::Noop{});
    EXPECT_EQ(state.database_state.selection, std::nullopt) << "no open table, no cell selection";
    state.open_database_id = "db-1";
  }
  EXPECT_THAT(menu->pushed, ElementsAre(States{}, States{.can_copy = true}, States{}, States{.can_copy = true}, States{}));
}

class PresenceTest : public DispatchTest {
 protected:
  PresenceTest() {
    static const auto schema =
        editor_core::model::Schema::from_extensions(editor_core::extensions::default_extensions());
    plugin = std::make_shared<editor_core::yjs::CollaborationPlugin>(schema, clock);
    plugin->set_awareness(awareness);
    {
      std::lock_guard lock(awareness->mutex);
      awareness->state.client_id = 4242;
      awareness->state.local.color = "#30bced";
    }
    app.note_state.open_document_id = "d-1";
    app.note_state.collab_plugin = plugin;
  }

  // The states a fresh y-protocols Awareness holds after each record of the outbox.
  nlohmann::json read_outbox() const {
    std::string hex;
    for (const auto byte : app.note_state.awareness_outbox->bytes) hex += fmt::format("{:02x}", byte);
    return nlohmann::json::parse(test_peers::run_node(test_peers::peer_script("awareness_outbox.mjs") + " " + hex));
  }

  std::shared_ptr<editor_core::yjs::SharedAwareness> awareness = std::make_shared<editor_core::yjs::SharedAwareness>();
  std::shared_ptr<editor_core::yjs::CollaborationPlugin> plugin;
};

TEST_F(PresenceTest, TheNewNameGoesToTheConnection) {
  auto connection = std::make_shared<RecordingConnection>();
  plugin->attach_connection(connection, false);
  EXPECT_THAT(send(app_message::PresenceIdentity{"Ada Lovelace", "ada@example.com", std::nullopt}), IsEmpty());
  ASSERT_EQ(connection->awareness.size(), 1u);
  editor_core::yjs::AwarenessState received;
  ASSERT_TRUE(received.apply_update(connection->awareness[0]));
  ASSERT_TRUE(received.remote.contains(4242));
  EXPECT_EQ(received.remote[4242].name, "Ada Lovelace");
  EXPECT_EQ(received.remote[4242].updated_at, 1'750'000'000'123u);

  connection->closed = true;
  const base::LogCapture capture("error");
  send(app_message::PresenceIdentity{"Ada", "ada@example.com", std::nullopt});
  EXPECT_THAT(capture.lines(),
              ElementsAre("ERROR editor_core::yjs::plugin: Failed to send awareness name update: Connection handle is closed"));
}

TEST_F(PresenceTest, WithoutAConnectionTheUpdatesWaitInTheOutboxAsLib0Records) {
  app.note_state.awareness_outbox = std::make_shared<state::AwarenessOutbox>();
  send(app_message::PresenceIdentity{"Ada", "ada@example.com", std::nullopt});
  clock.advance(std::chrono::milliseconds(5));
  send(app_message::PresenceIdentity{"Ada Lovelace", "ada@example.com", std::nullopt});

  const auto outbox = read_outbox();
  EXPECT_EQ(outbox["rest"], 0);
  ASSERT_EQ(outbox["records"].size(), 2u);
  EXPECT_EQ(outbox["records"][0]["4242"]["name"], "Ada");
  EXPECT_EQ(outbox["records"][1]["4242"]["name"], "Ada Lovelace");
  EXPECT_EQ(outbox["records"][1]["4242"]["updated_at"], 1'750'000'000'128);
  EXPECT_EQ(outbox["records"][1]["4242"]["color"], "#30bced");
}

}  // namespace
}  // namespace app::native_app
