// What the dispatch does around the state dispatcher: the session's user from the token, the forced
// resynchronisation's confirmation and run, the appearance, the document a request opens, the font size the store
// keeps, the profiles the access list and a workspace switch take, and the thumbnail requests after each message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/log.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "native_app/native_app.hpp"
#include "op_schema/codec.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "state/sync_manager_fixture.hpp"
#include "support/offline_editor.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::native_app {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
namespace message = state::state_message;
using namespace editor_core::test;

// Wraps a payload the caller has already encoded between a fixed header and a fixed last segment.
// Because the middle is taken as it stands, a case can pass padded or wrongly encoded text, and
// the payload is then the one thing that differs from a token that is accepted.
std::string token_with_payload(std::string_view payload_base64url) {
  return base::base64url::encode(R"({"alg":"HS256"})") + "." + std::string(payload_base64url) + ".signature";
}

// Adds '=' until the length is a multiple of four. The 14 bytes of {"sub":"u-42"} encode to 19
// characters, so one '=' is added to make 20; text whose length is already a multiple of four
// comes back unchanged.
std::string padded(std::string text) {
  while (text.size() % 4 != 0) text += '=';
  return text;
}

// One line per action of a task: "State 108", "Note open d-1", "Profiles 2 users", "Auth", "perform".
std::vector<std::string> describe(toolkit::Task task) {
  // Nothing is run here: the task is taken apart and its actions are named in order. A follow-up
  // that update returns therefore has no effect on the app unless the test sends it itself.
  std::vector<std::string> lines;
  for (auto& action : task.actions()) {
    auto* ready = std::get_if<toolkit::Task::Message>(&action.kind);
    // The pointer form of any_cast gives null on another type instead of throwing, so a ready
    // value that is no AppMessage is listed as "perform", like work that still has to run.
    const auto* carried = ready != nullptr ? std::any_cast<AppMessage>(&ready->value) : nullptr;
    if (carried == nullptr) {
      lines.push_back("perform");
    } else if (const auto* state = carried->get_if<app_message::State>()) {
      // The number is the message's index among the state messages' alternatives, so adding or
      // moving an alternative ahead of it changes the texts the tests expect.
      lines.push_back(fmt::format("State {}", state->message.index()));
    } else if (const auto* note = carried->get_if<app_message::Note>()) {
      const auto* open = std::get_if<state::NoteMessage::OpenDocument>(&note->message.value);
      lines.push_back(open != nullptr ? "Note open " + open->document_id : "Note");
    } else if (const auto* profiles = carried->get_if<app_message::Profiles>()) {
      // std::get throws when the profiles message holds another alternative, which fails the test
      // instead of printing a misleading line.
      const auto& loaded = std::get<profiles_message::UsersLoaded>(profiles->message.value);
      lines.push_back(fmt::format("Profiles {} users", loaded.users.size()));
    } else if (carried->get_if<app_message::Auth>() != nullptr) {
      lines.push_back("Auth");
    } else {
      lines.push_back(fmt::format("AppMessage {}", carried->index()));
    }
  }
  return lines;
}

// Drives update() with single state messages and checks both the app's fields and the tasks that
// come back. The app starts without a sync manager; tests that need the store assign the fixture's
// one to app_state first.
class StatePreprocessingTest : public state::testing::SyncManagerFixture {
 protected:
  StatePreprocessingTest() {
    // mkdtemp replaces the X's in the buffer it is given, so the pattern has to be a writable
    // string, not a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "state-preprocessing-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
  }
  ~StatePreprocessingTest() override {
    // The dark flag of ui_extensions lives outside the app object and would outlast the test, so
    // it is put back to light for whichever test runs next.
    ui_extensions::set_dark_mode(false);
    std::filesystem::remove_all(folder);
  }

  // Dispatches one message and returns the description of the resulting task. The app's fields are
  // already changed on return, while the work in the task has not been started.
  std::vector<std::string> send(state::StateMessage carried) {
    return describe(update(app, app_message::State{std::move(carried)}));
  }

  // Writes an encoded profile straight into the Users table, keyed by the bytes of the id, where
  // list_users() finds it. A failed ASSERT leaves this helper only; the calling test goes on.
  void put_user(const std::string& id, const std::string& name, const std::string& picture) const {
    op_schema::UserProfile user;
    user.id = id;
    user.name = name;
    user.picture = picture;
    const std::vector<std::uint8_t> key(id.begin(), id.end());
    ASSERT_TRUE(memory->put(sync_stack_local::KvTable::Users, key, op_schema::encode(user)));
  }

  // Members are destroyed in reverse order, so the app goes first, while the runtime is still
  // installed and entered. Keep the app declared after these three.
  runtime::Runtime rt{{.worker_threads = 1}};
  platform::rt::InstalledRuntime installed{rt};
  runtime::EnterGuard entered = rt.handle().enter();
  std::filesystem::path folder;
  NativeApp app;
};

// The token's middle segment is unpadded base64url JSON; anything else leaves both ids as they were.
TEST_F(StatePreprocessingTest, TheTokensSubjectNamesTheUserUnlessItIsMalformed) {
  // The subject is adopted even though exp is 1: the expiry plays no part in naming the user.
  const std::string payload = R"({"sub":"u-42","exp":1})";
  const std::string encoded = base::base64url::encode(payload);
  struct Case {
    const char* name;
    std::string token;
    bool adopted;
  };
  // Apart from the first, each case breaks one requirement: no padding, the URL alphabet, a middle
  // segment, JSON, an object at the top, and a subject that is a string.
  const std::vector<Case> cases = {
      {"well formed", token_with_payload(encoded), true},
      {"padded", token_with_payload(padded(base::base64url::encode(R"({"sub":"u-42"})"))), false},
      {"standard alphabet", token_with_payload(base::base64::encode(R"({"sub":"u-42","n":"???"})")), false},
      {"one segment", encoded, false},
      {"not JSON", token_with_payload(base::base64url::encode("sub=u-42")), false},
      {"an array", token_with_payload(base::base64url::encode(R"(["u-42"])")), false},
      {"sub not a text", token_with_payload(base::base64url::encode(R"({"sub":42})")), false},
  };
  // With 19 characters the remainder is 3. Were it 0, padded() would add nothing and the case
  // would equal a well-formed token.
  ASSERT_NE(base::base64url::encode(R"({"sub":"u-42"})").size() % 4, 0u) << "the padded case needs padding";
  // The quote and the first two question marks fall into one group of three bytes and encode to
  // "Ij8/", which holds the '/' that base64url lacks. The text is 24 bytes long and needs no
  // padding, so the alphabet alone makes this case fail.
  ASSERT_NE(base::base64::encode(R"({"sub":"u-42","n":"???"})").find_first_of("+/"), std::string::npos);
  for (const auto& c : cases) {
    // A fresh app per case keeps an id adopted by one case from showing up in the next.
    app = NativeApp{};
    // A value that is neither empty nor the token's subject tells an id left alone from one that
    // was cleared.
    app.note_state.user_id = "before";
    app.app_state.user_id = "before";
    app.auth.access_token = c.token;
    // The filter message carries no user. Any change of the ids comes from what the dispatch does
    // around the message.
    send(message::SetDocumentFilter{"x"});
    const std::string expected = c.adopted ? "u-42" : "before";
    EXPECT_EQ(app.note_state.user_id, expected) << c.name;
    EXPECT_EQ(app.app_state.user_id, expected) << c.name;
  }

  // With a sync manager the app state takes the user the store knows; the note pane keeps the token's.
  app = NativeApp{};
  // The store's user differs from the token's u-42, so the two checks below show which source each
  // id came from.
  ASSERT_TRUE(sync_manager->local_store()->adopt_snapshot_user("u-stored"));
  app.app_state.sync_manager = sync_manager;
  app.auth.access_token = token_with_payload(encoded);
  base::LogCapture logs;
  send(message::SetDocumentFilter{"x"});
  send(message::SetDocumentFilter{"y"});
  EXPECT_EQ(app.note_state.user_id, "u-42");
  EXPECT_EQ(app.app_state.user_id, "u-stored");
  int announced = 0;
  // Matching the end of the line leaves out the level and module in front. Two messages were sent,
  // so a count of 2 would mean the id is set anew on each dispatch.
  for (const auto& line : logs.lines()) announced += line.ends_with("Setting user_id in AppState: u-stored");
  EXPECT_EQ(announced, 1) << "an unchanged id is not set again";
}

// Walks through the whole sequence: ask, cancel, ask again, confirm, run. Confirming merely hands
// back a ready message, and since send() does not feed it back, the test sends StartForceResync
// itself.
TEST_F(StatePreprocessingTest, ConfirmingAForcedResyncRunsItOnceInTheNextTurn) {
  app.layout.settings_menu_open = true;
  EXPECT_THAT(send(message::ShowForceResyncConfirm{}), IsEmpty());
  EXPECT_FALSE(app.layout.settings_menu_open);
  EXPECT_TRUE(app.layout.force_resync_confirm);
  EXPECT_THAT(send(message::CancelForceResync{}), IsEmpty());
  EXPECT_FALSE(app.layout.force_resync_confirm);

  send(message::ShowForceResyncConfirm{});
  // A "State" line and no "perform" shows that confirming starts no work of its own; the dialog is
  // closed in the same turn.
  EXPECT_THAT(send(message::ConfirmForceResync{}), ElementsAre("State 108"));
  EXPECT_FALSE(app.layout.force_resync_confirm);

  // The run: the workspace's lists and selection go, the engine's work is one task.
  app.app_state.sync_manager = sync_manager;
  // Default entries are enough here: the lists need to be non-empty so that clearing them can be
  // seen.
  app.app_state.spaces.resize(2);
  app.app_state.collections.resize(3);
  app.app_state.documents.resize(4);
  app.app_state.current_org_id = "o-1";
  app.app_state.selected_space_id = "s-1";
  app.app_state.selected_collection_id = "c-1";
  app.app_state.open_document_id = "d-1";
  // The open document is recorded in both the app state and the note pane, and the run has to
  // clear both.
  app.note_state.open_document_id = "d-1";
  app.layout.settings_menu_open = true;
  base::LogCapture logs;
  EXPECT_THAT(send(message::StartForceResync{}), ElementsAre("perform"));
  EXPECT_TRUE(logs.contains("INFO app::native_app: [FORCE_RESYNC] Starting force resync..."));
  EXPECT_FALSE(app.layout.settings_menu_open);
  EXPECT_THAT(app.app_state.spaces, IsEmpty());
  EXPECT_THAT(app.app_state.collections, IsEmpty());
  EXPECT_THAT(app.app_state.documents, IsEmpty());
  // One expectation covers five optionals; it fails if any one of them still holds a value.
  EXPECT_FALSE(app.app_state.current_org_id || app.app_state.selected_space_id ||
               app.app_state.selected_collection_id || app.app_state.open_document_id ||
               app.note_state.open_document_id);

  // Without a sync manager there is nothing to restart.
  app.app_state.sync_manager.reset();
  EXPECT_THAT(send(message::StartForceResync{}), IsEmpty());
}

TEST_F(StatePreprocessingTest, TheAppearanceSetsBothFlagsAndNeverReachesTheStateDispatcher) {
  // The sequence goes through both changes, dark to light and light to dark, and ends dark, which
  // the fixture's destructor undoes.
  for (const bool dark : {true, false, true}) {
    EXPECT_THAT(send(message::SetDarkMode{dark}), IsEmpty());
    EXPECT_EQ(app.app_state.is_dark_mode, dark);
    EXPECT_EQ(ui_extensions::is_dark_mode(), dark);
  }
}

TEST_F(StatePreprocessingTest, OpeningADatabaseOpensItsDocumentAndTheSameDocumentKeepsItsEditor) {
  app.app_state.sync_manager = sync_manager;
  op_schema::DatabaseEntity database;
  database.id = "db-1";
  database.document_id = "d-of-db";
  ASSERT_TRUE(store().put_database(database));
  // This database has no document_id, so opening db-2 falls back to the database's own id as the
  // document to open.
  op_schema::DatabaseEntity without_document;
  without_document.id = "db-2";
  ASSERT_TRUE(store().put_database(without_document));
  auto stored = document("d-stored");
  stored.owner_name = "Ada";
  stored.created_by = "u-ada";
  put_document(stored);

  app.app_state.current_org_id = "org-1";
  // A database just opened asks for the workspace's members, for its person cells and column access.
  EXPECT_THAT(send(message::OpenDocument{"db-1"}), ElementsAre("perform", "Note open d-of-db", "perform"));
  EXPECT_THAT(send(message::OpenDocument{"db-1"}), ElementsAre("perform", "Note open d-of-db")) << "asked once while open";
  EXPECT_THAT(send(message::OpenDocument{"db-2"}), Contains("Note open db-2"));
  // Not in the list: the stored document fills the pane's header.
  EXPECT_THAT(send(message::OpenDocument{"d-stored"}), Contains("Note open d-stored"));
  // The name comes from owner_name, not from created_by, which holds "u-ada".
  EXPECT_EQ(app.note_state.header.created_by_name, "Ada");

  // The pane already shows the document with an editor: it stays, and a changed document drops it at once.
  const auto page = doc(title(text("T")), p(text("hello")));
  // The earlier sends only described their "Note open" messages, so no editor exists yet. One is
  // placed by hand, and both ids are set below to match it.
  app.note_state.editor = app_test::offline_editor_over(page, editor_core::model::Selection::text(1, 1));
  ASSERT_NE(app.note_state.editor, nullptr);
  const auto kept = app.note_state.editor;
  app.note_state.open_document_id = "d-stored";
  app.app_state.open_document_id = "d-stored";
  EXPECT_THAT(send(message::OpenDocument{"d-stored"}), Not(Contains("Note open d-stored")));
  // Comparing the pointers proves the same editor object stayed, not an equal one built again.
  EXPECT_EQ(app.note_state.editor, kept);
  EXPECT_THAT(send(message::OpenDocument{"d-other"}), Contains("Note open d-other"));
  // The editor is already gone although "Note open d-other" was only described: the dispatch
  // itself drops it.
  EXPECT_EQ(app.note_state.editor, nullptr);
}

// The dark palette reaches the open editor of the main pane.
TEST_F(StatePreprocessingTest, TheOpenEditorTakesThePaletteOfTheAppearance) {
  app.note_state.editor = app_test::offline_editor_over(doc(title(text("T"))), editor_core::model::Selection::text(1, 1));
  ASSERT_NE(app.note_state.editor, nullptr);
  // Dark comes first and light second, so at least one of the two checks needs a real change of
  // palette, whichever one the editor starts with.
  send(message::SetDarkMode{true});
  EXPECT_EQ(app.note_state.editor->palette, editor_widgets::EditorPalette::dark());
  send(message::SetDarkMode{false});
  EXPECT_EQ(app.note_state.editor->palette, editor_widgets::EditorPalette::light());
}

TEST_F(StatePreprocessingTest, TheStoredFontSizeReachesBothPanesOnceTheSyncClientIsBuilt) {
  send(message::MinimalSyncInitialized{sync_manager});
  EXPECT_EQ(app.note_state.font_size, 16) << "nothing stored: the default stays";
  // The preference is stored after the first message, so it takes a second MinimalSyncInitialized
  // to read it.
  ASSERT_TRUE(sync_manager->local_store()->set_font_size_preference(18));
  send(message::MinimalSyncInitialized{sync_manager});
  // The size is held twice in each pane, in the pane and in its editor's configuration, and the
  // two have to agree.
  for (const auto* note : {&app.note_state, &app.slide_out_note_state}) {
    EXPECT_EQ(note->font_size, 18);
    EXPECT_EQ(note->editor_config.font_size, 18);
  }
}

// A completed switch reloads the profiles from the store; a failed one does not.
TEST_F(StatePreprocessingTest, ProfilesFollowAWorkspaceSwitch) {
  app.app_state.sync_manager = sync_manager;
  put_user("u-1", "Ada Lovelace", "https://pictures.example.com/ada.png");
  put_user("u-2", "", "");
  app.profiles.users = sync_manager->list_users().value();

  // An empty optional means the switch succeeded, a text is the reason it failed. The count of 2
  // includes u-2, whose profile has no name.
  EXPECT_THAT(send(message::WorkspaceSwitchCompleted{std::nullopt}), Contains("Profiles 2 users"));
  EXPECT_THAT(send(message::WorkspaceSwitchCompleted{std::string("refused")}), Not(Contains("Profiles 2 users")));
}

// The people the access dialog's search finds take the profiles' names and pictures; each picture not yet asked for
// is downloaded once.
TEST_F(StatePreprocessingTest, ThePeopleTheAccessSearchFindsTakeTheirProfiles) {
  app.app_state.sync_manager = sync_manager;
  put_user("u-1", "Ada Lovelace", "https://pictures.example.com/ada.png");
  put_user("u-2", "", "");
  app.profiles.users = sync_manager->list_users().value();
  app.app_state.invite_dialog = state::InviteDialogState::opened(
      state::ResourceTarget{state::resource_target::Space{"s1", "Team", "Acme"}}, state::AccessRole::Owner, true);
  app.app_state.invite_dialog->search_query = "a";
  using DialogMessage = state::InviteDialogMessage;
  // Builds the same result anew for each send. The rows cover a profile with name and picture
  // (u-1), an empty profile beside the search's own picture (u-2), and no profile and no picture
  // (u-3).
  const auto found = [] {
    return message::InviteDialogMessage{DialogMessage{DialogMessage::SearchResults{
        "a",
        {state::UserSearchRow{std::nullopt, "u-1", "ada", "ada@x.org", std::nullopt},
         state::UserSearchRow{std::nullopt, "u-2", "Bo", "bo@x.org", std::string("https://pictures.example.com/bo.png")},
         state::UserSearchRow{std::nullopt, "u-3", "Cy", "cy@x.org", std::nullopt}}}}};
  };

  // Three rows give two downloads, since u-3 has no picture from either source.
  EXPECT_THAT(send(found()), ElementsAre("perform", "perform")) << "Ada's and Bo's pictures";
  const auto& rows = app.app_state.invite_dialog->search_results;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Ada Lovelace");
  EXPECT_EQ(rows[0].picture, "https://pictures.example.com/ada.png");
  EXPECT_EQ(rows[1].name, "Bo") << "an empty profile name keeps the search's";
  EXPECT_THAT(send(found()), IsEmpty()) << "asked once";
}

// Each thumbnail of the list is asked for under its own key, only for a web address, and once while it loads.
TEST_F(StatePreprocessingTest, ThumbnailsAreRequestedForWebAddressesOnly) {
  app.image_cache.cache = std::make_unique<ui_extensions::cached_image::CachedImage>(folder / "image-cache");
  struct Case {
    const char* id;
    std::optional<std::string> light;
    std::optional<std::string> dark;
  };
  const std::vector<Case> cases = {
      {"d-https", "https://api.example.com/api/documents/d-https/thumbnail?v=3",
       "https://api.example.com/api/documents/d-https/thumbnail?v=3&variant=dark"},
      {"d-http", "http://127.0.0.1:9/t.png", std::nullopt},
      {"d-file", "file:///etc/passwd", "ftp://example.com/t.png"},
      {"d-data", "data:image/png;base64,AAAA", "HTTPS://example.com/t.png"},
      {"d-none", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    state::document_list::DocumentListItem entry;
    entry.id = c.id;
    entry.thumbnail_url = c.light;
    entry.thumbnail_dark_url = c.dark;
    app.app_state.documents.push_back(entry);
  }
  EXPECT_THAT(send(message::SetDocumentFilter{"x"}), ElementsAre("perform", "perform", "perform"));
  std::vector<std::string> loading;
  for (const auto& c : cases) {
    // The light thumbnail loads under the document's id and the dark one under the id with
    // "-dark", so both can be under way at once.
    for (const std::string& key : {std::string(c.id), std::string(c.id) + "-dark"}) {
      if (app.image_cache.cache->is_loading(key)) loading.push_back(key);
    }
  }
  // The order is that of this test's own loop over the cases, not the order in which the dispatch
  // started the loads.
  EXPECT_THAT(loading, ElementsAre("d-https", "d-https-dark", "d-http"));
  // The three loads were described but never run, so they still count as loading when the second
  // message arrives.
  EXPECT_THAT(send(message::SetDocumentFilter{"y"}), IsEmpty()) << "loads under way are not started again";
}

}  // namespace
}  // namespace app::native_app
