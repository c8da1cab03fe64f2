/*
 * Passes layout, drawing, events and operations straight to a content widget, and shows a second
 * widget, the tip, in an overlay just below it while the pointer is over the content. Mouse events
 * drive the shown flag in the tree's state, and the next request for an overlay reads that flag
 * and builds the box around the tip. The content's tree is child 0 and the tip's is child 1
 * throughout.
 */
#include "toolkit/tooltip.hpp"

#include "toolkit/placement.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {

namespace {

struct TooltipState {
  // The outcome of the last mouse event, kept so that a change can be told from a repeat.
  bool is_shown = false;
  // A press on the content puts the tip away until the pointer has left it: the click has been made, and the tip
  // would otherwise cover what it brought up.
  bool is_dismissed = false;
};

// The tip for one overlay request, borrowing the tip element and its tree.
class TipOverlay final : public Overlay {
 public:
  TipOverlay(Widget& tip, Tree& tree, Rectangle content, float gap, float padding, bool is_snapped,
             const std::function<BoxStyle(const Theme&)>& style)
      : tip_(tip), tree_(tree), content_(content), gap_(gap), padding_(padding), is_snapped_(is_snapped),
        style_(style) {}

  Node layout(Renderer& renderer, Size window) override {
    // Padding comes off the window size first, so that the tip and its padding together are held
    // to the window.
    Limits limits = Limits{{0, 0}, window}.shrink(Padding{padding_}).loose();
    Node tip = tip_.layout(tree_, renderer, limits);
    // Relative to the box, which is itself moved into the window below.
    tip.move_to({padding_, padding_});
    const Size size = tip.size().expand(2 * padding_, 2 * padding_);
    // Centred under the content: content at x 100 and 40 wide with a box 60 wide gives 100 + (40 -
    // 60) / 2 = 90. Near the left edge this can go negative, and without snapping it stays so.
    float x = content_.x + (content_.width - size.width) / 2;
    float y = content_.y + content_.height + gap_;
    if (is_snapped_) {
      x = placement::fit(x, size.width, window.width);
      y = placement::fit(y, size.height, window.height);
    }
    std::vector<Node> children;
    children.push_back(std::move(tip));
    Node node{size, std::move(children)};
    node.move_to({x, y});
    return node;
  }

  void draw(Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor) const override {
    // A copy, so that the box's text colour reaches the tip alone; without one the tip keeps the
    // inherited colour.
    Style inner = style;
    if (style_) {
      BoxStyle box = style_(theme);
      draw_box(renderer, box, layout.bounds());
      if (box.text_color) inner.text_color = *box.text_color;
    }
    tip_.draw(tree_, renderer, theme, inner, layout.child(0), cursor, layout.bounds());
  }

 private:
  Widget& tip_;
  Tree& tree_;
  Rectangle content_;  // in window coordinates
  float gap_;
  float padding_;
  bool is_snapped_;
  // Refers to the tooltip's own member, so the overlay must not outlive the widget.
  const std::function<BoxStyle(const Theme&)>& style_;
};

}  // namespace

Tooltip::Tooltip(Element content, Element tip, Position position)
    : content_(std::move(content)), tip_(std::move(tip)), position_(position) {}

Tag Tooltip::tag() const { return Tag::of<TooltipState>(); }
State Tooltip::state() const { return State::of(TooltipState{}); }

std::vector<Tree> Tooltip::children() const {
  std::vector<Tree> trees;
  trees.emplace_back(content_.widget());
  trees.emplace_back(tip_.widget());
  return trees;
}

void Tooltip::diff(Tree& tree) {
  // Same order as in children(), since trees are matched to widgets by index.
  Widget* widgets[] = {content_.get(), tip_.get()};
  tree.diff_children(widgets);
}

// The content's node serves as the tooltip's own, so the tip takes up no room here.
Node Tooltip::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  return content_.widget().layout(tree.children[0], renderer, limits);
}

void Tooltip::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                   const Layout& layout, Cursor cursor, const Rectangle& viewport) const {
  content_.widget().draw(tree.children[0], renderer, theme, style, layout, cursor, viewport);
}

void Tooltip::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  content_.widget().operate(tree.children[0], layout, renderer, operation);
}

void Tooltip::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                     Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  // The content goes first, and a press it captures still puts the tip away below.
  content_.widget().update(tree.children[0], event, layout, cursor, renderer, clipboard, shell, viewport);
  if (!std::holds_alternative<mouse::Event>(event)) return;
  auto& state = tree.state.get<TooltipState>();
  const bool is_over = cursor.is_over(layout.bounds());
  if (!is_over) {
    // Entering shows the tip, a press hides it, moves inside keep it hidden, and leaving clears
    // the flag so that the next entry shows it again.
    state.is_dismissed = false;
  } else if (std::holds_alternative<mouse::ButtonPressed>(std::get<mouse::Event>(event))) {
    state.is_dismissed = true;
  }
  const bool is_shown = is_over && !state.is_dismissed;
  if (is_shown != state.is_shown) shell.request_redraw();
  state.is_shown = is_shown;
}

Interaction Tooltip::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                       const Rectangle& viewport, Renderer& renderer) const {
  return content_.widget().mouse_interaction(tree.children[0], layout, cursor, viewport, renderer);
}

std::unique_ptr<Overlay> Tooltip::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                          const Rectangle& viewport, Vector translation) {
  std::vector<std::unique_ptr<Overlay>> members;
  members.push_back(content_.widget().overlay(tree.children[0], layout, renderer, viewport, translation));
  if (tree.state.get<TooltipState>().is_shown) {
    members.push_back(std::make_unique<TipOverlay>(tip_.widget(), tree.children[1],
                                                   layout.bounds().translated(translation), gap_, padding_,
                                                   is_snapped_, style_));
  }
  return overlay_group(std::move(members));
}

}  // namespace toolkit
