/*
 * Lays out and draws one paragraph made of differently formatted spans. Layout joins the spans
 * into a single text spec, has it shaped into a paragraph kept in the widget's tree state, and
 * takes the widget's size from that. Drawing and operations read the stored paragraph, so a layout
 * has to run before they have text to work with. Drawing fills the highlights and lines of the
 * decorated spans first and paints the glyphs over them.
 */
#include "toolkit/widgets.hpp"

#include "widget/text_placement.hpp"

namespace toolkit {

namespace {

// The shaped paragraph of the last layout; shaped anew only when the spans or settings change.
struct RichTextState {
  // Null until the first layout, which is why draw and operate test it.
  std::shared_ptr<const Paragraph> paragraph;
};

}  // namespace

Tag RichText::tag() const { return Tag::of<RichTextState>(); }
State RichText::state() const { return State::of(RichTextState{}); }

TextSpec RichText::spec(const Renderer& renderer, Size bounds) const {
  TextSpec spec;
  spec.font = font_.value_or(Font{});
  spec.size = size_.value_or(renderer.default_size());
  spec.line_height = line_height_;
  spec.bounds = bounds;
  spec.wrapping = wrapping_;
  spec.align_x = align_x_;
  spec.spans.reserve(spans_.size());
  for (const auto& span : spans_) {
    spec.content += span.text;
    // A format records where its span ends in the joined text and begins where the one before it
    // ended: spans "ab" and "cde" give ends 2 and 5. The text must be appended first, or the end
    // would be the span's start.
    spec.spans.push_back(SpanFormat{spec.content.size(), span.font, span.size, span.line_height, span.color});
  }
  return spec;
}

Node RichText::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  Limits own = limits.width(width_).height(height_);
  auto& state = tree.state.get<RichTextState>();
  update_paragraph(state.paragraph, spec(renderer, own.max()), renderer);
  return Node{own.resolve(width_, height_, state.paragraph->min_bounds())};
}

void RichText::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                    const Layout& layout, Cursor, const Rectangle& viewport) const {
  Rectangle bounds = layout.bounds();
  if (!bounds.intersects(viewport)) return;
  const auto& paragraph = tree.state.get<RichTextState>().paragraph;
  if (!paragraph) return;
  const Point position = detail::paragraph_position(*paragraph, bounds, align_x_, align_y_);
  const Color default_color = detail::text_color(color_, style_, theme, style.text_color);
  const float widget_size = size_.value_or(renderer.default_size());

  for (std::size_t index = 0; index < spans_.size(); ++index) {
    const Span& span = spans_[index];
    if (!span.highlight && !span.underline && !span.strikethrough) continue;
    const auto regions = paragraph->span_rectangles(index);
    if (span.highlight) {
      const Padding& pad = span.padding;
      for (const auto& r : regions) {
        // Padding grows the highlight outward and takes no room in layout: 4 left and 4 right turn
        // a region 30 wide into a quad 38 wide.
        Rectangle grown{position.x + r.x - pad.left, position.y + r.y - pad.top, r.width + pad.left + pad.right,
                        r.height + pad.top + pad.bottom};
        renderer.fill_quad(Quad{grown, span.highlight->border}, span.highlight->background);
      }
    }
    if (span.underline || span.strikethrough) {
      // Lines sit relative to a baseline estimated from the span's size and line height, not the font's ascent,
      // so they land the same for every face.
      const float size = span.size.value_or(widget_size);
      const float line_height = span.line_height.value_or(line_height_).to_absolute(size);
      const Background line_color{span.color.value_or(default_color)};
      for (const auto& r : regions) {
        // At size 16 and line height 20 the baseline is 16 + 2 = 18 below the region's top, which
        // puts the underline at 16.72 and the strikethrough at 10.
        float baseline = position.y + r.y + size + (line_height - size) / 2;
        if (span.underline) {
          renderer.fill_quad(Quad{Rectangle{position.x + r.x, baseline - size * 0.08f, r.width, 1}}, line_color);
        }
        if (span.strikethrough) {
          renderer.fill_quad(Quad{Rectangle{position.x + r.x, baseline - size / 2, r.width, 1}}, line_color);
        }
      }
    }
  }
  renderer.fill_paragraph(*paragraph, position, default_color, viewport);
}

void RichText::operate(Tree& tree, const Layout& layout, Renderer&, Operation& operation) {
  const auto& paragraph = tree.state.get<RichTextState>().paragraph;
  operation.text(nullptr, layout.bounds(), paragraph ? paragraph->spec().content : std::string{});
}

}  // namespace toolkit
