// Readings of toolkit events and child-tree chores shared by the widgets of this library. Internal.
#pragma once

#include <algorithm>
#include <memory>
#include <variant>
#include <vector>

#include "toolkit/event.hpp"
#include "toolkit/placement.hpp"
#include "toolkit/widget.hpp"

namespace ui_extensions::detail {

inline const toolkit::mouse::Event* mouse_event(const toolkit::Event& event) {
  return std::get_if<toolkit::mouse::Event>(&event);
}

// A press of any mouse button. The toolkit has no touch events, so a finger press never arrives.
inline bool is_press(const toolkit::Event& event) {
  auto* m = mouse_event(event);
  return m != nullptr && std::holds_alternative<toolkit::mouse::ButtonPressed>(*m);
}

inline bool is_press_or_release(const toolkit::Event& event) {
  auto* m = mouse_event(event);
  return m != nullptr && (std::holds_alternative<toolkit::mouse::ButtonPressed>(*m) ||
                          std::holds_alternative<toolkit::mouse::ButtonReleased>(*m));
}

inline bool is_wheel(const toolkit::Event& event) {
  auto* m = mouse_event(event);
  return m != nullptr && std::holds_alternative<toolkit::mouse::WheelScrolled>(*m);
}

inline const toolkit::keyboard::KeyPressed* key_press(const toolkit::Event& event) {
  auto* k = std::get_if<toolkit::keyboard::Event>(&event);
  return k == nullptr ? nullptr : std::get_if<toolkit::keyboard::KeyPressed>(k);
}

// What an overlay under the pointer asks for: at least the plain arrow, so nothing beneath decides the shape.
inline toolkit::Interaction at_least_idle(toolkit::Interaction interaction) {
  return interaction == toolkit::Interaction::None ? toolkit::Interaction::Idle : interaction;
}

using toolkit::placement::below_else_above;
using toolkit::placement::fit;

// The two overlays as one, either of which may be missing.
inline std::unique_ptr<toolkit::Overlay> overlay_pair(std::unique_ptr<toolkit::Overlay> first,
                                                      std::unique_ptr<toolkit::Overlay> second) {
  std::vector<std::unique_ptr<toolkit::Overlay>> members;
  members.push_back(std::move(first));
  members.push_back(std::move(second));
  return toolkit::overlay_group(std::move(members));
}

// Fresh trees of the elements' widgets, in order.
template <class... Elements>
std::vector<toolkit::Tree> child_trees(const Elements&... elements) {
  std::vector<toolkit::Tree> trees;
  trees.reserve(sizeof...(Elements));
  (trees.emplace_back(elements.widget()), ...);
  return trees;
}

// Standard reconciliation of the elements against the tree's children, in order.
template <class... Elements>
void diff_in_order(toolkit::Tree& tree, const Elements&... elements) {
  toolkit::Widget* widgets[] = {elements.get()...};
  tree.diff_children(widgets);
}

}  // namespace ui_extensions::detail
