/*
 * Lays a widget's pop-ups over the window while the widget itself acts as its content alone.
 * AnchoredPopups hands layout, drawing and events straight to the content, whose tree is child 0;
 * pop-up i keeps its tree at child i + 1. When an overlay is asked for, the anchors are moved into
 * window coordinates and a PopupsOverlay borrows the pop-ups and their trees to place them, draw
 * them and feed them events. Later pop-ups lie above earlier ones, so drawing runs forwards
 * through the entries and pointer handling backwards.
 */
#include "ui_extensions/anchored_popups.hpp"

#include <algorithm>

#include "detail.hpp"

namespace ui_extensions::anchored_popups {

using namespace toolkit;

namespace {

// Room a pop-up's shadow may take outside its bounds and still be drawn.
constexpr float shadow_room = 24;

// Holds references into the widget's pop-ups and into its tree, so an entry must not outlive
// either, nor a change to the tree's list of children.
struct Entry {
  Widget& content;
  Tree& tree;
  Rectangle anchor;  // in window coordinates
  bool covers_anchor;
  std::optional<BesidePopup> beside_popup;
};

// Borrows the widget's pop-ups and their trees for one overlay request.
class PopupsOverlay final : public Overlay {
 public:
  PopupsOverlay(std::vector<Entry> entries, const std::optional<std::any>& dismiss, Rectangle base_bounds, float gap)
      : entries_(std::move(entries)), dismiss_(dismiss), base_bounds_(base_bounds), gap_(gap) {}

  // Each pop-up is measured with the whole window as its limit and then placed by one of three
  // rules: beside an earlier pop-up, over its anchor, or below the anchor (above when there is no
  // room). The nodes keep the order of entries_, and the other methods rely on that when they pair
  // child i with entry i.
  Node layout(Renderer& renderer, Size window) override {
    std::vector<Node> nodes;
    nodes.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& entry = entries_[i];
      Node node = entry.content.layout(entry.tree, renderer, Limits{{0, 0}, window});
      const float w = node.bounds.width;
      const float h = node.bounds.height;
      float x = 0;
      float y = 0;
      // Only an earlier pop-up already has a node to be placed against; an index of i or more
      // falls through to the anchor rules. With a parent at x 100 and 180 wide the pop-up starts
      // at x 280, and an offset_y of 40 asks for a top 40 below the parent's.
      if (entry.beside_popup && entry.beside_popup->index < i) {
        const Rectangle& parent = nodes[entry.beside_popup->index].bounds;
        x = parent.x + parent.width;
        y = detail::fit(parent.y + entry.beside_popup->offset_y, h, window.height);
      } else if (entry.covers_anchor) {
        x = entry.anchor.x;
        y = detail::fit(entry.anchor.y, h, window.height);
      } else {
        x = entry.anchor.x;
        // A pop-up that fits below an anchor scrolled above the window keeps its negative y.
        y = detail::below_else_above(entry.anchor.y, entry.anchor.y + entry.anchor.height, h, gap_, window.height);
      }
      // x is fitted to the window here for all three rules. y was settled by each rule for itself:
      // fitting it again would undo the negative y that the last rule may leave.
      node.move_to({detail::fit(x, w, window.width), y});
      nodes.push_back(std::move(node));
    }
    return Node{window, std::move(nodes)};
  }

  void draw(Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor) const override {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Layout popup = layout.child(i);
      Rectangle bounds = popup.bounds();
      // A layer per pop-up puts it above what the earlier ones drew. The layer is wider than the
      // pop-up by the shadow's room, but the content still gets the pop-up's own bounds as its
      // viewport.
      renderer.start_layer(bounds.expanded(shadow_room));
      entries_[i].content.draw(entries_[i].tree, renderer, theme, style, popup, cursor, bounds);
      renderer.end_layer();
    }
  }

  void operate(const Layout& layout, Renderer& renderer, Operation& operation) override {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      entries_[i].content.operate(entries_[i].tree, layout.child(i), renderer, operation);
    }
  }

  void update(const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
              Shell& shell) override {
    const bool is_press = detail::is_press(event);
    bool is_press_on_base = false;
    // A press outside the pop-ups publishes the dismiss message, if there is one, before the
    // pop-ups see the event. If it falls on the base widget it is also captured below; a press
    // elsewhere is not captured here.
    if (is_press && !top_most_under(layout, cursor)) {
      if (dismiss_) shell.publish(*dismiss_);
      is_press_on_base = cursor.is_over(base_bounds_);
    }
    // Top-most first: the first pop-up under the pointer, and those above it, see the cursor; the rest see none.
    bool is_over_popup = false;
    Cursor seen = cursor;
    // The pop-ups further down still get the event, with no cursor, so they can react to keys or
    // notice that the pointer has left them.
    for (std::size_t i = entries_.size(); i-- > 0;) {
      Layout popup = layout.child(i);
      Rectangle bounds = popup.bounds();
      entries_[i].content.update(entries_[i].tree, event, popup, seen, renderer, clipboard, shell, bounds);
      // Tested after the update, so that the pop-up under the pointer still gets the real cursor
      // itself.
      if (!is_over_popup && cursor.is_over(bounds)) {
        is_over_popup = true;
        seen = Cursor::unavailable();
      }
    }
    // A wheel event is captured wherever the pointer is. A release counts only over a pop-up,
    // because is_press_on_base is set by presses alone.
    if (detail::is_wheel(event) ||
        (detail::is_press_or_release(event) && (is_over_popup || is_press_on_base))) {
      shell.capture_event();
    }
  }

  Interaction mouse_interaction(const Layout& layout, Cursor cursor, Renderer& renderer) const override {
    auto index = top_most_under(layout, cursor);
    if (!index) return Interaction::None;
    Layout popup = layout.child(*index);
    return detail::at_least_idle(
        entries_[*index].content.mouse_interaction(entries_[*index].tree, popup, cursor, popup.bounds(), renderer));
  }

 private:
  // Searches from the last entry down, as later pop-ups are drawn over earlier ones. The test
  // comes before the decrement, so the unsigned index stops at 0 without wrapping, and an empty
  // list gives nullopt.
  std::optional<std::size_t> top_most_under(const Layout& layout, Cursor cursor) const {
    for (std::size_t i = entries_.size(); i-- > 0;) {
      if (cursor.is_over(layout.child(i).bounds())) return i;
    }
    return std::nullopt;
  }

  std::vector<Entry> entries_;
  // A reference, not a copy: the message has to outlive the overlay.
  const std::optional<std::any>& dismiss_;
  Rectangle base_bounds_;
  float gap_;
};

}  // namespace

Node AnchoredPopups::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  return content_.widget().layout(tree.children[0], renderer, limits);
}

void AnchoredPopups::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                          const Layout& layout, Cursor cursor, const Rectangle& viewport) const {
  content_.widget().draw(tree.children[0], renderer, theme, style, layout, cursor, viewport);
}

// This order is what the other methods index by: the content first, then the pop-ups in their own
// order.
std::vector<Tree> AnchoredPopups::children() const {
  std::vector<Tree> trees;
  trees.reserve(popups_.size() + 1);
  trees.emplace_back(content_.widget());
  for (const auto& popup : popups_) trees.emplace_back(popup.content.widget());
  return trees;
}

void AnchoredPopups::diff(Tree& tree) {
  if (tree.children.empty()) {
    tree.children = children();
    return;
  }
  tree.children[0].diff(content_.widget());
  // With the same number, pop-ups are matched by position, so each tree carries its state over to
  // the pop-up now in that place.
  if (tree.children.size() == popups_.size() + 1) {
    for (std::size_t i = 0; i < popups_.size(); ++i) tree.children[i + 1].diff(popups_[i].content.widget());
    return;
  }
  // Another number of pop-ups: which old pop-up a new one continues cannot be told, so all start afresh.
  tree.children.resize(1);
  for (const auto& popup : popups_) tree.children.emplace_back(popup.content.widget());
}

void AnchoredPopups::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  content_.widget().operate(tree.children[0], layout, renderer, operation);
}

void AnchoredPopups::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                            Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  content_.widget().update(tree.children[0], event, layout, cursor, renderer, clipboard, shell, viewport);
}

Interaction AnchoredPopups::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                              const Rectangle& viewport, Renderer& renderer) const {
  return content_.widget().mouse_interaction(tree.children[0], layout, cursor, viewport, renderer);
}

// Joins the content's own overlay with one for the pop-ups; without pop-ups the content's overlay
// is passed on as it came.
std::unique_ptr<Overlay> AnchoredPopups::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                                 const Rectangle& viewport, Vector translation) {
  auto content = content_.widget().overlay(tree.children[0], layout, renderer, viewport, translation);
  if (popups_.empty()) return content;
  // Anchors are given relative to the widget. An anchor at (10, 20) in a widget at (100, 50), with
  // a translation of (0, -30), lands at (110, 40) in the window.
  const Point origin = layout.position() + translation;
  // The smaller of the two counts keeps both indexes below in range when the tree holds another
  // number of pop-ups than the widget. The subtraction needs the content's child to be there, as
  // the call above already does.
  const std::size_t shown = std::min(tree.children.size() - 1, popups_.size());
  std::vector<Entry> entries;
  entries.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    const AnchoredPopup& popup = popups_[i];
    Rectangle anchor = popup.anchor.translated(Vector{origin.x, origin.y});
    entries.push_back(Entry{popup.content.widget(), tree.children[i + 1], anchor, popup.covers_anchor,
                            popup.beside_popup});
  }
  return detail::overlay_pair(std::move(content),
                              std::make_unique<PopupsOverlay>(std::move(entries), on_dismiss_,
                                                              Rectangle::from(origin, layout.bounds().size()), gap_));
}

}  // namespace ui_extensions::anchored_popups
