/*
 * Draws a check box as a single geometry: a centred rounded square, filled before it is outlined,
 * with a three-point tick on top when checked. The drawing depends on the struct's fields and the
 * bounds alone; state, renderer, theme and cursor are ignored.
 */
#include "ui/checkbox_canvas.hpp"

#include <algorithm>

namespace app::ui {

using namespace toolkit;

std::vector<drawing::Geometry> CheckboxCanvas::draw(const std::monostate&, Renderer&, const Theme&,
                                                    const Rectangle& bounds, Cursor) const {
  if (bounds.width < 1 || bounds.height < 1) return {};
  drawing::Frame frame{bounds.size()};
  // With bounds of 25 by 30 the side is 18, the corner lies at (3.5, 6) and `unit` below is 1.
  const float side = 0.72f * std::min(bounds.width, bounds.height);
  const float x0 = (bounds.width - side) / 2;
  const float y0 = (bounds.height - side) / 2;
  const auto box = drawing::Path::rounded_rectangle({x0, y0}, {side, side}, 3);
  if (checked) frame.fill(box, color);
  frame.stroke(box, drawing::Stroke{color, 1.5f, drawing::LineCap::Butt, drawing::LineJoin::Miter});
  if (checked) {
    // The mark is laid out on an 18-unit box and scaled with it.
    const float unit = side / 18;
    // Only the points scale with the box; the line stays 2 wide at every size.
    frame.stroke(drawing::Path::polyline({{x0 + 4 * unit, y0 + 9 * unit},
                                          {x0 + 7.5f * unit, y0 + 12.5f * unit},
                                          {x0 + 14 * unit, y0 + 5 * unit}}),
                 drawing::Stroke{mark_color, 2, drawing::LineCap::Round, drawing::LineJoin::Round});
  }
  return {std::move(frame).into_geometry()};
}

}  // namespace app::ui
