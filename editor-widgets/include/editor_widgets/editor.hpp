// The editor widget. So far the style of its header's tag field, which the view hands to the field it builds
// every frame. Main thread only, like the widgets.
#pragma once

#include "ui_extensions/appearance.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace editor_widgets {

// The tag field ("tag-input-field"): borderless and transparent, so it reads as part of the row of tag chips;
// the same in every status.
ui_extensions::clipped_text_input::ClippedTextInput::StyleFn tag_input_style(const ui_extensions::AppPalette& palette);

}  // namespace editor_widgets
