/*
 * Wraps one content element in a padded, styled box that publishes a message when a left click is
 * completed on it. Events go to the content first, and the button reacts to what is left
 * uncaptured. A flag kept in the widget tree links a press to its later release. Drawing reduces
 * that flag, the cursor and the presence of on_press_ to one status, which picks the colours;
 * without on_press_ the button is disabled.
 */
#include "toolkit/widgets.hpp"

#include "widget/mouse_events.hpp"

namespace toolkit {

namespace {

// Set by a left press over the button and cleared by the left release it handles, so a release can
// tell whether its press began here.
struct ButtonState {
  bool is_pressed = false;
};

}  // namespace

Button::Appearance Button::primary(const Theme& theme, Status status) {
  const auto& p = theme.extended().primary;
  Appearance a;
  a.background = Background{p.base.color};
  a.text_color = p.base.text;
  a.border = Border::rounded(2);
  switch (status) {
    case Status::Active: break;
    case Status::Hovered: a.background = Background{p.strong.color}; break;
    case Status::Pressed: a.background = Background{p.strong.color}; break;
    case Status::Disabled:
      a.background = Background{p.base.color.with_alpha(0.5f)};
      a.text_color = a.text_color.with_alpha(0.5f);
      break;
  }
  return a;
}

Button::Button(Element content) : content_(std::move(content)) {
  // The default size comes from the content's hint, so wrapping an element carries its sizing wish
  // outward.
  auto hint = content_.widget().size_hint();
  width_ = hint.width.fluid();
  height_ = hint.height.fluid();
}

// The tag must name the type that state() creates, because status() and update() read the tree's
// state as ButtonState.
Tag Button::tag() const { return Tag::of<ButtonState>(); }
State Button::state() const { return State::of(ButtonState{}); }

std::vector<Tree> Button::children() const {
  std::vector<Tree> trees;
  trees.emplace_back(content_.widget());
  return trees;
}

void Button::diff(Tree& tree) {
  Widget* widgets[] = {content_.get()};
  tree.diff_children(widgets);
}

Node Button::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  Limits own = limits.width(width_).height(height_);
  // The content is measured in the room inside the padding, which is then added back: with 10 on
  // each side, content of 80 by 20 asks for 100 by 40 before the limits have their say.
  Node content = content_.widget().layout(tree.children[0], renderer, own.shrink(padding_));
  content.move_to({padding_.left, padding_.top});
  Size size = own.resolve(width_, height_, content.size().expand(padding_.horizontal(), padding_.vertical()));
  std::vector<Node> children;
  children.push_back(std::move(content));
  return Node{size, std::move(children)};
}

// The order of the tests settles overlaps: disabled wins over pressed and pressed over hovered, so
// a held button keeps its pressed look while the cursor is off it.
Button::Status Button::status(const Tree& tree, const Layout& layout, Cursor cursor) const {
  if (!on_press_) return Status::Disabled;
  if (tree.state.get<ButtonState>().is_pressed) return Status::Pressed;
  if (cursor.is_over(layout.bounds())) return Status::Hovered;
  return Status::Active;
}

void Button::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
                  Cursor cursor, const Rectangle& viewport) const {
  Rectangle bounds = layout.bounds();
  if (!bounds.intersects(viewport)) return;
  Status s = status(tree, layout, cursor);
  Appearance a = style_ ? style_(theme, s) : primary(theme, s);
  draw_box(renderer, BoxStyle{a.text_color, a.background, a.border, a.shadow, a.snap}, bounds);
  // A copy of the inherited style carries the status's text colour down, so the content matches
  // the box behind it.
  Style inner = style;
  inner.text_color = a.text_color;
  content_.widget().draw(tree.children[0], renderer, theme, inner, layout.child(0), cursor,
                         bounds.intersection(viewport));
}

void Button::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  operation.container(nullptr, layout.bounds(), [&](Operation& op) {
    content_.widget().operate(tree.children[0], layout.child(0), renderer, op);
  });
}

void Button::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                    Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  content_.widget().update(tree.children[0], event, layout.child(0), cursor, renderer, clipboard, shell, viewport);
  // An event the content has captured must not also press the button. Past this line on_press_ is
  // set, which the dereference below relies on.
  if (shell.is_event_captured() || !on_press_) return;
  auto& state = tree.state.get<ButtonState>();
  if (detail::is_left_press(event) && cursor.is_over(layout.bounds())) {
    state.is_pressed = true;
    shell.capture_event();
  } else if (detail::is_left_release(event) && state.is_pressed) {
    // Cleared before the bounds test, so a release elsewhere ends the press too.
    state.is_pressed = false;
    // A press that started here but was released elsewhere is abandoned, as users expect of buttons.
    if (cursor.is_over(layout.bounds())) shell.publish(*on_press_);
    shell.capture_event();
  }
}

Interaction Button::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                      const Rectangle& viewport, Renderer& renderer) const {
  // An enabled button shows the pointer over its padding as well; a disabled one leaves the choice
  // to its content.
  if (on_press_ && cursor.is_over(layout.bounds())) return Interaction::Pointer;
  return content_.widget().mouse_interaction(tree.children[0], layout.child(0), cursor, viewport, renderer);
}

std::unique_ptr<Overlay> Button::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                         const Rectangle& viewport, Vector translation) {
  return content_.widget().overlay(tree.children[0], layout.child(0), renderer, viewport, translation);
}

}  // namespace toolkit
