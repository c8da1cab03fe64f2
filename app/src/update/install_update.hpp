// Handing over to the update run: the state message InstallUpdate starts this program again as
// "--update {version} {bucket}" (update.hpp) and ends the running instance once that process has started. A process
// that cannot be started is logged and the application runs on.
//
// Thread-safety: main thread only.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/task.hpp"

namespace app::state {
struct AppState;
}

namespace app::update {

// The process-level effects of the hand-over; the defaults are the platform's, tests replace them.
struct UpdateLauncher {
  std::function<std::expected<std::filesystem::path, std::string>()> executable;
  std::function<std::expected<void, std::string>(const std::filesystem::path&, const std::vector<std::string>&)> start;
  // Ends this process with status 0.
  std::function<void()> exit;
};

// The launcher install_update uses: the platform's unless a test put its own in.
UpdateLauncher& update_launcher();

// Without an announced version nothing happens. Otherwise starts the update run with the announced version and the
// configuration's bucket name, then ends the process; when the executable cannot be found or the process cannot be
// started, logs the error and returns. The empty task either way.
toolkit::Task install_update(state::AppState& state);

}  // namespace app::update
