/*
 * Splits the choice of data folder in two: one overload gathers the environment value and the home
 * folder, the other applies the rule to given values alone. Nothing here creates a folder or
 * checks that one exists.
 */
#include "platform/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace app::platform {

namespace {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::filesystem::path{home};
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives result 0 with `found` still null, so both are tested. The
  // strings of `entry` live in `buffer`.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path{found->pw_dir};
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path application_support_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  return application_support_dir(xdg == nullptr ? std::nullopt : std::optional<std::string_view>{xdg}, home_dir());
}

std::filesystem::path application_support_dir(std::optional<std::string_view> xdg_data_home,
                                              std::optional<std::filesystem::path> home) {
  // A relative value is ignored: "data" with home "/home/u" gives "/home/u/.local/share".
  if (xdg_data_home && xdg_data_home->starts_with('/')) return std::filesystem::path{*xdg_data_home};
  if (home) return *home / ".local" / "share";
  return std::filesystem::path{"."};
}

bool is_plain_folder_name(std::string_view name) {
  // A NUL would cut the name short in system calls.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace app::platform
