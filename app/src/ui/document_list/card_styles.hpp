// The looks of a document's card (tile) in the grid: its preview box and outline, the card's button, the unread
// dot, the more button that opens the card's menu, and the kind icon. Style functions capture
// what they need and keep no state; the toolkit calls them whenever it draws. The palette they are given must
// outlive them (the palettes of ui_extensions/appearance.hpp are constants). Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/style.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::document_list {

// A card is outlined in the accent when its document is the one open in the main pane or the tile under the
// pointer, so hovering a tile looks like selecting it.
bool is_card_marked(std::string_view document_id, const std::optional<std::string>& open_document_id,
                    const std::optional<std::string>& hovered_document);

// The preview area (210 × 232): the page's own colour, rounded, with a faint drop shadow.
std::function<toolkit::BoxStyle(const toolkit::Theme&)> preview_style(const ui_extensions::AppPalette& palette);
// The box stacked over the preview: the accent outline of a marked card, a hairline otherwise.
std::function<toolkit::BoxStyle(const toolkit::Theme&)> preview_outline_style(
    const ui_extensions::AppPalette& palette, bool is_marked);
// The card's button: no box of its own, whatever the status; the preview and its outline carry the look.
toolkit::Button::StyleFn card_button_style(const ui_extensions::AppPalette& palette);
// The 10 × 10 unread dot: a red circle ringed in the page colour so it stands off the preview.
std::function<toolkit::BoxStyle(const toolkit::Theme&)> unread_dot_style(const ui_extensions::AppPalette& palette);
// The more button: raised while hovered and while its menu is open, so the button shows which card the menu
// belongs to; flat otherwise, pressed included.
toolkit::Button::StyleFn more_button_style(const ui_extensions::AppPalette& palette, bool is_menu_open);
// The 13 × 13 icon of the document's kind.
toolkit::Svg::StyleFn kind_icon_style(const ui_extensions::AppPalette& palette);

}  // namespace app::ui::document_list
