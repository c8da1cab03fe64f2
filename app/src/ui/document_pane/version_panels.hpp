// The version history panel over the document pane: the list of a document's saved versions in the pane's
// top-right corner, and the comparison of one version (or of the newest one with the editor's text) centred over a
// dimmed window. Both read `VersionHistoryState` and publish `VersionHistoryMessage`; they keep nothing. The
// panel's colours are the same in both appearances. Main thread only, like the widgets; the texts are pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "state/version_history_state.hpp"
#include "toolkit/widgets.hpp"

namespace app::ui::document_pane {

// The panel's fixed colours.
namespace version_colors {
inline constexpr toolkit::Color kTitleInk = toolkit::Color::from_rgb8(0x21, 0x21, 0x21);
inline constexpr toolkit::Color kSecondaryInk = toolkit::Color::from_rgb8(0x6B, 0x6B, 0x6B);
inline constexpr toolkit::Color kFaintInk = toolkit::Color::from_rgb8(0x9E, 0x9E, 0x9E);
inline constexpr toolkit::Color kErrorInk = toolkit::Color::from_rgb8(0xCC, 0x33, 0x33);
inline constexpr toolkit::Color kPanelFill = toolkit::Color::from_rgb8(0xFF, 0xFF, 0xFF);
inline constexpr toolkit::Color kPanelBorder = toolkit::Color::from_rgb8(0xE0, 0xE0, 0xE0);
inline constexpr toolkit::Color kRowHover = toolkit::Color::from_rgb8(0xEB, 0xED, 0xF2);
inline constexpr toolkit::Color kAddedInk = toolkit::Color::from_rgb8(0x21, 0x8C, 0x21);
inline constexpr toolkit::Color kAddedFill = toolkit::Color::from_rgb8(0xD9, 0xF2, 0xD9);
inline constexpr toolkit::Color kRemovedInk = toolkit::Color::from_rgb8(0xB3, 0x26, 0x26);
inline constexpr toolkit::Color kRemovedFill = toolkit::Color::from_rgb8(0xF2, 0xD9, 0xD9);
}  // namespace version_colors

// "empty" for a version of no characters (or a count below 0), else "{} chars".
std::string version_size_text(std::int32_t char_count);

// Whether the comparison panel shows: a version is chosen or a comparison is loading, loaded or failed.
bool shows_diff_panel(const state::VersionHistoryState& history);

// The list panel's layers, bottom to top: a transparent backdrop that closes the panel, and the 260-wide list 48
// below the top and 16 from the right edge. Times are relative to `clock`'s now.
toolkit::Element version_list_layers(const state::VersionHistoryState& history, const base::Clock& clock);

// The comparison panel's layers: a dimmed backdrop that clears the selection, and the 700 × 500 panel centred on it
// with its title, its close mark and the lines (added green, removed red and struck through). Only the lines near
// the history's `diff_offset` are built; every scroll of them sends `DiffScrolled` with the new offset.
toolkit::Element version_diff_layers(const state::VersionHistoryState& history);

// The height a comparison line is reckoned to take before it is built: 18.2 for each 668 pixels of its
// characters (at 7 each), at least one line's.
float diff_line_height(std::string_view line);

}  // namespace app::ui::document_pane
