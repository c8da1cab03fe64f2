// The search pop-up's own colours: fixed, the same in the light and the dark appearance, since the panel is always
// white. Constants; safe anywhere.
#pragma once

#include "toolkit/geometry.hpp"

namespace app::ui::search_popup::colors {

inline constexpr toolkit::Color kMatch = toolkit::Color::from_rgb8(0x38, 0x78, 0xF2);
inline constexpr toolkit::Color kDark = toolkit::Color::from_rgb8(0x21, 0x21, 0x21);  // titles, values, options
inline constexpr toolkit::Color kExcerpt = toolkit::Color::from_rgb8(0x6B, 0x6B, 0x6B);
inline constexpr toolkit::Color kMuted = toolkit::Color::from_rgb8(0x9E, 0x9E, 0x9E);
inline constexpr toolkit::Color kBorder = toolkit::Color::from_rgb8(0xE0, 0xE0, 0xE0);
inline constexpr toolkit::Color kHover = toolkit::Color::from_rgb8(0xF2, 0xF2, 0xF5);
inline constexpr toolkit::Color kSelected = toolkit::Color::from_rgb8(0xEB, 0xED, 0xF2);
inline constexpr toolkit::Color kChip = toolkit::Color::from_rgb8(0xF0, 0xF0, 0xF2);
inline constexpr toolkit::Color kChipBorder = toolkit::Color::from_rgb8(0xD1, 0xD1, 0xD6);

}  // namespace app::ui::search_popup::colors
