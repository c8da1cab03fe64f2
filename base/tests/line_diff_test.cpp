// The line diff: small scripts by hand, shortest scripts on random texts measured against GNU diff's --minimal, and
// the coarser but still correct answer past the time limit.
#include "base/line_diff.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace base {
namespace {

using enum LineChange;

// Applying the script must give back both texts.
void expect_consistent(const std::vector<DiffLine>& lines, std::string_view old_text, std::string_view new_text) {
  std::string old_side;
  std::string new_side;
  for (const auto& line : lines) {
    // An Equal line belongs to both sides, a Delete only to the old one and an Insert only to the
    // new one. Each line carries its own terminator, so joining them needs no separator.
    if (line.change != Insert) old_side += line.text;
    if (line.change != Delete) new_side += line.text;
  }
  EXPECT_EQ(old_side, old_text);
  EXPECT_EQ(new_side, new_text);
}

std::size_t changed(const std::vector<DiffLine>& lines) {
  std::size_t count = 0;
  // A replaced line counts twice, as one Delete and one Insert, which is also how GNU diff prints
  // it.
  for (const auto& line : lines) count += line.change != Equal ? 1 : 0;
  return count;
}

TEST(LineDiffTest, SmallScripts) {
  struct Case {
    const char* name;
    std::string_view old_text;
    std::string_view new_text;
    std::vector<DiffLine> expected;
  };
  // The terminator is part of the line. That is why "b" and "b\n" come out as a removal and an
  // addition and not as Equal.
  const std::vector<Case> cases{
      {"both empty", "", "", {}},
      {"all added", "", "a\nb", {{Insert, "a\n"}, {Insert, "b"}}},
      {"all removed", "a\n", "", {{Delete, "a\n"}}},
      {"a middle line removed", "a\nb\nc\n", "a\nc\n", {{Equal, "a\n"}, {Delete, "b\n"}, {Equal, "c\n"}}},
      {"a line replaced: removal first", "a\nb\nc\n", "a\nx\nc\n",
       {{Equal, "a\n"}, {Delete, "b\n"}, {Insert, "x\n"}, {Equal, "c\n"}}},
      {"a last line without its line feed differs", "a\nb", "a\nb\n", {{Equal, "a\n"}, {Delete, "b"}, {Insert, "b\n"}}},
      {"CRLF lines keep their terminator", "a\r\nb\r\n", "a\r\nc\r\nb\r\n",
       {{Equal, "a\r\n"}, {Insert, "c\r\n"}, {Equal, "b\r\n"}}},
      {"equal texts", "x\ny\n", "x\ny\n", {{Equal, "x\n"}, {Equal, "y\n"}}},
  };
  for (const auto& c : cases) {
    const auto lines = diff_lines(c.old_text, c.new_text);
    EXPECT_EQ(lines, c.expected) << c.name;
    expect_consistent(lines, c.old_text, c.new_text);
  }
}

// The number of lines GNU diff --minimal marks as removed or added.
std::size_t gnu_minimal_changes(const std::filesystem::path& old_file, const std::filesystem::path& new_file) {
  // The quotes keep a temporary path with blanks in it as one argument.
  const std::string command = "diff --minimal '" + old_file.string() + "' '" + new_file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  // No real count can equal SIZE_MAX, so a diff that could not be started fails the comparison and
  // is not taken for zero changes.
  if (pipe == nullptr) return SIZE_MAX;
  std::string output;
  char buffer[4096];
  while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
  ::pclose(pipe);
  std::size_t count = 0;
  // In diff's normal format only the changed lines begin with these marks. Headers such as "3c3",
  // the "---" divider and the note about a missing last line feed are left out of the count.
  for (const auto line : split_lines(output)) count += (line.starts_with("< ") || line.starts_with("> ")) ? 1 : 0;
  return count;
}

TEST(LineDiffTest, ChangesAsFewAsGnuDiffMinimalOnRandomTexts) {
  // The process id keeps test processes that run at the same time out of each other's files.
  const auto folder = std::filesystem::temp_directory_path() / ("line-diff-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The fixed seed gives the same texts on each run, so a failing round number can be reproduced.
  std::mt19937 random(20261215);
  // Few distinct lines, so that many equal lines compete for a match.
  auto random_text = [&](int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += std::string(1, static_cast<char>('a' + random() % 5)) + "\n";
    // About a quarter of the texts end in a line without a line feed, which the diff must treat as
    // a line of its own.
    if (random() % 4 == 0) text += "tail";
    return text;
  };
  for (int round = 0; round < 60; ++round) {
    const std::string old_text = random_text(static_cast<int>(random() % 80));
    std::string new_text;
    // Even rounds compare two unrelated texts, odd rounds a text with an edited copy of itself,
    // where long equal stretches remain.
    if (round % 2 == 0) {
      new_text = random_text(static_cast<int>(random() % 80));
    } else {
      // A few edits of the old text.
      auto lines = split_lines(old_text);
      std::vector<std::string> edited(lines.begin(), lines.end());
      for (int edit = 0; edit < 6; ++edit) {
        // The edits may have emptied the list, and a remainder by zero is undefined. In that case
        // only an insertion at 0 is possible.
        const std::size_t at = edited.empty() ? 0 : random() % edited.size();
        if (random() % 2 == 0 && !edited.empty()) {
          edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
          // 'f' is outside the letters a to e of random_text, so an inserted line matches nothing
          // in the old text. As at is below the size, it lands before an existing line and an
          // unterminated "tail" stays last.
          edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(at), std::string(1, 'f') + "\n");
        }
      }
      for (const auto& line : edited) new_text += line;
    }
    // The temporary stream is destroyed at the end of the statement, which writes out and closes
    // the file before diff reads it.
    std::ofstream(folder / "old") << old_text;
    std::ofstream(folder / "new") << new_text;
    const auto lines = diff_lines(old_text, new_text);
    expect_consistent(lines, old_text, new_text);
    // Only the counts are compared, since two texts can have several different scripts of the same
    // shortest length.
    EXPECT_EQ(changed(lines), gnu_minimal_changes(folder / "old", folder / "new")) << "round " << round;
  }
  std::filesystem::remove_all(folder);
}

// Every reading of the time moves it on by a second.
class TickingClock final : public Clock {
 public:
  std::chrono::system_clock::time_point system_now() const override { return {}; }
  std::chrono::steady_clock::time_point steady_now() const override {
    ticks_ += 1;
    return std::chrono::steady_clock::time_point{std::chrono::seconds(ticks_)};
  }

 private:
  // Mutable because steady_now() is const but has to move the time on.
  mutable std::int64_t ticks_ = 0;
};

TEST(LineDiffTest, PastTheTimeLimitTheScriptIsCoarserButStillCorrect) {
  std::string old_text;
  std::string new_text;
  for (int i = 0; i < 400; ++i) {
    // Periods of 7 and 5 give few distinct lines and many rival matches, so the search has real
    // work to do before it finds a shortest script.
    old_text += std::to_string(i % 7) + "\n";
    new_text += std::to_string(i % 5) + "\n";
  }
  const auto minimal = changed(diff_lines(old_text, new_text));
  const TickingClock clock;
  // At one second per reading, a handful of readings uses up the five seconds without any real
  // waiting.
  const auto limited = diff_lines(old_text, new_text, std::chrono::seconds(5), clock);
  expect_consistent(limited, old_text, new_text);
  // Strictly more changes prove that the limit took effect; a search that ran to its end would
  // give the same count.
  EXPECT_GT(changed(limited), minimal);

  // Without time at all, the common ends still match and the rest is replaced whole.
  const auto none = diff_lines("a\nb\nc\n", "a\nx\nc\n", std::chrono::seconds(0), clock);
  EXPECT_EQ(none, (std::vector<DiffLine>{{Equal, "a\n"}, {Delete, "b\n"}, {Insert, "x\n"}, {Equal, "c\n"}}));
}

}  // namespace
}  // namespace base
