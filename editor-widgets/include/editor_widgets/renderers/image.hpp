// Image blocks: the picture when the editor's tables hold its bytes (an SVG document, a still raster picture or the
// frame an animation shows), an empty box while it loads or before anyone asked for it, an error box when its load
// failed, and for a picture being uploaded a "Preparing…" placeholder or an overlay ("Uploading…", "Upload failed").
// A selected picture gets an outline and a resize handle. The element reports presses, hovers and right presses as
// editor messages; it never loads, uploads or edits anything. Used on the thread that builds the view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor_widgets/renderers/render_context.hpp"
#include "toolkit/geometry.hpp"
#include "toolkit/widget.hpp"

namespace editor_widgets::renderers::image {

// What an image block shows, in the order the tables are consulted.
enum class ImageState : std::uint8_t {
  Preparing,  // a pasted or inserted picture before its upload started: the placeholder
  Svg,
  Raster,     // a still picture, or the frame an animation shows
  Loading,    // in no picture table: the empty box
  Failed,     // its load failed: the error box
};

// What is drawn over a picture.
enum class ImageOverlay : std::uint8_t { None, Uploading, UploadFailed, Selected };

// An image block decided from its node, the context and the editor's tables, before any widget is made.
struct ImageBlock {
  ImageState state = ImageState::Loading;
  ImageOverlay overlay = ImageOverlay::None;
  // The node's own texts: valid while the node lives.
  std::string_view key;  // "src", else "temp-src"
  std::string_view alt;
  std::optional<float> requested_width;
  std::optional<float> requested_height;
  // A picture's displayed size (Svg and Raster): the requested size, else 400 or 200 wide and 3/4 as high, scaled
  // down to the width the document column offers.
  toolkit::Size size;
};

ImageBlock image_block(const RenderContext& context);

// The renderer registered for "image". Always returns an element.
std::optional<toolkit::Element> render_image(RenderContext context);

}  // namespace editor_widgets::renderers::image
