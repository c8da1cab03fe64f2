/*
 * Supplies the looks of the link editor's panel, address inputs and remove button, and wraps
 * changed address text in an editor message. The style functions copy their palette colours when
 * they are made, so a new palette needs new functions.
 */
#include "editor_widgets/link_editor.hpp"

#include <utility>

namespace editor_widgets::link_editor {

using namespace toolkit;
using ui_extensions::AppPalette;

std::function<BoxStyle(const Theme&)> panel_style(const AppPalette& palette) {
  BoxStyle style;
  style.background = Background{palette.panel_surface};
  style.border = Border{palette.border, 1, {10, 10, 10, 10}};
  style.shadow = Shadow{palette.shadow, {0, 4}, 12};
  style.snap = true;
  return [style](const Theme&) { return style; };
}

ui_extensions::clipped_text_input::ClippedTextInput::StyleFn input_style(const AppPalette& palette) {
  return [surface = palette.field_surface, border = palette.border](const Theme& theme, InputStatus status) {
    // Starting from the default keeps what is not set here dependent on the status; background and
    // border are then the same in every status.
    TextInputStyle style = default_text_input_style(theme, status);
    style.background = Background{surface};
    style.border = Border{border, 1, {6, 6, 6, 6}};
    return style;
  };
}

Button::StyleFn remove_button_style(const AppPalette& palette) {
  return [raised = palette.raised_surface](const Theme& theme, Button::Status status) {
    const Color text = theme.palette().text;
    // The factor scales the text's own alpha: 0.9 becomes 0.72 when hovered and 0.45 when
    // disabled.
    float factor = 1;
    if (status == Button::Status::Hovered) factor = 0.8f;
    if (status == Button::Status::Disabled) factor = 0.5f;
    Button::Appearance appearance;
    appearance.text_color = text.with_alpha(text.a * factor);
    if (status == Button::Status::Hovered) appearance.background = Background{raised};
    appearance.snap = true;
    return appearance;
  };
}

EditorMessage href_changed(std::string text) { return EditorMessage{EditorMessage::LinkHrefChanged{std::move(text)}}; }

}  // namespace editor_widgets::link_editor
