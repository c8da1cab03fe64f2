/*
 * Checks the filter rules and the text of log events inside one process.
 * LogFilter::from_environment_value turns a list of directives into a filter, and level_for gives
 * the level that applies to a target. LogCapture takes a directive list of its own and records
 * what loggers write. The loggers are never handed the capture, so it has to exist before the
 * first event that a test wants to see.
 */
#include "base/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

using testing::ElementsAre;

// One row: the directive list, the target asked about, and the least severe level that should
// still pass for it.
struct FilterCase {
  const char* variable;
  const char* target;
  LogLevel expected;
};

// The process filter: the variable's directives, then info for all, then errors
// only for font discovery.
TEST(LogFilterTest, EnvironmentDirectives) {
  const FilterCase cases[] = {
      {"", "sync_lib::collab_pool", LogLevel::Info},
      {"debug", "sync_lib::collab_pool", LogLevel::Info},  // a plain level gives way to info
      {"trace", "anything", LogLevel::Info},
      {"info,sync_lib::collab_pool=debug", "sync_lib::collab_pool", LogLevel::Debug},
      {"sync_lib::collab_pool=debug", "sync_lib::collab_pool::send", LogLevel::Debug},  // submodule
      {"sync_lib::collab_pool=debug", "sync_lib::collab_poolx", LogLevel::Info},       // not a submodule
      {"sync_lib::collab_pool=debug", "sync_lib::sync_engine", LogLevel::Info},
      {"sync_lib=warn,sync_lib::collab_pool=trace", "sync_lib::collab_pool", LogLevel::Trace},  // most specific
      {"sync_lib=warn,sync_lib::collab_pool=trace", "sync_lib::local_store", LogLevel::Warn},
      {"sync_lib=debug,sync_lib=error", "sync_lib", LogLevel::Error},  // later replaces earlier
      {"SYNC_LIB=DEBUG", "SYNC_LIB", LogLevel::Debug},                  // level names in any case
      {"sync_lib=off", "sync_lib", LogLevel::Off},
      {"sync_lib", "sync_lib::x", LogLevel::Trace},  // a bare target means everything
      {"", "toolkit::font_discovery", LogLevel::Error},
      {"toolkit::font_discovery=trace", "toolkit::font_discovery", LogLevel::Error},  // built-in comes last
      {" info , app::state = debug ,", "app::state", LogLevel::Debug},  // blanks and empty directives
  };
  for (const auto& c : cases) {
    const LogFilter filter = LogFilter::from_environment_value(c.variable);
    EXPECT_EQ(filter.level_for(c.target), c.expected) << "variable '" << c.variable << "' target " << c.target;
  }
}

TEST(LogFilterTest, InvalidDirectivesAreSkippedAndReported) {
  std::vector<std::string> rejected;
  const LogFilter filter = LogFilter::from_environment_value("a=loud,=debug,b=debug,c d,x=", &rejected);
  // Rejected directives come back as written and in their order, while the valid one between them
  // is left out.
  EXPECT_THAT(rejected, ElementsAre("a=loud", "=debug", "c d", "x="));
  EXPECT_EQ(filter.level_for("b"), LogLevel::Debug);
  // The rejected "a=loud" leaves no trace in the filter, so "a" gets the general info level.
  EXPECT_EQ(filter.level_for("a"), LogLevel::Info);
}

TEST(LogCaptureTest, RecordsLinesWithFieldsAndRespectsItsFilter) {
  LogCapture capture("info,sync_lib::collab_pool=debug");
  constexpr Logger pool{"sync_lib::collab_pool"};
  constexpr Logger store{"sync_lib::local_store"};

  pool.debug("Connecting to {}", "wss://example.test");
  // The debug directive names only the pool, so this target falls under plain info and the line
  // must be missing below.
  store.debug("not shown");
  store.warn("[FORCE_RESYNC] cursor {} is stale", 42);
  pool.event(LogLevel::Info, "sent", {{"doc_id", "d1"}, {"bytes", 17}, {"note", "two words"}, {"empty", ""}});
  // Joining at once fixes the place of this event as the last one and makes sure it is recorded
  // before the lines are read. It also shows that the capture is not tied to the thread that
  // created it.
  std::thread([] { Logger{"runtime"}.error("from another thread"); }).join();

  // Captured lines have no time stamp and no padding of the level, unlike those on standard
  // output.
  EXPECT_THAT(capture.lines(),
              ElementsAre("DEBUG sync_lib::collab_pool: Connecting to wss://example.test",
                          "WARN sync_lib::local_store: [FORCE_RESYNC] cursor 42 is stale",
                          "INFO sync_lib::collab_pool: sent doc_id=d1 bytes=17 note=\"two words\" empty=\"\"",
                          "ERROR runtime: from another thread"));
  EXPECT_TRUE(capture.contains("ERROR runtime: from another thread"));
  capture.clear();
  EXPECT_TRUE(capture.events().empty());
}

TEST(LogCaptureTest, FieldValuesAreQuotedAndEscapedWhenNeeded) {
  // A value is quoted when it holds an equals sign, a line break or a quotation mark; "plain"
  // needs none. Inside the quotes a line break becomes a backslash and an n, which keeps each
  // event on one line.
  EXPECT_EQ(log::render_body("m", {{"a", "x=y"}, {"b", "line\nbreak"}, {"c", "say \"hi\""}, {"d", "plain"}}),
            "m a=\"x=y\" b=\"line\\nbreak\" c=\"say \\\"hi\\\"\" d=plain");
}

}  // namespace
}  // namespace base
