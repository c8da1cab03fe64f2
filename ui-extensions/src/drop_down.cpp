/*
 * Shows a second widget beside an underlay widget while is_expanded_ is set. The underlay handles
 * layout, drawing and events directly with child tree 0, while the drop-down content uses child
 * tree 1 and takes part only through the overlay that overlay() builds. That overlay lays the
 * content out against the whole window, places it by alignment and offset, publishes the dismiss
 * message and captures pointer events over either widget. While collapsed, the underlay's own
 * overlay is passed on instead.
 */
#include "ui_extensions/drop_down.hpp"

#include <algorithm>

#include "detail.hpp"

namespace ui_extensions::drop_down {

using namespace toolkit;

namespace {

// Width and height narrow the layout limits first; alignment and offset are read by place() once
// the content's size is known.
struct Placement {
  Length width;
  Length height;
  DropDownAlignment alignment;
  // Positive values push the drop-down away from the underlay or further the way the alignment
  // points. In the switch of place(), Above and Below ignore x, and Left and Right ignore y.
  Vector offset;
};

// The drop-down's top-left corner for its size, against the underlay's bounds in window coordinates.
Point place(const Placement& p, const Rectangle& underlay, Size window, float w, float h) {
  const float X = underlay.x, Y = underlay.y, UW = underlay.width, UH = underlay.height;
  const float ox = p.offset.x, oy = p.offset.y;
  float x = 0;
  float y = 0;
  // With an underlay at (100, 50) of 80 by 20, a drop-down of 120 by 60 and an offset of (5, 5),
  // Below gives x = 100 + 40 - 60 = 80 and y = 50 + 20 + 5 = 75, while RightUp gives x = 185 and y
  // = 50 + 20 - 60 - 5 = 5.
  switch (p.alignment) {
    case DropDownAlignment::LeftUp: x = X - w - ox, y = Y + UH - h - oy; break;
    case DropDownAlignment::Above: x = X + UW / 2 - w / 2, y = Y - h - oy; break;
    case DropDownAlignment::RightUp: x = X + UW + ox, y = Y + UH - h - oy; break;
    case DropDownAlignment::Right: x = X + UW + ox, y = Y + UH / 2 - h / 2; break;
    case DropDownAlignment::RightDown: x = X + UW + ox, y = Y + oy; break;
    case DropDownAlignment::Below: x = X + UW / 2 - w / 2, y = Y + UH + oy; break;
    case DropDownAlignment::LeftDown: x = X - w - ox, y = Y + oy; break;
    case DropDownAlignment::Left: x = X - w - ox, y = Y + UH / 2 - h / 2; break;
  }
  // Past the right edge: right edges of drop-down and underlay aligned; the right-hand placements keep their side
  // and are only pushed back into the window below.
  const bool is_right_hand =
      p.alignment == DropDownAlignment::RightUp || p.alignment == DropDownAlignment::RightDown;
  // In a window 200 wide, an underlay at x 150 of width 40 and a drop-down 100 wide placed Below
  // start at x 120 and would end at 220; this moves x to 150 + 40 - 100 = 90.
  if (!is_right_hand && x + w > window.width) x = std::max(X + UW - w, 0.0f);
  // Past the bottom edge: above the underlay.
  if (y + h > window.height) y = std::max(Y - h - oy, 0.0f);
  // Above and the Up placements can give a negative y near the window's top: Y 20 with height 60
  // and no offset gives -40, which becomes 0.
  return {detail::fit(x, w, window.width), std::max(y, 0.0f)};
}

// Modifiers are not looked at, so Escape matches with Shift held as well.
bool is_escape(const Event& event) {
  auto* press = detail::key_press(event);
  return press != nullptr && press->key == keyboard::Key{keyboard::Named::Escape};
}

// Middle presses and wheel events do not match, so they never dismiss the drop-down.
bool is_dismissing_button(const Event& event) {
  auto* m = detail::mouse_event(event);
  if (m == nullptr) return false;
  auto* press = std::get_if<mouse::ButtonPressed>(m);
  return press != nullptr && (press->button == mouse::Button::Left || press->button == mouse::Button::Right);
}

// Tells update() which mouse events to leave uncaptured even when the pointer is over the
// drop-down.
bool is_crossing(const Event& event) {
  auto* m = detail::mouse_event(event);
  return m != nullptr &&
         (std::holds_alternative<mouse::CursorEntered>(*m) || std::holds_alternative<mouse::CursorLeft>(*m));
}

// Borrows the drop-down content and its tree for one overlay request.
class DropDownOverlay final : public Overlay {
 public:
  DropDownOverlay(Widget& content, Tree& tree, Placement placement, Rectangle underlay, Rectangle viewport,
                  const std::optional<std::any>& dismiss)
      : content_(content), tree_(tree), placement_(placement), underlay_(underlay), viewport_(viewport),
        dismiss_(dismiss) {}

  Node layout(Renderer& renderer, Size window) override {
    // The limits start from the window, not from the underlay's limits, so the content may be
    // larger than the underlay. The position depends on the resulting size, so the node is moved
    // only after layout.
    Limits limits =
        Limits{{0, 0}, window}.width(placement_.width).height(placement_.height);
    Node node = content_.layout(tree_, renderer, limits);
    node.move_to(place(placement_, underlay_, window, node.bounds.width, node.bounds.height));
    return node;
  }

  void draw(Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor) const override {
    content_.draw(tree_, renderer, theme, style, layout, cursor, layout.bounds());
  }

  void operate(const Layout& layout, Renderer& renderer, Operation& operation) override {
    content_.operate(tree_, layout, renderer, operation);
  }

  void update(const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
              Shell& shell) override {
    // The underlay counts as inside. An underlay that toggles the drop-down on a press therefore
    // does not also cause a dismiss message for that same press.
    const bool is_over = is_over_either(layout, cursor);
    // Escape dismisses wherever the pointer is. The message is published before the content
    // handles the event, and the content still receives the event afterwards.
    if (dismiss_ && (is_escape(event) || (is_dismissing_button(event) && !is_over))) shell.publish(*dismiss_);
    content_.update(tree_, event, layout, cursor, renderer, clipboard, shell, layout.bounds());
    // Capturing waits until the content has had the event. Keyboard events are not captured here.
    if (is_over && detail::mouse_event(event) != nullptr && !is_crossing(event)) shell.capture_event();
  }

  Interaction mouse_interaction(const Layout& layout, Cursor cursor, Renderer& renderer) const override {
    if (!is_over_either(layout, cursor)) return Interaction::None;
    return detail::at_least_idle(content_.mouse_interaction(tree_, layout, cursor, viewport_, renderer));
  }

 private:
  bool is_over_either(const Layout& layout, Cursor cursor) const {
    return cursor.is_over(layout.bounds()) || cursor.is_over(underlay_);
  }

  Widget& content_;
  Tree& tree_;
  Placement placement_;
  Rectangle underlay_;  // in window coordinates
  Rectangle viewport_;
  // Refers to the widget's option instead of copying it, so the widget must outlive the overlay,
  // as it must for content_.
  const std::optional<std::any>& dismiss_;
};

}  // namespace

// The underlay's node is returned without a wrapper, so the drop-down takes no space in the parent
// and the methods below can pass their layout on unchanged.
Node DropDown::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  return underlay_.widget().layout(tree.children[0], renderer, limits);
}

void DropDown::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                    const Layout& layout, Cursor cursor, const Rectangle& viewport) const {
  underlay_.widget().draw(tree.children[0], renderer, theme, style, layout, cursor, viewport);
}

// The order fixes the indices used everywhere else, and diff() must keep it. Both trees exist even
// while collapsed, so overlay() can rely on children[1].
std::vector<Tree> DropDown::children() const { return detail::child_trees(underlay_, dropdown_); }

void DropDown::diff(Tree& tree) { detail::diff_in_order(tree, underlay_, dropdown_); }

void DropDown::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  underlay_.widget().operate(tree.children[0], layout, renderer, operation);
}

void DropDown::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                      Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  underlay_.widget().update(tree.children[0], event, layout, cursor, renderer, clipboard, shell, viewport);
}

Interaction DropDown::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                        const Rectangle& viewport, Renderer& renderer) const {
  return underlay_.widget().mouse_interaction(tree.children[0], layout, cursor, viewport, renderer);
}

std::unique_ptr<Overlay> DropDown::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                           const Rectangle& viewport, Vector translation) {
  if (!is_expanded_) return underlay_.widget().overlay(tree.children[0], layout, renderer, viewport, translation);
  const Rectangle underlay = layout.bounds().translated(translation);
  // Without an explicit width the drop-down is as wide as the underlay: an underlay of width 80
  // gives fixed(80).
  Placement placement{width_.value_or(fixed(underlay.width)), height_, alignment_, offset_};
  return std::make_unique<DropDownOverlay>(dropdown_.widget(), tree.children[1], placement, underlay, viewport,
                                           on_dismiss_);
}

}  // namespace ui_extensions::drop_down
