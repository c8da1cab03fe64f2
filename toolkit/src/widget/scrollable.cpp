#include "toolkit/widgets.hpp"

#include "widget/mouse_events.hpp"

namespace toolkit {

namespace {

struct ScrollAreaState final : Scrollable {
  Viewport::Offset x;
  Viewport::Offset y;
  Vector reported;  // the absolute offset on_scroll last reported
  // While the scroller is dragged: where along it the pointer holds it.
  std::optional<float> grab;

  void scroll_to(Vector offset) override {
    x = {Viewport::Offset::Kind::Absolute, offset.x};
    y = {Viewport::Offset::Kind::Absolute, offset.y};
  }
  void snap_to(Vector fraction) override {
    x = {Viewport::Offset::Kind::Relative, fraction.x};
    y = {Viewport::Offset::Kind::Relative, fraction.y};
  }
};

using detail::mouse_event;

}  // namespace

float Viewport::Offset::absolute(float content, float visible) const {
  float range = content - visible;
  if (kind == Kind::Absolute) return std::min(value, std::max(range, 0.0f));
  return std::max(value * range, 0.0f);
}

// Everything the scroll area's handlers share, worked out from the layout and the state. "Along" is the scroll
// axis.
struct ScrollArea::Geometry {
  bool vertical;
  Rectangle bounds;
  Rectangle content;
  float offset;  // absolute, clamped into [0, range]
  float range;   // content − visible, at least 0
  // Present while the content overflows.
  struct Bar {
    Rectangle hit;  // the rail with its margins: where the pointer is "over the scrollbar"
    Rectangle rail;
    Rectangle scroller;
  };
  std::optional<Bar> bar;

  float along(Point p) const { return vertical ? p.y : p.x; }
  float rail_start() const { return vertical ? bar->rail.y : bar->rail.x; }
  float rail_length() const { return vertical ? bar->rail.height : bar->rail.width; }
  float scroller_start() const { return vertical ? bar->scroller.y : bar->scroller.x; }
  float scroller_length() const { return vertical ? bar->scroller.height : bar->scroller.width; }
  Vector translation() const { return vertical ? Vector{0, offset} : Vector{offset, 0}; }
  // The offset that puts the scroller's start at `start` along the rail.
  float offset_for_scroller_at(float start) const {
    float travel = rail_length() - scroller_length();
    if (travel <= 0) return 0;
    return std::clamp((start - rail_start()) / travel, 0.0f, 1.0f) * range;
  }
  bool is_over_bar(Cursor cursor) const {
    auto p = cursor.land();
    return bar && p && bar->hit.contains(*p);
  }
  // The cursor as the content sees it: moved by the offset, gone outside the visible bounds, and levitating over
  // the scrollbar (the content still counts as under the pointer, but presses and hover styles are not its own).
  Cursor content_cursor(Cursor cursor, bool dragging) const {
    auto p = cursor.land();
    if (dragging || !p || !bounds.contains(*p)) return Cursor::unavailable();
    Cursor moved = cursor.translated(translation());
    return is_over_bar(cursor) ? moved.levitate() : moved;
  }
};

ScrollArea::ScrollArea(Element content) : content_(std::move(content)) {
  auto hint = content_.widget().size_hint();
  width_ = hint.width.fluid();
  height_ = hint.height.fluid();
}

Tag ScrollArea::tag() const { return Tag::of<ScrollAreaState>(); }
State ScrollArea::state() const {
  ScrollAreaState state;
  if (follows_end_) (direction_ == Direction::Vertical ? state.y : state.x) = {Viewport::Offset::Kind::Relative, 1};
  return State::of(std::move(state));
}

std::vector<Tree> ScrollArea::children() const {
  std::vector<Tree> trees;
  trees.emplace_back(content_.widget());
  return trees;
}

void ScrollArea::diff(Tree& tree) {
  Widget* widgets[] = {content_.get()};
  tree.diff_children(widgets);
}

Node ScrollArea::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  Limits own = limits.width(width_).height(height_);
  const bool vertical = direction_ == Direction::Vertical;
  // The content is as long as it wants along the scroll axis; across it, it gets the area's own room.
  Limits content_limits = vertical ? Limits{{0, 0}, {own.max().width, infinity}}.compressed(own.is_width_compressed(), false)
                                   : Limits{{0, 0}, {infinity, own.max().height}}.compressed(false, own.is_height_compressed());
  Node content = content_.widget().layout(tree.children[0], renderer, content_limits);
  Size size = own.resolve(width_, height_, content.size());
  std::vector<Node> children;
  children.push_back(std::move(content));
  return Node{size, std::move(children)};
}

ScrollArea::Geometry ScrollArea::geometry(const Tree& tree, const Layout& layout) const {
  const auto& state = tree.state.get<ScrollAreaState>();
  Geometry g;
  g.vertical = direction_ == Direction::Vertical;
  g.bounds = layout.bounds();
  g.content = layout.child(0).bounds();
  const float visible = g.vertical ? g.bounds.height : g.bounds.width;
  const float length = g.vertical ? g.content.height : g.content.width;
  g.range = std::max(length - visible, 0.0f);
  g.offset = std::clamp((g.vertical ? state.y : state.x).absolute(length, visible), 0.0f, g.range);
  if (g.range <= 0 || visible <= 0) return g;

  const float thickness = std::max(scrollbar_.width, scrollbar_.scroller_width);
  const float margin = scrollbar_.margin;
  Geometry::Bar bar;
  // A scroller never shrinks below something a pointer can hold.
  const float scroller_length = std::min(std::max(visible * visible / length, 8.0f), visible);
  const float scroller_start = (visible - scroller_length) * (g.offset / g.range);
  const float inset = (thickness - scrollbar_.scroller_width) / 2;
  if (g.vertical) {
    float x = g.bounds.x + g.bounds.width - margin - thickness;
    bar.rail = {x, g.bounds.y, thickness, visible};
    bar.hit = {x - margin, g.bounds.y, thickness + 2 * margin, visible};
    bar.scroller = {x + inset, g.bounds.y + scroller_start, scrollbar_.scroller_width, scroller_length};
  } else {
    float y = g.bounds.y + g.bounds.height - margin - thickness;
    bar.rail = {g.bounds.x, y, visible, thickness};
    bar.hit = {g.bounds.x, y - margin, visible, thickness + 2 * margin};
    bar.scroller = {g.bounds.x + scroller_start, y + inset, scroller_length, scrollbar_.scroller_width};
  }
  g.bar = bar;
  return g;
}

void ScrollArea::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                      const Layout& layout, Cursor cursor, const Rectangle& viewport) const {
  Geometry g = geometry(tree, layout);
  Rectangle visible = g.bounds.intersection(viewport);
  if (visible.width <= 0 || visible.height <= 0) return;
  const auto& state = tree.state.get<ScrollAreaState>();

  ScrollableStatus status = ScrollableStatus::active();
  if (state.grab) {
    status = ScrollableStatus::dragged(!g.vertical, g.vertical);
  } else if (cursor.is_over(g.bounds)) {
    bool over_bar = g.is_over_bar(cursor);
    status = ScrollableStatus::hovered(over_bar && !g.vertical, over_bar && g.vertical);
  }
  ScrollableStyle look = style_ ? style_(theme, status) : default_scrollable_style(theme, status);
  draw_box(renderer, look.container, g.bounds);
  Style inner = style;
  if (look.container.text_color) inner.text_color = *look.container.text_color;

  const Vector shift = g.translation();
  renderer.start_layer(visible);
  renderer.start_transformation(Transformation{Vector{} - shift, 1});
  content_.widget().draw(tree.children[0], renderer, theme, inner, layout.child(0),
                         g.content_cursor(cursor, state.grab.has_value()), visible.translated(shift));
  renderer.end_transformation();
  renderer.end_layer();

  if (!g.bar) return;
  const RailStyle& rail = g.vertical ? look.vertical_rail : look.horizontal_rail;
  if (rail.background || (rail.border.width > 0 && rail.border.color.a > 0)) {
    renderer.fill_quad(Quad{g.bar->rail, rail.border}, rail.background.value_or(Background{Color::transparent()}));
  }
  // Drawn whatever its colour: a style may fade the scroller in and out by its alpha alone.
  renderer.fill_quad(Quad{g.bar->scroller, rail.scroller.border}, Background{rail.scroller.color});
}

void ScrollArea::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  Geometry g = geometry(tree, layout);
  const Id* id = id_ ? &*id_ : nullptr;
  const Vector shift = g.translation();
  operation.scrollable(id, g.bounds, g.content, Vector{} - shift, tree.state.get<ScrollAreaState>());
  operation.container(id, g.bounds, [&](Operation& op) {
    content_.widget().operate(tree.children[0], layout.child(0), renderer, op);
  });
}

void ScrollArea::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                        Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  auto& state = tree.state.get<ScrollAreaState>();
  Geometry g = geometry(tree, layout);
  {
    Rectangle visible = g.bounds.intersection(viewport);
    content_.widget().update(tree.children[0], event, layout.child(0), g.content_cursor(cursor, state.grab.has_value()),
                             renderer, clipboard, shell, visible.translated(g.translation()));
  }
  auto set_offset = [&](float value) {
    Viewport::Offset offset{Viewport::Offset::Kind::Absolute, std::clamp(value, 0.0f, g.range)};
    // At the end (to within half a pixel), an area that follows it holds on to the end, not to the offset.
    if (follows_end_ && offset.value >= g.range - 0.5f) offset = {Viewport::Offset::Kind::Relative, 1};
    (g.vertical ? state.y : state.x) = offset;
  };

  if (const auto* m = mouse_event(event); m != nullptr && !shell.is_event_captured()) {
    if (state.grab) {
      if (auto* moved = std::get_if<mouse::CursorMoved>(m); moved && g.bar) {
        set_offset(g.offset_for_scroller_at(g.along(moved->position) - *state.grab));
        shell.capture_event();
      } else if (auto* released = std::get_if<mouse::ButtonReleased>(m); released && released->button == mouse::Button::Left) {
        state.grab.reset();
        shell.capture_event();
      }
    } else if (auto* pressed = std::get_if<mouse::ButtonPressed>(m);
               pressed && pressed->button == mouse::Button::Left && cursor.is_over(g.bounds) && g.is_over_bar(cursor)) {
      float at = g.along(*cursor.position());
      if (at >= g.scroller_start() && at < g.scroller_start() + g.scroller_length()) {
        state.grab = at - g.scroller_start();
      } else {
        // A press on the rail brings the scroller's middle under the pointer and holds it there.
        state.grab = g.scroller_length() / 2;
        set_offset(g.offset_for_scroller_at(at - *state.grab));
      }
      shell.capture_event();
    } else if (auto* wheel = std::get_if<mouse::WheelScrolled>(m); wheel && cursor.is_over(g.bounds)) {
      const float unit = wheel->unit == mouse::WheelScrolled::Unit::Lines ? line_height : 1.0f;
      float own = g.vertical ? wheel->y : wheel->x;
      float other = g.vertical ? wheel->x : wheel->y;
      float delta = (own != 0 ? own : other) * unit;
      // Positive deltas scroll toward the start (the content moves down or right).
      float next = std::clamp(g.offset - delta, 0.0f, g.range);
      if (next != g.offset) {
        set_offset(next);
        shell.capture_event();
      }
    }
  }

  // Every change of the offset is reported, whatever made it (the wheel, a drag, an operation, content that shrank).
  Geometry now = geometry(tree, layout);
  Vector offset = now.translation();
  if (offset != state.reported) {
    state.reported = offset;
    if (on_scroll_) {
      Viewport report{state.x, state.y, now.bounds, now.content};
      (now.vertical ? report.y : report.x).value = now.offset;
      if ((now.vertical ? report.y : report.x).kind == Viewport::Offset::Kind::Relative) {
        (now.vertical ? report.y : report.x).value = now.range > 0 ? now.offset / now.range : 0;
      }
      shell.publish(on_scroll_(report));
    }
  }
}

Interaction ScrollArea::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                          const Rectangle& viewport, Renderer& renderer) const {
  Geometry g = geometry(tree, layout);
  const bool dragging = tree.state.get<ScrollAreaState>().grab.has_value();
  if (dragging || (cursor.is_over(g.bounds) && g.is_over_bar(cursor))) return Interaction::Idle;
  Rectangle visible = g.bounds.intersection(viewport);
  return content_.widget().mouse_interaction(tree.children[0], layout.child(0), g.content_cursor(cursor, false),
                                             visible.translated(g.translation()), renderer);
}

std::unique_ptr<Overlay> ScrollArea::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                             const Rectangle& viewport, Vector translation) {
  Geometry g = geometry(tree, layout);
  Vector shift = g.translation();
  Rectangle visible = g.bounds.intersection(viewport);
  return content_.widget().overlay(tree.children[0], layout.child(0), renderer, visible.translated(shift),
                                   translation - shift);
}

}  // namespace toolkit
