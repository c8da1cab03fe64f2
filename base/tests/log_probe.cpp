// Logs a fixed set of events through the process's real set-up, for the tests that
// check what reaches standard output under a given environment.
#include "base/log.hpp"

#include <string_view>

// With the argument "filter-first" the filter is set in code (errors only) before anything is logged.
int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "filter-first") {
    base::log::set_filter(base::LogFilter(base::LogLevel::Error));
  } else {
    base::log::install();
  }
  constexpr base::Logger pool{"sync_lib::collab_pool"};
  constexpr base::Logger fonts{"toolkit::font_discovery"};
  pool.debug("pool debug");
  pool.info("pool info");
  base::Logger{"app::state"}.debug("state debug");
  base::Logger{"app::state"}.event(base::LogLevel::Warn, "state warn", {{"doc_id", "d1"}});
  fonts.warn("font warn");
  fonts.error("font error");
  return 0;
}
