// The pop-ups of select, multi-select and person cells: the option picker (the chosen options as removable chips, a
// search field, the column's options filtered by it and a "Create" entry), beside it the option editor of one option
// (its name, "Delete" and the ten colours), and the person picker (the chosen people as removable chips, a search
// field and the people found). Pure view builders: they read what they are given and emit
// `DatabaseMessage`s; searching and writing are the database view state's. Main thread only, like the widgets they
// build.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sync_lib/column_config.hpp"
#include "toolkit/geometry.hpp"
#include "toolkit/widget.hpp"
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

}  // namespace app::ui::database_view
