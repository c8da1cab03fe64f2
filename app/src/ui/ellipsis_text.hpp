// One-line labels cut short with "…" to fit their width: the truncation routine and the label widget that takes
// all the width its parent offers and truncates again only when its text or its width changes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "toolkit/renderer.hpp"
#include "toolkit/widget.hpp"

namespace app::ui::ellipsis_text {

// `text` when it fits `max_width` at `font` and `size` (line height 1.3), else the longest prefix of whole
// Unicode scalars that fits with "…" after it, or "…" alone. Measures with `renderer`'s text layout, about
// log2(n) + 1 layouts for n scalars.
std::string truncate_to_width(std::string_view text, const toolkit::Font& font, float size, float max_width,
                              toolkit::Renderer& renderer);

// The label. `size` is relative to a default text size of 16: the drawn size is size × default / 16.
class EllipsisText final : public toolkit::Widget {
 public:
  struct Cache {
    std::string cached_text;
    float cached_width = 0;
    std::string truncated;
    std::shared_ptr<const toolkit::Paragraph> paragraph;  // `truncated`, shaped for drawing
  };

  EllipsisText(toolkit::Font font, std::string text, toolkit::Color color, float size)
      : font_(std::move(font)), text_(std::move(text)), color_(color), size_(size) {}

  toolkit::Lengths size() const override { return {toolkit::Fill, toolkit::Shrink}; }
  toolkit::Node layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) override;
  void draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
            const toolkit::Rectangle& viewport) const override;
  toolkit::Tag tag() const override { return toolkit::Tag::of<Cache>(); }
  toolkit::State state() const override { return toolkit::State::of(Cache{}); }

 private:
  toolkit::Font font_;
  std::string text_;
  toolkit::Color color_;
  float size_;
};

}  // namespace app::ui::ellipsis_text
