// The properties panel of an open row's page: one read-only line per column of the table on screen (the primary
// column aside, whose value is the page's title), its type icon and name beside the value. Shown above the row
// document's text while the row's page is open. Main thread only; a pure function of the state and the appearance.
#pragma once

#include "toolkit/widget.hpp"

namespace app::state {
struct DatabaseState;
}

namespace app::ui::database_view {

// The columns the user may see, in the table's order; a column hidden from the user's role is left out, as the
// table leaves it out. A value that is missing, or whose option or row no longer exists, shows "Empty" (an
// unchecked box for a check box). Publishes no message.
toolkit::Element row_properties(const state::DatabaseState& state);

}  // namespace app::ui::database_view
