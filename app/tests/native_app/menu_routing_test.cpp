// The Qt menu bar's items and their states, and the dispatch's routes for menu actions and layout messages.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMainWindow>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "native_app/native_app.hpp"
#include "native_app/routing.hpp"
#include "platform/qt_menu_bar.hpp"
#include "toolkit/painter_renderer.hpp"

namespace app::native_app {
namespace {

using platform::QtMenuBar;
using States = platform::MenuItemStates;

// Widgets need the application first: it is made before the fixture's members.
struct WithApplication {
  WithApplication() { toolkit::ensure_gui_application(); }
};

class MenuBarTest : public ::testing::Test, protected WithApplication {
 protected:

  std::vector<bool> enabled() const {
    std::vector<bool> items;
    for (int item = 0; item < QtMenuBar::kEditItems; ++item) {
      items.push_back(bar.edit_item(static_cast<QtMenuBar::EditItem>(item))->isEnabled());
    }
    return items;
  }

  QMainWindow window;
  QtMenuBar bar{std::make_shared<platform::SharedSlot<menu::MenuAction>>(), [this] { return &window; }};
};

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
  bar.set_item_states(States{});
  EXPECT_EQ(enabled(), std::vector<bool>(6, false));
}

TEST_F(MenuBarTest, EditItemsFollowTheFlagsAndNeedADocument) {
  bar.build();
  struct Case {
    States states;
    std::vector<bool> enabled;  // Undo, Redo, Cut, Copy, Paste, Select All
  };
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
    if (item->text().startsWith("Undo") || item->text().startsWith("Redo") || item->text().startsWith("Cut") ||
        item->text().startsWith("Copy") || item->text().startsWith("Paste") || item->text().startsWith("Select")) {
      continue;
    }
    EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
  }
}

TEST_F(MenuBarTest, F11TogglesFullScreenWithoutAMessage) {
  bar.build();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &press);
  EXPECT_TRUE(window.windowState().testFlag(Qt::WindowFullScreen));
  QCoreApplication::sendEvent(&window, &press);
  EXPECT_FALSE(window.windowState().testFlag(Qt::WindowFullScreen));
}

// ---- Routes ----

class RecordingMenu final : public platform::MenuBackend {
 public:
  void build() override {}
  void set_item_states(States states) override { pushed.push_back(states); }
  std::vector<States> pushed;
};

std::vector<std::string> kinds_of(toolkit::Task task) {
  std::vector<std::string> kinds;
  for (auto& action : task.actions()) {
    if (auto* window = std::get_if<toolkit::Task::WindowAction>(&action.kind)) {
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
  RoutingTest() { app.menu_backend = menu; }
  toolkit::Task menu_action(menu::MenuAction action) {
    return update(app, app_message::Menu{static_cast<std::uint8_t>(action)});
  }
  toolkit::Task layout(LayoutMessage message) { return update(app, app_message::Layout{std::move(message)}); }

  NativeApp app;
  std::shared_ptr<RecordingMenu> menu = std::make_shared<RecordingMenu>();
};

TEST_F(RoutingTest, WindowActionsOfTheMenuNeedAKnownWindow) {
  using menu::MenuAction;
  for (auto action : {MenuAction::Hide, MenuAction::Minimize, MenuAction::Zoom, MenuAction::Quit}) {
    EXPECT_TRUE(kinds_of(menu_action(action)).empty());
  }
  app.layout.window_id = 7;
  EXPECT_EQ(kinds_of(menu_action(MenuAction::Hide)), std::vector<std::string>{"window Minimize"});
  EXPECT_EQ(kinds_of(menu_action(MenuAction::Minimize)), std::vector<std::string>{"window Minimize"});
  EXPECT_EQ(kinds_of(menu_action(MenuAction::Zoom)), std::vector<std::string>{"window ToggleMaximize"});
  // No sync manager: quitting closes the window.
  EXPECT_EQ(kinds_of(menu_action(MenuAction::Quit)), std::vector<std::string>{"window Close"});
}

TEST_F(RoutingTest, AboutShowsTheProductAndItsVersion) {
  std::vector<std::string> shown;
  app.show_about = [&](std::string_view title, std::string_view text) {
    shown.emplace_back(title);
    shown.emplace_back(text);
  };
  EXPECT_TRUE(menu_action(menu::MenuAction::About).is_none());
  EXPECT_EQ(shown, (std::vector<std::string>{"Varlo", "Version 0.19.0"}));
}

TEST_F(RoutingTest, FindOpensTheBarOrFocusesItsInput) {
  EXPECT_EQ(kinds_of(menu_action(menu::MenuAction::Find)), std::vector<std::string>{"operation"});
  EXPECT_TRUE(app.find_bar_open);
  // Open already: only the input is focused, the bar stays open.
  EXPECT_EQ(kinds_of(menu_action(menu::MenuAction::Find)), std::vector<std::string>{"operation"});
  EXPECT_TRUE(app.find_bar_open);
  // With a row document beside the table, its own bar.
  app.app_state.database_state.open_row_page_row_id = "r-1";
  menu_action(menu::MenuAction::Find);
  EXPECT_TRUE(app.slide_out_find_bar_open);

  menu_action(menu::MenuAction::FindInWorkspace);
  EXPECT_TRUE(app.search_popup_open);
}

TEST_F(RoutingTest, AClosedChannelTurnsEveryItemOff) {
  app.last_menu_flags = States{.has_document = true};
  menu_action(menu::MenuAction::ChannelClosed);
  ASSERT_FALSE(menu->pushed.empty());
  EXPECT_EQ(menu->pushed.front(), States{});
}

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
  layout({layout_message::WindowResized{3, 1000, 700}});
  EXPECT_EQ(app.layout.window_id, 3u);
  EXPECT_EQ(app.layout.window_width, 1000);
  EXPECT_FALSE(app.app_state.highlighted_document_id);
}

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
  layout({layout_message::SetPendingText{"second", 2}});
  ASSERT_TRUE(app.layout.pending_text);
  EXPECT_EQ(app.layout.pending_text->first, "second");
  layout({layout_message::TakePendingText{}});
  EXPECT_FALSE(app.layout.pending_text);
  layout({layout_message::SetPendingText{"third", 3}});
  layout({layout_message::ClearPendingText{}});
  EXPECT_FALSE(app.layout.pending_text);
}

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

TEST(ViewportWidth, ChangesSmallerThanFloatEpsilonAreNotApplied) {
  EXPECT_EQ(main_viewport_width(1270, 250), 1015);
  EXPECT_FALSE(viewport_width_changed(700.0f, 700.0f));
  EXPECT_FALSE(viewport_width_changed(1.0f, 1.0f + 1e-8f));
  EXPECT_TRUE(viewport_width_changed(1.0f, 1.0f + 1e-6f));
  EXPECT_TRUE(viewport_width_changed(700.0f, 701.0f));
}

}  // namespace
}  // namespace app::native_app
