// The workspace creation form: the card in which the user names a new workspace and creates it. Three steps, by
// the form's `step`: the name ("Create workspace", with "Create" in the footer), the members to invite by e-mail
// ("Add members", with "← Back"), and the confirmation shown while the workspace is being created
// ("Confirming...", "Creating workspace..."). The header's close button and the error line are common to all.
// Built from the form state on every frame; it keeps nothing of its own but the inputs' cursors, which the toolkit
// holds. Every control publishes a `state::StateMessage` carrying the form's message, which the caller passes on
// unchanged. Main thread only, like the widgets it builds.
#pragma once

#include <optional>

#include "state/workspace_creation_form.hpp"
#include "toolkit/widget.hpp"

namespace app::ui::main_view {

// The card, 500 wide; its height follows its content. Without a form state (the form is open but not set up yet)
// it holds "Loading..." alone.
toolkit::Element workspace_creation(const std::optional<state::WorkspaceCreationForm>& form);

}  // namespace app::ui::main_view
