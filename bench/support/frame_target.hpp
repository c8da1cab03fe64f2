// An off-screen window for the frame benchmarks: each frame's element is reconciled with the kept widget tree, laid
// out and drawn into an image of the window's size, as the program's loop does. Shared by the benchmarks of every folder; main thread only.
#pragma once

#include <optional>
#include <utility>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"

namespace varlo_bench {

struct FrameTarget {
  explicit FrameTarget(toolkit::Size size, toolkit::Font default_font = {})
      : window(size), canvas{size, 1, toolkit::Color::white(), std::move(default_font)} {}

  void build(toolkit::Element root) {
    toolkit::Tree cache = ui ? std::move(*ui).into_cache() : toolkit::Tree{};
    ui.reset();
    ui.emplace(std::move(root), window, std::move(cache), canvas.renderer());
  }
  void draw() {
    canvas.renderer().clear(theme.palette().background);
    ui->draw(canvas.renderer(), theme, toolkit::Style{theme.palette().text}, toolkit::Cursor::unavailable());
  }

  toolkit::Size window;
  toolkit::OffscreenCanvas canvas;
  toolkit::Theme theme = toolkit::Theme::light();
  std::optional<toolkit::UserInterface> ui;
};

}  // namespace varlo_bench
