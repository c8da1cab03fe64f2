#include "ui/sidebar.hpp"

#include "ui_extensions/appearance.hpp"

namespace app::ui::sidebar {

using namespace toolkit;

Button::StyleFn nav_button_style(bool is_current) {
  return [is_current](const Theme&, Button::Status status) {
    const bool dark = ui_extensions::is_dark_mode();
    Button::Appearance appearance;
    if (is_current) {
      appearance.background = Background{dark ? Color{0.16412f, 0.20333f, 0.25039f, 1} : Color{1, 1, 1, 1}};
    } else if (status == Button::Status::Hovered) {
      appearance.background = Background{dark ? Color{0.13412f, 0.17333f, 0.22039f, 1}
                                              : Color{0.98510f, 0.98510f, 0.98510f, 1}};
    }
    appearance.text_color = ui_extensions::AppPalette::of(dark).text;
    appearance.border = Border::rounded(6);
    appearance.snap = true;
    return appearance;
  };
}

}  // namespace app::ui::sidebar
