#include "ui/document_list/card_styles.hpp"

namespace app::ui::document_list {

using namespace toolkit;
using ui_extensions::AppPalette;

bool is_card_marked(std::string_view document_id, const std::optional<std::string>& open_document_id,
                    const std::optional<std::string>& hovered_document) {
  return (open_document_id && *open_document_id == document_id) ||
         (hovered_document && *hovered_document == document_id);
}

// The functions capture the palette by address (the palettes are constants) and build the style when drawn: a grid
// of a thousand cards is rebuilt every frame and drawn only where visible, and a small capture keeps each function
// object free of an allocation.

std::function<BoxStyle(const Theme&)> preview_style(const AppPalette& palette) {
  return [palette = &palette](const Theme&) {
    BoxStyle style;
    style.background = Background{palette->base};
    style.border = Border::rounded(12);
    style.shadow = Shadow{Color::black().with_alpha(0.04f), {0, 2}, 4};
    style.snap = true;
    return style;
  };
}

std::function<BoxStyle(const Theme&)> preview_outline_style(const AppPalette& palette, bool is_marked) {
  return [palette = &palette, is_marked](const Theme&) {
    BoxStyle style;
    if (is_marked) {
      style.border = Border{palette->accent, 1.5f, {12, 12, 12, 12}};
    } else {
      const Color hairline = palette->is_dark ? Color::white().with_alpha(0.10f) : Color::black().with_alpha(0.06f);
      style.border = Border{hairline, 1, {12, 12, 12, 12}};
    }
    style.snap = true;
    return style;
  };
}

Button::StyleFn card_button_style(const AppPalette& palette) {
  return [palette = &palette](const Theme&, Button::Status) {
    Button::Appearance appearance;
    appearance.text_color = palette->text;
    return appearance;
  };
}

std::function<BoxStyle(const Theme&)> unread_dot_style(const AppPalette& palette) {
  return [palette = &palette](const Theme&) {
    BoxStyle style;
    style.background = Background{Color::from_rgb8(0xEB, 0x46, 0x46)};
    style.border = Border{palette->base, 2, {5, 5, 5, 5}};
    style.snap = true;
    return style;
  };
}

Button::StyleFn more_button_style(const AppPalette& palette, bool is_menu_open) {
  return [palette = &palette, is_menu_open](const Theme&, Button::Status status) {
    Button::Appearance appearance;
    appearance.text_color = palette->icon_grey;
    if (status == Button::Status::Hovered || is_menu_open) {
      appearance.background = Background{palette->raised_surface};
      appearance.border = Border{palette->border, 1, {12, 12, 12, 12}};
      appearance.shadow = Shadow{Color::black().with_alpha(0.08f), {0, 1}, 2};
    } else {
      appearance.background = Background{Color::transparent()};
    }
    return appearance;
  };
}

Svg::StyleFn kind_icon_style(const AppPalette& palette) {
  return [palette = &palette](const Theme&, IconStatus) { return IconStyle{palette->secondary_text.with_alpha(0.35f)}; };
}

}  // namespace app::ui::document_list
