// The program's vector icons as the editor's views draw them: a square of the given side, tinted.
#pragma once

#include "app_resources/icons.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::editor {

toolkit::Svg icon(app::resources::Icon shape, float size, toolkit::Color tint);

}  // namespace editor_widgets::editor
