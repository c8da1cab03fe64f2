// The pop-ups of the table's cells and rows: the option picker of select and multi-select cells (the chosen options
// as removable chips, a search field, the column's options filtered by it and a "Create" entry), beside it the
// option editor of one option (its name, "Delete" and the ten colours), the person picker (the chosen people as
// removable chips, a search field and the people found), the link editor of URL cells and the row menu of a row's
// gutter button; and the pieces they and the date editor (date_editor.hpp) are built from. Pure view builders: they
// read what they are given and emit `DatabaseMessage`s; searching and writing are the database view state's. Main
// thread only, like the widgets they build.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sync_lib/column_config.hpp"
#include "toolkit/geometry.hpp"
#include "toolkit/widget.hpp"
#include "ui/database_view/database_message.hpp"
#include "ui/database_view/table_palette.hpp"

namespace app::state {
struct DatabaseState;
struct PersonEntry;
}

namespace app::ui::database_view {

// What the picker lists for a search text: the options whose lower-cased label contains the trimmed, lower-cased
// text (all of them for a blank text), in the column's order, and whether the "Create" entry follows them: the
// trimmed text is not empty and no label equals it with A to Z folded to a to z.
struct OptionListing {
  std::vector<const sync_lib::SelectOption*> listed;
  bool offers_create = false;
  // The search text without white space at either end: the label "Create" would give the new option.
  std::string_view trimmed;
};
OptionListing list_options(std::span<const sync_lib::SelectOption> options, std::string_view search_text);

// The first option with the id; none when no option has it.
const sync_lib::SelectOption* find_option(std::span<const sync_lib::SelectOption> options, std::string_view option_id);

// `chosen_ids`: the cell's option ids in stored order (at most one for a select cell). Chips show for a
// multi-select cell only, one per chosen id that names an option.
toolkit::Element option_picker(const TablePalette& palette, toolkit::Color border_color,
                               std::span<const sync_lib::SelectOption> options,
                               std::span<const std::string> chosen_ids, std::string_view search_text,
                               bool is_multi_select);

// The editor of `option`: `name_buffer` in the name field; the colour whose text equals the option's (A to Z
// folded) carries the check mark.
toolkit::Element option_editor(const TablePalette& palette, toolkit::Color border_color,
                               const sync_lib::SelectOption& option, std::string_view name_buffer);

// The room the option editor is placed by: above the row when fewer than this many pixels of the viewport are left
// below it.
inline constexpr float option_editor_room = 202;
// Where the option editor's top-left corner goes for the picker's cell rectangle (table coordinates): 296 right of
// the cell and 80 below the row's bottom + 2 when the main viewport has `option_editor_room` below the row, else 80
// below the row's top − 202 when that is not negative, else as when there is room.
toolkit::Point option_editor_corner(const state::DatabaseState& state, const toolkit::Rectangle& cell);

// The chosen people in the cell's order: the first known person with each id, or, for an id nobody known has, a
// person without picture named by the id.
std::vector<state::PersonEntry> resolve_people(std::span<const std::string> chosen_ids,
                                               std::span<const state::PersonEntry> known_people);

// `chosen_people` are `chosen_ids` resolved; `results` are the people the last search found, in its order.
// Only the trimmed search text decides what follows the field: a hint when it is blank and nobody is chosen,
// nothing when it is blank and people are, else the results (at most 220 px, scrolled), "Searching…" or
// "No people found".
toolkit::Element person_picker(const TablePalette& palette, toolkit::Color border_color,
                               std::span<const state::PersonEntry> chosen_people,
                               std::span<const std::string> chosen_ids, std::span<const state::PersonEntry> results,
                               std::string_view search_text, bool is_searching);

// The link editor of a URL cell: "URL", the field holding `url_buffer` (the text as typed so far), and "Open link"
// and "Copy", which carry that text, and "Clear", which carries the cell.
toolkit::Element link_editor(const TablePalette& palette, toolkit::Color border_color, std::string_view url_buffer,
                             std::string_view row_id, std::string_view column_id);

// What deletes a row is drawn in this red in both appearances.
inline constexpr toolkit::Color row_delete_color = toolkit::Color::from_rgb8(220, 54, 69);
// The menu of a row's gutter button: add a row above or below, the access of the row's document, delete the row.
toolkit::Element row_menu(const TablePalette& palette, toolkit::Color border_color, std::string_view row_id);

// ---- Pieces of the pop-ups ----

// A line of the table's font at `size`.
toolkit::Element caption(std::string content, float size, toolkit::Color color);
// The check mark (14 px, `accent`) of a chosen entry, or the room it would take.
toolkit::Element check_mark(bool is_checked, toolkit::Color accent);
// A full-width text field of the pop-ups at size 14: white (P4) with a 1 px `border_color` border, radius 6.
toolkit::Element popup_field(const TablePalette& palette, toolkit::Color border_color, std::string placeholder,
                             std::string_view value, toolkit::Padding padding,
                             std::function<DatabaseMessage(std::string)> on_input,
                             std::optional<DatabaseMessage> on_submit);
// The card a pop-up stands on: P6, a 1 px `border_color` border with radius 8, the P22 shadow.
toolkit::Element popup_card(const TablePalette& palette, toolkit::Color border_color, toolkit::Element content,
                            toolkit::Padding padding);
// A full-width line 1 px high.
toolkit::Element popup_divider(toolkit::Color color);
// A full-width entry: a 14 px icon and a label at size 13, hovered in `hover` with radius 4.
toolkit::Element popup_action(std::string_view icon, std::string label, toolkit::Color icon_color,
                              toolkit::Color label_color, toolkit::Color hover, toolkit::Padding padding,
                              float spacing, DatabaseMessage message);

}  // namespace app::ui::database_view
