/*
 * Draws an ordered list as a column of rows and makes the labels in front of its items. The row
 * walk lives in list_rows, which calls back through `numbers` into marker_cell; that asks
 * marker_label for the text and marker_top_padding for the vertical offset. Both public entry
 * points share this path: one returns the finished column, the other the bare rows.
 */
#include "editor_widgets/renderers/ordered_list.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "editor_widgets/editor_style.hpp"
#include "list_rows.hpp"
#include "toolkit/widgets.hpp"

namespace editor_widgets::renderers::ordered_list {

namespace {

constexpr toolkit::Color marker_color{0.4f, 0.4f, 0.4f, 1.0f};

// Bijective base 26: a … z, aa … zz, aaa …
std::string letters(std::size_t k) {
  std::string reversed;
  while (true) {
    reversed.push_back(static_cast<char>('a' + k % 26));
    if (k < 26) break;
    // The minus one is there because no letter stands for zero: 27 gives b, then 27 / 26 - 1 = 0
    // gives a, and reversed that reads ab.
    k = k / 26 - 1;
  }
  return {reversed.rbegin(), reversed.rend()};
}

// Without an upper limit: thousands repeat "m".
std::string roman(std::size_t n) {
  static constexpr std::pair<std::size_t, std::string_view> table[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string out;
  // Values descend and include the subtractive pairs, so greedy subtraction is enough: 14 gives x,
  // then iv. Zero would give an empty string, hence the index + 1 in marker_label.
  for (const auto& [value, text] : table) {
    for (; n >= value; n -= value) out += text;
  }
  return out;
}

float round_to_half(float value) { return std::round(value * 2.0f) / 2.0f; }

toolkit::Element marker_cell(const RenderContext& context, std::size_t index, std::size_t depth) {
  const EditorStyle& settings = *context.settings;
  const auto font_size = static_cast<float>(settings.font_size);
  const auto line_height_factor = static_cast<float>(settings.line_height);
  toolkit::Font font = context.fonts->body_font;
  font.weight = EditorFonts::normal;
  return toolkit::container(toolkit::text(marker_label(index, depth) + ".")
                                .font(std::move(font))
                                .size(0.75f * font_size)
                                .line_height(toolkit::LineHeight::absolute(font_size * line_height_factor))
                                .color(marker_color))
      .width(toolkit::fixed(list_rows::marker_width))
      .padding(toolkit::Padding{marker_top_padding(font_size, line_height_factor), 0.0f, 0.0f, 0.0f});
}

constexpr list_rows::ListKind numbers{"ordered_list", marker_cell};

}  // namespace

std::string marker_label(std::size_t index, std::size_t depth) {
  // Styles repeat every four levels: depths 0 and 3 use digits, 1 letters and 2 roman numerals.
  switch (depth % 4) {
    case 1: return letters(index);
    case 2: return roman(index + 1);
    default: return std::to_string(index + 1);
  }
}

float marker_top_padding(float font_size, float line_height_factor) {
  // The baseline of a line of text at size s in a line box of height L, for the body face.
  const auto baseline = [line_height = font_size * line_height_factor](float size) {
    return round_to_half((line_height - 1.364f * size) / 2.0f + 1.011f * size);
  };
  // At size 16 and factor 1.5 the two baselines round to 17.5 and 16, so the smaller label moves
  // down by 1.5.
  return std::max(baseline(font_size) - baseline(0.75f * font_size), 0.0f);
}

std::optional<toolkit::Element> render_ordered_list(RenderContext context) {
  return list_rows::render_list(numbers, context);
}

std::vector<toolkit::Element> ordered_list_rows(const editor_core::model::Node& list, std::size_t pos,
                                                const RenderContext& context, std::size_t depth,
                                                RenderBlockFn render_block) {
  std::vector<toolkit::Element> rows;
  list_rows::append_rows(numbers, list, pos, context, depth, render_block, rows);
  return rows;
}

}  // namespace editor_widgets::renderers::ordered_list
