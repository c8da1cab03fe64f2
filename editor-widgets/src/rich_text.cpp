/*
 * Shapes styled spans as one paragraph, draws them with highlights, lines and carets, and turns
 * pointer events into byte offsets or link clicks. layout must run first: it stores the paragraph,
 * the line starts and the total length in the tree's RichTextState, and draw and update return
 * early while there is no paragraph. Offsets count bytes over the joined span texts, and the line
 * starts convert between them and offsets within a line. draw also hands caret geometry and a hit
 * test to the caller through pointers.
 */
#include "editor_widgets/rich_text.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <variant>

#include "base/utf8.hpp"
#include "editor_widgets/renderers/render_block.hpp"

namespace editor_widgets::rich_text {

namespace {

using toolkit::Color;
using toolkit::Point;
using toolkit::Rectangle;
using toolkit::Span;

constexpr float label_height = 16.0f;
constexpr float label_text_size = 10.0f;
constexpr float label_radius = 3.0f;
// How far above or below the rich text a point may be and still hit its nearest line.
constexpr float hit_tolerance = 2.0f;

bool is_left_press(const toolkit::mouse::Event& event) {
  const auto* press = std::get_if<toolkit::mouse::ButtonPressed>(&event);
  return press != nullptr && press->button == toolkit::mouse::Button::Left;
}

bool is_left_release(const toolkit::mouse::Event& event) {
  const auto* release = std::get_if<toolkit::mouse::ButtonReleased>(&event);
  return release != nullptr && release->button == toolkit::mouse::Button::Left;
}

// Two neighbouring highlights draw as one box when they share a solid colour and rounded corners: the corners where
// they meet stay square.
bool joins(const Span& left, const Span& right) {
  if (!left.highlight || !right.highlight) return false;
  const Color* a = std::get_if<Color>(&left.highlight->background);
  const Color* b = std::get_if<Color>(&right.highlight->background);
  if (a == nullptr || b == nullptr || *a != *b) return false;
  constexpr float epsilon = 1.0f / (1 << 23);
  const auto& ra = left.highlight->border.radius;
  const auto& rb = right.highlight->border.radius;
  // With all radii at 0 there are no corners to square off, so such a pair counts as not joined.
  bool rounded = false;
  for (std::size_t i = 0; i < ra.size(); ++i) {
    if (std::abs(ra[i] - rb[i]) > epsilon) return false;
    rounded = rounded || ra[i] > 0.0f || rb[i] > 0.0f;
  }
  return rounded;
}

// A marker position is a span index and means the place after that span; no position means the
// very start. With spans "ab" and "cde", position 0 gives 2 and position 1 gives 5. An index past
// the last span ends up at the end of the text.
std::size_t byte_offset_of_marker(std::span<const Span> spans, std::optional<std::size_t> position) {
  if (!position) return 0;
  std::size_t offset = 0;
  const std::size_t last = std::min(*position + 1, spans.size());
  for (std::size_t i = 0; i < last; ++i) offset += spans[i].text.size();
  return offset;
}

}  // namespace

std::optional<std::size_t> hit_offset(const toolkit::Paragraph& paragraph, std::span<const std::size_t> line_starts,
                                      std::size_t total_len, Point point) {
  const std::optional<toolkit::Paragraph::Hit> hit = paragraph.hit_test(point);
  if (!hit) return std::nullopt;
  const std::size_t line_start = hit->line < line_starts.size() ? line_starts[hit->line] : 0;
  return std::min(line_start + hit->offset, total_len);
}

// Where a line wraps, one offset is both the end of the upper row and the start of the lower one;
// bias_forward picks the lower. An offset that no glyph run covers falls back to the end of the
// last run in its hard line, then to the start of that line.
CaretPlace caret_position(const toolkit::Paragraph& paragraph, std::span<const std::size_t> line_starts,
                          std::size_t offset, bool bias_forward, float line_height) {
  assert(!line_starts.empty());
  const auto after = std::ranges::upper_bound(line_starts, offset);
  const std::size_t line = static_cast<std::size_t>(after - line_starts.begin()) - 1;
  const std::size_t in_line = offset - line_starts[line];

  std::optional<CaretPlace> first;
  std::optional<CaretPlace> last;
  std::optional<CaretPlace> last_run_end;
  std::optional<CaretPlace> line_start;
  const auto& visual_lines = paragraph.visual_lines();
  for (std::size_t v = 0; v < visual_lines.size(); ++v) {
    const toolkit::Paragraph::VisualLine& visual = visual_lines[v];
    if (visual.hard_line != line) continue;
    if (!line_start) line_start = CaretPlace{visual.x, visual.top, visual.height};
    for (const toolkit::Paragraph::GlyphRun& run : paragraph.glyph_runs(v)) {
      last_run_end = CaretPlace{run.x_end, visual.top, visual.height};
      // Both ends of a run count as inside, which lets a wrap offset match two rows and set first
      // and last apart.
      if (in_line < run.start || in_line > run.end) continue;
      const CaretPlace candidate{paragraph.caret_x(v, in_line), visual.top, visual.height};
      if (!first) first = candidate;
      last = candidate;
    }
  }
  if (first) return bias_forward ? *last : *first;
  if (last_run_end) return *last_run_end;
  // A line without glyphs (an empty line after a line feed) still has its place; only a paragraph without that
  // line at all puts the caret at the top.
  if (line_start) return *line_start;
  return CaretPlace{0.0f, 0.0f, line_height};
}

toolkit::TextSpec RichText::spec(const toolkit::Renderer& renderer, toolkit::Size bounds) const {
  toolkit::TextSpec spec;
  spec.font = font_.value_or(toolkit::Font{});
  spec.size = text_size(renderer);
  spec.line_height = line_height_;
  spec.bounds = bounds;
  spec.wrapping = wrapping_;
  spec.align_x = align_x_;
  std::size_t length = 0;
  for (const Span& span : spans_) length += span.text.size();
  spec.content.reserve(length);
  spec.spans.reserve(spans_.size());
  for (const Span& span : spans_) {
    spec.content += span.text;
    // The text is appended first, so the size is where this span ends: 2 and then 5 for "ab" and
    // "cde".
    spec.spans.push_back(
        toolkit::SpanFormat{spec.content.size(), span.font, span.size, span.line_height, span.color});
  }
  return spec;
}

// Does as little shaping as the change allows. New spans update the paragraph and rebuild the line
// starts; a changed font, size, line height, wrapping or alignment makes a new paragraph; changed
// bounds alone resize the old one. Without new spans the text is the same, so line_starts and
// total_len still hold.
toolkit::Node RichText::layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) {
  const toolkit::Limits own = limits.width(width_).height(height_);
  auto& state = tree.state.get<RichTextState>();
  const toolkit::Size bounds = own.max();
  if (!state.paragraph || state.spans != spans_) {
    // Spans that differ only in what is drawn over the text (highlights, underlines, links) keep the shaping.
    toolkit::update_paragraph(state.paragraph, spec(renderer, bounds), renderer);
    state.spans = spans_;
    state.line_starts.assign(1, 0);
    std::size_t offset = 0;
    for (const Span& span : spans_) {
      for (std::size_t i = 0; i < span.text.size(); ++i) {
        if (span.text[i] == '\n') state.line_starts.push_back(offset + i + 1);
      }
      offset += span.text.size();
    }
    state.total_len = offset;
  } else {
    const toolkit::TextSpec& old = state.paragraph->spec();
    const bool same_shape = old.font == font_.value_or(toolkit::Font{}) && old.size == text_size(renderer) &&
                            old.line_height == line_height_ && old.wrapping == wrapping_ && old.align_x == align_x_;
    if (!same_shape) {
      state.paragraph = renderer.make_paragraph(spec(renderer, bounds));
    } else if (old.bounds != bounds) {
      state.paragraph = state.paragraph->resized(bounds);
    }
  }
  return toolkit::Node{own.resolve(width_, height_, state.paragraph->min_bounds())};
}

// Top left corner of the text inside the widget. Drawing and pointer handling both use it, so text
// is hit where it is drawn.
Point RichText::text_position(const toolkit::Paragraph& paragraph, const Rectangle& bounds) const {
  const toolkit::Size measured = paragraph.min_bounds();
  return {toolkit::align(align_x_, bounds.x, bounds.width, measured.width),
          toolkit::align(align_y_, bounds.y, bounds.height, measured.height)};
}

void RichText::draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
                    const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor,
                    const Rectangle& viewport) const {
  const Rectangle bounds = layout.bounds();
  // An empty block shapes to no width at all, yet its caret must show: cull by a box at least a caret wide.
  Rectangle drawn_area = bounds;
  drawn_area.width = std::max(drawn_area.width, 2.0f);
  if (!drawn_area.intersects(viewport)) return;
  auto& state = tree.state.get<RichTextState>();
  if (!state.paragraph) return;
  const toolkit::Paragraph& paragraph = *state.paragraph;
  const Point position = text_position(paragraph, bounds);
  std::optional<Color> own_color;
  if (style_) own_color = style_(theme).color;
  const Color default_color = own_color.value_or(style.text_color);

  // The order of these calls is the stacking order: decorations lie under the glyphs, carets and
  // their tags above them.
  draw_decorations(state, renderer, position, default_color);
  renderer.fill_paragraph(paragraph, position, default_color, viewport);
  draw_markers(state, renderer, bounds, position, viewport);
}

void RichText::draw_decorations(const RichTextState& state, toolkit::Renderer& renderer, Point position,
                                Color default_color) const {
  const toolkit::Paragraph& paragraph = *state.paragraph;
  const float widget_size = text_size(renderer);
  for (std::size_t index = 0; index < spans_.size(); ++index) {
    const Span& span = spans_[index];
    if (!span.highlight && !span.underline && !span.strikethrough) continue;
    const std::vector<Rectangle> regions = paragraph.span_rectangles(index);
    if (span.highlight) {
      // Of three joined spans the first starts the group and the last ends it; the middle one does
      // neither and loses all four radii.
      const bool starts_group = index == 0 || !joins(spans_[index - 1], span);
      const bool ends_group = index + 1 == spans_.size() || !joins(span, spans_[index + 1]);
      const toolkit::Padding& pad = span.padding;
      for (std::size_t r = 0; r < regions.size(); ++r) {
        const Rectangle& region = regions[r];
        toolkit::Border border = span.highlight->border;
        // Corners survive only at the outer ends of a group, and of a span broken over several lines only on its
        // first line (left) and last line (right).
        if (!starts_group || r > 0) border.radius[0] = border.radius[3] = 0.0f;
        if (!ends_group || r + 1 < regions.size()) border.radius[1] = border.radius[2] = 0.0f;
        const Rectangle grown{position.x + region.x - pad.left, position.y + region.y - pad.top,
                              region.width + pad.left + pad.right, region.height + pad.top + pad.bottom};
        renderer.fill_quad(toolkit::Quad{grown, border}, span.highlight->background);
      }
    }
    if (span.underline || span.strikethrough) {
      // From the span's size and line height rather than the face's metrics, so lines land alike in every face.
      const float size = span.size.value_or(widget_size);
      const float line_height = span.line_height.value_or(line_height_).to_absolute(size);
      const toolkit::Background line_color{span.color.value_or(default_color)};
      for (const Rectangle& region : regions) {
        // Centres the text size in the line height: size 16 in a line of 24 puts the baseline 20
        // below the region's top, the underline at 18.72 and the strikethrough at 12.
        const float baseline = position.y + region.y + size + (line_height - size) / 2.0f;
        if (span.underline) {
          renderer.fill_quad(toolkit::Quad{Rectangle{position.x + region.x, baseline - 0.08f * size, region.width, 1.0f}},
                             line_color);
        }
        if (span.strikethrough) {
          renderer.fill_quad(toolkit::Quad{Rectangle{position.x + region.x, baseline - 0.5f * size, region.width, 1.0f}},
                             line_color);
        }
      }
    }
  }
}

void RichText::draw_markers(RichTextState& state, toolkit::Renderer& renderer, const Rectangle& bounds,
                            Point position, const Rectangle& viewport) const {
  if (markers_.empty()) return;
  const toolkit::Paragraph& paragraph = *state.paragraph;
  const float widget_size = size_.value_or(toolkit::default_text_size);
  const float line_height = line_height_.to_absolute(widget_size);
  auto place_of = [&](const CaretMarker& marker) {
    return caret_position(paragraph, state.line_starts, byte_offset_of_marker(spans_, marker.position),
                          marker.bias_forward, line_height);
  };

  // The first marker without a label is taken as the local caret. Its bounds are published 1 unit
  // wide even while the marker is not visible, so its place stays known. The caret line info is
  // filled just when these bounds are wanted too.
  if (caret_bounds_) {
    const auto local = std::ranges::find_if(markers_, [](const CaretMarker& m) { return !m.label; });
    if (local != markers_.end()) {
      const CaretPlace place = place_of(*local);
      *caret_bounds_ = Rectangle{std::round(position.x + place.x), position.y + place.top, 1.0f, place.height};
      if (caret_line_info_) publish_caret_line(state, bounds, position, line_height);
    }
  }

  // The loop below must not return early, or end_layer would be skipped.
  renderer.start_layer(viewport);
  for (const CaretMarker& marker : markers_) {
    const CaretPlace place = place_of(marker);
    if (marker.visible) {
      // Centred on the caret place and rounded to whole units: at 10.3 with width 2 it starts at
      // 9. A width that rounds to 0 still draws as 1.
      renderer.fill_quad(toolkit::Quad{Rectangle{std::round(position.x + place.x - marker.width * 0.5f),
                                                 position.y + place.top, std::max(std::round(marker.width), 1.0f),
                                                 place.height}},
                         marker.color);
    }
    if (!marker.label) continue;
    // Estimated from the label's size, so the tag can be placed without shaping its text: size 5
    // gives 38.
    const float label_width = 6.0f * static_cast<float>(marker.label->size()) + 8.0f;
    float x = position.x + place.x;
    // A tag in the right half of the text opens to the left of its caret, so it stays over the text.
    if (x >= bounds.x + bounds.width / 2.0f) x -= label_width;
    const Rectangle tag{x, position.y + place.top - label_height, label_width, label_height};
    // When the caller supplies a list, it receives the tag's text, colour and place, and nothing
    // is shaped or painted here.
    if (cursor_labels_) {
      cursor_labels_->push_back(CursorLabel{*marker.label, marker.color, tag, label_text_size});
      continue;
    }
    renderer.fill_quad(toolkit::Quad{tag, toolkit::Border::rounded(label_radius)}, marker.color);
    auto cached = std::ranges::find(state.label_paragraphs, *marker.label,
                                    &std::pair<std::string, std::shared_ptr<const toolkit::Paragraph>>::first);
    // Labels are kept in the widget state by their text, so a repeated label is not shaped again
    // at each draw. emplace_back can invalidate iterators, hence the fresh one.
    if (cached == state.label_paragraphs.end()) {
      toolkit::TextSpec spec;
      spec.content = *marker.label;
      spec.size = label_text_size;
      spec.line_height = toolkit::LineHeight::absolute(label_height);
      spec.wrapping = toolkit::Wrapping::None;
      state.label_paragraphs.emplace_back(*marker.label, renderer.make_paragraph(spec));
      cached = std::prev(state.label_paragraphs.end());
    }
    const toolkit::Paragraph& text = *cached->second;
    const toolkit::Size measured = text.min_bounds();
    renderer.fill_paragraph(text,
                            Point{tag.x + (tag.width - measured.width) / 2.0f,
                                  tag.y + (tag.height - measured.height) / 2.0f},
                            Color::white(), viewport);
  }
  renderer.end_layer();
}

void RichText::publish_caret_line(const RichTextState& state, const Rectangle& bounds, Point position,
                                  float line_height) const {
  CaretLineInfo info;
  if (text_map_) info.text_map = *text_map_;
  const std::size_t characters = base::utf8::count_code_points(info.text_map.text);
  const auto& visual_lines = state.paragraph->visual_lines();
  // Compares each row with the one before it. The same hard line means a soft wrap; a different
  // one means a real line break, which is not recorded.
  for (std::size_t v = 1; v < visual_lines.size(); ++v) {
    if (visual_lines[v].hard_line != visual_lines[v - 1].hard_line) continue;
    const std::size_t hard_line = visual_lines[v].hard_line;
    const std::size_t line_start = hard_line < state.line_starts.size() ? state.line_starts[hard_line] : 0;
    const std::size_t offset = renderers::render_block::rich_offset_to_char(
        line_start + visual_lines[v].start, info.text_map.text, info.text_map.segments);
    // A wrap at the very start or end of the mapped text is dropped. With an empty map the count
    // is 0 and none is kept.
    if (offset > 0 && offset < characters) info.wrap_offsets.push_back(offset);
  }
  // Captures copies, so it can be called after this draw, but it answers for the bounds of this
  // draw. Points use the same coordinates as bounds, and origin is the shift of the text inside
  // the widget. x is clamped, so a point beside the block is tested at its nearest edge.
  info.hit_test = [paragraph = state.paragraph, line_starts = state.line_starts, total_len = state.total_len, bounds,
                   origin = Point{position.x - bounds.x, position.y - bounds.y}](Point point) -> std::optional<std::size_t> {
    if (point.y < bounds.y - hit_tolerance || point.y > bounds.y + bounds.height + hit_tolerance) return std::nullopt;
    const float x = std::clamp(point.x, bounds.x, bounds.x + bounds.width);
    // Within the tolerance a point just outside the text hits its first or last line, not the end of the text.
    const float text_height = paragraph->min_bounds().height;
    // Half a unit is held back so the point lands inside the last line, not on its lower edge. The
    // max keeps the clamp range valid when the text has no height.
    const float y = std::clamp(point.y - bounds.y - origin.y, 0.0f, std::max(text_height - 0.5f, 0.0f));
    return hit_offset(*paragraph, line_starts, total_len, Point{x - bounds.x - origin.x, y})
        .value_or(total_len);
  };
  info.line_height = line_height;
  *caret_line_info_ = std::move(info);
}

// point must be relative to the paragraph, as the span rectangles are. The first linked span that
// contains it wins.
std::optional<std::size_t> RichText::link_span_at(const RichTextState& state, Point point) const {
  for (std::size_t index = 0; index < spans_.size(); ++index) {
    if (!spans_[index].link) continue;
    for (const Rectangle& region : state.paragraph->span_rectangles(index)) {
      if (region.contains(point)) return index;
    }
  }
  return std::nullopt;
}

void RichText::update(toolkit::Tree& tree, const toolkit::Event& event, const toolkit::Layout& layout,
                      toolkit::Cursor cursor, toolkit::Renderer&, toolkit::Clipboard&, toolkit::Shell& shell,
                      const Rectangle&) {
  if (!on_link_click_ && !on_press_ && !on_drag_ && !on_hover_) return;
  auto& state = tree.state.get<RichTextState>();
  if (!state.paragraph) return;
  const Rectangle bounds = layout.bounds();
  const Point position = text_position(*state.paragraph, bounds);
  // Empty while the pointer is outside the widget. in_text dereferences it, so check over before
  // calling that.
  const std::optional<Point> over = cursor.position_in(bounds);
  // The pointer relative to the paragraph (equal to the widget's unless the text is aligned inside it).
  const auto in_text = [&] { return Point{over->x + bounds.x - position.x, over->y + bounds.y - position.y}; };

  if (on_link_click_) {
    // Refreshed before presses and releases are handled, since both read hovered_link. A redraw is
    // requested when the pointer enters or leaves links, not when it passes straight from one link
    // to another.
    const std::optional<std::size_t> hovered = over ? link_span_at(state, in_text()) : std::nullopt;
    if (hovered.has_value() != state.hovered_link.has_value()) shell.request_redraw();
    state.hovered_link = hovered;
  }

  const auto* mouse = std::get_if<toolkit::mouse::Event>(&event);
  if (mouse == nullptr) return;
  if (is_left_press(*mouse)) {
    // A press on a link waits for its release and returns here, so it neither reaches on_press_
    // nor starts a drag.
    if (over && on_link_click_ && state.hovered_link) {
      state.pressed_link = state.hovered_link;
      shell.capture_event();
      return;
    }
    if (over && on_press_) {
      // The offset is found in paragraph coordinates, while the published x and y are relative to
      // the widget. A press that hits no text counts as the end.
      const std::size_t offset =
          hit_offset(*state.paragraph, state.line_starts, state.total_len, in_text()).value_or(state.total_len);
      shell.publish(on_press_(offset, over->x, over->y));
      shell.capture_event();
    }
    // Every rich text receives the press, over it or not, so a drag begun in one block reports from each block the
    // pointer then crosses.
    if (on_drag_) state.dragging = true;
  } else if (std::holds_alternative<toolkit::mouse::CursorMoved>(*mouse)) {
    if (!over) return;
    const std::optional<std::size_t> offset =
        hit_offset(*state.paragraph, state.line_starts, state.total_len, in_text());
    // A drag that misses the text still reports, with the end as its offset, while hovering needs
    // a real hit.
    if (state.dragging && on_drag_) {
      shell.publish(on_drag_(offset.value_or(state.total_len), over->x, over->y));
      shell.capture_event();
    } else if (!state.dragging && on_hover_ && offset) {
      shell.publish(on_hover_(*offset, over->x, over->y));
    }
  } else if (is_left_release(*mouse)) {
    // Reset even when the pointer is outside the block, so the next move over it is not taken for
    // a drag.
    state.dragging = false;
    // A click needs press and release on the same span. The index is checked again because the
    // state lives in the tree and spans_ may differ by now.
    if (on_link_click_ && state.pressed_link && state.pressed_link == state.hovered_link &&
        *state.pressed_link < spans_.size() && spans_[*state.pressed_link].link) {
      shell.publish(on_link_click_(*spans_[*state.pressed_link].link));
    }
    state.pressed_link.reset();
  }
}

toolkit::Interaction RichText::mouse_interaction(const toolkit::Tree& tree, const toolkit::Layout& layout,
                                                 toolkit::Cursor cursor, const Rectangle&,
                                                 toolkit::Renderer&) const {
  if (!cursor.is_over(layout.bounds())) return toolkit::Interaction::None;
  // Tested before the text handlers so that a link shows the pointer even in selectable text. It
  // uses the hover that update last stored.
  if (tree.state.get<RichTextState>().hovered_link) return toolkit::Interaction::Pointer;
  if (on_press_ || on_drag_ || on_hover_) return toolkit::Interaction::Text;
  return toolkit::Interaction::None;
}

}  // namespace editor_widgets::rich_text
