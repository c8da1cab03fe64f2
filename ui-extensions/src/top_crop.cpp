/*
 * Lays its content out at a set width and shows only the part that fits into the widget's own
 * height, counted from the top. The content keeps its full size: draw() hides the rest with a
 * clipping layer, and update() and mouse_interaction() ignore the pointer outside the widget.
 */
#include "ui_extensions/top_crop.hpp"

#include <algorithm>
#include <cmath>

#include "detail.hpp"

namespace ui_extensions::top_crop {

using namespace toolkit;

Node TopCrop::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  // The parent's limits are not passed on, so a small room crops the content instead of squeezing
  // it.
  Node content = content_.widget().layout(tree.children[0], renderer, Limits{{0, 0}, {width_, content_max_height_}});
  const float room = limits.max().height;
  // A fixed height of 300 in a room of 200 gives 200, and in an unbounded room stays 300. Any
  // other kind of length takes the whole room.
  float height = height_.kind() == Length::Kind::Fixed ? std::min(height_.value(), room) : room;
  // Without a bounded room (a column in a vertical scrollable) only the content can give a height.
  if (std::isinf(height)) height = content.bounds.height;
  std::vector<Node> nodes;
  nodes.push_back(std::move(content));
  // The child may be taller than this node: content 500 high in a height of 200 leaves 300 below
  // the edge.
  return Node{Size{width_, height}, std::move(nodes)};
}

void TopCrop::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
                   Cursor cursor, const Rectangle& viewport) const {
  // Clipping to the viewport as well keeps the layer from painting beyond what the parent shows.
  Rectangle visible = layout.bounds().intersection(viewport);
  if (visible.width <= 0 || visible.height <= 0) return;
  renderer.start_layer(visible);
  // The content gets the visible part as its viewport, so it can skip drawing what is cropped off.
  content_.widget().draw(tree.children[0], renderer, theme, style, layout.child(0), cursor, visible);
  renderer.end_layer();
}

std::vector<Tree> TopCrop::children() const { return detail::child_trees(content_); }

void TopCrop::diff(Tree& tree) { detail::diff_in_order(tree, content_); }

// Operations reach the whole content, including widgets in the cropped-off part.
void TopCrop::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  content_.widget().operate(tree.children[0], layout.child(0), renderer, operation);
}

void TopCrop::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                     Clipboard& clipboard, Shell& shell, const Rectangle& /*viewport*/) {
  // The cropped-off part lies outside the widget, so the pointer there never reaches the content.
  if (cursor.kind() == Cursor::Kind::Available && !cursor.is_over(layout.bounds())) cursor = Cursor::unavailable();
  const Layout content = layout.child(0);
  // Events are delivered even when the pointer is hidden, so keyboard input still works. The
  // viewport here is the content's full bounds, not the cropped part.
  content_.widget().update(tree.children[0], event, content, cursor, renderer, clipboard, shell, content.bounds());
}

Interaction TopCrop::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                       const Rectangle& /*viewport*/, Renderer& renderer) const {
  // Follows the same rule as update(), so the cropped-off part cannot change the pointer's shape
  // either.
  if (cursor.kind() == Cursor::Kind::Available && !cursor.is_over(layout.bounds())) return Interaction::None;
  const Layout content = layout.child(0);
  return content_.widget().mouse_interaction(tree.children[0], content, cursor, content.bounds(), renderer);
}

std::unique_ptr<Overlay> TopCrop::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                          const Rectangle& viewport, Vector translation) {
  return content_.widget().overlay(tree.children[0], layout.child(0), renderer, viewport, translation);
}

}  // namespace ui_extensions::top_crop
