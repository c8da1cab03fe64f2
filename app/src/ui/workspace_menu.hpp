// The panel that drops down from the sidebar's workspace header: switching and managing the workspace. Its
// entries send `WorkspaceMenuAction` with the action's number. Main thread only.
#pragma once

#include <cstdint>

#include "toolkit/widgets.hpp"

namespace app::ui::main_view {

inline constexpr std::uint32_t switch_workspace_action = 2;
inline constexpr std::uint32_t manage_workspace_action = 3;

// `is_open` is the header's flag, passed through for the panel's caller; the panel looks the same either way.
toolkit::Element workspace_menu(bool is_open);

}  // namespace app::ui::main_view
