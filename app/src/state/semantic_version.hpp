// Semantic versions ("1.4.0", "0.20.0-beta.2+build.7") as the update notices carry them: parsing and the total order
// the notices are compared by. Pure functions and value types.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::state {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;
};

namespace semantic_version {

// "major.minor.patch", then "-" and dot-separated pre-release identifiers, then "+" and dot-separated build
// identifiers. Numbers without leading zeros (a pre-release number too), identifiers of [0-9A-Za-z-], none empty;
// anything else (a leading "v", spaces, "latest") is none.
std::optional<SemanticVersion> parse(std::string_view text);

// Major, minor and patch as numbers; then a version without pre-release above one with it, pre-release identifiers
// one by one (numbers as numbers and below words, words in ASCII order, a longer list above its own prefix); then
// build identifiers the same way, none below some. So two versions that differ only in build metadata are ordered
// too, and equal only when every part is.
std::strong_ordering compare(const SemanticVersion& left, const SemanticVersion& right);

}  // namespace semantic_version

}  // namespace app::state
