// Logs a fixed set of events through the process's real set-up, for the tests that
// check what reaches standard output under a given environment.
#include "base/log.hpp"

int main() {
  base::log::install();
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
