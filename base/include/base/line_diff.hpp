// The line diff every part of the program shares: Myers' O(ND) algorithm in its linear-space form (the middle snake,
// divide and conquer), which finds a shortest edit script, under a time limit. Past the limit the parts still
// unsolved are given as all their old lines removed and all their new lines added: coarser, still correct (applying
// the script to the old text gives the new one).
//
// Lines are split after each line feed and keep their terminator ("\n" or "\r\n"); a last line without one is a line
// of its own, so "a" and "a\n" differ.
//
// Thread-safety: a pure function; the clock is only read.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/clock.hpp"

namespace base {

enum class LineChange : std::uint8_t { Equal, Insert, Delete };

struct DiffLine {
  LineChange change = LineChange::Equal;
  // A line of the old text (Equal, Delete) or of the new one (Insert); views into the texts given.
  std::string_view text;

  friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

// `text` split into lines as above; an empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

// The lines of `old_text` and `new_text` in order: a removed line before the added lines that take its place.
std::vector<DiffLine> diff_lines(std::string_view old_text, std::string_view new_text,
                                 std::chrono::nanoseconds time_limit = std::chrono::seconds(5),
                                 const Clock& clock = real_clock());

}  // namespace base
