/*
 * Holds the light and the dark colour set as two compile-time tables of 32 entries and hands them
 * out by constant reference. A colour is identified by its position alone, so both tables must
 * keep the same order and length.
 */
#include "editor_widgets/editor_palette.hpp"

#include "toolkit/rgb_hex.hpp"

namespace editor_widgets {

namespace {

using toolkit::Color;
using toolkit::rgb_hex;

// Entry 22 is the only translucent one: a shade laid over content edges, stronger on the dark page.
constexpr EditorPalette light_table{{
    rgb_hex(0xF7F7F7), rgb_hex(0xF1F1F1), rgb_hex(0xE8E8E8), rgb_hex(0xF9F9F9), rgb_hex(0xFFFFFF), rgb_hex(0xEEEEF0),
    rgb_hex(0xF4F4F6), rgb_hex(0x202024), rgb_hex(0x232322), rgb_hex(0x88888E), rgb_hex(0xFFFFFF), rgb_hex(0x38749C),
    rgb_hex(0xB4823C), rgb_hex(0xC6DAEC), rgb_hex(0x2C6084), rgb_hex(0x8C3C64), rgb_hex(0xD2E4F4), rgb_hex(0xFFEC8C),
    rgb_hex(0xFFC832), rgb_hex(0xE8E8E8), rgb_hex(0xD4D4D8), rgb_hex(0xECECEE), Color::black().with_alpha(0.07f),
    rgb_hex(0x808086), rgb_hex(0x38749C), rgb_hex(0xA4A4AA), rgb_hex(0x38749C), rgb_hex(0xECEDF0), rgb_hex(0xFAFAFA),
    rgb_hex(0xEEEEEE), rgb_hex(0xE0E0E0), rgb_hex(0xF8F8F8),
}};

// Matches the light table entry by entry: entry 0 is 0xF7F7F7 there and 0x18181C here, while entry
// 10 is white in both. Inserting or moving a colour in one table needs the same change in the
// other.
constexpr EditorPalette dark_table{{
    rgb_hex(0x18181C), rgb_hex(0x18222E), rgb_hex(0x161C24), rgb_hex(0x1E1E20), rgb_hex(0x1E1E20), rgb_hex(0x2A2A2E),
    rgb_hex(0x303034), rgb_hex(0xD2DAE2), rgb_hex(0xD2DAE2), rgb_hex(0x788C9E), rgb_hex(0xFFFFFF), rgb_hex(0x50A0E6),
    rgb_hex(0xC87850), rgb_hex(0x284664), rgb_hex(0x64A0D2), rgb_hex(0xB48CA0), rgb_hex(0x23466E), rgb_hex(0x3C5032),
    rgb_hex(0x506E3C), rgb_hex(0x37373C), rgb_hex(0x3E3E44), rgb_hex(0x323237), Color::black().with_alpha(0.4f),
    rgb_hex(0x8296A8), rgb_hex(0x64829E), rgb_hex(0x5A6E82), rgb_hex(0x648CC8), rgb_hex(0x232326), rgb_hex(0x232326),
    rgb_hex(0x1A2430), rgb_hex(0x26303C), rgb_hex(0x121A24),
}};

}  // namespace

// The references point to objects with static storage, so callers may keep them for the whole run.
const EditorPalette& EditorPalette::light() { return light_table; }
const EditorPalette& EditorPalette::dark() { return dark_table; }

}  // namespace editor_widgets
