// Installing the executable out of a release archive (a gzip-compressed tar): the entry named after the binary is
// written to a new file beside the executable, which then takes the executable's place by a rename, so that the
// executable is always either the old or the new one, never half written.
//
// Thread-safety: one installation per executable at a time.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "update/update.hpp"

namespace app::update {

// The archive must hold `binary` (at its top, "./" allowed) as a regular file and read to its end without error;
// the new file takes the old one's permission bits.
std::expected<void, UpdateError> install_from_archive(std::string_view archive, std::string_view binary,
                                                      const std::filesystem::path& executable);

}  // namespace app::update
