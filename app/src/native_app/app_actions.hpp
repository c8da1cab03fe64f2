// The application-level actions of the menu: About, Hide, Quit and Zoom. On Linux Hide minimises the window and
// Zoom toggles it maximised (the toolkit's window actions); the window keeps the desktop's own decorations.
// Main thread only.
#pragma once

#include <optional>

#include "toolkit/task.hpp"

namespace app::native_app {

struct NativeApp;

inline constexpr const char* kAboutVersionText = "Version {}";

// The toolkit's window action for the main window; nothing before its id is known.
toolkit::Task window_action(const NativeApp& app, toolkit::window::ActionKind kind);
// Shows the About box ("Varlo", "Version 0.19.0") and returns when it is dismissed.
void show_about_dialog(const NativeApp& app);
// Minimises the window; nothing before its id is known.
toolkit::Task hide_application(const NativeApp& app);
// Toggles the window maximised; nothing before its id is known.
toolkit::Task zoom_key_window(const NativeApp& app);
// Stops the chat service, then: the quit flush when a sync manager exists (it ends in CloseWindow), else closing
// the known window, else nothing.
std::optional<toolkit::Task> quit_application(NativeApp& app);

}  // namespace app::native_app
