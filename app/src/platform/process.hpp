// Starting this program again: the path of the running executable and a new process on it, not waited for. The
// self-update run uses both for its relaunch, the application for handing over to the update run.
//
// Thread-safety: safe to call from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace app::platform::process {

// The running executable's path (/proc/self/exe resolved). Once the file at that path has been replaced the kernel
// reports the old file as deleted, so a caller that replaces it takes the path first.
std::expected<std::filesystem::path, std::string> current_executable();

// Starts `program` with `arguments` (without the program's own name, which is put first) in this process's
// environment, working folder and standard streams, and does not wait for it. The error text says why it did not
// start (a missing file, one that is not executable, no resources).
std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments);

}  // namespace app::platform::process
