// The platform menu bar as the dispatch sees it: built once the window opens, then told which edit items are
// available, and the source of the menu's events. The Qt menu bar implements it; tests record the calls.
//
// Main thread only.
#pragma once

#include <optional>

#include "toolkit/subscription.hpp"

namespace app::platform {

// The availability of the edit items.
struct MenuItemStates {
  bool has_document = false;
  bool can_undo = false;
  bool can_redo = false;
  bool can_copy = false;
  friend bool operator==(MenuItemStates, MenuItemStates) = default;
};

class MenuBackend {
 public:
  virtual ~MenuBackend() = default;
  virtual void build() = 0;
  virtual void set_item_states(MenuItemStates states) = 0;
  // The menu's events, each a menu::MenuAction; none for a backend without a menu.
  virtual std::optional<toolkit::Subscription> subscription() const { return std::nullopt; }
};

}  // namespace app::platform
