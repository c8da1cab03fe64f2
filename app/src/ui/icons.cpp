#include "ui/icons.hpp"

#include <array>
#include <optional>

namespace app::ui {

using namespace toolkit;

SvgHandle icon_handle(Icon shape) {
  // One handle per icon for the program's life, so that building a view copies a pointer instead of allocating.
  static const auto handles = [] {
    std::array<std::optional<SvgHandle>, app::resources::icon_count> out;
    for (const Icon each : app::resources::all_icons()) {
      out[static_cast<std::size_t>(each)] = SvgHandle::from_static(app::resources::icon_svg(each));
    }
    return out;
  }();
  return *handles[static_cast<std::size_t>(shape)];
}

Svg icon(Icon shape, float size, Color tint) {
  return untinted_icon(shape, size).style([tint](const Theme&, IconStatus) { return IconStyle{tint}; });
}

Svg untinted_icon(Icon shape, float size) { return svg(icon_handle(shape)).width(fixed(size)).height(fixed(size)); }

}  // namespace app::ui
