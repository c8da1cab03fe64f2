// The overlay that shows a square picture as a disc, as SVG text: a square of `ground` with a disc of radius
// size / 2 (whole pixels, centred at (size / 2, size / 2)) cut out through a mask. The toolkit's SVG renderer
// draws no masks (toolkit/README.md), so views draw the same shape as a ground under a picture clipped to the
// disc and keep this text for renderers that do. Pure; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/geometry.hpp"

namespace ui_extensions {

std::string avatar_mask_svg(toolkit::Color ground, int size);

// The hash that picks a name's avatar colour wherever an avatar is drawn: h × 31 + byte over the
// name's bytes, wrapping at 32 bits; an empty name hashes to 0.
std::uint32_t avatar_name_hash(std::string_view name);

}  // namespace ui_extensions
