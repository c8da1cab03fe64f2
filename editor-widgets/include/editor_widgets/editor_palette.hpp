// The editor's 32 theme colours, in a light and a dark table. Renderers name the entries they use by index.
// Value type.
#pragma once

#include <array>
#include <cstddef>

#include "toolkit/geometry.hpp"

namespace editor_widgets {

struct EditorPalette {
  static constexpr std::size_t size = 32;
  // Entries the mark renderers copy when they are registered, so a palette switch must register them again.
  static constexpr std::size_t highlight = 16;
  static constexpr std::size_t code_text = 15;
  static constexpr std::size_t code_background = 5;
  static constexpr std::size_t link = 14;

  std::array<toolkit::Color, size> colors{};

  static const EditorPalette& light();
  static const EditorPalette& dark();
  static const EditorPalette& of(bool is_dark) { return is_dark ? dark() : light(); }

  toolkit::Color operator[](std::size_t index) const { return colors.at(index); }
  friend bool operator==(const EditorPalette&, const EditorPalette&) = default;
};

}  // namespace editor_widgets
