/*
 * Lays out and draws a content widget and, while a popover is set, shows that popover in an
 * overlay near a given point. The content uses child tree 0 and the popover child tree 1, a slot
 * that is kept while the popover is hidden. The content gets its calls directly, the popover
 * through PopoverOverlay, which also publishes the dismiss message for presses outside. overlay()
 * returns the content's own overlay alone or paired with the popover's.
 */
#include "ui_extensions/popover.hpp"

#include <algorithm>

#include "detail.hpp"

namespace ui_extensions::popover {

using namespace toolkit;

namespace {

// Borrows the popover and its tree for one overlay request. `position` is in window coordinates.
class PopoverOverlay final : public Overlay {
 public:
  PopoverOverlay(Widget& popover, Tree& tree, Point position, const std::optional<std::any>& dismiss, float gap)
      : popover_(popover), tree_(tree), position_(position), dismiss_(dismiss), gap_(gap) {}

  Node layout(Renderer& renderer, Size window) override {
    // The popover is limited by the window alone, so it may grow larger than the content it
    // belongs to.
    Node node = popover_.layout(tree_, renderer, Limits{{0, 0}, window});
    const float w = node.bounds.width;
    const float h = node.bounds.height;
    // The anchor is a point without height, so the same y is passed for both of its edges.
    const float y = detail::below_else_above(position_.y, position_.y, h, gap_, window.height);
    // The popover is centred on the point: x 100 with a width of 60 asks for a left edge at 70
    // before fitting. The lower bound of 0 keeps the top edge in the window when the popover is
    // too tall for the space above.
    node.move_to({detail::fit(position_.x - w / 2, w, window.width), std::max(y, 0.0f)});
    return node;
  }

  void draw(Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor) const override {
    popover_.draw(tree_, renderer, theme, style, layout, cursor, layout.bounds());
  }

  void operate(const Layout& layout, Renderer& renderer, Operation& operation) override {
    popover_.operate(tree_, layout, renderer, operation);
  }

  void update(const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
              Shell& shell) override {
    const bool is_over = cursor.is_over(layout.bounds());
    // Presses on the content beneath count as outside: they dismiss and still reach the content.
    if (dismiss_ && detail::is_press(event) && !is_over) shell.publish(*dismiss_);
    // The popover receives the event even when the press was outside and has just published the
    // dismiss message.
    popover_.update(tree_, event, layout, cursor, renderer, clipboard, shell, layout.bounds());
    // Wheel and button events over the popover are captured so that they do not also scroll or
    // click what lies beneath. Other events, such as pointer movement, are not captured here.
    if (is_over && (detail::is_wheel(event) || detail::is_press_or_release(event))) shell.capture_event();
  }

  Interaction mouse_interaction(const Layout& layout, Cursor cursor, Renderer& renderer) const override {
    if (!cursor.is_over(layout.bounds())) return Interaction::None;
    return detail::at_least_idle(popover_.mouse_interaction(tree_, layout, cursor, layout.bounds(), renderer));
  }

 private:
  Widget& popover_;
  Tree& tree_;
  Point position_;
  // Refers to the widget's option, so the widget must outlive this overlay.
  const std::optional<std::any>& dismiss_;
  float gap_;
};

}  // namespace

Node Popover::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  return content_.widget().layout(tree.children[0], renderer, limits);
}

void Popover::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
                   Cursor cursor, const Rectangle& viewport) const {
  content_.widget().draw(tree.children[0], renderer, theme, style, layout, cursor, viewport);
}

std::vector<Tree> Popover::children() const {
  if (popover_) return detail::child_trees(content_, *popover_);
  std::vector<Tree> trees = detail::child_trees(content_);
  trees.emplace_back();  // stands for the popover while it is hidden
  return trees;
}

// While the popover is shown both slots are compared with their widgets, and the second may still
// hold the empty tree that children() put there. The size test tells a tree with both slots from
// one that has yet to get them.
void Popover::diff(Tree& tree) {
  if (popover_) {
    detail::diff_in_order(tree, content_, *popover_);
  } else if (tree.children.size() == 2) {
    // The hidden popover's tree is kept as it is, so its state carries over when it shows again.
    tree.children[0].diff(content_.widget());
  } else {
    // Replacing both trees discards whatever state the old ones held, so this is kept for trees
    // without two slots.
    tree.children = children();
  }
}

void Popover::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  content_.widget().operate(tree.children[0], layout, renderer, operation);
}

void Popover::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                     Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  content_.widget().update(tree.children[0], event, layout, cursor, renderer, clipboard, shell, viewport);
}

Interaction Popover::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                       const Rectangle& viewport, Renderer& renderer) const {
  return content_.widget().mouse_interaction(tree.children[0], layout, cursor, viewport, renderer);
}

std::unique_ptr<Overlay> Popover::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                          const Rectangle& viewport, Vector translation) {
  // Asked for in either case, so an overlay opened by the content stays available while the
  // popover shows.
  auto content = content_.widget().overlay(tree.children[0], layout, renderer, viewport, translation);
  if (!popover_) return content;
  // position_ is moved by the translation only, not by the layout's bounds. It must therefore be
  // given in the layout's coordinates and not relative to the content's corner.
  return detail::overlay_pair(std::move(content),
                              std::make_unique<PopoverOverlay>(popover_->widget(), tree.children[1],
                                                               position_ + translation, on_dismiss_, gap_));
}

}  // namespace ui_extensions::popover
