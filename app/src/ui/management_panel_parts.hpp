// Pieces the management panel's pages share (management_panel_modal.cpp and management_panel_structure.cpp): the
// centred loading spinner, a text in its parent's colour, and the dialogs' text input. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "state/workspace_messages.hpp"
#include "toolkit/style.hpp"
#include "toolkit/widget.hpp"
#include "ui/dialog_style.hpp"

namespace app::ui::management_panel_modal {

// The spinner at 24, centred in all the room it is given.
toolkit::Element loading_spinner();
// A text without a colour of its own: the parent's (a ghost button's black, the card's text colour).
toolkit::Element plain_label(std::string content, float size, toolkit::Font font);
// A text input as wide as it may be, padded by 8, in the dialogs' style; each edit sends `on_input` with the whole
// text, Enter sends `on_submit` when there is one.
toolkit::Element panel_input(std::string placeholder, std::string value, const DialogColors& colors,
                             std::function<state::ManagementPanelMessage(std::string)> on_input,
                             std::optional<state::ManagementPanelMessage> on_submit);

}  // namespace app::ui::management_panel_modal
