// Message kinds whose handlers are not written yet are accepted and dropped here; each handler replaces its line.
#include "native_app/message_handlers.hpp"

#include <any>
#include <variant>
#include <utility>

#include "native_app/native_app.hpp"
#include "native_app/routing.hpp"
#include "state/update/handlers.hpp"

namespace app::native_app {

toolkit::Task handle_note_message(NativeApp&, state::NoteMessage, bool) { return toolkit::Task::none(); }
toolkit::Task handle_auth_message(NativeApp&, AuthMessage) { return toolkit::Task::none(); }
state::NoteMessage pending_text_message(std::string) { return {}; }
std::optional<int> toolbar_command(const state::NoteMessage& message) {
  const auto* toolbar = std::get_if<state::NoteMessage::Toolbar>(&message.value);
  if (toolbar == nullptr) return std::nullopt;
  return toolbar->command;
}
// The value is the heading level of command 9 and the font size of command 20.
state::NoteMessage toolbar_command_message(int command, double value) {
  constexpr int kHeading = 9;
  constexpr int kSetFontSize = 20;
  state::NoteMessage::Toolbar toolbar{.command = static_cast<std::uint8_t>(command)};
  if (command == kHeading && value >= 0 && value <= 255) toolbar.heading_level = static_cast<std::uint8_t>(value);
  if (command == kSetFontSize) toolbar.font_size = value;
  return state::NoteMessage{toolbar};
}
std::optional<float> note_viewport_width(const state::NoteStateSimple&) { return std::nullopt; }
void set_note_viewport_width(state::NoteStateSimple&, float) {}
toolkit::Subscription note_subscriptions(const state::NoteStateSimple&) { return toolkit::Subscription::none(); }
toolkit::Task handle_editor_message(NativeApp&, editor_widgets::EditorMessage, bool) { return toolkit::Task::none(); }
toolkit::Task handle_profiles_message(NativeApp&, ProfilesMessage) { return toolkit::Task::none(); }
// Only the open flag so far; the pop-up's own state comes with its search.
toolkit::Task handle_search_popup_message(NativeApp& app, SearchPopupMessage message) {
  if (std::holds_alternative<search_popup_message::Close>(message.value)) {
    app.search_popup_open = false;
    return toolkit::Task::none();
  }
  app.search_popup_open = true;
  return toolkit::Task::operate(toolkit::operation::focus(toolkit::Id{"search-popup-input"}));
}
toolkit::Task handle_version_history_message(NativeApp&, VersionHistoryMessage) { return toolkit::Task::none(); }
// Only opening and closing so far; the bar's search comes with its state.
toolkit::Task handle_in_document_search(NativeApp& app, InDocumentSearchMessage) {
  bool& open = app.app_state.database_state.open_row_page_row_id ? app.slide_out_find_bar_open : app.find_bar_open;
  open = !open;
  if (!open) return toolkit::Task::none();
  return toolkit::Task::operate(toolkit::operation::focus(toolkit::Id{kSearchBarInput}));
}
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
