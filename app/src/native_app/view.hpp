// The program's view (`native_app::view`, declared with the program in native_app.hpp): the screen the sign-in
// state asks for, and for a signed-in user the main window's layers, back to front: the title bar around the main
// content, the search pop-up while it is open, the Force Resync confirmation, and the first-run workspace overlay.
// Reads the state only; every interaction becomes an AppMessage. Main thread only.
#pragma once

#include <optional>
#include <string_view>

#include "native_app/native_app.hpp"
#include "toolkit/widget.hpp"

namespace app::native_app {

// What the title bar is handed besides the content: back and forward while the current workspace's history has
// somewhere to go, and the current workspace's name (a view into `app`) when it has one.
struct TitleBarInputs {
  std::optional<AppMessage> back;
  std::optional<AppMessage> forward;
  std::optional<std::string_view> workspace_name;
};
TitleBarInputs title_bar_inputs(const NativeApp& app);

// The signed-in window with its layers.
toolkit::Element main_window(const NativeApp& app);

}  // namespace app::native_app
