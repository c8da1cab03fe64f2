// The frame a view costs after any state change, as the program's loop makes it: the view built afresh, reconciled
// with the kept widget tree, laid out and drawn into an offscreen image of the window's size. Text is shaped and
// drawn for real. Shared by the view benchmarks; main thread only.
#pragma once

#include <benchmark/benchmark.h>

#include <any>
#include <span>
#include <utility>
#include <vector>

#include "app_resources/fonts.hpp"
#include "frame_target.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/widgets.hpp"
#include "ui/modal_overlay.hpp"

namespace bench_app {

// The bundled faces, registered once per process (registering needs the GUI application).
inline void register_app_fonts() {
  static const bool registered = [] {
    toolkit::ensure_gui_application();
    for (const auto& face : app::resources::font_faces()) (void)toolkit::register_static_font(face.data);
    return true;
  }();
  (void)registered;
}

using ViewFn = toolkit::Element (*)();

// The app's views draw with its bundled face as the default.
struct Screen {
  explicit Screen(toolkit::Size size) : target(size, toolkit::Font{"Figtree"}) {}

  void build(ViewFn view) { target.build(view()); }
  void draw() { target.draw(); }

  varlo_bench::FrameTarget target;
};

// Steady frames: the first frame, which shapes every text once, is not measured.
inline void steady_frame(benchmark::State& state, ViewFn view, toolkit::Size window) {
  Screen screen{window};
  screen.build(view);
  for (auto _ : state) {
    screen.build(view);
    screen.draw();
  }
}

// Building the view's elements alone.
template <class View>
void view_only(benchmark::State& state, View view) {
  for (auto _ : state) {
    toolkit::Element built = view();
    benchmark::DoNotOptimize(built.get());
  }
}

// A dialog under the modal overlay with the pointer resting on it, as the program shows it: the dialog's state, its
// view over that state, and the frame they make.
template <class DialogState, class View>
struct ModalFrame {
  ModalFrame(DialogState dialog, View dialog_view, toolkit::Size window, toolkit::Point pointer)
      : state(std::move(dialog)), view(std::move(dialog_view)), target(window, toolkit::Font{"Figtree"}),
        pointer(pointer) {
    build();
    draw();
  }

  void build() { target.build(app::ui::main_view::modal_overlay(view(state), 0, 1)); }
  void draw() {
    target.canvas.renderer().clear(target.theme.palette().background);
    target.ui->draw(target.canvas.renderer(), target.theme, toolkit::Style{target.theme.palette().text},
                    toolkit::Cursor::available(pointer));
  }
  // One wheel line under the pointer, turning back at either end of the list. The messages the dialog sends (its
  // list's offset) go back to the state through `update`, as the program's update does.
  template <class Message, class Update>
  void scroll(Update update) {
    using namespace toolkit;
    std::vector<std::any> messages;
    Event wheel{mouse::Event{mouse::WheelScrolled{mouse::WheelScrolled::Unit::Lines, 0, direction}}};
    auto outcome = target.ui->update(std::span<const Event>{&wheel, 1}, Instant{}, Cursor::available(pointer),
                                     target.canvas.renderer(), clipboard, messages);
    if (outcome.statuses.front() == Status::Ignored) direction = -direction;
    for (auto& message : messages) {
      if (auto* said = std::any_cast<Message>(&message)) update(state, std::move(*said));
    }
  }

  DialogState state;
  View view;
  varlo_bench::FrameTarget target;
  toolkit::MemoryClipboard clipboard;
  toolkit::Point pointer;
  float direction = -1;
};

}  // namespace bench_app
