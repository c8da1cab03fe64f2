/*
 * Cuts a text to a width by laying out candidate prefixes and searching for the longest that fits,
 * and draws the result as a one-line label. `layout` does the measuring and keeps the cut text and
 * its shaped paragraph in the widget tree, so they outlast a single layout. `draw` only paints
 * that paragraph and shows nothing until a layout has stored one.
 */
#include "ui/ellipsis_text.hpp"

#include <cmath>
#include <vector>

namespace app::ui::ellipsis_text {

using namespace toolkit;

namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr float kLineHeight = 1.3f;

TextSpec one_line(std::string content, const Font& font, float size, Size bounds) {
  TextSpec spec;
  spec.content = std::move(content);
  spec.font = font;
  spec.size = size;
  spec.line_height = LineHeight::relative(kLineHeight);
  spec.bounds = bounds;
  spec.wrapping = Wrapping::None;
  return spec;
}

// Laid out with no bounds, so the result is the text's natural width and not one limited by the
// space at hand.
float measure(std::string content, const Font& font, float size, Renderer& renderer) {
  return renderer.make_paragraph(one_line(std::move(content), font, size, {infinity, infinity}))->min_bounds().width;
}

// UTF-8 continuation bytes have the form 10xxxxxx: in "é" (C3 A9) the second byte gives A9 & C0 =
// 80.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string truncate_to_width(std::string_view text, const Font& font, float size, float max_width,
                              Renderer& renderer) {
  // Tested without the ellipsis first: a text that just fits alone might not fit with it added.
  if (measure(std::string(text), font, size, renderer) <= max_width) return std::string(text);
  // Where each scalar starts, then the end: the prefix of k scalars ends at ends[k].
  std::vector<std::size_t> ends{0};
  // For "aé", three bytes, this gives {0, 1, 3}, so no cut falls inside the "é".
  for (std::size_t at = 1; at <= text.size(); ++at) {
    if (at == text.size() || !is_continuation(text[at])) ends.push_back(at);
  }
  const auto candidate = [&](std::ptrdiff_t count) {
    std::string shown(text.substr(0, ends[static_cast<std::size_t>(count)]));
    shown += kEllipsis;
    return shown;
  };
  std::ptrdiff_t low = 0;
  std::ptrdiff_t high = static_cast<std::ptrdiff_t>(ends.size()) - 1;
  std::ptrdiff_t best = 0;
  // Binary search over the number of scalars kept, taking it that a longer prefix is not narrower.
  // `best` stays 0 when nothing fits, which leaves the ellipsis alone.
  while (low <= high) {
    const std::ptrdiff_t mid = (low + high) / 2;
    if (measure(candidate(mid), font, size, renderer) <= max_width) {
      best = mid;
      low = mid + 1;
    } else if (low + high < 2) {
      break;
    } else {
      high = mid - 1;
    }
  }
  return candidate(best);
}

Node EllipsisText::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  auto& cache = tree.state.get<Cache>();
  const float text_size = renderer.default_size() * size_ * 0.0625f;
  const float line = text_size * kLineHeight;
  const float width = limits.width(Fill).resolve(Fill, Shrink, Size{0, line}).width;
  // `cached_width` is the width last cut for, so small changes add up until they pass half a pixel
  // and force a new cut.
  if (cache.cached_text != text_ || std::abs(cache.cached_width - width) > 0.5f) {
    cache.cached_text = text_;
    cache.cached_width = width;
    cache.truncated = truncate_to_width(text_, font_, text_size, width, renderer);
  }
  update_paragraph(cache.paragraph, one_line(cache.truncated, font_, text_size, {width, line}), renderer);
  return Node{Size{width, line}};
}

void EllipsisText::draw(const Tree& tree, Renderer& renderer, const Theme&, const Style&, const Layout& layout,
                        Cursor, const Rectangle& viewport) const {
  if (text_.empty()) return;
  const auto& cache = tree.state.get<Cache>();
  if (!cache.paragraph) return;
  const Rectangle bounds = layout.bounds();
  if (!bounds.intersects(viewport)) return;
  renderer.fill_paragraph(*cache.paragraph, bounds.position(), color_, bounds.intersection(viewport));
}

}  // namespace app::ui::ellipsis_text
