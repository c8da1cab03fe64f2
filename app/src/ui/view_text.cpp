/*
 * Builds fonts, text elements and theme-independent style functions from plain values.
 */
#include "ui/view_text.hpp"

namespace app::ui {

using namespace toolkit;

Font figtree(std::uint16_t weight) { return Font{"Figtree", weight}; }

Text label(std::string content, float size, Color color, Font font) {
  return text(std::move(content)).font(std::move(font)).size(size).line_height(LineHeight::relative(1.3f)).color(color);
}

std::function<BoxStyle(const Theme&)> box(BoxStyle style) {
  // The closure owns a copy, so a temporary style may be passed.
  return [style](const Theme&) { return style; };
}

std::function<BoxStyle(const Theme&)> constant_box(const BoxStyle& style) {
  // Captures the address of the caller's object, so a temporary would dangle.
  return [style = &style](const Theme&) { return *style; };
}

}  // namespace app::ui
