// The views' icons as the toolkit draws them: an embedded icon (app_resources/icons.hpp) at a fixed square size,
// tinted with one colour, or in its own colours for the sign-in marks. Every icon is parsed once per thread and
// its rasters are kept by size and tint (toolkit/svg.hpp), so views may build them on every frame. Main thread
// only, like the widgets.
#pragma once

#include "app_resources/icons.hpp"
#include "toolkit/widgets.hpp"

namespace app::ui {

using app::resources::Icon;

toolkit::SvgHandle icon_handle(Icon shape);

// `shape` drawn `size` × `size` (fitted, centred) in `tint`.
toolkit::Svg icon(Icon shape, float size, toolkit::Color tint);
// The same in the icon's own colours.
toolkit::Svg untinted_icon(Icon shape, float size);

}  // namespace app::ui
