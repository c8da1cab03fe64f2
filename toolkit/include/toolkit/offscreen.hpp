// Rendering an element without a window: laid out at a size and drawn into straight RGBA8 rows. Safe to call from
// any thread once the GUI application exists (ensure_gui_application, on the main thread) and the fonts it uses are
// registered; each call builds its own widget tree and renderer, so renders on several threads run side by side.
// The thumbnail worker renders pages this way.
#pragma once

#include "toolkit/image.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/theme.hpp"
#include "toolkit/widget.hpp"

namespace toolkit {

struct OffscreenSettings {
  Size size;                           // logical pixels: the limits of the layout and the viewport
  float scale = 1;                     // device pixels per logical pixel
  Font default_font;                   // an empty family: the application's default
  float default_size = default_text_size;
  Theme theme = Theme::light();
  Color text_color = Color::black();   // what text that sets no colour is drawn in
  Color background = Color::transparent();
};

// The element laid out within the size and drawn with no pointer over it (no hover), on the background:
// ceil(width × scale) × ceil(height × scale) pixels. What lies below the size is not drawn.
RgbaImage render_offscreen(Element root, const OffscreenSettings& settings);

}  // namespace toolkit
