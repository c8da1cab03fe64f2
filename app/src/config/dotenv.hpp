// Dotenv files: KEY=VALUE lines read into the process environment without overwriting what is already set.
//
// The syntax is the common one (the `dotenv` npm package reads the same lines the same way): blank lines and lines
// starting with "#" are skipped; "export " before a key is allowed; a key is letters, digits, "_", "." and "-";
// "=" (or ":" and a space) separates it from the value; an unquoted value ends at "#" and is trimmed; a value in
// single quotes, double quotes or backticks is taken as it stands and may span lines, where double quotes turn
// "\n" and "\r" into line breaks; a comment may follow the closing quote. Values are not expanded.
//
// Unlike the npm package, a line that does not read ends the file: what came before it stays applied, the load
// counts as failed, and the caller may try another file.
//
// Thread-safety: `parse` is pure; `load` reads and writes the process environment (setenv), so callers serialise it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app::dotenv {

struct Parsed {
  // In file order; a key may repeat (the first one applied wins, since nothing is overwritten).
  std::vector<std::pair<std::string, std::string>> pairs;
  // The 1-based line where reading stopped, when a line did not read.
  std::optional<std::size_t> malformed_line;
};

Parsed parse(std::string_view text);

// The first regular file named `name` in `start` or one of its parents, nearest first. An entry of that name that
// is not a regular file is passed over; an error other than a missing entry while looking ends the search (none).
std::optional<std::filesystem::path> find_upwards(const std::filesystem::path& start, std::string_view name);

// Finds `name` from `start` upwards and applies its pairs to the environment, each only where the variable is not
// set yet. False when no file was found, it could not be read, or a line did not read (pairs before it applied).
bool load(const std::filesystem::path& start, std::string_view name);

}  // namespace app::dotenv
