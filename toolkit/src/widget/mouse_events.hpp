// Readings of mouse events that several widgets make. Internal.
#pragma once

#include <variant>

#include "toolkit/event.hpp"

namespace toolkit::detail {

// Null when the event is not a mouse event, so callers test before use.
inline const mouse::Event* mouse_event(const Event& event) { return std::get_if<mouse::Event>(&event); }

inline bool is_left_press(const Event& event) {
  auto* m = mouse_event(event);
  // Null from either step, for another kind of event or another mouse event, ends in false.
  auto* press = m != nullptr ? std::get_if<mouse::ButtonPressed>(m) : nullptr;
  return press != nullptr && press->button == mouse::Button::Left;
}

inline bool is_left_release(const Event& event) {
  auto* m = mouse_event(event);
  // Tests in the same two steps as is_left_press.
  auto* release = m != nullptr ? std::get_if<mouse::ButtonReleased>(m) : nullptr;
  return release != nullptr && release->button == mouse::Button::Left;
}

}  // namespace toolkit::detail
