#include "editor_widgets/editor_palette.hpp"

#include <cstdint>

namespace editor_widgets {

namespace {

using toolkit::Color;

constexpr Color rgb(std::uint32_t hex) {
  return Color::from_rgb8(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                          static_cast<std::uint8_t>(hex));
}

// Entry 22 is the only translucent one: a shade laid over content edges, stronger on the dark page.
constexpr EditorPalette light_table{{
    rgb(0xF7F7F7), rgb(0xF1F1F1), rgb(0xE8E8E8), rgb(0xF9F9F9), rgb(0xFFFFFF), rgb(0xEEEEF0), rgb(0xF4F4F6),
    rgb(0x202024), rgb(0x232322), rgb(0x88888E), rgb(0xFFFFFF), rgb(0x38749C), rgb(0xB4823C), rgb(0xC6DAEC),
    rgb(0x2C6084), rgb(0x8C3C64), rgb(0xD2E4F4), rgb(0xFFEC8C), rgb(0xFFC832), rgb(0xE8E8E8), rgb(0xD4D4D8),
    rgb(0xECECEE), Color::black().with_alpha(0.07f), rgb(0x808086), rgb(0x38749C), rgb(0xA4A4AA),
    rgb(0x38749C), rgb(0xECEDF0), rgb(0xFAFAFA), rgb(0xEEEEEE), rgb(0xE0E0E0), rgb(0xF8F8F8),
}};

constexpr EditorPalette dark_table{{
    rgb(0x18181C), rgb(0x18222E), rgb(0x161C24), rgb(0x1E1E20), rgb(0x000000), rgb(0x2A2A2E), rgb(0x303034),
    rgb(0xD2DAE2), rgb(0xD2DAE2), rgb(0x788C9E), rgb(0xFFFFFF), rgb(0x50A0E6), rgb(0xC87850), rgb(0x284664),
    rgb(0x64A0D2), rgb(0xB48CA0), rgb(0x23466E), rgb(0x3C5032), rgb(0x506E3C), rgb(0x37373C), rgb(0x3E3E44),
    rgb(0x323237), Color::black().with_alpha(0.4f), rgb(0x8296A8), rgb(0x64829E), rgb(0x5A6E82),
    rgb(0x648CC8), rgb(0x232326), rgb(0x232326), rgb(0x1A2430), rgb(0x26303C), rgb(0x121A24),
}};

}  // namespace

const EditorPalette& EditorPalette::light() { return light_table; }
const EditorPalette& EditorPalette::dark() { return dark_table; }

}  // namespace editor_widgets
