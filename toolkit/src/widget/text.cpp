/*
 * Provides three plain widgets: empty space, a run of text and a ruled line. Text layout completes
 * the stored spec with the room at hand, keeps the shaped paragraph in the tree state and sizes
 * the widget by it; draw then paints that paragraph without shaping it again. Space and the line
 * take their size from their settings and the limits alone.
 */
#include "toolkit/widgets.hpp"

#include "widget/text_placement.hpp"

namespace toolkit {

namespace {

// The shaped paragraph of the last layout; reshaped only when what it was shaped from changes.
struct TextState {
  std::shared_ptr<const Paragraph> paragraph;
};

}  // namespace

Node Space::layout(Tree&, Renderer&, const Limits& limits) { return Node{limits.resolve(width_, height_, {0, 0})}; }

Tag Text::tag() const { return Tag::of<TextState>(); }
State Text::state() const { return State::of(TextState{}); }

Node Text::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  Limits own = limits.width(width_).height(height_);
  // A copy, so that the renderer's default size and this layout's bounds do not stick to the
  // widget.
  TextSpec spec = spec_;
  if (!size_set_) spec.size = renderer.default_size();
  spec.bounds = own.max();
  spec.align_x = align_x_;
  auto& state = tree.state.get<TextState>();
  update_paragraph(state.paragraph, spec, renderer);
  return Node{own.resolve(width_, height_, state.paragraph->min_bounds())};
}

void Text::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
                Cursor, const Rectangle& viewport) const {
  Rectangle bounds = layout.bounds();
  if (!bounds.intersects(viewport)) return;
  const auto& paragraph = tree.state.get<TextState>().paragraph;
  // No paragraph exists until the first layout.
  if (!paragraph) return;
  const Point position = detail::paragraph_position(*paragraph, bounds, align_x_, align_y_);
  const Color color = detail::text_color(color_, style_, theme, style.text_color);
  renderer.fill_paragraph(*paragraph, position, color, viewport);
}

Node Rule::layout(Tree&, Renderer&, const Limits& limits) {
  // The height is fixed to the thickness; the content width of 0 leaves the length to width_ and
  // the limits.
  return Node{limits.resolve(width_, fixed(thickness_), {0, thickness_})};
}

void Rule::draw(const Tree&, Renderer& renderer, const Theme& theme, const Style&, const Layout& layout, Cursor,
                const Rectangle& viewport) const {
  Rectangle bounds = layout.bounds();
  if (!bounds.intersects(viewport)) return;
  RuleStyle look = style_ ? style_(theme) : default_rule_style(theme);
  renderer.fill_quad(Quad{bounds, Border::rounded(look.radius)}, Background{look.color});
}

void Text::operate(Tree&, const Layout& layout, Renderer&, Operation& operation) {
  operation.text(nullptr, layout.bounds(), spec_.content);
}

}  // namespace toolkit
