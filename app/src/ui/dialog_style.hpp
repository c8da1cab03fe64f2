// Looks that the dialogs share. Style functions capture their colours and keep no state; main thread only, like
// the widgets they are handed to.
#pragma once

#include "toolkit/geometry.hpp"
#include "toolkit/pick_list.hpp"

namespace app::ui {

// The colours of a dialog's pick-list field; each dialog passes its own set.
struct PickListColors {
  toolkit::Color background;
  toolkit::Color border;
  toolkit::Color handle;
  toolkit::Color placeholder;
  toolkit::Color text;
};

// The field of every styled pick list of the dialogs: a 1 px border rounded by `radius`, the same in every status,
// so that a field does not change while its menu is open.
toolkit::PickList::StyleFn dialog_pick_list_style(const PickListColors& colors, float radius);

}  // namespace app::ui
