// Helpers for tests of style records: colours written as the design writes them, and readable failures
// (GoogleTest finds the printers by argument-dependent lookup and prints colours as exact floats, so a wrong channel
// shows which one).
#pragma once

#include <cstdint>
#include <ostream>
#include <variant>

#include "toolkit/style.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {

namespace test {

// #RRGGBB with an alpha.
inline Color hex(std::uint32_t rgb, float alpha = 1) {
  // Each cast keeps only the low byte of its shift, so 0x3366CC gives red 0x33, green 0x66 and
  // blue 0xCC. Bits above the lower 24 are lost: an alpha written into the number has no effect
  // and must go in the second argument.
  return Color::from_rgb8(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                          static_cast<std::uint8_t>(rgb), alpha);
}

}  // namespace test

// The printers sit in toolkit itself, outside the nested test namespace, because
// argument-dependent lookup searches the namespace of the printed type. This one comes first since
// the printers of larger records below call it.
inline void PrintTo(const Color& c, std::ostream* os) {
  *os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Only a plain colour is written out. Two backgrounds of any other kind both print as "gradient",
// so a failure between them does not show where they differ.
inline void PrintTo(const Background& b, std::ostream* os) {
  if (const auto* color = std::get_if<Color>(&b)) {
    PrintTo(*color, os);
  } else {
    *os << "gradient";
  }
}

// The four radii are written in array order, so a single wrong corner can be told from its
// position in the list.
inline void PrintTo(const Border& b, std::ostream* os) {
  *os << "border{";
  PrintTo(b.color, os);
  *os << " width " << b.width << " radii " << b.radius[0] << "," << b.radius[1] << "," << b.radius[2] << ","
      << b.radius[3] << "}";
}

inline void PrintTo(const Shadow& s, std::ostream* os) {
  *os << "shadow{";
  PrintTo(s.color, os);
  *os << " offset " << s.offset.x << "," << s.offset.y << " blur " << s.blur_radius << "}";
}

// An empty optional prints as "background none", which keeps a missing background apart from a
// transparent one, shown as an rgba value ending in 0.
inline void print_optional_background(const std::optional<Background>& b, std::ostream* os) {
  *os << "background ";
  if (b) {
    PrintTo(*b, os);
  } else {
    *os << "none";
  }
}

// The text colour is optional here, so it is tested before it is dereferenced; an unset one reads
// "text none".
inline void PrintTo(const BoxStyle& s, std::ostream* os) {
  *os << "BoxStyle{text ";
  if (s.text_color) {
    PrintTo(*s.text_color, os);
  } else {
    *os << "none";
  }
  *os << ", ";
  print_optional_background(s.background, os);
  *os << ", ";
  PrintTo(s.border, os);
  *os << ", ";
  PrintTo(s.shadow, os);
  *os << ", snap " << s.snap << "}";
}

// Unlike in BoxStyle, the text colour is not optional and is printed directly.
inline void PrintTo(const Button::Appearance& s, std::ostream* os) {
  *os << "Button::Appearance{";
  print_optional_background(s.background, os);
  *os << ", text ";
  PrintTo(s.text_color, os);
  *os << ", ";
  PrintTo(s.border, os);
  *os << ", ";
  PrintTo(s.shadow, os);
  *os << ", snap " << s.snap << "}";
}

// Each colour carries a label, since a failure that swaps two of them, say placeholder and value,
// would otherwise be hard to read.
inline void PrintTo(const TextInputStyle& s, std::ostream* os) {
  *os << "TextInputStyle{background ";
  PrintTo(s.background, os);
  *os << ", ";
  PrintTo(s.border, os);
  *os << ", icon ";
  PrintTo(s.icon_color, os);
  *os << ", placeholder ";
  PrintTo(s.placeholder_color, os);
  *os << ", value ";
  PrintTo(s.value_color, os);
  *os << ", selection ";
  PrintTo(s.selection_color, os);
  *os << "}";
}

inline void PrintTo(const PickListStyle& s, std::ostream* os) {
  *os << "PickListStyle{background ";
  PrintTo(s.background, os);
  *os << ", text ";
  PrintTo(s.text_color, os);
  *os << ", placeholder ";
  PrintTo(s.placeholder_color, os);
  *os << ", handle ";
  PrintTo(s.handle_color, os);
  *os << ", ";
  PrintTo(s.border, os);
  *os << "}";
}

// "IconStyle{none}" means that the style sets no colour for the icon.
inline void PrintTo(const IconStyle& s, std::ostream* os) {
  *os << "IconStyle{";
  if (s.color) {
    PrintTo(*s.color, os);
  } else {
    *os << "none";
  }
  *os << "}";
}

}  // namespace toolkit
