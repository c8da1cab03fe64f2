// What every text-editing widget reads the same way, whichever library it lives in: the letter a shortcut
// compares, the control characters kept out of typed and pasted text, the blink of the caret and the window focus
// it follows, and the input method's composition. Pure functions and value types; safe on any thread. The text
// editor's own content and actions (same namespace) are in text_editor.hpp.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "toolkit/event.hpp"

namespace toolkit::text_editing {

// The letter the clipboard and selection shortcuts compare: the key's own character when it is one below U+0370
// (Latin layouts), else the physical key's, so Ctrl+C still copies on a Cyrillic or Greek layout.
std::optional<char> shortcut_letter(const keyboard::KeyPressed& press);

// C0 controls, DEL and C1 controls.
bool is_control(char32_t code_point);

// The text without its control characters, but for those in `keep` (line feeds and tabs, for text that may hold
// several lines).
std::string without_controls(std::string_view text, std::string_view keep = {});

// The first code point of non-empty text as its own string, and whether it is a control character.
std::pair<std::string, bool> first_character(std::string_view text);

// What a key press types under `modifiers`: its text's first character, unless that is a control character or the
// press is a command shortcut (the logo key without Alt: Ctrl on Linux, while AltGr combinations still type).
std::optional<std::string> typed_character(const keyboard::KeyPressed& press, keyboard::Modifiers modifiers);

// A caret that blinks: shown for one interval, hidden for the next, counted from the last time it was touched
// (focused, moved, edited), so it never vanishes while the user is acting.
struct CaretBlink {
  static constexpr std::chrono::milliseconds interval{500};

  static bool is_visible(Instant touched, Instant now) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - touched).count();
    return (std::max<long long>(elapsed, 0) / interval.count()) % 2 == 0;
  }
  // The next instant after `now` at which the caret appears or disappears.
  static Instant next_change(Instant touched, Instant now) {
    auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - touched).count();
    auto into = ((since % interval.count()) + interval.count()) % interval.count();
    return now + std::chrono::milliseconds(interval.count() - into);
  }
};

// Follows what an input method composes for a text widget: Opened starts an empty composition, Preedit replaces
// it (only while the widget is focused), Closed ends it; a commit is the widget's own to apply. Whether the event
// was one of those three and changed the composition, which the widget hands back in its input-method request.
bool follow_composition(std::optional<InputMethod::Preedit>& composition, const input_method::Event& event,
                        bool is_focused, float text_size);

// What a focused text widget keeps of its focus: when its caret was last touched, the instant of the last frame,
// and whether the window has the keyboard (the caret shows only then).
struct CaretFocus {
  Instant touched;
  Instant now;
  bool is_window_focused = true;

  static CaretFocus since(Instant at) { return CaretFocus{at, at, true}; }
  bool is_caret_visible() const { return is_window_focused && CaretBlink::is_visible(touched, now); }
  // Follows the window gaining or losing the keyboard (gaining it restarts the blink); whether that changed what
  // the widget shows.
  bool follow_window(const window::Event& event, Instant at) {
    if (std::holds_alternative<window::Focused>(event)) {
      is_window_focused = true;
      touched = at;
      return true;
    }
    if (std::holds_alternative<window::Unfocused>(event)) {
      is_window_focused = false;
      return true;
    }
    return false;
  }
};

}  // namespace toolkit::text_editing
