// Where floating content (menus, pop-ups, tooltips) goes so that it stays inside the window. Pure functions.
#pragma once

#include <algorithm>

namespace toolkit::placement {

// The start of an extent of `length` moved back so that it ends within `room`, and never before 0.
inline float fit(float start, float length, float room) {
  if (start + length > room) start = room - length;
  return std::max(start, 0.0f);
}

// The top of a pop-up of height `h` opening `gap` below `bottom`; when it does not fit there, `gap` above `top`,
// and when it fits neither way, at the window's bottom (at 0 in a window shorter than the pop-up).
inline float below_else_above(float top, float bottom, float h, float gap, float window_height) {
  const float below = bottom + gap;
  if (below + h <= window_height) return below;
  const float above = top - gap - h;
  return above >= 0 ? above : std::max(window_height - h, 0.0f);
}

}  // namespace toolkit::placement
