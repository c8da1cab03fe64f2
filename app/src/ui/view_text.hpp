// Small builders every view repeats: the "Figtree" face at a weight, a text at a size with the views' line height,
// and container styles that ignore the theme. Main thread only, like the widgets they build.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/style.hpp"
#include "toolkit/widgets.hpp"

namespace app::ui {

toolkit::Font figtree(std::uint16_t weight = 400);

// A text at `size` with the views' line height (1.3 × the size); an empty font family is the default font.
toolkit::Text label(std::string content, float size, toolkit::Color color, toolkit::Font font = {});

// A container style that is `style` whatever the theme.
std::function<toolkit::BoxStyle(const toolkit::Theme&)> box(toolkit::BoxStyle style);
// The same for a style that outlives the function (a constant): captured by address, so the function object needs
// no allocation, which counts in lists of many rows rebuilt every frame.
std::function<toolkit::BoxStyle(const toolkit::Theme&)> constant_box(const toolkit::BoxStyle& style);

}  // namespace app::ui
