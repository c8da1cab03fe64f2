// Message kinds whose handlers are not written yet are accepted and dropped here; each handler replaces its line.
#include "native_app/message_handlers.hpp"

#include <any>
#include <utility>

#include "native_app/native_app.hpp"
#include "state/update/handlers.hpp"

namespace app::native_app {

toolkit::Task handle_note_message(NativeApp&, state::NoteMessage, bool) { return toolkit::Task::none(); }
toolkit::Task handle_auth_message(NativeApp&, AuthMessage) { return toolkit::Task::none(); }
toolkit::Task handle_layout_message(NativeApp&, LayoutMessage) { return toolkit::Task::none(); }
toolkit::Task handle_profiles_message(NativeApp&, ProfilesMessage) { return toolkit::Task::none(); }
toolkit::Task handle_view_message(NativeApp&, ViewMessage) { return toolkit::Task::none(); }
toolkit::Task handle_search_popup_message(NativeApp&, SearchPopupMessage) { return toolkit::Task::none(); }
toolkit::Task handle_version_history_message(NativeApp&, VersionHistoryMessage) { return toolkit::Task::none(); }
toolkit::Task handle_menu_action(NativeApp&, std::uint8_t) { return toolkit::Task::none(); }
toolkit::Task handle_in_document_search(NativeApp&, InDocumentSearchMessage) { return toolkit::Task::none(); }
toolkit::Task window_chrome_task(toolkit::window::Id) { return toolkit::Task::none(); }
std::optional<toolkit::Task> avatar_fetch_task(NativeApp&, const std::string&, const std::string&) {
  return std::nullopt;
}

toolkit::Task handle_state_message(NativeApp& app, state::StateMessage message) {
  if (state::state_group(message.index()) == state::StateGroup::TopLevel) return toolkit::Task::none();
  // The state handlers' tasks yield StateMessages; the loop delivers AppMessages.
  return app.app_state.update(std::move(message)).map_any([](std::any yielded) -> std::any {
    if (auto* state_message = std::any_cast<state::StateMessage>(&yielded)) {
      return AppMessage{app_message::State{std::move(*state_message)}};
    }
    return yielded;
  });
}

}  // namespace app::native_app
