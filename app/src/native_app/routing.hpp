// The routing arms' rules that tests and other arms share: the sidebar's clamp, the editor's viewport width and
// the toolbar pop-ups. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "state/app_state.hpp"
#include "state/note_state.hpp"
#include "state/state_message.hpp"
#include "state/unified_search_state.hpp"

namespace app::native_app {

struct LayoutState;

inline constexpr float kMinSidebarWidth = 150;
inline constexpr float kMaxSidebarWidth = 500;
// The row document beside the table takes this share of the window's width.
inline constexpr float kSlideOutShare = 0.65f;
inline constexpr const char* kSearchBarInput = state::unified_search_state::kSearchBarInput;
// The vertical scrollables that hold the main pane's content (the document or the table) and the row document's
// beside the table; the find bar scrolls its current match into view in them.
inline constexpr const char* kMainContentScrollable = "main-content-scroll";
inline constexpr const char* kSlideOutContentScrollable = "slide-out-content-scroll";

float clamp_sidebar_width(float width);
// The main editor's width for a window and sidebar width (the editor caps it at its own maximum).
float main_viewport_width(float window_width, float sidebar_width);
// Whether `next` differs from `current` by more than single-precision epsilon.
bool viewport_width_changed(float current, float next);
// Opens pop-up `which` (0 to 2) and closes the other two, or closes it when it was open.
void toggle_toolbar_popup(LayoutState& layout, std::size_t which);

// What the view route does with a note message for an editor pane, given its toolbar command (none when it is
// not one) and whether a toolbar pop-up is open.
struct ToolbarRoute {
  enum class Kind : std::uint8_t { Forward, TogglePopup, Drop, CloseThenForward };
  Kind kind = Kind::Forward;
  std::size_t popup = 0;  // for TogglePopup: 0 to 2
  friend bool operator==(ToolbarRoute, ToolbarRoute) = default;
};
ToolbarRoute toolbar_route(std::optional<int> command, bool any_popup_open);

// Mark the current view read: the state message the list header's read mark stands for, if any.
std::optional<state::StateMessage> mark_read_message(const state::AppState& state);

// The note state's side of the toolbar: the command a note message carries, and a command as a note message.
std::optional<int> toolbar_command(const state::NoteMessage& message);
state::NoteMessage toolbar_command_message(int command, double value);

// The note state's side of the layout: the pending text as a note message, and its editor's viewport width.
state::NoteMessage pending_text_message(std::string text);
std::optional<float> note_viewport_width(const state::NoteStateSimple& note);
void set_note_viewport_width(state::NoteStateSimple& note, float width);

}  // namespace app::native_app
