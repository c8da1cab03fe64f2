// The workspace name rules: the examples of each function, and slugify over random names against node as the
// oracle (String.prototype.toLowerCase and /\p{White_Space}/u).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <peer_process.hpp>

#include "base/utf8.hpp"
#include "slug_validator.hpp"

namespace app::slug_validator {
namespace {

// A name with nothing to keep, such as "!!!", gives an empty slug rather than an error, so callers
// must expect one.
TEST(Slugify, Examples) {
  const std::string seventy(70, 'a');
  // 63 letters, then a blank at output position 64, then more.
  const std::string cut_at_hyphen = std::string(63, 'b') + " cdef";
  // cut_at_hyphen first becomes 63 letters, a hyphen and "cdef", 68 in all. The cut to 64 leaves
  // the hyphen last, so hyphens must be trimmed again after the cut, and 63 letters remain.
  const struct {
    std::string name;
    std::string slug;
  } rows[] = {
      {"  My Team  ", "my-team"},
      {"a -- b", "a-b"},
      {"--x--", "x"},
      {"Café Ünïon", "caf-non"},
      {"!!!", ""},
      {"", ""},
      {seventy, std::string(64, 'a')},
      {cut_at_hyphen, std::string(63, 'b')},
      {"a\u00a0\u3000b", "a-b"},
      {"İstanbul", "istanbul"},
      {"\u212a2", "k2"},  // KELVIN SIGN lower-cases to an ASCII k
      {"snake_case", "snakecase"},
  };
  for (const auto& row : rows) EXPECT_EQ(slugify(row.name), row.slug) << row.name;
}

// Unlike slugify, name_to_slug neither merges nor trims: two spaces give two hyphens and a leading
// space gives a leading one. A tab is dropped, not made a hyphen.
TEST(NameToSlug, Examples) {
  const struct {
    std::string name;
    std::string slug;
  } rows[] = {
      {"My  Space", "my--space"}, {"Café", "caf"}, {"\tX", "x"}, {" x", "-x"}, {"A-1_b", "a-1b"},
  };
  for (const auto& row : rows) EXPECT_EQ(name_to_slug(row.name), row.slug) << row.name;
}

TEST(Validate, ChecksInOrder) {
  // 65 characters with capitals at the end break two rules at once; the expected message shows
  // that length is tested before the character set. The row of 64 letters is the longest valid
  // name.
  const std::string too_long = std::string(60, 'a') + "ABCDE";
  const struct {
    std::string slug;
    std::string message;  // empty: valid
  } rows[] = {
      {"a", "Name must be at least 2 characters"},
      {"", "Name must be at least 2 characters"},
      {too_long, "Name must be at most 64 characters"},
      {"-ab", "Name cannot start or end with a hyphen"},
      {"ab-", "Name cannot start or end with a hyphen"},
      {"Ab", "Name can only contain lowercase letters, numbers, and hyphens"},
      {"a_b", "Name can only contain lowercase letters, numbers, and hyphens"},
      {"ab-1", ""},
      {std::string(64, 'z'), ""},
  };
  for (const auto& row : rows) {
    const auto checked = validate(row.slug);
    // A valid slug is turned into the empty string, so one comparison catches a wrong message as
    // well as a slug wrongly accepted or refused.
    EXPECT_EQ(checked ? std::string{} : std::string{to_string(checked.error())}, row.message) << row.slug;
  }
}

// Prints the slugs as a JSON array in the order of the names. A dropped character leaves separated
// set: in "a ! b" the first blank adds a hyphen, "!" does nothing and the second blank is skipped,
// giving "a-b".
constexpr const char* kOracle = R"JS(
const fs = require('fs');
const names = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const ws = /\p{White_Space}/u;
function slugify(name) {
  const chars = [...name];
  let start = 0, end = chars.length;
  while (start < end && ws.test(chars[start])) start++;
  while (end > start && ws.test(chars[end - 1])) end--;
  let out = '', separated = false;
  for (const c of chars.slice(start, end).join('').toLowerCase()) {
    if (/^[a-z0-9]$/.test(c)) { out += c; separated = false; }
    else if (c === '-' || ws.test(c)) { if (!separated && out.length > 0) { out += '-'; separated = true; } }
  }
  out = out.replace(/-+$/, '');
  if (out.length > 64) out = out.slice(0, 64).replace(/-+$/, '');
  return out;
}
process.stdout.write(JSON.stringify(names.map(slugify)));
)JS";

TEST(Slugify, AgreesWithNodeOnRandomNames) {
  // Letters of both cases, digits, separators of several kinds, letters whose lower case changes length or leaves
  // ASCII, and characters that are dropped.
  const std::vector<char32_t> alphabet = {
      U'a',     U'Z',     U'q',     U'0',     U'9',     U' ',     U'-',     U'\t',    U'\n',    U'\u00a0',
      U'\u2003', U'\u3000', U'\u2028', U'\u180e', U'\ufeff', U'\u200b', U'_',     U'!',     U'.',     U'\u00c9',
      U'\u00df', U'\u0130', U'\u03a3', U'\u212a', U'\u1e9e', U'\U0001F600', U'\u0301', U'\u0049', U'\u00d6'};
  // The fixed seed repeats the same names on each run with the same standard library, so a
  // mismatch can be reproduced.
  std::mt19937 random(20261215);
  std::vector<std::string> names;
  for (int n = 0; n < 2000; ++n) {
    std::string name;
    const int length = std::uniform_int_distribution<int>(0, n % 10 == 0 ? 90 : 16)(random);
    for (int i = 0; i < length; ++i) {
      base::utf8::append(name, alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)]);
    }
    names.push_back(std::move(name));
  }
  const auto folder = std::filesystem::temp_directory_path() / ("varlo-slugify-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto script = folder / "oracle.js";
  const auto input = folder / "names.json";
  // The unnamed stream closes at the end of its statement, so the file is complete before node
  // reads it.
  std::ofstream(script) << kOracle;
  std::ofstream(input) << nlohmann::json(names).dump();
  const auto answer = nlohmann::json::parse(test_peers::run_node(script.string() + " " + input.string()));
  std::filesystem::remove_all(folder);
  // Fatal on purpose: the loop indexes answer by the position of the name.
  ASSERT_EQ(answer.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(slugify(names[i]), answer[i].get<std::string>()) << nlohmann::json(names[i]).dump();
  }
}

}  // namespace
}  // namespace app::slug_validator
