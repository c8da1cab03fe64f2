// The update run in a program of its own for the update tests. With "--update" it runs the update road exactly as
// the application's entry does; started any other way it appends one line, "current" and its arguments, to the
// file that UPDATE_PROBE_LOG names, so that a test sees which executable was started and how.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "update/update.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  if (arguments.size() >= 2 && arguments[1] == "--update") {
    if (arguments.size() < 4) return 0;
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
    return runtime.block_on(app::update::run_update_and_relaunch(std::move(arguments)));
  }
  const char* log = std::getenv("UPDATE_PROBE_LOG");
  if (log == nullptr) return 2;
  std::string line = "current";
  for (std::size_t i = 1; i < arguments.size(); ++i) line += " " + arguments[i];
  line += "\n";
  std::FILE* file = std::fopen(log, "a");
  if (file == nullptr) return 3;
  std::fputs(line.c_str(), file);
  std::fclose(file);
  return 0;
}
