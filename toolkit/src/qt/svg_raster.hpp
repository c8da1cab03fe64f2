// The SVG caches of the calling thread: parsed documents by content, and rasters by content, pixel size and tint.
#pragma once

#include <QtGui/QImage>

#include <optional>

#include "toolkit/svg.hpp"

namespace toolkit {

// The document drawn into `pixels` (premultiplied), every painted pixel in `tint` when there is one; null when the
// document cannot be parsed or the size is empty. Valid until the calling thread's next call.
const QImage* svg_raster(const SvgHandle& svg, QSize pixels, std::optional<Color> tint);

}  // namespace toolkit
