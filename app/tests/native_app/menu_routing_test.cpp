// The Qt menu bar's items and their states, and the dispatch's routes for menu actions, layout and view messages.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMainWindow>

#include <unistd.h>

#include <any>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "editor_core_test/builders.hpp"
#include "native_app/native_app.hpp"
#include "native_app/routing.hpp"
#include "platform/qt_menu_bar.hpp"
#include "runtime/runtime.hpp"
#include "support/offline_editor.hpp"
#include "sync_stack_local/memory_kv_store.hpp"
#include "toolkit/painter_renderer.hpp"

#include <fmt/format.h>

namespace app::native_app {
namespace {

using platform::QtMenuBar;
using States = platform::MenuItemStates;

// Widgets need the application first: it is made before the fixture's members.
struct WithApplication {
  // Qt aborts when a widget is created without an application object, so this call has to come
  // before any QMainWindow is constructed.
  WithApplication() { toolkit::ensure_gui_application(); }
};

// The application comes in through a base class because C++ constructs bases before members,
// whatever the members are. As a member it would depend on standing above the window in the
// declaration order.
class MenuBarTest : public ::testing::Test, protected WithApplication {
 protected:

  // Results come in the order of the EditItem enumerators, because each index is cast straight to
  // one. The tests compare against six flags in the order Undo, Redo, Cut, Copy, Paste, Select
  // All, so a seventh edit item or a reordering changes every expected vector here.
  std::vector<bool> enabled() const {
    std::vector<bool> items;
    for (int item = 0; item < QtMenuBar::kEditItems; ++item) {
      items.push_back(bar.edit_item(static_cast<QtMenuBar::EditItem>(item))->isEnabled());
    }
    return items;
  }

  // The window stands before the bar because the bar's callback hands out its address. Members are
  // destroyed in reverse order, so the bar is gone before the window it points at.
  QMainWindow window;
  QtMenuBar bar{std::make_shared<platform::SharedSlot<menu::MenuAction>>(), [this] { return &window; }};
};

// In a Qt menu text, what follows the tab is drawn in the shortcut column without binding a key.
// The whole list is compared, so the order of the items counts as well as their wording.
TEST_F(MenuBarTest, TheItemsShowTheirShortcutsAndTheEditItemsStartOff) {
  bar.build();
  std::vector<std::string> texts;
  for (QAction* item : bar.items()) texts.push_back(item->text().toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{"About Varlo", "Hide Varlo\tCtrl+H", "Quit Varlo\tCtrl+Q",
                                             "Undo\tCtrl+Z", "Redo\tCtrl+Shift+Z", "Cut\tCtrl+X", "Copy\tCtrl+C",
                                             "Paste\tCtrl+V", "Select All\tCtrl+A", "Toggle Sidebar",
                                             "Enter Full Screen\tF11", "Find\tCtrl+F", "Find in Workspace\tCtrl+P",
                                             "Minimize\tCtrl+M", "Zoom"}));
  // Shown only: the keys go to the window first.
  for (QAction* item : bar.items()) EXPECT_TRUE(item->shortcut().isEmpty());
  // No document yet: nothing to undo, cut or paste into.
  EXPECT_EQ(enabled(), std::vector<bool>(6, false));
  // Default flags say that there is no document, so pushing them must leave the six items as
  // build() made them.
  bar.set_item_states(States{});
  EXPECT_EQ(enabled(), std::vector<bool>(6, false));
}

// One bar goes through all the cases in turn, so each push has to replace the previous flags
// completely. The last case returns to defaults after a case that had items on, which shows that
// they are switched off again.
TEST_F(MenuBarTest, EditItemsFollowTheFlagsAndNeedADocument) {
  bar.build();
  struct Case {
    States states;
    std::vector<bool> enabled;  // Undo, Redo, Cut, Copy, Paste, Select All
  };
  // Paste and Select All need just a document, Undo and Redo each need their own flag too, and
  // can_copy governs both Cut and Copy. With can_redo and can_copy set but not can_undo, five of
  // the six items are on. Without a document the other flags count for nothing, as the first case
  // shows.
  const Case cases[] = {
      {{.has_document = false, .can_undo = true, .can_redo = true, .can_copy = true}, std::vector<bool>(6, false)},
      {{.has_document = true}, {false, false, false, false, true, true}},
      {{.has_document = true, .can_undo = true}, {true, false, false, false, true, true}},
      {{.has_document = true, .can_redo = true, .can_copy = true}, {false, true, true, true, true, true}},
      {{}, std::vector<bool>(6, false)},
  };
  for (const auto& c : cases) {
    bar.set_item_states(c.states);
    EXPECT_EQ(enabled(), c.enabled);
  }
  // Other items are never disabled.
  for (QAction* item : bar.items()) {
    // The last case left the edit items disabled, so they are passed over here by the start of
    // their text. Renaming one of them in the menu means changing its prefix here as well.
    if (item->text().startsWith("Undo") || item->text().startsWith("Redo") || item->text().startsWith("Cut") ||
        item->text().startsWith("Copy") || item->text().startsWith("Paste") || item->text().startsWith("Select")) {
      continue;
    }
    EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
  }
}

TEST_F(MenuBarTest, F11TogglesFullScreenWithoutAMessage) {
  bar.build();
  // sendEvent delivers synchronously and does not take ownership, so the event can live on the
  // stack, be sent twice, and have its effect checked straight after each call. The first press
  // sets the full-screen flag and the second clears it.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &press);
  EXPECT_TRUE(window.windowState().testFlag(Qt::WindowFullScreen));
  QCoreApplication::sendEvent(&window, &press);
  EXPECT_FALSE(window.windowState().testFlag(Qt::WindowFullScreen));
}

// ---- Routes ----

class RecordingMenu final : public platform::MenuBackend {
 public:
  // Routing tests need no real menu, so building does nothing and they run without a window.
  void build() override {}
  // Every push is kept in order, so a test can look at the first one even if later ones follow.
  void set_item_states(States states) override { pushed.push_back(states); }
  std::vector<States> pushed;
};

// Turns a task's actions into short strings without running them, so a test can compare what a
// route asked for with a plain list. An empty list means that the route asked for nothing.
std::vector<std::string> kinds_of(toolkit::Task task) {
  std::vector<std::string> kinds;
  for (auto& action : task.actions()) {
    if (auto* window = std::get_if<toolkit::Task::WindowAction>(&action.kind)) {
      // The enumerator's value is the index into this array, so the names must stay in the order
      // of the toolkit's window action kinds, and a kind added there needs its name here.
      static constexpr const char* names[] = {"Close", "Drag", "Minimize", "ToggleMaximize"};
      kinds.push_back(std::string{"window "} + names[static_cast<int>(window->action.kind)]);
    } else if (std::holds_alternative<toolkit::Task::Operate>(action.kind)) {
      kinds.push_back("operation");
    } else {
      kinds.push_back("other");
    }
  }
  return kinds;
}

class RoutingTest : public ::testing::Test {
 protected:
  // The assignment is in the constructor body because the menu member is declared after the app
  // and exists only once all member initializers have run. The fixture keeps its own pointer,
  // through which tests read what was pushed.
  RoutingTest() { app.menu_backend = menu; }
  // Menu messages carry the action as a plain byte, hence the cast. The update runs at once and
  // changes the app's state, while the returned task is just inspected and never executed.
  toolkit::Task menu_action(menu::MenuAction action) {
    return update(app, app_message::Menu{static_cast<std::uint8_t>(action)});
  }
  toolkit::Task layout(LayoutMessage message) { return update(app, app_message::Layout{std::move(message)}); }

  NativeApp app;
  std::shared_ptr<RecordingMenu> menu = std::make_shared<RecordingMenu>();
};

TEST_F(RoutingTest, WindowActionsOfTheMenuNeedAKnownWindow) {
  using menu::MenuAction;
  // A window action needs an id to address, and none is known until one is set or a resize message
  // brings it. Until then even Quit yields no action.
  for (auto action : {MenuAction::Hide, MenuAction::Minimize, MenuAction::Zoom, MenuAction::Quit}) {
    EXPECT_TRUE(kinds_of(menu_action(action)).empty());
  }
  app.layout.window_id = 7;
  // Hide has no window action of its own here: it gives the same minimize as the Minimize item.
  EXPECT_EQ(kinds_of(menu_action(MenuAction::Hide)), std::vector<std::string>{"window Minimize"});
  EXPECT_EQ(kinds_of(menu_action(MenuAction::Minimize)), std::vector<std::string>{"window Minimize"});
  EXPECT_EQ(kinds_of(menu_action(MenuAction::Zoom)), std::vector<std::string>{"window ToggleMaximize"});
  // No sync manager: quitting closes the window.
  EXPECT_EQ(kinds_of(menu_action(MenuAction::Quit)), std::vector<std::string>{"window Close"});
}

// The assistant's threads end at quit; without a sync manager the window is then closed.
TEST_F(RoutingTest, QuitShutsTheAssistantDownBeforeClosingTheWindow) {
  namespace chat = agent_tools::chat_setup;
  // The process id in the name keeps test processes running at the same time from sharing, or
  // deleting, each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("varlo_quit_" + std::to_string(::getpid()));
  // Declared before the watcher, the runtime is destroyed after it. The fixture's app outlives
  // both, so its chat service has to be dropped by the quit below, before the runtime goes.
  runtime::Runtime app_runtime{{.worker_threads = 1}};
  // Optional because the service is first made inside the block below, and because this handle has
  // to be released by hand before the folder is removed.
  std::optional<chat::ChatService> watcher;
  {
    // The guard makes the runtime current for this thread while the client and the service start.
    // It ends with the block, so the quit runs without it.
    auto entered = app_runtime.handle().enter();
    auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
    // Nothing listens at either address: the service starts all the same and is never asked anything.
    auto started = chat::init_chat_service({.collab_ws_url = "ws://127.0.0.1:1", .search_api_url = "http://127.0.0.1:1"},
                                           client, "token", std::make_shared<llm_chat::SharedAccessToken>(),
                                           std::make_shared<llm_chat::SharedWorkspaceId>("org"),
                                           {.data_folder = folder});
    // A second handle is copied before the first is moved into the app. Quitting empties the app's
    // handle, and without this one nothing would be left to ask whether the threads have ended.
    watcher.emplace(started.service);
    app.chat_service.emplace(std::move(started.service));
  }
  app.layout.window_id = 3;
  EXPECT_EQ(kinds_of(menu_action(menu::MenuAction::Quit)), std::vector<std::string>{"window Close"});
  EXPECT_FALSE(app.chat_service);
  // The quit returns its close action without this test having waited for the threads, so the wait
  // is made here, with a limit so that a stuck thread fails the test instead of hanging it.
  EXPECT_TRUE(watcher->wait_for_threads(std::chrono::seconds{30}));
  // The handle is released before the folder is deleted, as the service was given that folder for
  // its data.
  watcher.reset();
  std::filesystem::remove_all(folder);
}

TEST_F(RoutingTest, AboutShowsTheProductAndItsVersion) {
  std::vector<std::string> shown;
  // Replacing the callback keeps a real dialog from opening. Title and text are recorded in that
  // order, which the comparison below relies on.
  app.show_about = [&](std::string_view title, std::string_view text) {
    shown.emplace_back(title);
    shown.emplace_back(text);
  };
  EXPECT_TRUE(menu_action(menu::MenuAction::About).is_none());
  // The version is compared literally, so this line has to change together with the version the
  // program shows.
  EXPECT_EQ(shown, (std::vector<std::string>{"Varlo", "Version 0.19.0"}));
}

TEST_F(RoutingTest, FindOpensTheBarOrFocusesItsInput) {
  // Nothing selected: nothing to search.
  EXPECT_TRUE(kinds_of(menu_action(menu::MenuAction::Find)).empty());
  EXPECT_FALSE(app.find_bar.open);
  app.app_state.open_document_id = "d-1";
  // Opening the bar also asks for an operation on the widgets, and the same single operation comes
  // back when the bar is already open.
  EXPECT_EQ(kinds_of(menu_action(menu::MenuAction::Find)), std::vector<std::string>{"operation"});
  EXPECT_TRUE(app.find_bar.open);
  // Open already: only the input is focused, the bar stays open.
  EXPECT_EQ(kinds_of(menu_action(menu::MenuAction::Find)), std::vector<std::string>{"operation"});
  EXPECT_TRUE(app.find_bar.open);
  // With a row document beside the table, its own bar.
  app.app_state.database_state.open_row_page_row_id = "r-1";
  // The main document is still open at this point, so the row document takes precedence over it
  // when both could be searched.
  menu_action(menu::MenuAction::Find);
  EXPECT_TRUE(app.slide_out_find_bar.open);

  menu_action(menu::MenuAction::FindInWorkspace);
  EXPECT_TRUE(app.search_popup.open);
}

TEST_F(RoutingTest, AClosedChannelTurnsEveryItemOff) {
  // Pretends that the menu last showed a document, so that the all-off flags pushed next differ
  // from the remembered ones.
  app.last_menu_flags = States{.has_document = true};
  menu_action(menu::MenuAction::ChannelClosed);
  ASSERT_FALSE(menu->pushed.empty());
  EXPECT_EQ(menu->pushed.front(), States{});
}

// Widths are held between 150 and 500: 100 becomes 150, 900 becomes 500, and 320 passes unchanged.
// The lower limit holds for a width that is set directly as well, where 90 becomes 150.
TEST_F(RoutingTest, SidebarWidthsAreClampedAndDragsClearTheHighlightAndPendingText) {
  struct Case {
    LayoutMessage message;
    float width;
  };
  const Case cases[] = {
      {{layout_message::SidebarDragged{100}}, 150},
      {{layout_message::SidebarDragged{900}}, 500},
      {{layout_message::SidebarDragged{320}}, 320},
      {{layout_message::SetSidebarWidth{90}}, 150},
  };
  for (const auto& c : cases) {
    // Both values are put back before each message, so that what is gone afterwards was cleared by
    // that message and not by an earlier case.
    app.app_state.highlighted_document_id = "d-1";
    app.layout.pending_text.emplace("typed", 1);
    layout(c.message);
    EXPECT_EQ(app.layout.sidebar_width, c.width);
    EXPECT_FALSE(app.layout.pending_text);
    // Only a drag (and a resize) ends the highlight.
    EXPECT_EQ(app.app_state.highlighted_document_id.has_value(),
              std::holds_alternative<layout_message::SetSidebarWidth>(c.message.value));
  }
  app.app_state.highlighted_document_id = "d-1";
  // The values are the window's id, width and height. A resize is also how the app learns the id
  // that the menu's window actions need.
  layout({layout_message::WindowResized{3, 1000, 700}});
  EXPECT_EQ(app.layout.window_id, 3u);
  EXPECT_EQ(app.layout.window_width, 1000);
  EXPECT_FALSE(app.app_state.highlighted_document_id);
}

// The editors' columns follow the window: the main one what the sidebar leaves, the slide-out its share of the window.
TEST_F(RoutingTest, ASidebarDragResizesTheOpenEditors) {
  using namespace editor_core::test;
  app.note_state.editor = app_test::offline_editor_over(doc(title(text("Main"))), editor_core::model::Selection::text(1, 1));
  app.slide_out_note_state.editor =
      app_test::offline_editor_over(doc(title(text("Row"))), editor_core::model::Selection::text(1, 1));
  // Fatal checks, because the lines below dereference both editors.
  ASSERT_NE(app.note_state.editor, nullptr);
  ASSERT_NE(app.slide_out_note_state.editor, nullptr);
  // The resize comes first because the columns are computed from the window's width, which the
  // drag message does not carry.
  layout({layout_message::WindowResized{3, 1000, 700}});
  layout({layout_message::SidebarDragged{320}});
  EXPECT_EQ(app.note_state.editor->viewport_width, main_viewport_width(1000, 320));
  // The slide-out depends on the window alone: with a width of 1000 it gets its share of 1000,
  // whether the sidebar takes 320 or nothing.
  EXPECT_EQ(app.slide_out_note_state.editor->viewport_width, kSlideOutShare * 1000);
  // A wide window: the column stops at the content's width and its paddings.
  layout({layout_message::WindowResized{3, 4000, 700}});
  layout({layout_message::SidebarDragged{200}});
  const auto& editor = *app.note_state.editor;
  // The sidebar leaves about 3800 of 4000 here. The expected width is built from the editor's own
  // style and content limit, so a change to either does not break the test.
  EXPECT_EQ(editor.viewport_width,
            static_cast<float>(editor.style.padding.left) + editor.max_content_width + static_cast<float>(editor.style.padding.right));
}

// The width before the collapse is remembered apart from the current one, which drops to 0. The
// menu item and the layout message switch the same state, so what one collapses the other brings
// back, here at 320.
TEST_F(RoutingTest, TheSidebarCollapsesAndComesBackAtItsWidth) {
  layout({layout_message::SidebarDragged{320}});
  menu_action(menu::MenuAction::ToggleSidebar);
  EXPECT_EQ(app.layout.sidebar_width, 0);
  EXPECT_TRUE(app.layout.sidebar_collapsed);
  layout({layout_message::ToggleSidebar{}});
  EXPECT_EQ(app.layout.sidebar_width, 320);
  EXPECT_FALSE(app.layout.sidebar_collapsed);
}

TEST_F(RoutingTest, PendingTextIsKeptReplacedAndTaken) {
  layout({layout_message::TakePendingText{}});  // nothing pending: nothing happens
  layout({layout_message::SetPendingText{"first", 1}});
  // A second text replaces the first and is not appended to it, so a single text is pending at a
  // time.
  layout({layout_message::SetPendingText{"second", 2}});
  ASSERT_TRUE(app.layout.pending_text);
  EXPECT_EQ(app.layout.pending_text->first, "second");
  layout({layout_message::TakePendingText{}});
  EXPECT_FALSE(app.layout.pending_text);
  layout({layout_message::SetPendingText{"third", 3}});
  layout({layout_message::ClearPendingText{}});
  EXPECT_FALSE(app.layout.pending_text);
}

// Opening one pop-up closes the one that was open, and toggling an open pop-up closes it: after 1
// the flags are true, false, false, after 2 false, true, false, and after 2 again none is set.
TEST_F(RoutingTest, ToolbarPopUpsAreExclusive) {
  using std::array;
  layout({layout_message::TogglePopup1{}});
  EXPECT_EQ(app.layout.toolbar_popups, (array<bool, 3>{true, false, false}));
  layout({layout_message::TogglePopup2{}});
  EXPECT_EQ(app.layout.toolbar_popups, (array<bool, 3>{false, true, false}));
  layout({layout_message::TogglePopup2{}});
  EXPECT_EQ(app.layout.toolbar_popups, (array<bool, 3>{false, false, false}));
  layout({layout_message::TogglePopup3{}});
  layout({layout_message::ClosePopups{}});
  EXPECT_EQ(app.layout.toolbar_popups, (array<bool, 3>{false, false, false}));
}

// The ready messages a task sends, in order: "State 19" (a state message by kind), "AppMessage 5", "other".
std::vector<std::string> ready_messages(toolkit::Task task) {
  // Takes the task by value, so a caller with a named task must move it in and cannot read it
  // afterwards.
  std::vector<std::string> lines;
  for (auto& action : task.actions()) {
    const auto* ready = std::get_if<toolkit::Task::Message>(&action.kind);
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so a message
    // that is not an AppMessage is listed as "other".
    const auto* carried = ready != nullptr ? std::any_cast<AppMessage>(&ready->value) : nullptr;
    if (carried == nullptr) {
      lines.emplace_back("other");
    } else if (const auto* state = carried->get_if<app_message::State>()) {
      // The number is the alternative's position in the variant. Inserting or reordering state
      // messages therefore shifts the numbers that the tests below expect.
      lines.push_back(fmt::format("State {}", state->message.index()));
    } else {
      lines.push_back(fmt::format("AppMessage {}", carried->index()));
    }
  }
  return lines;
}

// The state message a task's only (or last) ready message carries.
const state::StateMessage* last_state_message(toolkit::Task& task) {
  // Returns null for an empty task, or when the last action is not a ready state message. The
  // pointer leads into the task itself, so the task is taken by reference and must outlive the
  // result.
  if (task.actions().empty()) return nullptr;
  auto* ready = std::get_if<toolkit::Task::Message>(&task.actions().back().kind);
  auto* carried = ready != nullptr ? std::any_cast<AppMessage>(&ready->value) : nullptr;
  const auto* state = carried != nullptr ? carried->get_if<app_message::State>() : nullptr;
  return state != nullptr ? &state->message : nullptr;
}

class ViewRoutingTest : public ::testing::Test {
 protected:
  using ViewKinds = decltype(ViewMessage::value);
  toolkit::Task view(ViewMessage message) { return update(app, app_message::View{std::move(message)}); }
  toolkit::Task sidebar_item(DocumentItemMessage message) {
    // The sidebar and the list are both built from the same DocumentItemMessage, so its type
    // cannot tell them apart. The index picks the source, 4 for the sidebar and 6 for the list,
    // and must follow the order of the view message's alternatives.
    return view(ViewMessage{ViewKinds{std::in_place_index<4>, std::move(message)}});
  }
  toolkit::Task list_item(DocumentItemMessage message) {
    return view(ViewMessage{ViewKinds{std::in_place_index<6>, std::move(message)}});
  }
  toolkit::Task mark_read() {
    return view(ViewMessage{ViewKinds{std::in_place_index<5>, ListHeaderMessage{list_header_message::MarkRead{}}}});
  }

  NativeApp app;
};

TEST_F(ViewRoutingTest, AMenuChoiceOnADocumentEndsTheHighlightFirstInOneBatch) {
  namespace dm = document_item_message;
  // Choice → the state message's kind: share, trash, restore, subscribe, unsubscribe, mute, then unmute for any other.
  const std::pair<std::uint8_t, int> cases[] = {{0, 20}, {1, 16}, {2, 17}, {3, 29}, {4, 30},
                                                {5, 31}, {6, 32}, {255, 32}};
  for (auto [choice, kind] : cases) {
    SCOPED_TRACE(choice);
    // Kind 19 ends the highlight and has to come before the choice's own message. Choice 1, for
    // instance, gives "State 19" and then "State 16". A choice outside the known ones, such as
    // 255, ends up at 32 just as 6 does.
    const std::vector<std::string> expected{"State 19", fmt::format("State {}", kind)};
    EXPECT_EQ(ready_messages(sidebar_item({dm::MenuChoice{"d-1", choice}})), expected);
    EXPECT_EQ(ready_messages(list_item({dm::MenuChoice{"d-1", choice}})), expected);
  }
  // Opening and hovering send a single message, without ending the highlight first.
  EXPECT_EQ(ready_messages(sidebar_item({dm::Open{"d-1"}})), std::vector<std::string>{"State 6"});
  EXPECT_EQ(ready_messages(list_item({dm::Hover{"d-1"}})), std::vector<std::string>{"State 18"});
  EXPECT_EQ(ready_messages(list_item({dm::HoverEnded{}})), std::vector<std::string>{"State 19"});
}

TEST_F(ViewRoutingTest, SharingADocumentOpensItsShareDialog) {
  namespace dm = document_item_message;
  // The task is kept in a variable because the message pointer read from it is used down to the
  // last check.
  auto task = sidebar_item({dm::MenuChoice{"d-1", 0}});
  const auto* message = last_state_message(task);
  ASSERT_NE(message, nullptr);
  const auto* share = std::get_if<state::state_message::OpenShareDialog>(&message->value);
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->document_id, "d-1");
}

TEST_F(ViewRoutingTest, OnlyTheSidebarKeepsAHoveredRow) {
  namespace dm = document_item_message;
  EXPECT_TRUE(sidebar_item({dm::SetHoveredRow{"row"}}).is_none());
  EXPECT_EQ(app.hovered_row, std::optional<std::string>{"row"});
  // The list sends the same kind of message, yet the sidebar's hovered row must survive it. The
  // same message from the sidebar clears the row.
  EXPECT_TRUE(list_item({dm::ClearHoveredRow{}}).is_none());
  EXPECT_EQ(app.hovered_row, std::optional<std::string>{"row"});
  sidebar_item({dm::ClearHoveredRow{}});
  EXPECT_FALSE(app.hovered_row);
}

TEST_F(ViewRoutingTest, MarkingReadFollowsTheSelectedViewAndItsParent) {
  using namespace state::view;
  op_schema::Collection collection;
  collection.id = "c-1";
  collection.name = "Plans";
  // This is the one collection the app knows, which is why the case with c-2 expects nothing to be
  // sent.
  app.app_state.collections.push_back(collection);
  struct Case {
    const char* name;
    std::optional<state::SelectedView> view;
    std::optional<std::string> collection_id;
    std::vector<std::int64_t> stamps;
    std::vector<std::string> sent;
    std::uint64_t stamp = 0;  // for a collection mark
  };
  // A tag acts as the view it sits under. A collection's mark carries the largest stamp among the
  // listed documents, so 5, 9 and 3 give 9, and an empty list gives 0 but is still sent. The inbox
  // and an empty selection send nothing.
  const Case cases[] = {
      {"my documents", MyDocuments{}, "c-1", {5}, {"State 27"}},
      {"tag under my documents", Tag{"t", MyDocuments{}}, "c-1", {5}, {"State 27"}},
      {"shared with me", SharedWithMe{}, "c-1", {5}, {"State 28"}},
      {"tag under shared with me", Tag{"t", SharedWithMe{}}, "c-1", {5}, {"State 28"}},
      {"collection: the newest stamp", Collection{"c-1"}, "c-1", {5, 9, 3}, {"State 26"}, 9},
      {"tag under a collection", Tag{"t", Collection{"c-1"}}, "c-1", {7}, {"State 26"}, 7},
      {"collection with no documents", Collection{"c-1"}, "c-1", {}, {"State 26"}, 0},
      {"unknown collection", Collection{"c-2"}, "c-2", {5}, {}},
      {"inbox", Inbox{}, std::nullopt, {5}, {}},
      {"nothing selected", std::nullopt, std::nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.app_state.selected_view = c.view;
    app.app_state.selected_collection_id = c.collection_id;
    // The app is shared by all the cases, so the documents of the previous one must go, or their
    // stamps would count towards the newest.
    app.app_state.documents.clear();
    for (auto stamp : c.stamps) {
      state::document_list::DocumentListItem entry;
      entry.modified_hlc = stamp;
      app.app_state.documents.push_back(entry);
    }
    auto task = mark_read();
    EXPECT_EQ(ready_messages(std::move(task)), c.sent);
    if (c.sent == std::vector<std::string>{"State 26"}) {
      // The first task was used up when its messages were listed, so the mark is asked for again
      // to read its contents. That works because the returned message is never delivered and the
      // state stays as it was.
      auto again = mark_read();
      const auto& mark = std::get<state::state_message::MarkCollectionAsRead>(last_state_message(again)->value);
      EXPECT_EQ(mark.collection_id, "c-1");
      EXPECT_EQ(mark.stamp, c.stamp);
    }
  }
}

TEST(ToolbarRoute, PopUpCommandsToggleTheirPopUpAndOthersCloseOpenOnesFirst) {
  using Kind = ToolbarRoute::Kind;
  struct Case {
    std::optional<int> command;
    bool popup_open;
    ToolbarRoute route;
  };
  // Commands 6, 7 and 8 toggle pop-ups 0, 1 and 2 whether or not one is open, and 21 is dropped in
  // both cases. The other commands are forwarded, after closing when a pop-up is open. With no
  // command the message is forwarded as it is, even over an open pop-up.
  const Case cases[] = {
      {std::nullopt, true, {Kind::Forward}},  {6, false, {Kind::TogglePopup, 0}}, {7, true, {Kind::TogglePopup, 1}},
      {8, false, {Kind::TogglePopup, 2}},     {21, true, {Kind::Drop}},           {21, false, {Kind::Drop}},
      {20, true, {Kind::CloseThenForward}},   {20, false, {Kind::Forward}},       {5, true, {Kind::CloseThenForward}},
      {9, false, {Kind::Forward}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolbar_route(c.command, c.popup_open), c.route) << c.command.value_or(-1) << " " << c.popup_open;
  }
}

TEST(ViewportWidth, ChangesSmallerThanFloatEpsilonAreNotApplied) {
  // The sidebar leaves 1270 - 250 = 1020, and the column is 5 less than that.
  EXPECT_EQ(main_viewport_width(1270, 250), 1015);
  EXPECT_FALSE(viewport_width_changed(700.0f, 700.0f));
  // Neighbouring floats just above 1 are about 1.2e-7 apart, so 1 + 1e-8 rounds back to exactly 1.
  // Adding 1e-6 moves several steps away and counts as a change.
  EXPECT_FALSE(viewport_width_changed(1.0f, 1.0f + 1e-8f));
  EXPECT_TRUE(viewport_width_changed(1.0f, 1.0f + 1e-6f));
  EXPECT_TRUE(viewport_width_changed(700.0f, 701.0f));
}

}  // namespace
}  // namespace app::native_app
