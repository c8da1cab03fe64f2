/*
 * Adds mouse messages to one content element without changing its size or look. Each event goes to
 * the content first, then the area compares the pointer with its bounds to report entering and
 * leaving, and finally handles moves, presses and releases that nobody has captured. The state in
 * the tree supplies the memory for this: whether the pointer was inside, where it last was, and
 * the previous click.
 */
#include "toolkit/widgets.hpp"

namespace toolkit {

namespace {

// Holds the earlier readings that update() compares new events with: is_hovered reveals a crossing
// of the edge, last_position filters out repeated moves, and last_click lets a second press count
// as a double click.
struct MouseAreaState {
  bool is_hovered = false;
  std::optional<Point> last_position;
  std::optional<mouse::Click> last_click;
};

}  // namespace

MouseArea::MouseArea(Element content) : content_(std::move(content)) {}

Lengths MouseArea::size() const { return content_.widget().size(); }
Lengths MouseArea::size_hint() const { return content_.widget().size_hint(); }

Tag MouseArea::tag() const { return Tag::of<MouseAreaState>(); }
State MouseArea::state() const { return State::of(MouseAreaState{}); }

std::vector<Tree> MouseArea::children() const {
  std::vector<Tree> trees;
  trees.emplace_back(content_.widget());
  return trees;
}

void MouseArea::diff(Tree& tree) {
  Widget* widgets[] = {content_.get()};
  tree.diff_children(widgets);
}

Node MouseArea::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  // The limits pass through untouched and the node takes the content's size, so the area covers
  // just what it wraps. The extra node is what makes layout.child(0) valid elsewhere.
  Node content = content_.widget().layout(tree.children[0], renderer, limits);
  Size size = content.size();
  std::vector<Node> children;
  children.push_back(std::move(content));
  return Node{size, std::move(children)};
}

void MouseArea::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                     const Layout& layout, Cursor cursor, const Rectangle& viewport) const {
  content_.widget().draw(tree.children[0], renderer, theme, style, layout.child(0), cursor, viewport);
}

void MouseArea::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  content_.widget().operate(tree.children[0], layout.child(0), renderer, operation);
}

void MouseArea::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                       Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  content_.widget().update(tree.children[0], event, layout.child(0), cursor, renderer, clipboard, shell, viewport);
  const Rectangle bounds = layout.bounds();
  auto& state = tree.state.get<MouseAreaState>();

  // Entering, leaving and moving follow the pointer even where something floats above (a levitating cursor);
  // presses need the pointer really here.
  auto land = cursor.land();
  bool hovered = land && bounds.contains(*land);
  // Runs for any kind of event and before the capture check, so a change in layout under a resting
  // pointer is noticed at the next event, and a captured event does not hide a crossing.
  if (hovered != state.is_hovered) {
    state.is_hovered = hovered;
    if (hovered && on_enter_) shell.publish(*on_enter_);
    if (!hovered && on_exit_) shell.publish(*on_exit_);
  }
  auto* mouse_event = std::get_if<mouse::Event>(&event);
  if (mouse_event == nullptr || shell.is_event_captured()) return;
  if (std::holds_alternative<mouse::CursorMoved>(*mouse_event)) {
    if (hovered && on_move_) {
      // Positions are reported relative to the area: with bounds at (100, 50), a pointer at (130,
      // 70) gives (30, 20). Being hovered implies that land holds a point.
      Point local{land->x - bounds.x, land->y - bounds.y};
      if (state.last_position != local) {
        state.last_position = local;
        shell.publish(on_move_(local));
      }
    }
    // Moves are not captured here, so other widgets can follow them too.
    return;
  }
  if (!cursor.is_over(bounds)) return;
  if (auto* press = std::get_if<mouse::ButtonPressed>(mouse_event)) {
    // The cursor is over the bounds here, so it has a position to dereference. Presses of other
    // buttons are recorded as well, and the previous click is passed in so that next() can judge
    // the new one against it.
    state.last_click = mouse::Click::next(*cursor.position(), press->button, shell.now(), state.last_click);
    if (press->button == mouse::Button::Left) {
      bool is_double = state.last_click->kind() == mouse::Click::Kind::Double;
      // The second press of a double click publishes the press message first and the double click
      // message after it.
      if (on_press_) shell.publish(*on_press_);
      if (is_double && on_double_click_) shell.publish(*on_double_click_);
      // A press is captured when it caused a message; otherwise it stays available to widgets
      // handled later.
      if (on_press_ || (is_double && on_double_click_)) shell.capture_event();
    } else if (press->button == mouse::Button::Right && on_right_press_) {
      shell.publish(*on_right_press_);
      shell.capture_event();
    }
  } else if (auto* release = std::get_if<mouse::ButtonReleased>(mouse_event)) {
    // The area keeps no record of a press, so a release over it is reported even when the button
    // went down elsewhere.
    if (release->button == mouse::Button::Left && on_release_) {
      shell.publish(*on_release_);
      shell.capture_event();
    }
  }
}

Interaction MouseArea::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                         const Rectangle& viewport, Renderer& renderer) const {
  // The content's own wish comes first, so a link or button inside keeps its cursor.
  auto content = content_.widget().mouse_interaction(tree.children[0], layout.child(0), cursor, viewport, renderer);
  if (content != Interaction::None) return content;
  // Over its bounds the area claims the pointer (plain arrow unless told otherwise), so layers beneath it in a
  // stack do not react to what lands on it.
  if (cursor.is_over(layout.bounds())) return interaction_.value_or(Interaction::Idle);
  return Interaction::None;
}

std::unique_ptr<Overlay> MouseArea::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                            const Rectangle& viewport, Vector translation) {
  return content_.widget().overlay(tree.children[0], layout.child(0), renderer, viewport, translation);
}

}  // namespace toolkit
