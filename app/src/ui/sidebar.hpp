// The sidebar. So far the look of its "My space" and "Shared with me" entries. Main thread only.
#pragma once

#include "toolkit/widgets.hpp"

namespace app::ui::sidebar {

// An entry's button. The entry whose list is shown keeps its background in every status, so pressing it does not
// flicker; another entry shows a background only while hovered. Reads the appearance flag on every call, so an
// entry follows a change of appearance at the next draw.
toolkit::Button::StyleFn nav_button_style(bool is_current);

}  // namespace app::ui::sidebar
