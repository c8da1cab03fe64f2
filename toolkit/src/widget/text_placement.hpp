// What the text widgets share when drawing: where the shaped block sits in the widget, and its colour.
#pragma once

#include <functional>
#include <optional>

#include "toolkit/style.hpp"

namespace toolkit::detail {

inline Point paragraph_position(const Paragraph& paragraph, const Rectangle& bounds, Alignment x, Alignment y) {
  Size measured = paragraph.min_bounds();
  return {align(x, bounds.x, bounds.width, measured.width), align(y, bounds.y, bounds.height, measured.height)};
}

// The widget's own colour, else its style's, else the colour its parent hands down.
inline Color text_color(std::optional<Color> own, const std::function<TextStyle(const Theme&)>& style,
                        const Theme& theme, Color inherited) {
  if (!own && style) own = style(theme).color;
  return own.value_or(inherited);
}

}  // namespace toolkit::detail
