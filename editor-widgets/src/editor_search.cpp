// In-document search, driven through transaction meta entries that the search plugin of the editor state reacts
// to, and the editor's subscription: window events as editor messages and the timers that run only while needed.
#include <chrono>

#include <editor_core/model/search.hpp>

#include "editor_widgets/editor.hpp"

namespace editor_widgets {

using editor_core::model::Selection;
using M = EditorMessage;
using namespace std::chrono_literals;

namespace {

// Periods of the timers in `subscription()`. The animation period of 30 ms gives about 33 ticks a
// second, so its timer is the costliest one to leave running.
constexpr auto kBlinkPeriod = 530ms;
constexpr auto kResizeSettlePeriod = 50ms;
constexpr auto kAnimationPeriod = 30ms;

// One transaction without steps carrying the meta entry.
void send_search_meta(editor_core::model::EditorState& state, std::string key, std::string value) {
  // The meta entry must be set before `apply`, because the search plugin sees it only as part of
  // the applied transaction. The document stays as it was, since no step is added.
  auto tr = state.tr();
  tr.set_meta(std::move(key), std::move(value));
  state = state.apply(tr);
}

}  // namespace

// The order matters: the first transaction lets the plugin update its matches, and only then can
// the current one be read from the new state and selected. `next_match` and `prev_match` work the
// same way.
void Editor::set_search_query(std::string query) {
  send_search_meta(state, "setSearchQuery", std::move(query));
  select_current_match();
}

void Editor::next_match() {
  send_search_meta(state, "nextMatch", "true");
  select_current_match();
}

void Editor::prev_match() {
  send_search_meta(state, "prevMatch", "true");
  select_current_match();
}

// Does not touch the selection, so the last match selected stays selected after the search ends.
void Editor::clear_search() { send_search_meta(state, "clearSearch", "true"); }

// Uses a second transaction, because the match positions exist only once the search transaction
// has been applied.
void Editor::select_current_match() {
  const auto* search = state.plugin_state_by_type<editor_core::model::search::SearchState>();
  // Without search state, without a current match, or with an index past the end of the matches,
  // the selection stays where it is. A query that finds nothing thus does not move the caret.
  if (!search || !search->current_index || *search->current_index >= search->matches.size()) return;
  const auto [from, to] = search->matches[*search->current_index];
  auto tr = state.tr();
  tr.set_selection(Selection::text(from, to));
  state = state.apply(tr);
}

// The set of timers follows from the editor's present fields. At most two run together: the blink
// timer while focused, and either the settle or the animation timer, whose conditions exclude each
// other through `image_entries`.
toolkit::Subscription Editor::subscription() const {
  std::vector<toolkit::Subscription> subscriptions;
  subscriptions.push_back(toolkit::Subscription::listen_with(&editor::event_to_message));
  if (focused) {
    subscriptions.push_back(toolkit::Subscription::every(kBlinkPeriod).map([](toolkit::Instant) {
      return EditorMessage{M::BlinkTick{}};
    }));
  }
  if (pending_viewport_width && image_entries.empty()) {
    subscriptions.push_back(toolkit::Subscription::every(kResizeSettlePeriod).map([](toolkit::Instant) {
      return EditorMessage{M::ResizeSettleTick{}};
    }));
  }
  if (!image_entries.empty()) {
    subscriptions.push_back(toolkit::Subscription::every(kAnimationPeriod).map([](toolkit::Instant) {
      return EditorMessage{M::AnimationTick{}};
    }));
  }
  return toolkit::Subscription::batch(std::move(subscriptions));
}

namespace editor {

namespace {

using toolkit::keyboard::Named;

// Decides between a key press, text input and nothing. The order of the tests matters: shortcuts
// come first, so that a character typed with the command or control key is not inserted as text.
std::optional<EditorMessage> key_message(const toolkit::keyboard::KeyPressed& press, bool captured) {
  const EditorMessage pressed{M::KeyPressed{press.key, press.modifiers}};
  const auto* text = std::get_if<std::string>(&press.key);
  // The command key (Ctrl here) and the control key (Super).
  if (press.modifiers.logo || press.modifiers.control) {
    // A focused field keeps its own select-all, copy, paste and cut.
    if (captured && text && (*text == "a" || *text == "c" || *text == "v" || *text == "x")) return std::nullopt;
    // Other shortcuts pass even when a widget captured the press: Ctrl+B in a focused field still
    // arrives here, while Ctrl+C there does not.
    return pressed;
  }
  if (const auto* named = std::get_if<Named>(&press.key)) {
    switch (*named) {
      // A modifier key on its own reaches the editor once, as the change of modifiers that follows it.
      case Named::Shift:
      case Named::Control:
      case Named::Alt:
      case Named::Super:
        return std::nullopt;
      // These edit or move within a focused field, so a captured press stays with the field.
      // Escape below is passed on in either case.
      case Named::Enter:
      case Named::Tab:
      case Named::ArrowDown:
      case Named::ArrowLeft:
      case Named::ArrowRight:
      case Named::ArrowUp:
      case Named::Backspace:
        if (captured) return std::nullopt;
        return pressed;
      case Named::Escape:
        return pressed;
      default:
        break;
    }
  }
  if (captured) return std::nullopt;
  // Text wins over the key itself, so a named key that produces text also arrives as input. Keys
  // without text, such as Home and End, go on as key presses.
  if (press.text && !press.text->empty()) return EditorMessage{M::TextInput{*press.text}};
  return pressed;
}

}  // namespace

// Only key presses look at `captured`; mouse, window and input method events are passed on
// whatever the status.
std::optional<EditorMessage> event_to_message(const toolkit::Event& event, toolkit::Status status,
                                              toolkit::window::Id) {
  const bool captured = status == toolkit::Status::Captured;
  if (const auto* keyboard = std::get_if<toolkit::keyboard::Event>(&event)) {
    if (const auto* press = std::get_if<toolkit::keyboard::KeyPressed>(keyboard)) return key_message(*press, captured);
    if (const auto* changed = std::get_if<toolkit::keyboard::ModifiersChanged>(keyboard)) {
      // `Named::Shift` merely carries the new modifiers, whichever of them changed.
      // `named_key_string` has no string for it, so `handle_key` returns without running a
      // binding.
      return EditorMessage{M::KeyPressed{Named::Shift, changed->modifiers}};
    }
    return std::nullopt;
  }
  if (const auto* mouse = std::get_if<toolkit::mouse::Event>(&event)) {
    if (const auto* moved = std::get_if<toolkit::mouse::CursorMoved>(mouse)) {
      return EditorMessage{M::PointerMoved{moved->position}};
    }
    // The press carries no position; that travels only in `PointerMoved`. Buttons other than the
    // left one yield no message.
    if (const auto* pressed = std::get_if<toolkit::mouse::ButtonPressed>(mouse);
        pressed && pressed->button == toolkit::mouse::Button::Left) {
      return EditorMessage{M::MouseDown{}};
    }
    if (const auto* released = std::get_if<toolkit::mouse::ButtonReleased>(mouse);
        released && released->button == toolkit::mouse::Button::Left) {
      return EditorMessage{M::MouseUp{}};
    }
    return std::nullopt;
  }
  if (const auto* window = std::get_if<toolkit::window::Event>(&event)) {
    if (std::holds_alternative<toolkit::window::Focused>(*window)) return EditorMessage{M::WindowFocused{}};
    if (std::holds_alternative<toolkit::window::Unfocused>(*window)) return EditorMessage{M::WindowUnfocused{}};
    return std::nullopt;
  }
  if (const auto* ime = std::get_if<toolkit::input_method::Event>(&event)) {
    return std::visit(
        [](const auto& e) -> std::optional<EditorMessage> {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, toolkit::input_method::Opened>) {
            return EditorMessage{M::ImeOpened{}};
          } else if constexpr (std::is_same_v<E, toolkit::input_method::Preedit>) {
            return EditorMessage{M::ImePreeditChanged{e.content, e.selection}};
          } else if constexpr (std::is_same_v<E, toolkit::input_method::Commit>) {
            return EditorMessage{M::ImeCommitted{e.text}};
          } else {
            // Takes each alternative not named above, so a new event type added to the variant
            // would also end up as `ImeClosed`.
            return EditorMessage{M::ImeClosed{}};
          }
        },
        *ime);
  }
  return std::nullopt;
}

}  // namespace editor

}  // namespace editor_widgets
