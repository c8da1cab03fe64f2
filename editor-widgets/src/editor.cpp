#include "editor_widgets/editor.hpp"

namespace editor_widgets {

using namespace toolkit;

ui_extensions::clipped_text_input::ClippedTextInput::StyleFn tag_input_style(const ui_extensions::AppPalette& palette) {
  TextInputStyle style;
  style.background = Background{Color::transparent()};
  style.icon_color = Color::from_rgb8(0x34, 0x7E, 0xFF);
  style.placeholder_color = palette.secondary_text;
  style.value_color = palette.text;
  style.selection_color = palette.selection_tint;
  return [style](const Theme&, InputStatus) { return style; };
}

}  // namespace editor_widgets
