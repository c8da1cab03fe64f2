/*
 * Runs the log_probe program in a child process under chosen environment variables and checks what
 * it writes. run_probe builds the shell command and gathers standard output as lines and standard
 * error as one text; the tests then compare the lines, mostly after without_time has cut off the
 * time stamp. A new process for each run keeps one run's filter and colour choice from reaching
 * the next. Tests that compare whole lines set NO_COLOR, because colour codes would be part of the
 * text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Lines have no line feed at the end. Both members stay empty if the command could not be started.
struct ProbeRun {
  std::vector<std::string> lines;
  std::string err;
};

// Runs the probe with the given environment assignments ("NAME=value" or "-NAME" to unset).
ProbeRun run_probe(const std::string& environment, const std::string& arguments = "") {
  const std::string err_path = testing::TempDir() + "log_probe_stderr.txt";
  // Inherited values of both variables are removed first, so the developer's own shell settings
  // cannot change a result. The redirection empties the error file on each run.
  const std::string command = "env -u NO_COLOR -u VARLO_LOG " + environment + " " + varlo_test::executable_dir() + "/log_probe " + arguments + " 2>" + err_path;
  ProbeRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // Waits for the probe to exit, so the error file is complete before it is read below.
  pclose(pipe);
  std::size_t start = 0;
  while (start < out.size()) {
    const auto end = out.find('\n', start);
    // For a last line without a line feed, end is npos and the length is far too large, but substr
    // stops at the end of the text.
    run.lines.push_back(out.substr(start, end - start));
    start = end == std::string::npos ? out.size() : end + 1;
  }
  if (FILE* err = std::fopen(err_path.c_str(), "r")) {
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, err)) run.err.append(buffer, n);
    std::fclose(err);
  }
  return run;
}

// Drops the time stamp, which the pattern below checks separately.
std::vector<std::string> without_time(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  // The first blank ends the time stamp. INFO and WARN keep one more blank in front, because
  // levels are padded to five characters.
  for (const auto& line : lines) out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

TEST(LogOutputTest, LinesGoToStandardOutputWithTimeLevelTargetAndFields) {
  const ProbeRun run = run_probe("NO_COLOR=1");
  ASSERT_EQ(run.lines.size(), 3u) << run.err;
  // "2026-12-13T19:58:23.123456Z "
  const std::string shape = "dddd-dd-ddTdd:dd:dd.ddddddZ ";
  for (const auto& line : run.lines) {
    ASSERT_GT(line.size(), shape.size()) << line;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      // A 'd' in the shape stands for any digit and other characters for themselves. The cast is
      // needed because isdigit is undefined for negative values.
      EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i])
          << line;
    }
  }
  EXPECT_THAT(without_time(run.lines), ElementsAre(" INFO sync_lib::collab_pool: pool info",
                                                   " WARN app::state: state warn doc_id=d1",
                                                   "ERROR toolkit::font_discovery: font error"));
}

TEST(LogOutputTest, PlainLevelGivesWayToInfoButTargetDirectivesStay) {
  EXPECT_THAT(without_time(run_probe("NO_COLOR=1 VARLO_LOG=debug").lines),
              ElementsAre(" INFO sync_lib::collab_pool: pool info", " WARN app::state: state warn doc_id=d1",
                          "ERROR toolkit::font_discovery: font error"));
  EXPECT_THAT(without_time(run_probe("NO_COLOR=1 VARLO_LOG=app::state=debug").lines),
              ElementsAre(" INFO sync_lib::collab_pool: pool info", "DEBUG app::state: state debug",
                          " WARN app::state: state warn doc_id=d1", "ERROR toolkit::font_discovery: font error"));
}

TEST(LogOutputTest, AFilterSetBeforeTheFirstEventStillWrites) {
  EXPECT_THAT(without_time(run_probe("NO_COLOR=1", "filter-first").lines),
              ElementsAre("ERROR toolkit::font_discovery: font error"));
}

TEST(LogOutputTest, InvalidDirectiveIsReportedOnStandardError) {
  // One bad directive beside a good one: the first is reported, and the second must still take
  // effect.
  const ProbeRun run = run_probe("NO_COLOR=1 VARLO_LOG=app::state=loud,sync_lib=debug");
  EXPECT_THAT(run.err, HasSubstr("app::state=loud"));
  EXPECT_THAT(without_time(run.lines), testing::Contains("DEBUG sync_lib::collab_pool: pool debug"));
}

TEST(LogOutputTest, ColourIsOnUnlessNoColorIsSetAndNonEmpty) {
  // An empty NO_COLOR behaves like an unset one.
  for (const char* environment : {"", "NO_COLOR="}) {
    const ProbeRun run = run_probe(environment);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_THAT(run.lines[0], HasSubstr("\x1b[")) << environment;
  }
  // Binding to the member keeps the whole temporary ProbeRun alive for the loop.
  for (const auto& line : run_probe("NO_COLOR=yes").lines) EXPECT_THAT(line, Not(HasSubstr("\x1b[")));
}

}  // namespace
