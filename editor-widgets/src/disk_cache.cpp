#include "editor_widgets/disk_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_set>

namespace editor_widgets::disk_cache {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "varlo-disk-cache 1\n";

Error io_error(std::string_view what, const fs::path& path, int code) {
  return Error{Error::Kind::Io, fmt::format("{} {}: {}", what, path.string(), std::strerror(code))};
}

// The whole file, or the errno of the failure.
std::expected<std::string, int> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) out.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return std::unexpected(code);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Writes `parts` to a temporary file in `folder` and renames it to `name`, so that readers see it whole.
std::expected<void, Error> write_atomically(const fs::path& folder, const std::string& name,
                                            std::initializer_list<std::span<const char>> parts) {
  std::error_code code;
  fs::create_directories(folder, code);
  if (code) return std::unexpected(io_error("cannot create", folder, code.value()));
  std::string temp = (folder / ".tmp-XXXXXX").string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::unexpected(io_error("cannot create a file in", folder, errno));
  for (auto part : parts) {
    const char* data = part.data();
    std::size_t left = part.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int failure = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(io_error("cannot write", temp, failure));
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // mkstemp makes the file private; entries are ordinary files of the user's cache.
  ::fchmod(fd, 0644);
  ::close(fd);
  const fs::path target = folder / name;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int failure = errno;
    ::unlink(temp.c_str());
    return std::unexpected(io_error("cannot rename to", target, failure));
  }
  return {};
}

struct IndexEntry {
  std::string digest;
  std::uint64_t size = 0;
  std::string key;
};

std::optional<IndexEntry> parse_index(std::string_view text) {
  if (!text.starts_with(kMagic)) return std::nullopt;
  text.remove_prefix(kMagic.size());
  const auto digest_end = text.find('\n');
  if (digest_end != 64) return std::nullopt;
  IndexEntry entry;
  entry.digest = std::string(text.substr(0, 64));
  text.remove_prefix(65);
  const auto size_end = text.find('\n');
  if (size_end == std::string_view::npos) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + size_end, entry.size);
  if (ec != std::errc{} || end != text.data() + size_end) return std::nullopt;
  entry.key = std::string(text.substr(size_end + 1));
  return entry;
}

std::string to_hex(const unsigned char* digest, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(length) * 2, '0');
  for (unsigned int i = 0; i < length; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return out;
}

std::string digest_of(const void* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool hashed = EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) == 1;
  assert(hashed && length == 32);
  (void)hashed;
  return to_hex(digest, length);
}

std::int64_t nanos_of(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t modified_ms(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// What tells one version of a file from another: every write to a file moves its change time, and a file renamed
// into place is another inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity identity_of(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, nanos_of(info.st_mtim), nanos_of(info.st_ctim)};
}

// File times come from a clock that moves in ticks of up to a few milliseconds, and a write within the tick of the
// last change leaves the change time as it was. A file last changed more than this before it was read cannot
// change again without a new change time, so what was read from it stays true while its identity holds.
constexpr std::int64_t kSettledNs = 50'000'000;

bool is_settled(const FileIdentity& identity, std::int64_t read_at_ns) {
  return identity.changed_ns < read_at_ns - kSettledNs;
}

// What this process has read from one cache folder, each with the identity of the file it came from.
struct FolderMemo {
  struct Index {
    FileIdentity identity;
    IndexEntry entry;
    // The listing that last saw the file (`generation`), so that files others removed are forgotten.
    std::uint64_t seen = 0;
  };

  std::mutex mutex;
  // By index file name.
  std::unordered_map<std::string, Index> index;
  // Stored bytes whose digest was checked, by digest.
  std::unordered_map<std::string, FileIdentity> verified;
  std::uint64_t generation = 0;
};

std::shared_ptr<FolderMemo> memo_of(const fs::path& dir) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<FolderMemo>> memos;
  const std::lock_guard lock(mutex);
  auto& memo = memos[dir.string()];
  if (!memo) memo = std::make_shared<FolderMemo>();
  return memo;
}

std::int64_t now_ns(const base::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.system_now().time_since_epoch()).count();
}

// Reads `size` bytes from `fd` into `out`; false when the file ends first or the read fails (errno tells).
bool read_exactly(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, out, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The index file `name` read through the open `fd`: its parsed entry (none when damaged) and its identity.
struct ReadIndex {
  std::optional<IndexEntry> entry;
  struct stat info {};
};

std::expected<ReadIndex, int> read_index_fd(int fd) {
  ReadIndex out;
  if (::fstat(fd, &out.info) != 0) return std::unexpected(errno);
  std::string text(static_cast<std::size_t>(std::max<off_t>(out.info.st_size, 0)), '\0');
  errno = 0;
  if (!read_exactly(fd, text.data(), text.size())) {
    if (errno != 0) return std::unexpected(errno);
    return out;  // shorter than it said: damaged
  }
  out.entry = parse_index(text);
  return out;
}

// The entry the index file `name` holds, from memory when the file is the one remembered; `path` names the file
// from `dir_fd`. Errno on failure; an empty entry when the file is not an index. With `only_plain_files`, symbolic
// links and anything but a plain file fail with EINVAL.
std::expected<std::optional<IndexEntry>, int> index_entry(FolderMemo& memo, int dir_fd, const char* path,
                                                          const std::string& name, bool only_plain_files,
                                                          std::int64_t read_at_ns, struct stat* info_out) {
  struct stat info {};
  if (::fstatat(dir_fd, path, &info, only_plain_files ? AT_SYMLINK_NOFOLLOW : 0) != 0) return std::unexpected(errno);
  if (only_plain_files && !S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  const FileIdentity identity = identity_of(info);
  {
    const std::lock_guard lock(memo.mutex);
    if (const auto found = memo.index.find(name); found != memo.index.end() && found->second.identity == identity) {
      found->second.seen = memo.generation;
      if (info_out != nullptr) *info_out = info;
      return std::optional<IndexEntry>(found->second.entry);
    }
  }
  const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | (only_plain_files ? O_NOFOLLOW | O_NONBLOCK : 0));
  if (fd < 0) return std::unexpected(errno);
  auto read = read_index_fd(fd);
  ::close(fd);
  if (!read) return std::unexpected(read.error());
  if (info_out != nullptr) *info_out = read->info;
  const FileIdentity read_identity = identity_of(read->info);
  if (read->entry && S_ISREG(read->info.st_mode) && is_settled(read_identity, read_at_ns)) {
    const std::lock_guard lock(memo.mutex);
    memo.index.insert_or_assign(name, FolderMemo::Index{read_identity, *read->entry, memo.generation});
  }
  return std::move(read->entry);
}

void forget(FolderMemo& memo, const std::string& index_name, const std::string* digest) {
  const std::lock_guard lock(memo.mutex);
  memo.index.erase(index_name);
  if (digest != nullptr) memo.verified.erase(*digest);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Unlinks the index file and, unless `keep_bytes` says another entry holds them, the stored bytes it names.
std::expected<void, Error> remove_entry(
    const fs::path& dir, std::string_view key,
    const std::function<bool(const std::string& index_name, const std::string& digest)>& keep_bytes) {
  const std::string name = sha256_hex(key);
  const fs::path index_path = dir / "index" / name;
  auto index = read_file(index_path);
  if (!index) {
    if (index.error() == ENOENT || index.error() == ENOTDIR) {
      return std::unexpected(Error{Error::Kind::NotFound, fmt::format("no cache entry for {}", key)});
    }
    return std::unexpected(io_error("cannot read", index_path, index.error()));
  }
  auto memo = memo_of(dir);
  if (::unlink(index_path.c_str()) != 0) return std::unexpected(io_error("cannot remove", index_path, errno));
  const auto entry = parse_index(*index);
  if (!entry) {
    forget(*memo, name, nullptr);
    return {};
  }
  if (keep_bytes(name, entry->digest)) {
    forget(*memo, name, nullptr);
    return {};
  }
  forget(*memo, name, &entry->digest);
  const fs::path content_path = dir / "content" / entry->digest;
  if (::unlink(content_path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(io_error("cannot remove", content_path, errno));
  }
  return {};
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) { return digest_of(bytes.data(), bytes.size()); }
std::string sha256_hex(std::string_view text) { return digest_of(text.data(), text.size()); }

ListedHolders::ListedHolders(std::span<const Entry> listing) {
  for (const auto& entry : listing) ++counts_[entry.digest];
}

std::expected<std::vector<std::uint8_t>, Error> DiskCache::read(std::string_view key) const {
  const std::string name = sha256_hex(key);
  const fs::path index_path = dir_ / "index" / name;
  auto memo = memo_of(dir_);
  const std::int64_t read_at = now_ns(*clock_);
  const auto entry = index_entry(*memo, AT_FDCWD, index_path.c_str(), name, false, read_at, nullptr);
  if (!entry) {
    if (entry.error() == ENOENT || entry.error() == ENOTDIR) {
      return std::unexpected(Error{Error::Kind::NotFound, fmt::format("no cache entry for {}", key)});
    }
    return std::unexpected(io_error("cannot read", index_path, entry.error()));
  }
  if (!*entry || (*entry)->key != key) {
    return std::unexpected(Error{Error::Kind::Integrity, fmt::format("damaged cache index {}", index_path.string())});
  }
  const IndexEntry& index = **entry;
  const fs::path content_path = dir_ / "content" / index.digest;
  const int fd = ::open(content_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      return std::unexpected(Error{Error::Kind::Integrity, fmt::format("missing cache content {}", index.digest)});
    }
    return std::unexpected(io_error("cannot read", content_path, errno));
  }
  const auto integrity_failure = [&] {
    return std::unexpected(
        Error{Error::Kind::Integrity, fmt::format("integrity check failed for cache content {}", index.digest)});
  };
  struct stat before {};
  if (::fstat(fd, &before) != 0) {
    const int failure = errno;
    ::close(fd);
    return std::unexpected(io_error("cannot read", content_path, failure));
  }
  if (before.st_size < 0 || static_cast<std::uint64_t>(before.st_size) != index.size) {
    ::close(fd);
    return integrity_failure();
  }
  std::vector<std::uint8_t> bytes(index.size);
  errno = 0;
  if (!read_exactly(fd, reinterpret_cast<char*>(bytes.data()), bytes.size())) {
    const int failure = errno;
    ::close(fd);
    if (failure != 0) return std::unexpected(io_error("cannot read", content_path, failure));
    return integrity_failure();
  }
  // Bytes checked before are trusted while their file is the one that was checked, and stayed so during this read.
  const FileIdentity identity = identity_of(before);
  bool is_verified = false;
  {
    const std::lock_guard lock(memo->mutex);
    const auto found = memo->verified.find(index.digest);
    is_verified = found != memo->verified.end() && found->second == identity;
  }
  struct stat after {};
  if (is_verified) is_verified = ::fstat(fd, &after) == 0 && identity_of(after) == identity;
  ::close(fd);
  if (!is_verified) {
    if (digest_of(bytes.data(), bytes.size()) != index.digest) return integrity_failure();
    if (is_settled(identity, read_at)) {
      const std::lock_guard lock(memo->mutex);
      memo->verified.insert_or_assign(index.digest, identity);
    }
  }
  return bytes;
}

std::expected<void, Error> DiskCache::write(std::string_view key, std::span<const std::uint8_t> bytes) const {
  const std::string digest = sha256_hex(bytes);
  const std::span<const char> content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Always rewritten, also when a file of that name exists: it may be the damaged copy this write replaces.
  if (auto stored = write_atomically(dir_ / "content", digest, {content}); !stored) return stored;
  const std::string head = fmt::format("{}{}\n{}\n", kMagic, digest, bytes.size());
  return write_atomically(dir_ / "index", sha256_hex(key), {std::span<const char>(head), std::span<const char>(key)});
}

std::expected<std::vector<Entry>, Error> DiskCache::list() const {
  std::vector<Entry> entries;
  const fs::path index_dir = dir_ / "index";
  DirHandle dir(::opendir(index_dir.c_str()));
  if (!dir) {
    if (errno == ENOENT) return entries;
    return std::unexpected(io_error("cannot list", index_dir, errno));
  }
  auto memo = memo_of(dir_);
  std::uint64_t generation = 0;
  {
    const std::lock_guard lock(memo->mutex);
    generation = ++memo->generation;
  }
  const std::int64_t read_at = now_ns(*clock_);
  const int dir_fd = ::dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* found = ::readdir(dir.get());
    if (found == nullptr) {
      if (errno != 0) return std::unexpected(io_error("cannot list", index_dir, errno));
      break;
    }
    const std::string_view name(found->d_name);
    if (name == "." || name == ".." || name.starts_with(".tmp-")) continue;
    if (found->d_type != DT_REG && found->d_type != DT_UNKNOWN) continue;
    struct stat info {};
    // Removed meanwhile, not a plain file, or not an index: not an entry.
    auto entry = index_entry(*memo, dir_fd, found->d_name, std::string(name), true, read_at, &info);
    if (!entry || !*entry) continue;
    IndexEntry& index = **entry;
    entries.push_back(Entry{std::move(index.key), index.size, modified_ms(info), std::move(index.digest)});
  }
  // Forget the files that are gone (removed by another process).
  const std::lock_guard lock(memo->mutex);
  std::erase_if(memo->index, [&](const auto& item) { return item.second.seen < generation; });
  if (memo->verified.size() > entries.size()) {
    std::unordered_set<std::string_view> named;
    for (const auto& entry : entries) named.insert(entry.digest);
    std::erase_if(memo->verified, [&](const auto& item) { return !named.contains(item.first); });
  }
  return entries;
}

std::expected<void, Error> DiskCache::remove(std::string_view key) const {
  const fs::path index_dir = dir_ / "index";
  // The bytes stay while another key still names them.
  return remove_entry(dir_, key, [&](const std::string& removed_name, const std::string& digest) {
    std::error_code code;
    for (fs::directory_iterator it(index_dir, code); !code && it != fs::directory_iterator(); it.increment(code)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with(".tmp-") || name == removed_name) continue;
      auto text = read_file(it->path());
      if (!text) continue;
      if (auto other = parse_index(*text); other && other->digest == digest) return true;
    }
    return false;
  });
}

std::expected<void, Error> DiskCache::remove(std::string_view key, ListedHolders& holders) const {
  return remove_entry(dir_, key, [&](const std::string&, const std::string& digest) {
    const auto count = holders.counts_.find(digest);
    if (count == holders.counts_.end() || count->second == 0) return false;
    return --count->second > 0;
  });
}

std::expected<void, Error> DiskCache::clear() const {
  struct stat info {};
  if (::stat(dir_.c_str(), &info) != 0) return std::unexpected(io_error("cannot clear", dir_, errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(io_error("cannot clear", dir_, ENOTDIR));
  {
    auto memo = memo_of(dir_);
    const std::lock_guard lock(memo->mutex);
    memo->index.clear();
    memo->verified.clear();
  }
  // The index first: a reader then finds no entry rather than an entry without its bytes.
  for (const char* part : {"index", "content"}) {
    std::error_code code;
    fs::remove_all(dir_ / part, code);
    if (code) return std::unexpected(io_error("cannot clear", dir_ / part, code.value()));
  }
  return {};
}

}  // namespace editor_widgets::disk_cache

#include <pwd.h>

#include <cstdlib>

namespace editor_widgets {

std::optional<std::filesystem::path> user_cache_dir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".cache";
  }
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0]) {
    return std::filesystem::path(entry->pw_dir) / ".cache";
  }
  return std::nullopt;
}

}  // namespace editor_widgets
