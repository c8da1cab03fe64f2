/*
 * Lays out a list of children along one axis, or in wrapping lines when wrapping is on and the
 * axis is horizontal. Layout measures the children in passes, since the space for filling children
 * depends on what the others took, and places them once the final size is known. Child widgets,
 * tree children and layout nodes share one index, which the drawing and event methods rely on.
 * Children may carry keys, which the tree keeps from one diff to the next to match subtrees by key
 * instead of position.
 */
#include "toolkit/widgets.hpp"

namespace toolkit {

namespace {

// The keys as of the last diff, in the order of the tree's children.
struct FlexKeys {
  std::vector<std::uint64_t> keys;
};

}  // namespace

Flex& Flex::push(Element child) & {
  // Mixing keyed and unkeyed children: the unkeyed ones get keys of their own that no caller key can equal.
  if (is_keyed()) keys_.push_back(children_.size() | (std::uint64_t{1} << 63));
  // The key above is taken from the child count before this call raises it, so it encodes the
  // child's own index: a third child gets 2 with the top bit set.
  add(std::move(child));
  return *this;
}

Flex& Flex::push_keyed(std::uint64_t key, Element child) & {
  if (!is_keyed()) {
    // The first key turns the whole flex keyed, so children already present get the keys push
    // would have given them. From then on keys_ and children_ have equal length, as the keyed diff
    // needs.
    for (std::size_t i = 0; i < children_.size(); ++i) keys_.push_back(i | (std::uint64_t{1} << 63));
  }
  keys_.push_back(key);
  add(std::move(child));
  return *this;
}

void Flex::add(Element child) {
  auto hint = child.widget().size_hint();
  // Until a width or height is set explicitly, the flex's own length is merged with the hint of
  // every child added.
  if (!width_set_) width_ = width_.enclose(hint.width);
  if (!height_set_) height_ = height_.enclose(hint.height);
  children_.push_back(std::move(child));
}

// Places children left to right and starts a new line when the next one would not fit. Within a
// line they are aligned at the top, and spacing_ separates both neighbours and lines.
Node Flex::layout_wrapped(Tree& tree, Renderer& renderer, const Limits& limits) {
  Limits own = limits.width(width_).height(height_);
  Limits inner = own.shrink(padding_);
  const float max_width = inner.max().width;
  Limits child_limits = Limits{{0, 0}, {max_width, infinity}}.compressed(true, true);
  std::vector<Node> nodes(children_.size());
  float x = 0, y = 0, line_height = 0, widest = 0;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    nodes[i] = children_[i].widget().layout(tree.children[i], renderer, child_limits);
    Size size = nodes[i].size();
    // With room for 100, spacing 10 and widths 40, 40 and 30, x runs 0, 50, 100, and the third
    // child wraps because 130 exceeds 100. The test for x > 0 lets a child wider than the room
    // stay on its line instead of leaving an empty one above it.
    if (x > 0 && x + size.width > max_width) {
      y += line_height + spacing_;
      x = 0;
      line_height = 0;
    }
    nodes[i].move_to({padding_.left + x, padding_.top + y});
    // Measured before the spacing is added to x, so the gap after a line's last child does not
    // count.
    widest = std::max(widest, x + size.width);
    x += size.width + spacing_;
    line_height = std::max(line_height, size.height);
  }
  Size size = own.resolve(width_, height_, Size{widest, y + line_height}.expand(padding_.horizontal(), padding_.vertical()));
  return Node{size, std::move(nodes)};
}

Node Flex::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  if (is_wrapping_ && axis_ == Axis::Horizontal) return layout_wrapped(tree, renderer, limits);
  const bool horizontal = axis_ == Axis::Horizontal;
  // These three helpers translate between width and height and main and cross, so the passes below
  // serve both directions.
  auto main_of = [&](Size s) { return horizontal ? s.width : s.height; };
  auto cross_of = [&](Size s) { return horizontal ? s.height : s.width; };
  auto pack = [&](float main, float cross) { return horizontal ? Size{main, cross} : Size{cross, main}; };

  Limits own = limits.width(width_).height(height_);
  Limits inner = own.shrink(padding_);
  const float max_main = main_of(inner.max());
  const float max_cross = cross_of(inner.max());
  // Filling along an unbounded axis (a scroll axis) means taking the content's size.
  const bool main_compressed =
      (horizontal ? inner.is_width_compressed() : inner.is_height_compressed()) || std::isinf(max_main);
  const bool cross_compressed =
      (horizontal ? inner.is_height_compressed() : inner.is_width_compressed()) || std::isinf(max_cross);
  auto child_limits = [&](Size min, Size max) {
    return Limits{min, max}.compressed(horizontal ? main_compressed : cross_compressed,
                                       horizontal ? cross_compressed : main_compressed);
  };

  const std::size_t count = children_.size();
  const float total_spacing = count > 1 ? spacing_ * static_cast<float>(count - 1) : 0.0f;
  // Gaps are paid for first. With room for 300, three children and spacing 10, 280 is left; a
  // fixed child of 80 leaves 200, and two filling children with factors 1 and 3 then get 50 and
  // 150.
  float available = max_main - total_spacing;
  float cross = cross_compressed ? 0.0f : max_cross;
  std::vector<Node> nodes(count);
  std::vector<bool> placed(count, false);
  unsigned fill_sum = 0;

  // Children that do not fill the main axis take what they need first, in order.
  for (std::size_t i = 0; i < count; ++i) {
    auto hint = children_[i].widget().size_hint();
    unsigned main_factor = horizontal ? hint.width.fill_factor() : hint.height.fill_factor();
    unsigned cross_factor = horizontal ? hint.height.fill_factor() : hint.width.fill_factor();
    if (main_factor == 0 || main_compressed) {
      // A child that fills a compressed cross axis has to wait, because the extent it should fill
      // is not known until its siblings are measured.
      if (cross_factor == 0 || !cross_compressed) {
        nodes[i] = children_[i].widget().layout(tree.children[i], renderer,
                                                child_limits({0, 0}, pack(std::max(available, 0.0f), max_cross)));
        available -= main_of(nodes[i].size());
        cross = std::max(cross, cross_of(nodes[i].size()));
        placed[i] = true;
      }
    } else {
      fill_sum += main_factor;
    }
  }
  // Children filling only the cross axis of a shrinking flex stretch to the widest sibling.
  for (std::size_t i = 0; i < count; ++i) {
    if (placed[i]) continue;
    auto hint = children_[i].widget().size_hint();
    unsigned main_factor = horizontal ? hint.width.fill_factor() : hint.height.fill_factor();
    if (main_factor != 0 && !main_compressed) continue;
    // Minimum and maximum are equal on the cross axis, which holds the child to the extent found
    // in the first pass.
    nodes[i] = children_[i].widget().layout(tree.children[i], renderer,
                                            child_limits(pack(0, cross), pack(std::max(available, 0.0f), cross)));
    available -= main_of(nodes[i].size());
    cross = std::max(cross, cross_of(nodes[i].size()));
    placed[i] = true;
  }
  // The room left is shared among filling children by portion.
  const float remaining = std::max(available, 0.0f);
  for (std::size_t i = 0; i < count; ++i) {
    if (placed[i]) continue;
    auto hint = children_[i].widget().size_hint();
    unsigned main_factor = horizontal ? hint.width.fill_factor() : hint.height.fill_factor();
    unsigned cross_factor = horizontal ? hint.height.fill_factor() : hint.width.fill_factor();
    // Children left for this pass have a non-zero main factor that was added to fill_sum, so the
    // division is never by zero.
    float share = remaining * static_cast<float>(main_factor) / static_cast<float>(fill_sum);
    // A child that fills a compressed cross axis is held to the extent reached so far; others may
    // use the full room and widen it.
    float cross_max = cross_factor != 0 && cross_compressed ? cross : max_cross;
    nodes[i] = children_[i].widget().layout(tree.children[i], renderer,
                                            child_limits(pack(share, 0), pack(share, cross_max)));
    cross = std::max(cross, cross_of(nodes[i].size()));
  }

  // The main size is summed from the nodes rather than from the limits, as children may have taken
  // less than they were offered.
  float main = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) main += spacing_;
    main += main_of(nodes[i].size());
  }
  Size size = own.resolve(width_, height_, pack(main, cross).expand(padding_.horizontal(), padding_.vertical()));
  // Alignment uses the resolved size, which may exceed what the children need, so positions cannot
  // be set until this point.
  const float cross_room = cross_of(size) - (horizontal ? padding_.vertical() : padding_.horizontal());
  float cursor = horizontal ? padding_.left : padding_.top;
  const float cross_start = horizontal ? padding_.top : padding_.left;
  for (auto& node : nodes) {
    float along = align(align_items_, cross_start, cross_room, cross_of(node.size()));
    node.move_to(horizontal ? Point{cursor, along} : Point{along, cursor});
    cursor += main_of(node.size()) + spacing_;
  }
  return Node{size, std::move(nodes)};
}

void Flex::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
                Cursor cursor, const Rectangle& viewport) const {
  // Children wholly outside the visible area are skipped: long lists cost only what shows. Along the main axis of
  // a flex that does not wrap, children follow each other, so the first visible one is found by bisection and the
  // walk ends at the first one past the viewport.
  const bool horizontal = axis_ == Axis::Horizontal;
  // Bisection needs child ends that do not decrease along the axis. Negative spacing or wrapped
  // lines can break that, and then the walk covers the whole list.
  const bool is_ordered = !is_wrapping_ && spacing_ >= 0;
  const float view_start = horizontal ? viewport.x : viewport.y;
  const float view_end = view_start + (horizontal ? viewport.width : viewport.height);
  std::size_t first = 0;
  if (is_ordered) {
    auto end_of = [&](std::size_t i) {
      Rectangle b = layout.child(i).bounds();
      return horizontal ? b.x + b.width : b.y + b.height;
    };
    std::size_t low = 0, high = children_.size();
    while (low < high) {
      std::size_t mid = low + (high - low) / 2;
      // Narrows to the first child ending past the view's start. With rows 20 high, no spacing and
      // a view starting 50 below the first row's top, the ends are 20, 40 and 60, so index 2 is
      // found. If no child ends later, low reaches the count and nothing is drawn.
      if (end_of(mid) <= view_start) low = mid + 1; else high = mid;
    }
    first = low;
  }
  for (std::size_t i = first; i < children_.size(); ++i) {
    Layout child = layout.child(i);
    Rectangle bounds = child.bounds();
    if (is_ordered && (horizontal ? bounds.x : bounds.y) >= view_end) break;
    // Still needed in the ordered case, where a child can lie outside the viewport across the
    // axis.
    if (!bounds.intersects(viewport)) continue;
    children_[i].widget().draw(tree.children[i], renderer, theme, style, child, cursor, viewport);
  }
}

// An unkeyed flex stores nothing, so tag, state and diff must agree on is_keyed(): diff reads
// FlexKeys from the tree in the keyed case alone.
Tag Flex::tag() const { return is_keyed() ? Tag::of<FlexKeys>() : Tag::stateless(); }

State Flex::state() const { return is_keyed() ? State::of(FlexKeys{keys_}) : State{}; }

std::vector<Tree> Flex::children() const {
  std::vector<Tree> trees;
  trees.reserve(children_.size());
  for (const auto& c : children_) trees.emplace_back(c.widget());
  return trees;
}

void Flex::diff(Tree& tree) {
  std::vector<Widget*> widgets;
  widgets.reserve(children_.size());
  for (auto& c : children_) widgets.push_back(c.get());
  if (is_keyed()) {
    auto& state = tree.state.get<FlexKeys>();
    tree.diff_children_keyed(state.keys, keys_, widgets);
    // Stored after the diff, which needs the old keys to find which subtree belongs to which
    // widget.
    state.keys = keys_;
  } else {
    tree.diff_children(widgets);
  }
}

void Flex::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  operation.container(nullptr, layout.bounds(), [&](Operation& op) {
    for (std::size_t i = 0; i < children_.size(); ++i) {
      children_[i].widget().operate(tree.children[i], layout.child(i), renderer, op);
    }
  });
}

void Flex::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                  Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  // Every child sees the event, captured or not: a drag across several blocks must reach each of them.
  for (std::size_t i = 0; i < children_.size(); ++i) {
    children_[i].widget().update(tree.children[i], event, layout.child(i), cursor, renderer, clipboard, shell,
                                 viewport);
  }
}

Interaction Flex::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                    Renderer& renderer) const {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    auto interaction =
        children_[i].widget().mouse_interaction(tree.children[i], layout.child(i), cursor, viewport, renderer);
    // Children are asked in order and the first with an opinion decides.
    if (interaction != Interaction::None) return interaction;
  }
  return Interaction::None;
}

std::unique_ptr<Overlay> Flex::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                       const Rectangle& viewport, Vector translation) {
  std::vector<std::unique_ptr<Overlay>> overlays;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (auto o = children_[i].widget().overlay(tree.children[i], layout.child(i), renderer, viewport, translation)) {
      overlays.push_back(std::move(o));
    }
  }
  // Several children can have an overlay at once, so they are handed on as one group in child
  // order.
  return overlay_group(std::move(overlays));
}

}  // namespace toolkit
