// The self-update road of the command line: "--update <version> <bucket>" installs that release from the release
// bucket and starts the program again with "--skip-update". It runs in a process of its own, which opens no window;
// the instance that asked for it has ended (or is ending) by then.
//
// A release is the object "{binary}-{version}-{target}.tar.gz" in the bucket with a detached ed25519 signature
// beside it ("….tar.gz.sig", the 64 signature bytes). It is installed only when the signature checks against the
// public key in "UPDATE_PUBLIC_KEY" (the 32 key bytes in base64); without that key every update fails. The bucket
// is reached at "https://{bucket}.s3.{region}.amazonaws.com", or, when "UPDATE_ENDPOINT" is set, at
// "{UPDATE_ENDPOINT}/{bucket}" (an S3-compatible store addressed by path).
//
// Thread-safety: run on the update process's own runtime.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/task.hpp"

namespace app::update {

// What went wrong in an update; `text` is what the update run prints after "Update failed: ".
struct UpdateError {
  std::string text;

  friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

// The platform the releases are built for: this build's target triple.
std::string_view target_triple();

// `arguments` is the whole command line, the program's path first, "--update" second, then the version and the
// bucket name. Waits 500 ms, installs, rewrites the bundle's version keys and starts the program again; returns
// the process's exit status (0 once the relaunch started, whether or not the update succeeded).
runtime::Task<int> run_update_and_relaunch(std::vector<std::string> arguments);

// Installs `version` from `bucket_name` over the executable at `executable` and rewrites the version keys of the
// property list two levels above it; a failure of the property list is ignored. The update run takes the path before
// the file is replaced: afterwards the kernel names the running one as deleted.
runtime::Task<std::expected<void, UpdateError>> perform_update_at(std::filesystem::path executable,
                                                                  std::string bucket_name, std::string version);

// The text with the value of the first string element after the first "<key>{key}</key>" replaced by `value`; the
// text unchanged when either is missing.
std::string replace_plist_version(std::string_view text, std::string_view key, std::string_view value);

// The executable's file name without its extension ("app.bin" gives "app"); a name whose only dot is its first
// character stays whole. "Invalid binary name" without a file name or for one that is not UTF-8.
std::expected<std::string, UpdateError> binary_name(const std::filesystem::path& executable);

}  // namespace app::update
