#include "update/update.hpp"

#include <cstdio>

namespace app::update {

runtime::Task<int> run_update_and_relaunch(std::vector<std::string> arguments) {
  // No updater is built in yet: say so instead of pretending the release was installed.
  std::fprintf(stderr, "Update to %s failed: this build cannot install updates\n", arguments.at(2).c_str());
  co_return 1;
}

}  // namespace app::update
