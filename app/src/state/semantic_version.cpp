/*
 * Turns version text into numbers and identifier lists and puts two such versions in order.
 * Parsing cuts the text at its first plus sign and then at its first dash, checks each
 * dot-separated piece, and gives up with no value at the first piece that breaks a rule.
 * Comparison goes from the three core numbers to the pre-release list and then the build list,
 * stopping at the first difference. Both lists share one comparison, which treats all-digit
 * identifiers as numbers. The functions keep no state, and a parsed version owns its strings, so
 * it may outlive the text it came from.
 */
#include "state/semantic_version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace app::state::semantic_version {

namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool has_leading_zero(std::string_view digits) { return digits.size() > 1 && digits.front() == '0'; }

// Digits that overflow 64 bits give none instead of wrapping: 18446744073709551615 is the last
// value accepted.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!is_digits(text) || has_leading_zero(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Returns at least one part, and keeps empty ones so that callers can reject them: "" gives one
// empty part, "1..2" gives "1", "" and "2". The parts are views into the text and must not outlive
// it.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numbers_strict) {
  std::vector<std::string> out;
  for (const auto part : split_dots(text)) {
    if (!is_identifier(part)) return std::nullopt;
    // Only digit-only identifiers are held to this: with strict numbers "01" fails while "01a"
    // passes.
    if (numbers_strict && is_digits(part) && has_leading_zero(part)) return std::nullopt;
    out.emplace_back(part);
  }
  return out;
}

// Numbers of any length compare by value: leading zeros (allowed in build identifiers) count for nothing.
std::strong_ordering compare_numbers(std::string_view left, std::string_view right) {
  const auto trim = [](std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
  };
  left = trim(left);
  right = trim(right);
  // Without leading zeros the number with more digits is the larger, so nothing is converted and
  // nothing can overflow. Zero trims to an empty view, which makes "0" and "00" equal.
  if (left.size() != right.size()) return left.size() <=> right.size();
  // At equal length, character order is numeric order.
  return left.compare(right) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view left, std::string_view right) {
  const bool left_number = is_digits(left);
  const bool right_number = is_digits(right);
  // As numbers 2 comes before 11, so "beta.2" is below "beta.11"; as text it would be the other
  // way round.
  if (left_number && right_number) return compare_numbers(left, right);
  if (left_number) return std::strong_ordering::less;
  if (right_number) return std::strong_ordering::greater;
  return left.compare(right) <=> 0;
}

// Identifier by identifier; the first that differs decides, and a list that runs out first is the smaller.
std::strong_ordering compare_lists(const std::vector<std::string>& left, const std::vector<std::string>& right) {
  for (std::size_t index = 0;; ++index) {
    const bool left_ended = index >= left.size();
    const bool right_ended = index >= right.size();
    if (left_ended && right_ended) return std::strong_ordering::equal;
    if (right_ended) return std::strong_ordering::greater;
    if (left_ended) return std::strong_ordering::less;
    if (left[index] == right[index]) continue;
    // Two spellings of one number ("07" and "7" in build metadata) decide nothing further: they are equal here.
    return compare_identifier(left[index], right[index]);
  }
}

}  // namespace

std::optional<SemanticVersion> parse(std::string_view text) {
  std::string_view build_text;
  bool has_build = false;
  // The plus sign must be cut off first, because a build identifier may contain dashes: in
  // "1.0.0+a-b" a search for the dash first would take "b" for a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    build_text = text.substr(plus + 1);
    text = text.substr(0, plus);
    has_build = true;
  }
  std::string_view pre_text;
  // Tells "1.0.0-" from "1.0.0": both leave the text empty, but the first must fail, which it does
  // when its single empty identifier is checked.
  bool has_pre = false;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre_text = text.substr(dash + 1);
    text = text.substr(0, dash);
    has_pre = true;
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  SemanticVersion version;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  if (has_pre) {
    auto pre = identifiers(pre_text, true);
    if (!pre) return std::nullopt;
    version.pre_release = std::move(*pre);
  }
  if (has_build) {
    auto build = identifiers(build_text, false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
  }
  return version;
}

std::strong_ordering compare(const SemanticVersion& left, const SemanticVersion& right) {
  if (const auto order = std::tie(left.major, left.minor, left.patch) <=> std::tie(right.major, right.minor, right.patch);
      order != 0) {
    return order;
  }
  const bool left_pre = !left.pre_release.empty();
  const bool right_pre = !right.pre_release.empty();
  // Has to come before the list comparison, which ranks an empty list lowest and would put 1.0.0
  // below 1.0.0-beta.
  if (left_pre != right_pre) return left_pre ? std::strong_ordering::less : std::strong_ordering::greater;
  if (const auto order = compare_lists(left.pre_release, right.pre_release); order != 0) return order;
  return compare_lists(left.build, right.build);
}

}  // namespace app::state::semantic_version
