// The icons of the workspace dialogs by name: "x", "edit", "lock", "folder" (open, filled), "paper-clip",
// "trash-2", "check-circle" and "user-plus". The last three are the very documents the table draws as `trash`,
// `check-circle` and `user-plus`. Any other name gives the blank document. Main thread only, like the widgets.
#pragma once

#include <span>
#include <string_view>

#include "toolkit/svg.hpp"

namespace app::ui {

toolkit::SvgHandle dialog_icon_svg(std::string_view name);
std::span<const std::string_view> dialog_icon_names();

}  // namespace app::ui
