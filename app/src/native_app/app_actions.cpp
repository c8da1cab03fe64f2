/*
 * Carries out menu actions on the window and the application, mostly by returning a toolkit task
 * for the caller to run. Window actions need the window's id and give an empty task while there is
 * none. Quitting stops the chat service at once, then takes the first way that applies: flush the
 * sync manager, close the window, or return no task.
 */
#include "native_app/app_actions.hpp"

#include <fmt/format.h>

#include "native_app/native_app.hpp"
#include "native_app/sync_tasks.hpp"
#include "runtime/runtime.hpp"
#include "state/sync_handler.hpp"
#include "toolkit/runtime_task.hpp"

namespace app::native_app {

toolkit::Task window_action(const NativeApp& app, toolkit::window::ActionKind kind) {
  if (!app.layout.window_id) return toolkit::Task::none();
  return toolkit::Task::window(toolkit::window::Action{*app.layout.window_id, kind});
}

void show_about_dialog(const NativeApp& app) {
  if (!app.show_about) return;
  app.show_about(kProductName, fmt::format(fmt::runtime(kAboutVersionText), state::sync_handler::running_version));
}

toolkit::Task hide_application(const NativeApp& app) { return window_action(app, toolkit::window::ActionKind::Minimize); }

toolkit::Task zoom_key_window(const NativeApp& app) {
  return window_action(app, toolkit::window::ActionKind::ToggleMaximize);
}

std::optional<toolkit::Task> quit_application(NativeApp& app) {
  if (app.chat_service) {
    app.chat_service->shutdown();
    // Emptied so that a second quit skips the shutdown.
    app.chat_service.reset();
  }
  if (app.app_state.sync_manager) {
    auto handle = runtime::Handle::current();
    // Without a runtime on this thread the flush cannot run, and quitting goes on to close the
    // window.
    if (handle) {
      return toolkit::perform(*handle, flush_sync_on_quit(*app.app_state.sync_manager),
                              [](AppMessage message) { return message; });
    }
  }
  if (app.layout.window_id) {
    return toolkit::Task::window(toolkit::window::Action{*app.layout.window_id, toolkit::window::ActionKind::Close});
  }
  return std::nullopt;
}

}  // namespace app::native_app
