/*
 * Estimates a font's average character width by measuring a sample of 62 letters and digits and
 * dividing by its length. The latest result is remembered per thread, so repeated calls with the
 * same font and size skip the measuring.
 */
#include "ui_extensions/table_layout.hpp"

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "toolkit/painter_renderer.hpp"

namespace ui_extensions::table_layout {

namespace {

constexpr std::string_view sample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr float fallback_width = 8.5f;

struct Remembered {
  toolkit::Font font;
  std::uint32_t size_bits;  // sizes compare bit for bit
  float average;
};

// Holds one entry, so alternating between two fonts measures every time. The measure function is
// not part of the comparison: another one with the same font and size gets the remembered value.
thread_local std::optional<Remembered> remembered;

}  // namespace

float average_char_width(const toolkit::Font& font, float size, const MeasureWidth& measure) {
  const auto size_bits = std::bit_cast<std::uint32_t>(size);
  if (remembered && remembered->size_bits == size_bits && remembered->font == font) return remembered->average;
  toolkit::TextSpec spec;
  spec.content = std::string{sample};
  spec.font = font;
  spec.size = size;
  spec.line_height = toolkit::LineHeight::relative(1.3f);
  // Unlimited bounds keep the sample from wrapping, which would make its measured width too small.
  spec.bounds = {toolkit::infinity, toolkit::infinity};
  const float width = measure(spec);
  // A width of 496 gives 496 / 62 = 8. The fallback is remembered as well.
  const float average = width > 0 ? width / static_cast<float>(sample.size()) : fallback_width;
  remembered = Remembered{font, size_bits, average};
  return average;
}

float average_char_width(const toolkit::Font& font, float size) {
  return average_char_width(font, size, [](const toolkit::TextSpec& spec) {
    return toolkit::shape_paragraph(spec, toolkit::Font{})->min_bounds().width;
  });
}

}  // namespace ui_extensions::table_layout
