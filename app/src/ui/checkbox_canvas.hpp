// A drawn check box: a rounded square outline, filled and marked when checked. It only draws; the button or
// mouse area around it turns presses into messages. A canvas program (toolkit/canvas.hpp):
//   toolkit::canvas(CheckboxCanvas{color, mark_color, checked}).width(...).height(...)
#pragma once

#include <variant>
#include <vector>

#include "toolkit/canvas.hpp"

namespace app::ui {

struct CheckboxCanvas {
  toolkit::Color color;       // the outline, and the fill when checked
  toolkit::Color mark_color;  // the check mark
  bool checked = false;

  // The box takes 0.72 of the shorter side, centred; nothing below one pixel either way.
  std::vector<toolkit::drawing::Geometry> draw(const std::monostate&, toolkit::Renderer&, const toolkit::Theme&,
                                               const toolkit::Rectangle& bounds, toolkit::Cursor) const;
};

}  // namespace app::ui
