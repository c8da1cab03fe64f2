/*
 * Starts the program again in update mode and then ends this instance, going through a replaceable
 * set of process functions. The steps run in order: find the executable, start it, exit. A failure
 * in either of the first two returns before the exit, so the running instance survives it.
 */
#include "update/install_update.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/log.hpp"
#include "config/app_config.hpp"
#include "platform/process.hpp"
#include "state/app_state.hpp"

namespace app::update {
namespace {

constexpr base::Logger kInstallUpdateLog{"app::state::update::modals"};

UpdateLauncher platform_launcher() {
  return UpdateLauncher{
      .executable = [] { return platform::process::current_executable(); },
      .start =
          [](const std::filesystem::path& program, const std::vector<std::string>& arguments) {
            return platform::process::start_detached(program, arguments);
          },
      .exit =
          [] {
            // The update run replaces the executable and starts it again within moments: end now, without running
            // the destructors of objects that worker threads may still be using.
            std::fflush(nullptr);
            // _Exit flushes no stdio buffers, hence the fflush before it.
            std::_Exit(0);
          },
  };
}

}  // namespace

UpdateLauncher& update_launcher() {
  // Built on the first call and shared afterwards; the reference is mutable, so a replaced
  // function stays in force until it is set again.
  static UpdateLauncher launcher = platform_launcher();
  return launcher;
}

toolkit::Task install_update(state::AppState& state) {
  if (!state.available_update_version) return toolkit::Task::none();
  const AppConfig config = AppConfig::from_env();
  auto& launcher = update_launcher();
  auto executable = launcher.executable();
  if (!executable) {
    kInstallUpdateLog.error("Cannot start the update to {}: {}", *state.available_update_version, executable.error());
    return toolkit::Task::none();
  }
  // For version 1.2.0 the arguments are "--update", "1.2.0" and the bucket name, in that order.
  auto started = launcher.start(*executable, {"--update", *state.available_update_version, config.update_bucket_name});
  if (!started) {
    kInstallUpdateLog.error("Cannot start the update to {}: {}", *state.available_update_version, started.error());
    return toolkit::Task::none();
  }
  // The platform's exit does not return; the line below is reached with a replacement that does.
  launcher.exit();
  return toolkit::Task::none();
}

}  // namespace app::update
