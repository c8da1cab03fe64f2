// The application's bundled faces, registered once per benchmark process before the first frame is laid out.
#pragma once

#include "app_resources/fonts.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"

namespace editor_widgets::bench {

inline void register_bundled_fonts() {
  static const bool registered = [] {
    toolkit::ensure_gui_application();
    for (const auto& face : app::resources::font_faces()) (void)toolkit::register_static_font(face.data);
    return true;
  }();
  (void)registered;
}

}  // namespace editor_widgets::bench
