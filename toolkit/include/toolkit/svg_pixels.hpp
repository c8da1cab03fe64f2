// An SVG document drawn once, at a chosen scale, into pixels that leave the toolkit (the clipboard).
#pragma once

#include <optional>

#include "toolkit/image.hpp"
#include "toolkit/svg.hpp"

namespace toolkit {

// The whole document scaled by `scale` in both directions, drawn into a fully transparent `width` × `height`
// canvas; straight (not premultiplied) RGBA. None when the document cannot be parsed or the canvas is empty.
std::optional<RgbaImage> svg_rgba(const SvgHandle& svg, float scale, int width, int height);

}  // namespace toolkit
