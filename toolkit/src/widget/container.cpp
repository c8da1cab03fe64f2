/*
 * Draws plain boxes and provides a wrapper that pads, aligns, styles and optionally clips one
 * content element. Layout sizes the box first and then places the content in the room inside the
 * padding. When clipping is on, drawing, events and the mouse interaction all work with the
 * intersection of bounds and viewport, so hidden content neither shows nor reacts to the cursor.
 * The tree mirrors the widget with a single child, which the methods reach as children[0].
 */
#include "toolkit/widgets.hpp"

namespace toolkit {

void draw_box(Renderer& renderer, const BoxStyle& style, const Rectangle& bounds) {
  // A border needs both width and some opacity to show. If nothing would show, no quad is sent to
  // the renderer.
  bool has_border = style.border.width > 0 && style.border.color.a > 0;
  bool has_shadow = style.shadow.color.a > 0;
  if (!style.background && !has_border && !has_shadow) return;
  // A border or shadow can be drawn without a background, in which case the fill is transparent.
  renderer.fill_quad(Quad{bounds, style.border, style.shadow, style.snap},
                     style.background.value_or(Background{Color::transparent()}));
}

Container::Container(Element content) : content_(std::move(content)) {
  auto hint = content_.widget().size_hint();
  width_ = hint.width.fluid();
  height_ = hint.height.fluid();
}

Node Container::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  Limits own = limits.width(width_).height(height_).max_width(max_width_).max_height(max_height_);
  // Loosening the limits drops the minimum, so the content may be smaller than the box and leave
  // space to align it in.
  Node content = content_.widget().layout(tree.children[0], renderer, own.shrink(padding_).loose());
  Size size = own.resolve(width_, height_, content.size().expand(padding_.horizontal(), padding_.vertical()));
  // The room content is aligned in, relative to the box. A box 200 wide with padding 10 gives 180
  // starting at 10, so centred content 100 wide starts at 50. The clamp keeps the room from going
  // negative when the padding exceeds the size.
  Rectangle room{padding_.left, padding_.top, std::max(size.width - padding_.horizontal(), 0.0f),
                 std::max(size.height - padding_.vertical(), 0.0f)};
  content.align_in(align_x_, align_y_, room);
  std::vector<Node> children;
  children.push_back(std::move(content));
  return Node{size, std::move(children)};
}

void Container::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                     const Layout& layout, Cursor cursor, const Rectangle& viewport) const {
  Rectangle bounds = layout.bounds();
  Style inner = style;
  std::array<float, 4> radius{0, 0, 0, 0};
  if (style_) {
    BoxStyle box = style_(theme);
    draw_box(renderer, box, bounds);
    if (box.text_color) inner.text_color = *box.text_color;
    radius = box.border.radius;
  }
  if (clip_) {
    // The viewport handed down shrinks to the visible part, which lets descendants skip what is
    // clipped away.
    Rectangle visible = bounds.intersection(viewport);
    if (visible.width <= 0 || visible.height <= 0) return;
    // A rounded box clips along its corners, so a picture inside never shows past them.
    const bool is_rounded = radius != std::array<float, 4>{0, 0, 0, 0};
    renderer.start_layer(visible);
    // The rounded layer takes the full bounds, not the visible part: the curves belong at the
    // box's own corners, not where the viewport cuts it.
    if (is_rounded) renderer.start_rounded_layer(bounds, radius);
    content_.widget().draw(tree.children[0], renderer, theme, inner, layout.child(0), cursor, visible);
    if (is_rounded) renderer.end_layer();
    renderer.end_layer();
  } else {
    content_.widget().draw(tree.children[0], renderer, theme, inner, layout.child(0), cursor, viewport);
  }
}

std::vector<Tree> Container::children() const {
  std::vector<Tree> trees;
  trees.emplace_back(content_.widget());
  return trees;
}

void Container::diff(Tree& tree) {
  Widget* widgets[] = {content_.get()};
  tree.diff_children(widgets);
}

void Container::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  operation.container(id_ ? &*id_ : nullptr, layout.bounds(), [&](Operation& op) {
    content_.widget().operate(tree.children[0], layout.child(0), renderer, op);
  });
}

void Container::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                       Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  // The event itself still reaches clipped content, so a release or a move outside can end what
  // began inside; just the cursor is withheld. The parameter is a copy, so the caller's cursor is
  // unchanged.
  if (clip_ && !cursor.is_over(layout.bounds().intersection(viewport))) {
    if (cursor.kind() == Cursor::Kind::Available) cursor = Cursor::unavailable();
  }
  content_.widget().update(tree.children[0], event, layout.child(0), cursor, renderer, clipboard, shell, viewport);
}

Interaction Container::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                         const Rectangle& viewport, Renderer& renderer) const {
  if (clip_ && !cursor.is_over(layout.bounds().intersection(viewport))) return Interaction::None;
  return content_.widget().mouse_interaction(tree.children[0], layout.child(0), cursor, viewport, renderer);
}

std::unique_ptr<Overlay> Container::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                            const Rectangle& viewport, Vector translation) {
  return content_.widget().overlay(tree.children[0], layout.child(0), renderer, viewport, translation);
}

}  // namespace toolkit
