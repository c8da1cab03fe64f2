// What the image and SVG widgets share: the box a picture takes under limits, and drawing it fitted into that box.
#pragma once

#include <algorithm>

#include "toolkit/image.hpp"
#include "toolkit/layout.hpp"
#include "toolkit/renderer.hpp"

namespace toolkit::detail {

// The box keeps the fitted picture's extent on a shrinking axis, so a Contain picture leaves no bands.
inline Size fitted_box(Size picture, const Limits& limits, Length width, Length height, ContentFit content_fit) {
  const Size room = limits.width(width).height(height).resolve(width, height, picture);
  const Rectangle fitted = fit(content_fit, picture, Rectangle{0, 0, room.width, room.height});
  return Size{width.kind() == Length::Kind::Shrink ? std::min(room.width, fitted.width) : room.width,
              height.kind() == Length::Kind::Shrink ? std::min(room.height, fitted.height) : room.height};
}

// Calls `paint` with where the picture goes; what a Cover fit pushes past the box is clipped.
template <class Paint>
void draw_fitted(Renderer& renderer, ContentFit content_fit, Size picture, const Rectangle& bounds, Paint paint) {
  const Rectangle fitted = fit(content_fit, picture, bounds);
  const bool overflows = fitted.x < bounds.x || fitted.y < bounds.y ||
                         fitted.x + fitted.width > bounds.x + bounds.width ||
                         fitted.y + fitted.height > bounds.y + bounds.height;
  if (overflows) renderer.start_layer(bounds);
  paint(fitted);
  if (overflows) renderer.end_layer();
}

}  // namespace toolkit::detail
