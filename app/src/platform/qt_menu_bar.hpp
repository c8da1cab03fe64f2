// The menu bar of the program's main window on Linux: the application, Edit, View and Window menus. Each item
// puts its MenuAction into the process-wide channel; its shortcut is shown beside it but left to the window, so
// keys reach the widgets first (menu::shortcut_action turns the keys no widget took into the same numbers).
// F11 toggles full screen without a message. The six edit items follow the states the dispatch pushes.
//
// Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "menu/menu_action.hpp"
#include "platform/menu_backend.hpp"

class QAction;
class QMainWindow;
class QObject;

namespace app::platform {

class QtMenuBar final : public MenuBackend {
 public:
  // The six edit items, in the order their states are kept.
  enum EditItem { Undo, Redo, Cut, Copy, Paste, SelectAll, kEditItems };

  // `main_window` gives the window to put the bar on (the toolkit's by default); `slot` holds the receiver of the
  // action channel.
  explicit QtMenuBar(menu::ActionSlot slot, std::function<QMainWindow*()> main_window = {});
  ~QtMenuBar() override;

  void build() override;
  void set_item_states(MenuItemStates states) override;
  std::optional<toolkit::Subscription> subscription() const override;

  // The item of one edit action, once built (tests read its state).
  const QAction* edit_item(EditItem item) const;
  // Every item of the bar by its menus' order, once built.
  std::vector<QAction*> items() const;

 private:
  void apply(MenuItemStates states);

  menu::ActionSlot slot_;
  std::function<QMainWindow*()> main_window_;
  std::array<QAction*, kEditItems> edit_items_{};
  MenuItemStates applied_;
  std::unique_ptr<QObject> full_screen_key_;
  QMainWindow* window_ = nullptr;
};

// Toggles the main window between full screen and its previous state.
void toggle_full_screen(QMainWindow& window);

}  // namespace app::platform
