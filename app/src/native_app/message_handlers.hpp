// The handlers that native_app::update hands a message kind to when the kind's own state lives elsewhere: the note
// panes, sign-in, layout, profiles, the state messages' pre-processing, the views, the search pop-up, version
// history, the menu and the find bar. Each returns the task to run. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editor_widgets/editor_message.hpp"
#include "native_app/app_message.hpp"
#include "state/note_state.hpp"
#include "state/user_manager.hpp"
#include "toolkit/subscription.hpp"
#include "toolkit/task.hpp"

namespace app::native_app {

struct NativeApp;

// `slide_out` addresses the database row's document beside the table instead of the main one.
toolkit::Task handle_note_message(NativeApp& app, state::NoteMessage message, bool slide_out);
toolkit::Task handle_auth_message(NativeApp& app, AuthMessage message);
toolkit::Task handle_layout_message(NativeApp& app, LayoutMessage message);
toolkit::Task handle_profiles_message(NativeApp& app, ProfilesMessage message);
// Takes the variants that belong to the top-level dispatch and hands every other one to AppState::update.
toolkit::Task handle_state_message(NativeApp& app, state::StateMessage message);
toolkit::Task handle_view_message(NativeApp& app, ViewMessage message);
toolkit::Task handle_search_popup_message(NativeApp& app, SearchPopupMessage message);
toolkit::Task handle_version_history_message(NativeApp& app, VersionHistoryMessage message);
toolkit::Task handle_menu_action(NativeApp& app, std::uint8_t action);
toolkit::Task handle_in_document_search(NativeApp& app, InDocumentSearchMessage message);

// A note pane's own subscriptions (its editor's timers and listeners, its state's stream), as note messages.
toolkit::Subscription note_subscriptions(const state::NoteStateSimple& note);
// A message for the editor of the main pane, or of the row document's pane beside the table.
toolkit::Task handle_editor_message(NativeApp& app, editor_widgets::EditorMessage message, bool slide_out);

// The window's chrome, set up once it has opened.
toolkit::Task window_chrome_task(toolkit::window::Id id);
// The pictures of the profiles that have one, by user id; users without one are shown by initials.
state::AvatarMap picture_addresses(const state::UserManager& profiles);
// The download of the signed-in user's picture, when the profiles hold no avatar for them yet.
std::optional<toolkit::Task> avatar_fetch_task(NativeApp& app, const std::string& user_id, const std::string& address);

}  // namespace app::native_app
