/*
 * Draws an element tree once into an image, without a window: the interface starts from an empty
 * state tree and is drawn with no cursor, so nothing appears hovered.
 */
#include "toolkit/offscreen.hpp"

#include "toolkit/painter_renderer.hpp"
#include "toolkit/user_interface.hpp"

namespace toolkit {

RgbaImage render_offscreen(Element root, const OffscreenSettings& settings) {
  OffscreenCanvas canvas{settings.size, settings.scale, settings.background, settings.default_font,
                         settings.default_size};
  // The canvas must exist first, because the interface is built with its renderer.
  UserInterface ui{std::move(root), settings.size, Tree{}, canvas.renderer()};
  ui.draw(canvas.renderer(), settings.theme, Style{settings.text_color}, Cursor::unavailable());
  return canvas.finish();
}

}  // namespace toolkit
