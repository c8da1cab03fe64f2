// The folders the application keeps its files in. On Linux the XDG data folder stands for the application-support
// folder of other desktops; the names below it are the application's own.
//
// Thread-safety: reads the environment; safe from any thread that does not change it at the same time.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace app::platform {

// $XDG_DATA_HOME when it is an absolute path, else the home folder's ".local/share"; "." when there is no home.
std::filesystem::path application_support_dir();
// The same rule over given values: `xdg_data_home` is $XDG_DATA_HOME, `home` the home folder (none: no home).
std::filesystem::path application_support_dir(std::optional<std::string_view> xdg_data_home,
                                              std::optional<std::filesystem::path> home);

// A name that joined under a folder stays one entry inside it: not empty, not "." or "..", no "/" and no NUL.
bool is_plain_folder_name(std::string_view name);

}  // namespace app::platform
