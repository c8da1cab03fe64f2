/*
 * Computes a line-by-line difference between two texts as a sequence of equal, deleted and
 * inserted lines. Both texts are cut into lines, each distinct line gets a number, and a
 * divide-and-conquer search over those numbers finds a short edit path. Each step strips the
 * common ends of a box, looks for a point to split it at, and recurses into the two halves,
 * appending output from first line to last. Past the deadline, boxes still unsolved come out as
 * one block of deletions followed by one of insertions, so the result is still complete but may be
 * longer than needed.
 */
#include "base/line_diff.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

namespace base {
namespace {

// Diagonal furthest-reaching x values, indexed by k from -limit to limit.
class Frontier {
 public:
  // The slots cover k from -limit to limit + 1; the extra one is there because the search reads k
  // + 1.
  explicit Frontier(std::ptrdiff_t limit) : offset_(limit), values_(static_cast<std::size_t>(2 * limit + 2), 0) {}
  std::ptrdiff_t& operator[](std::ptrdiff_t k) { return values_[static_cast<std::size_t>(k + offset_)]; }

 private:
  std::ptrdiff_t offset_;
  std::vector<std::ptrdiff_t> values_;
};

// Holds one diff computation. The clock is kept by reference and must outlive the object.
class Differ {
 public:
  Differ(std::vector<std::string_view> old_lines, std::vector<std::string_view> new_lines,
         std::chrono::steady_clock::time_point deadline, const Clock& clock)
      : old_lines_(std::move(old_lines)), new_lines_(std::move(new_lines)), deadline_(deadline), clock_(clock),
        forward_(limit_for(old_lines_.size(), new_lines_.size())),
        backward_(limit_for(old_lines_.size(), new_lines_.size())) {
    // Lines compared as numbers: equal texts share one.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(old_lines_.size() + new_lines_.size());
    auto number = [&](const std::vector<std::string_view>& lines, std::vector<std::uint32_t>& out) {
      out.reserve(lines.size());
      // ids.size() is read before the insertion, so numbers run from 0 in order of first
      // appearance: lines a, b, a give 0, 1, 0. Both inputs must go through the same map, or equal
      // lines would get different numbers.
      for (const auto line : lines) out.push_back(ids.try_emplace(line, static_cast<std::uint32_t>(ids.size())).first->second);
    };
    number(old_lines_, old_);
    number(new_lines_, new_);
  }

  // Call once, as the result is moved out. The reserve is a lower bound: an equal line is output
  // once, so the output is never shorter than the longer input.
  std::vector<DiffLine> run() {
    out_.reserve(std::max(old_.size(), new_.size()));
    conquer(0, static_cast<std::ptrdiff_t>(old_.size()), 0, static_cast<std::ptrdiff_t>(new_.size()));
    return std::move(out_);
  }

 private:
  // Sized for the whole input. Boxes in the recursion are no larger, so one pair of frontiers
  // serves them all.
  static std::ptrdiff_t limit_for(std::size_t n, std::size_t m) {
    return static_cast<std::ptrdiff_t>((n + m + 1) / 2 + 1);
  }

  std::ptrdiff_t common_prefix(std::ptrdiff_t old_lo, std::ptrdiff_t old_hi, std::ptrdiff_t new_lo,
                               std::ptrdiff_t new_hi) const {
    std::ptrdiff_t length = 0;
    while (old_lo + length < old_hi && new_lo + length < new_hi && old_[old_lo + length] == new_[new_lo + length]) {
      ++length;
    }
    return length;
  }

  std::ptrdiff_t common_suffix(std::ptrdiff_t old_lo, std::ptrdiff_t old_hi, std::ptrdiff_t new_lo,
                               std::ptrdiff_t new_hi) const {
    std::ptrdiff_t length = 0;
    while (old_hi - length > old_lo && new_hi - length > new_lo &&
           old_[old_hi - length - 1] == new_[new_hi - length - 1]) {
      ++length;
    }
    return length;
  }

  // A point on a shortest path through the box, splitting it in two; none once the deadline has passed.
  std::optional<std::pair<std::ptrdiff_t, std::ptrdiff_t>> middle_snake(std::ptrdiff_t old_lo, std::ptrdiff_t old_hi,
                                                                        std::ptrdiff_t new_lo, std::ptrdiff_t new_hi) {
    // Searches from both corners at once, adding one edit per round d. On diagonal k = x - y, a
    // frontier holds the furthest x reached; the backward one counts x and y from the end of the
    // box, so forward diagonal k meets backward diagonal delta - k.
    const std::ptrdiff_t n = old_hi - old_lo;
    const std::ptrdiff_t m = new_hi - new_lo;
    const std::ptrdiff_t delta = n - m;
    const bool is_odd = (delta & 1) != 0;
    // Seeds round 0, which reads k + 1 = 1 and so starts at x = 0. Other slots may hold values
    // from an earlier box, but each round reads only what this call has already written.
    forward_[1] = 0;
    backward_[1] = 0;
    const std::ptrdiff_t d_limit = (n + m + 1) / 2 + 1;
    for (std::ptrdiff_t d = 0; d < d_limit; ++d) {
      if (clock_.steady_now() >= deadline_) return std::nullopt;
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        std::ptrdiff_t x = (k == -d || (k != d && forward_[k - 1] < forward_[k + 1])) ? forward_[k + 1]
                                                                                      : forward_[k - 1] + 1;
        std::ptrdiff_t y = x - k;
        const std::ptrdiff_t x0 = x;
        const std::ptrdiff_t y0 = y;
        if (x < n && y < m) x += common_prefix(old_lo + x, old_hi, new_lo + y, new_hi);
        forward_[k] = x;
        // With an odd delta the paths can first meet in the forward pass. The backward frontier is
        // then one round behind, hence d - 1. The range test comes first, so slots not yet written
        // are not read.
        if (is_odd && std::abs(k - delta) <= d - 1 && forward_[k] + backward_[-(k - delta)] >= n) {
          return std::pair{x0 + old_lo, y0 + new_lo};
        }
      }
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        std::ptrdiff_t x = (k == -d || (k != d && backward_[k - 1] < backward_[k + 1])) ? backward_[k + 1]
                                                                                        : backward_[k - 1] + 1;
        std::ptrdiff_t y = x - k;
        if (x < n && y < m) x += common_suffix(old_lo, old_lo + n - x, new_lo, new_lo + m - y);
        y = x - k;
        backward_[k] = x;
        // With an even delta the meeting is found here, after both frontiers have finished or
        // reached round d. For old A B and new B C, round 1 has backward x = 1 on k = -1 and
        // forward x = 2 on diagonal 1; 1 + 2 >= 2, so the split is (1, 0).
        if (!is_odd && std::abs(k - delta) <= d && backward_[k] + forward_[-(k - delta)] >= n) {
          return std::pair{n - x + old_lo, m - y + new_lo};
        }
      }
    }
    return std::nullopt;
  }

  void emit(LineChange change, const std::vector<std::string_view>& lines, std::ptrdiff_t from, std::ptrdiff_t to) {
    for (std::ptrdiff_t i = from; i < to; ++i) out_.push_back({change, lines[static_cast<std::size_t>(i)]});
  }

  // Output order relies on the call order: prefix, first half, second half, suffix. With old A B
  // and new B C split at (1, 0), the first half deletes A and the second keeps B and inserts C.
  void conquer(std::ptrdiff_t old_lo, std::ptrdiff_t old_hi, std::ptrdiff_t new_lo, std::ptrdiff_t new_hi) {
    const std::ptrdiff_t prefix = common_prefix(old_lo, old_hi, new_lo, new_hi);
    emit(LineChange::Equal, old_lines_, old_lo, old_lo + prefix);
    old_lo += prefix;
    new_lo += prefix;
    const std::ptrdiff_t suffix = common_suffix(old_lo, old_hi, new_lo, new_hi);
    old_hi -= suffix;
    new_hi -= suffix;
    // One side is used up, so at most one of these two calls emits anything.
    if (old_lo == old_hi || new_lo == new_hi) {
      emit(LineChange::Delete, old_lines_, old_lo, old_hi);
      emit(LineChange::Insert, new_lines_, new_lo, new_hi);
    } else if (const auto split = middle_snake(old_lo, old_hi, new_lo, new_hi)) {
      conquer(old_lo, split->first, new_lo, split->second);
      conquer(split->first, old_hi, split->second, new_hi);
    } else {
      emit(LineChange::Delete, old_lines_, old_lo, old_hi);
      emit(LineChange::Insert, new_lines_, new_lo, new_hi);
    }
    emit(LineChange::Equal, old_lines_, old_hi, old_hi + suffix);
  }

  // Members are initialised in declaration order, and the frontiers are sized from these two
  // vectors, so the vectors must stay ahead of them.
  std::vector<std::string_view> old_lines_;
  std::vector<std::string_view> new_lines_;
  std::vector<std::uint32_t> old_;
  std::vector<std::uint32_t> new_;
  std::chrono::steady_clock::time_point deadline_;
  const Clock& clock_;
  Frontier forward_;
  Frontier backward_;
  std::vector<DiffLine> out_;
};

}  // namespace

// Each line keeps its newline, so "a\nb" gives "a\n" and "b", and a last line with and without a
// newline compare as different. Empty text gives no lines. The views point into text, which must
// outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const void* found = std::memchr(text.data(), '\n', text.size());
    const std::size_t length =
        found == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

std::vector<DiffLine> diff_lines(std::string_view old_text, std::string_view new_text,
                                 std::chrono::nanoseconds time_limit, const Clock& clock) {
  // One deadline covers the whole recursion. With a zero limit the first search gives up at once,
  // leaving only the common ends matched.
  const auto deadline = clock.steady_now() + time_limit;
  return Differ(split_lines(old_text), split_lines(new_text), deadline, clock).run();
}

}  // namespace base
