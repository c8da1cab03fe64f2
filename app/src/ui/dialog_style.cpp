#include "ui/dialog_style.hpp"

namespace app::ui {

using namespace toolkit;

PickList::StyleFn dialog_pick_list_style(const PickListColors& colors, float radius) {
  PickListStyle style;
  style.background = Background{colors.background};
  style.border = Border{colors.border, 1, {radius, radius, radius, radius}};
  style.handle_color = colors.handle;
  style.placeholder_color = colors.placeholder;
  style.text_color = colors.text;
  return [style](const Theme&, PickListStatus) { return style; };
}

}  // namespace app::ui
