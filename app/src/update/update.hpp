// The self-update road of the command line: "--update <version> <bucket>" installs that release and starts the
// program again. The process ends with the status this returns.
#pragma once

#include <string>
#include <vector>

#include "runtime/task.hpp"

namespace app::update {

// `arguments` is the whole command line, the program's path first.
runtime::Task<int> run_update_and_relaunch(std::vector<std::string> arguments);

}  // namespace app::update
