// Column changes of the database view that the dispatch makes itself: the option the grouped view's "+ New group"
// input adds to the grouping column.
//
// Thread-safety: main thread only, inside message handling.
#pragma once

#include "state/database_state.hpp"

namespace app::native_app {

// Adds an option labelled with the trimmed `new_group_option_text` (no second one when a label matches without
// ASCII case) to the grouping column, re-reads the columns, empties the input, records the change and regroups, so
// that the view shows the new, empty group. Nothing for a blank text or without a grouping column among `columns`; a
// configuration that does not read is left alone.
void create_group_option(state::DatabaseState& state);

}  // namespace app::native_app
