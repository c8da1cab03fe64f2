// The looks of the link editor (the panel the editor shows in a popover over a link) and the message of its
// address field. Each style function captures the colours it needs from the editor's copy of the application
// palette and keeps no state; the toolkit calls it whenever it draws. Main thread only, like the widgets.
#pragma once

#include <functional>
#include <string>

#include "editor_widgets/editor_message.hpp"
#include "toolkit/style.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace editor_widgets::link_editor {

// The panel's box: a raised card with a soft drop shadow.
std::function<toolkit::BoxStyle(const toolkit::Theme&)> panel_style(const ui_extensions::AppPalette& palette);

// The address and link-text fields: the theme's input look for the status, on the field surface with a border
// that stays the same in every status, so focusing a field does not make the small panel jump in colour.
ui_extensions::clipped_text_input::ClippedTextInput::StyleFn input_style(const ui_extensions::AppPalette& palette);

// "Remove link": the theme's text colour, fainter while hovered and when disabled; a raised background only while
// hovered.
toolkit::Button::StyleFn remove_button_style(const ui_extensions::AppPalette& palette);

// The address field's message, for typing and pasting alike.
EditorMessage href_changed(std::string text);

}  // namespace editor_widgets::link_editor
