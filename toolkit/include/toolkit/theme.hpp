// Themes: a palette and the colours derived from it once. Value types.
#pragma once

#include <cstdint>

#include "toolkit/geometry.hpp"

namespace toolkit {

struct Palette {
  Color background;
  Color text;
  Color primary;
  Color success;
  Color danger;
};

// A colour with the text colour that reads on it.
struct Pair {
  Color color;
  Color text;
};

// Each palette entry as a base, a weak (toward the background) and a strong (toward the text) shade.
struct Shades {
  Pair base;
  Pair weak;
  Pair strong;
};

struct ExtendedPalette {
  Shades background;
  Shades primary;
  Shades success;
  Shades danger;
  bool is_dark = false;
};

class Theme {
 public:
  static Theme light();
  static Theme dark();
  static Theme custom(const Palette& palette, bool is_dark);

  const Palette& palette() const { return palette_; }
  const ExtendedPalette& extended() const { return extended_; }

 private:
  Theme(const Palette& palette, bool is_dark);
  Palette palette_;
  ExtendedPalette extended_;
};

// What a parent hands down while drawing: the default colour of text that sets none.
struct Style {
  Color text_color = Color::black();
};

}  // namespace toolkit
