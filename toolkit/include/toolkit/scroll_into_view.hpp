// Bringing a widget into view by its id, whatever scrollables hold it: each one around it, from the innermost out,
// scrolls by the least that shows the widget (its start when it is larger than the visible part), and one that
// already shows it stays where it is. A keyboard move onto a row or an input that lies out of view uses it; it needs
// no id of the scrollables, so it works the same in a plain table and in one split into scrolled groups.
//
// Thread-safety: build on the main thread; the loop runs it over the tree after the update that returned it.
#pragma once

#include <memory>

#include "toolkit/widget.hpp"

namespace toolkit::operation {

// Nothing happens when no widget has the id, or when none of the scrollables around it can move.
std::shared_ptr<Operation> scroll_into_view(Id id);

}  // namespace toolkit::operation
