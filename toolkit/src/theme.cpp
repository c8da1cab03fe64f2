/*
 * Derives a theme's shades from a small palette: each accent colour gets a base, a weak and a
 * strong variant, each paired with a text colour chosen by luminance. The light, dark and custom
 * themes differ only in the palette and flag they pass to the one constructor.
 */
#include "toolkit/theme.hpp"

namespace toolkit {

namespace {

// The weights add up to 1, so a grey keeps its own value.
float luminance(Color c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// Text that reads on `background`: the palette's text or background colour, whichever contrasts more.
Color readable_on(Color background, const Palette& palette) {
  float on = luminance(background);
  float text = luminance(palette.text), base = luminance(palette.background);
  // On a luminance of 0.4, text at 0.1 differs by 0.3 and background at 0.95 by 0.55, so the
  // background colour is used. A tie goes to the text colour.
  return std::abs(on - text) >= std::abs(on - base) ? palette.text : palette.background;
}

Shades shades_of(Color base, const Palette& palette) {
  // Weak leans 40 % toward the background, strong 20 % toward the text.
  Color weak = base.mix(palette.background, 0.4f);
  Color strong = base.mix(palette.text, 0.2f);
  return {{base, readable_on(base, palette)}, {weak, readable_on(weak, palette)}, {strong, readable_on(strong, palette)}};
}

}  // namespace

Theme::Theme(const Palette& palette, bool is_dark) : palette_(palette) {
  extended_.is_dark = is_dark;
  // Background shades move only slightly toward the text colour and keep it as their text, without
  // comparing contrast.
  Color background_strong = palette.background.mix(palette.text, 0.2f);
  Color background_weak = palette.background.mix(palette.text, 0.07f);
  extended_.background = {{palette.background, palette.text},
                          {background_weak, palette.text},
                          {background_strong, palette.text}};
  extended_.primary = shades_of(palette.primary, palette);
  extended_.success = shades_of(palette.success, palette);
  extended_.danger = shades_of(palette.danger, palette);
}

Theme Theme::light() {
  return Theme{{Color::from_rgb8(0xF7, 0xF7, 0xF7), Color::from_rgb8(0x20, 0x20, 0x24), Color::from_rgb8(0x38, 0x74, 0x9C),
                Color::from_rgb8(0x2E, 0x8B, 0x57), Color::from_rgb8(0xCC, 0x33, 0x33)},
               false};
}

Theme Theme::dark() {
  return Theme{{Color::from_rgb8(0x18, 0x18, 0x1C), Color::from_rgb8(0xD2, 0xDA, 0xE2), Color::from_rgb8(0x50, 0xA0, 0xE6),
                Color::from_rgb8(0x4C, 0xAF, 0x50), Color::from_rgb8(0xE0, 0x60, 0x60)},
               true};
}

Theme Theme::custom(const Palette& palette, bool is_dark) { return Theme{palette, is_dark}; }

}  // namespace toolkit
