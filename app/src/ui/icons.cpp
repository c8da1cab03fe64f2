#include "ui/icons.hpp"

namespace app::ui {

using namespace toolkit;

SvgHandle icon_handle(Icon shape) { return SvgHandle::from_static(app::resources::icon_svg(shape)); }

Svg icon(Icon shape, float size, Color tint) {
  return untinted_icon(shape, size).style([tint](const Theme&, IconStatus) { return IconStyle{tint}; });
}

Svg untinted_icon(Icon shape, float size) { return svg(icon_handle(shape)).width(fixed(size)).height(fixed(size)); }

}  // namespace app::ui
