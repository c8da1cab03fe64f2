// The application's appearance: the process-wide dark flag and the palette of colours the views and the editor's
// pop-ups draw with, one table per appearance. The flag is written by the shell (at start-up and when the system
// appearance changes) and read from the interface thread; a lone boolean orders nothing else, so every access is
// relaxed and lock-free. The palettes are constants: safe on any thread.
#pragma once

#include <atomic>

#include "toolkit/geometry.hpp"

namespace ui_extensions {

// True while the system appearance is dark.
inline constinit std::atomic<bool> DARK_MODE{false};

inline bool is_dark_mode() { return DARK_MODE.load(std::memory_order_relaxed); }
inline void set_dark_mode(bool dark) { DARK_MODE.store(dark, std::memory_order_relaxed); }

// The colours that recur across the views. A view picks the table once while it builds its elements and hands the
// colours its styles need to them.
struct AppPalette {
  bool is_dark = false;
  toolkit::Color text;
  toolkit::Color secondary_text;
  toolkit::Color accent;
  toolkit::Color icon_grey;
  toolkit::Color border;
  toolkit::Color raised_surface;
  toolkit::Color panel_surface;
  toolkit::Color field_surface;
  toolkit::Color selection_tint;
  toolkit::Color base;
  toolkit::Color shadow;

  static const AppPalette& light();
  static const AppPalette& dark();
  static const AppPalette& of(bool dark) { return dark ? AppPalette::dark() : light(); }
  // The table of the appearance the flag holds now.
  static const AppPalette& current() { return of(is_dark_mode()); }
};

}  // namespace ui_extensions
