// The small shared pieces of the table's cells: the icon of each column type, the table's named icons, the
// reader of an option's stored colour, and the builders of option chips, tinted icons, person avatars and menu
// entries with the style functions the table and its pop-ups share. Pure functions of their arguments and of the
// process-wide dark flag read while building; main thread only, like the widgets they build.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sync_lib/column_config.hpp"
#include "toolkit/image.hpp"
#include "toolkit/style.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/database_message.hpp"
#include "ui/database_view/option_colors.hpp"
#include "ui/database_view/table_palette.hpp"

namespace app::state {
struct PersonEntry;
}

namespace app::ui::database_view {

// The icon name of a column type key ("text", "number", "select", "multi_select", "checkbox", "date", "url",
// "person"); any other key, also one that differs only in case, draws as text. Static text; allocates nothing.
std::string_view column_type_icon(std::string_view type_key);

// The drawing of one of the table's 32 named icons (`calendar-line`, `chevron-down`, …), compared whole and
// case-sensitively; any other name gives a blank 1 × 1 document that draws nothing. The handle shares the
// embedded bytes, parsed once: the lookup itself allocates nothing.
toolkit::SvgHandle icon_svg(std::string_view name);
// The 32 names `icon_svg` knows.
std::span<const std::string_view> icon_names();

// The drawing colour of an option's stored colour text: any number of leading "#", then exactly six hex digits
// (either case). Anything else reads as the Default colour #e3e3e1. Alpha is always 1; allocates nothing.
toolkit::Color parse_option_color(std::string_view text);

// The avatar colour of a person without a picture: one of the ten avatar colours of the appearance, by the hash of
// the name's bytes (an empty name takes the first).
toolkit::Color avatar_color(std::string_view name, bool dark);

// The colours of an option's chip for the appearance the dark flag holds now: dark text on the option's colour
// (light), or the colour as text on a darkened ground (dark).
struct ChipColors {
  toolkit::Color text;
  toolkit::Color background;
};
ChipColors option_chip_colors(std::string_view color_text);

// A label on one line at `size` in a rounded box of its own colour: an option's chip, a group's label.
toolkit::Element label_chip(std::string label, ChipColors colors, float size);
// An option's chip: its label in the option's chip colours.
toolkit::Element option_chip(std::string label, std::string_view color_text, float size);
// A named icon `size` × `size`, painted in `color` with its transparency kept.
toolkit::Svg tinted_icon(std::string_view name, toolkit::Color color, float size);
toolkit::Svg small_icon(std::string_view name, toolkit::Color color);
// A person's round avatar `size` × `size`: the picture when there is one, else the name's initials in white on
// the name's avatar colour.
toolkit::Element person_avatar(std::string_view name, std::optional<toolkit::ImageHandle> picture, float size);
// A full-width entry of the table's menus: icon, label and, for an entry that opens a sub-menu, a chevron.
toolkit::Element menu_item(std::string_view icon_name, std::string label, bool has_sub_menu, DatabaseMessage message,
                           toolkit::Color label_color, toolkit::Color icon_color, toolkit::Color hover_color);

// The next option from `next` (up to `end`) whose label, lower-cased, contains `search`; every option matches an
// empty search. `next` is left after the option returned. The caller lower-cases the search text.
const sync_lib::SelectOption* option_matches_search(std::span<const sync_lib::SelectOption>::iterator& next,
                                                    std::span<const sync_lib::SelectOption>::iterator end,
                                                    std::string_view search);

// The style functions the table's views share.
using ButtonStyleFn = toolkit::Button::StyleFn;
using BoxStyleFn = std::function<toolkit::BoxStyle(const toolkit::Theme&)>;
using TextInputStyleFn = std::function<toolkit::TextInputStyle(const toolkit::Theme&, toolkit::InputStatus)>;

// No background, border or shadow in any status: the content draws its own colours.
ButtonStyleFn transparent_button_style();
// `hover` while hovered, transparent otherwise; radius 4.
ButtonStyleFn hover_button_style(toolkit::Color hover);
// `hover` while hovered, `rest` otherwise, with a 1 px border in `border`; radius 10.
ButtonStyleFn bordered_hover_button_style(toolkit::Color hover, toolkit::Color rest, toolkit::Color border);
// `selected` when the flag is set, else `hover` while hovered, else transparent; radius 6.
ButtonStyleFn selectable_hover_button_style(toolkit::Color selected, toolkit::Color hover, bool is_selected);
BoxStyleFn plain_background_style(toolkit::Color background);
// Background, 1 px border (radius 6), icon and placeholder, value, selection.
TextInputStyleFn text_field_style(toolkit::Color background, toolkit::Color border, toolkit::Color placeholder,
                                  toolkit::Color value, toolkit::Color selection);
// Background, 1 px border (radius 8), and a shadow 4 px down blurred 16.
BoxStyleFn popup_card_style(toolkit::Color background, toolkit::Color border, toolkit::Color shadow);
// A disc of `color` the size of a `size` × `size` box.
BoxStyleFn avatar_circle_style(toolkit::Color color, float size);
// `placeholder` while the value is empty (the placeholder shows), `value` otherwise.
std::function<toolkit::TextStyle(const toolkit::Theme&)> placeholder_text_style(toolkit::Color placeholder,
                                                                               toolkit::Color value,
                                                                               bool is_empty);

// ---- Cells ----

// The column a cell belongs to: its id, name and type key ("text", "number", "select", "multi_select", "checkbox",
// "date", "url", "person", or any other key, which draws as text).
struct CellColumn {
  std::string_view id;
  std::string_view name;
  std::string_view type;
};

// One body cell of the table (every column but the primary one), rebuilt for every visible cell on every frame.
// A read-only cell only shows its value; an editable one is a text input (text, number and unknown types) or a
// full-width button that opens the cell's pop-up editor or flips its check box. Measures no text: cuts and chip
// widths are estimated from character counts.
//   `cell_text`: the display text (the pending edit's while the cell holds it): option id(s) joined with ", ",
//     "✓" for a checked box, the ISO text of a date.
//   `cell_json`: the stored CellValue JSON, read by person cells only.
//   `members`: the people known to the table, for the names and pictures of person chips.
//   `scale`: the user's font size / 16; chips are round(12 × scale) high in text.
toolkit::Element render_cell(const TablePalette& palette, toolkit::Color border_color, const CellColumn& column,
                             std::span<const sync_lib::SelectOption> options, std::string_view row_id,
                             std::string_view cell_text, std::string_view cell_json, bool is_read_only,
                             std::span<const state::PersonEntry> members, std::string_view date_format,
                             bool include_time, float scale, float column_width, float base_size);

// The primary column's cell: the button that opens the row's page (its icon filled when the page holds more than
// its title) and the title, as text when read-only, else as an input with the id a body cell of that row and
// column would have, so that focusing a cell by id reaches it too.
toolkit::Element title_cell(const TablePalette& palette, toolkit::Color border_color, std::string_view row_id,
                            std::string_view column_id, std::string_view title, float size, bool is_read_only,
                            bool page_has_content);

// What an edit of a number cell's input sends for the input's whole new text: only digits, "-" and "." are kept;
// nothing kept is the number 0; text that reads as a decimal number (a leading minus, at most one point, which may
// lead or trail) is that number, written in its shortest form that reads back the same and never with an exponent;
// anything else (a lone "-" or ".", a minus after digits, two points, a number beyond the double range) is Noop.
DatabaseMessage number_cell_input(std::string_view row_id, std::string_view column_id, std::string_view typed);
// An edit of a text cell's input (or the title's): the typed text as a Text CellValue.
DatabaseMessage text_cell_input(std::string_view row_id, std::string_view column_id, std::string typed);

// The text input of a cell and the title cell: "db-cell-input::<row id>::<column id>".
std::string cell_input_id(std::string_view row_id, std::string_view column_id);

}  // namespace app::ui::database_view
