// The average width of one character of a font at a size, which tables use to size their columns from the
// length of the text in them. Each thread remembers its last answer (one font and size); there is no sharing and
// no lock, so any thread may call it.
#pragma once

#include <functional>

#include "toolkit/renderer.hpp"

namespace ui_extensions::table_layout {

// In logical pixels: the width of the 62 letters and digits laid out in one line, divided by 62 (8.5 when that
// width is 0). A call with the font and size of the thread's previous call costs one comparison.
float average_char_width(const toolkit::Font& font, float size);

// The same, with the measuring of a text's width given (tests count or fake it); it shares the thread's entry.
using MeasureWidth = std::function<float(const toolkit::TextSpec&)>;
float average_char_width(const toolkit::Font& font, float size, const MeasureWidth& measure);

}  // namespace ui_extensions::table_layout
