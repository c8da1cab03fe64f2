// A content-addressed disk cache: entries are found by a text key, their bytes are stored under the SHA-256 of
// the bytes and checked against it when read, so a damaged or half-written file is never handed out as an
// image. The layout is in src/DISK_CACHE.md. The folder is created by the first write.
//
// Every operation does blocking file input and output: call it from the runtime's blocking pool.
// Thread-safety: a DiskCache is an immutable value; any number of threads and processes may use one folder at
// once. Each write replaces files by renaming complete ones into place, so a reader sees an entry whole or not
// at all; a reader that loses a race with a removal sees a miss.
//
// The process remembers, per folder, the index files it has read and the stored bytes it has verified, each with
// the file's identity (device, inode, size, modification and change times). A later read or listing that finds
// the same identity uses what it remembers instead of reading (and hashing) the file again. Only files whose
// change time lies well before the moment they were read are remembered, so that a change to a file always
// changes its identity (file times are kept at a coarse tick).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <base/clock.hpp>

namespace editor_widgets::disk_cache {

struct Error {
  enum class Kind : std::uint8_t {
    // No entry for the key (or no folder).
    NotFound,
    // The stored bytes no longer match their digest, or the entry is unreadable as an entry.
    Integrity,
    // The file system refused an operation.
    Io,
  };
  Kind kind = Kind::Io;
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

struct Entry {
  std::string key;
  std::uint64_t size = 0;
  // When the entry was last written, in milliseconds since the Unix epoch.
  std::int64_t written_at_ms = 0;
  // The SHA-256 of the entry's bytes as its index names it: the name of its stored bytes.
  std::string digest;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// How many entries of one listing name each stored bytes, so that removing several listed entries needs no scan of
// the folder per removal (`DiskCache::remove` with holders).
class ListedHolders {
 public:
  explicit ListedHolders(std::span<const Entry> listing);

 private:
  friend class DiskCache;
  std::unordered_map<std::string, std::size_t> counts_;
};

class DiskCache {
 public:
  // `clock` tells when a file was read, for what may be remembered (above); it must outlive the cache.
  explicit DiskCache(std::filesystem::path dir, const base::Clock& clock = base::real_clock())
      : dir_(std::move(dir)), clock_(&clock) {}

  const std::filesystem::path& dir() const { return dir_; }

  // The key's bytes, verified against their digest.
  std::expected<std::vector<std::uint8_t>, Error> read(std::string_view key) const;
  // Stores `bytes` under `key`, replacing what the key held (and stored bytes that were damaged).
  std::expected<void, Error> write(std::string_view key, std::span<const std::uint8_t> bytes) const;
  // Every readable entry, in no particular order; an empty list when there is no folder.
  std::expected<std::vector<Entry>, Error> list() const;
  // Removes the key's entry, and its stored bytes unless another entry holds the same bytes. NotFound when the
  // key has no entry.
  std::expected<void, Error> remove(std::string_view key) const;
  // As `remove`, but whether another entry holds the bytes is answered by the listing behind `holders`, less the
  // entries removed through it: the eviction of many entries after one `list`. An entry written since that
  // listing is not counted, so one that shares the bytes may lose them; it then reads as damaged (a miss) until
  // its key is written again.
  std::expected<void, Error> remove(std::string_view key, ListedHolders& holders) const;
  // Removes every entry and all stored bytes. Fails when the folder does not exist.
  std::expected<void, Error> clear() const;

 private:
  std::filesystem::path dir_;
  const base::Clock* clock_;
};

// The SHA-256 of `bytes` in lower-case hex.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

}  // namespace editor_widgets::disk_cache

namespace editor_widgets {

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else the home folder's ".cache"; nothing
// when neither is known.
std::optional<std::filesystem::path> user_cache_dir();

}  // namespace editor_widgets
