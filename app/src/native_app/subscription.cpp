// native_app::subscription: what the program listens to in its current state. It only describes entries; the
// toolkit keeps those whose identity it already runs, so the streams' identities leave out the data that changes
// while they run (the sync receiver, the chat and menu slots).
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "native_app/message_handlers.hpp"
#include "native_app/event_streams.hpp"
#include "native_app/native_app.hpp"

namespace app::native_app {

namespace {

using namespace std::chrono_literals;
namespace auth_state = state::auth_state;

constexpr auto kSignInTimeout = 10s;
constexpr auto kRefreshCheck = 300s;
constexpr auto kChatFlush = 50ms;

AppMessage auth(AuthMessage message) { return app_message::Auth{std::move(message)}; }

// Picks at most one timer from the sign-in state, testing the cases in order: a started sign-in
// gets its timeout, a wait for the user gets polling, an authenticated state gets the refresh
// check. Any other state, or Idle without a start time, gets none.
std::optional<toolkit::Subscription> sign_in_timer(const NativeApp& app) {
  const auto& sign_in = app.auth;
  if (std::holds_alternative<auth_state::Idle>(sign_in.state)) {
    if (!sign_in.sign_in_started) return std::nullopt;
    // An instant later than now counts as less than 10 s ago.
    if (app.clock->steady_now() - *sign_in.sign_in_started >= kSignInTimeout) return std::nullopt;
    // The period is the full 10 s, not what remains of it: an entry first described 4 s after the
    // start still has a period of 10 s. Once the start is 10 s old, the test above leaves the
    // entry out, so the timer does not go on repeating even if the start time stays set.
    return toolkit::Subscription::every(kSignInTimeout).map([](toolkit::Instant) {
      return auth(AuthMessage{auth_message::SignInTimedOut{}});
    });
  }
  if (std::holds_alternative<auth_state::AwaitingUser>(sign_in.state)) {
    // An interval of 0 counts as 1, so the period is at least 1500 ms; an interval of 5 gives 5 *
    // 1000 + 500 = 5500 ms.
    const auto seconds = std::max<std::uint64_t>(sign_in.poll_interval, 1);
    return toolkit::Subscription::every(std::chrono::milliseconds(seconds * 1000 + 500)).map([](toolkit::Instant) {
      return auth(AuthMessage{auth_message::PollTick{}});
    });
  }
  if (sign_in.is_authenticated()) {
    return toolkit::Subscription::every(kRefreshCheck).map([](toolkit::Instant) {
      return auth(AuthMessage{auth_message::RefreshTick{}});
    });
  }
  return std::nullopt;
}

std::optional<AppMessage> window_resized_filter(const toolkit::Event& event, toolkit::Status, toolkit::window::Id id) {
  const auto* window = std::get_if<toolkit::window::Event>(&event);
  if (window == nullptr) return std::nullopt;
  const auto* resized = std::get_if<toolkit::window::Resized>(window);
  if (resized == nullptr) return std::nullopt;
  return AppMessage{app_message::Layout{
      LayoutMessage{layout_message::WindowResized{id, resized->size.width, resized->size.height}}}};
}

// Lets each window event through, resizes included, so one resize reaches the program twice: as
// WindowResized from the filter above and as a Window message from this one.
std::optional<AppMessage> window_event_filter(const toolkit::Event& event, toolkit::Status, toolkit::window::Id id) {
  const auto* window = std::get_if<toolkit::window::Event>(&event);
  if (window == nullptr) return std::nullopt;
  return AppMessage{app_message::Window{id, *window}};
}


}  // namespace

// Builds the whole list from the state on each call and remembers nothing: an entry ends by no
// longer being added here. The window, menu and appearance entries stand outside the authenticated
// block, so they also work before sign-in.
toolkit::Subscription subscription(const NativeApp& app) {
  std::vector<toolkit::Subscription> entries;
  entries.reserve(10);
  if (auto timer = sign_in_timer(app)) entries.push_back(toolkit::Subscription::batch({std::move(*timer)}));
  const bool slide_out = app.app_state.database_state.open_row_page_row_id.has_value();
  // The slide-out note replaces the main one while a row page is open. The same flag picks the
  // note streams below; the two choices must agree, or the pop-up would judge by one editor while
  // the keys came through the other.
  const auto& addressed_note = slide_out ? app.slide_out_note_state : app.note_state;
  // Both halves are needed: the note streams are added only when authenticated, so without a
  // sign-in even an existing editor passes no keys on.
  const bool editor_hears_keys = app.auth.is_authenticated() && addressed_note.editor != nullptr;
  if (app.search_popup.open) {
    entries.push_back(toolkit::Subscription::listen_with(&escape_filter));
    // With an editor open its keys reach the pop-up through the note handler; without one, from the window.
    if (!editor_hears_keys) entries.push_back(toolkit::Subscription::listen_with(&search_popup_key_filter));
  }
  entries.push_back(toolkit::Subscription::listen_with(&window_resized_filter));

  if (app.auth.is_authenticated()) {
    if (slide_out) {
      entries.push_back(note_subscriptions(app.slide_out_note_state).map([](state::NoteMessage message) {
        return AppMessage{app_message::SlideOutNote{std::move(message)}};
      }));
    } else {
      entries.push_back(note_subscriptions(app.note_state).map([](state::NoteMessage message) {
        return AppMessage{app_message::Note{std::move(message)}};
      }));
    }
    if (app.app_state.change_rx) {
      entries.push_back(sync_change_stream(*app.app_state.change_rx).map([](sync_lib::SyncEvent event) {
        return AppMessage{app_message::DeferredState{state::StateMessage{
            state::state_message::SyncEventReceived{std::move(event)}}}};
      }));
    }
    entries.push_back(chat_event_stream(app.chat_events).map([](llm_chat::ChatEvent event) {
      return AppMessage{app_message::Chat{std::make_shared<llm_chat::ChatEvent>(std::move(event))}};
    }));
    // The flush tick exists only while the chat is streaming; at 50 ms that is about 20 flushes a
    // second.
    if (app.app_state.chat_state.streaming) {
      entries.push_back(toolkit::Subscription::every(kChatFlush).map([](toolkit::Instant) {
        return AppMessage{app_message::State{state::StateMessage{
            state::state_message::ChatPanelMessage{state::ChatPanelMessage{state::chat_panel_message::FlushStream{}}}}}};
      }));
    }
  }

  entries.push_back(toolkit::Subscription::listen_with(&window_event_filter));
  if (app.menu_backend) {
    if (auto menu = app.menu_backend->subscription()) {
      // The action travels as an 8-bit number, so a MenuAction value above 255 would be cut short.
      entries.push_back(std::move(*menu).map([](menu::MenuAction action) {
        return AppMessage{app_message::Menu{static_cast<std::uint8_t>(action)}};
      }));
    }
  }
  if (app.appearance) {
    entries.push_back(appearance_watcher(app.appearance, app.app_state.is_dark_mode).map([](bool dark) {
      return AppMessage{app_message::State{state::StateMessage{state::state_message::SetDarkMode{dark}}}};
    }));
  }
  return toolkit::Subscription::batch(std::move(entries));
}

}  // namespace app::native_app
