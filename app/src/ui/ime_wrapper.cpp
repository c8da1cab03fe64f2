/*
 * Passes each widget call on to its one child and, on redraw events, may add an input method
 * request after the child has had its turn. The child's tree is `tree.children[0]`; the wrapper's
 * own tree state holds only the press flag, which `update` sets on left presses and reads at the
 * next redraw.
 */
#include "ui/ime_wrapper.hpp"

namespace app::ui::ime_wrapper {

using namespace toolkit;

// The child's node is returned as the wrapper's own, which is why the other methods hand `layout`
// to the child unchanged and do not step down to a child layout.
Node ImeWrapper::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  Node node = child_.widget().layout(tree.children[0], renderer, limits);
  child_bounds_ = node.bounds;
  return node;
}

void ImeWrapper::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                      const Layout& layout, Cursor cursor, const Rectangle& viewport) const {
  child_.widget().draw(tree.children[0], renderer, theme, style, layout, cursor, viewport);
}

std::vector<Tree> ImeWrapper::children() const {
  std::vector<Tree> trees;
  trees.emplace_back(child_.widget());
  return trees;
}

void ImeWrapper::diff(Tree& tree) {
  Widget* const widgets[] = {child_.get()};
  tree.diff_children(widgets);
}

void ImeWrapper::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  child_.widget().operate(tree.children[0], layout, renderer, operation);
}

// With the wrapper at (200, 100) and an area of {30, 40, 2, 18} the result is {230, 140, 2, 18}.
// With no area it falls back to a spot near the child's corner, and before any layout to a fixed
// one.
Rectangle ImeWrapper::composition_cursor(const Layout& layout) const {
  if (cursor_area_) {
    const Point at = layout.position();
    return Rectangle{at.x + cursor_area_->x, at.y + cursor_area_->y, cursor_area_->width, cursor_area_->height};
  }
  if (child_bounds_) return Rectangle{child_bounds_->x + 20, child_bounds_->y + 20, 2, 20};
  return Rectangle{100, 100, 2, 20};
}

void ImeWrapper::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                        Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  // The child goes first so that a request of its own is already visible in `shell.input_method()`
  // below.
  child_.widget().update(tree.children[0], event, layout, cursor, renderer, clipboard, shell, viewport);
  auto& pressed_outside = tree.state.get<PressedOutside>().value;
  if (const auto* mouse_event = std::get_if<mouse::Event>(&event)) {
    const auto* press = std::get_if<mouse::ButtonPressed>(mouse_event);
    if (press != nullptr && press->button == mouse::Button::Left) {
      // A cursor without a position counts as being at (0, 0). Presses of other buttons leave the
      // flag as it was.
      pressed_outside = !layout.bounds().contains(cursor.land().value_or(Point{0, 0}));
    }
    return;
  }
  const auto* window_event = std::get_if<window::Event>(&event);
  if (window_event == nullptr || !std::holds_alternative<window::RedrawRequested>(*window_event)) return;
  // A request made by the child or by an earlier widget during this event wins.
  if (!active_ || pressed_outside || shell.input_method().enabled) return;
  InputMethod request;
  request.enabled = true;
  request.cursor = composition_cursor(layout);
  request.purpose = InputMethod::Purpose::Normal;
  shell.request_input_method(request);
}

Interaction ImeWrapper::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                          const Rectangle& viewport, Renderer& renderer) const {
  return child_.widget().mouse_interaction(tree.children[0], layout, cursor, viewport, renderer);
}

std::unique_ptr<Overlay> ImeWrapper::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                             const Rectangle& viewport, Vector translation) {
  return child_.widget().overlay(tree.children[0], layout, renderer, viewport, translation);
}

}  // namespace app::ui::ime_wrapper
