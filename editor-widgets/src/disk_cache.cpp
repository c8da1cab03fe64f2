#include "editor_widgets/disk_cache.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>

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

std::int64_t modified_ms(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) { return digest_of(bytes.data(), bytes.size()); }
std::string sha256_hex(std::string_view text) { return digest_of(text.data(), text.size()); }

std::expected<std::vector<std::uint8_t>, Error> DiskCache::read(std::string_view key) const {
  const fs::path index_path = dir_ / "index" / sha256_hex(key);
  auto index = read_file(index_path);
  if (!index) {
    if (index.error() == ENOENT || index.error() == ENOTDIR) {
      return std::unexpected(Error{Error::Kind::NotFound, fmt::format("no cache entry for {}", key)});
    }
    return std::unexpected(io_error("cannot read", index_path, index.error()));
  }
  const auto entry = parse_index(*index);
  if (!entry || entry->key != key) {
    return std::unexpected(Error{Error::Kind::Integrity, fmt::format("damaged cache index {}", index_path.string())});
  }
  const fs::path content_path = dir_ / "content" / entry->digest;
  auto content = read_file(content_path);
  if (!content) {
    if (content.error() == ENOENT) {
      return std::unexpected(Error{Error::Kind::Integrity, fmt::format("missing cache content {}", entry->digest)});
    }
    return std::unexpected(io_error("cannot read", content_path, content.error()));
  }
  if (content->size() != entry->size || digest_of(content->data(), content->size()) != entry->digest) {
    return std::unexpected(
        Error{Error::Kind::Integrity, fmt::format("integrity check failed for cache content {}", entry->digest)});
  }
  return std::vector<std::uint8_t>(content->begin(), content->end());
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
  std::error_code code;
  fs::directory_iterator it(index_dir, code);
  if (code) {
    if (code == std::errc::no_such_file_or_directory) return entries;
    return std::unexpected(io_error("cannot list", index_dir, code.value()));
  }
  for (; it != fs::directory_iterator(); it.increment(code)) {
    if (code) return std::unexpected(io_error("cannot list", index_dir, code.value()));
    const fs::path& path = it->path();
    if (path.filename().string().starts_with(".tmp-")) continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    auto text = read_file(path);
    if (!text) continue;  // removed meanwhile
    auto entry = parse_index(*text);
    if (!entry) continue;
    entries.push_back(Entry{std::move(entry->key), entry->size, modified_ms(info)});
  }
  return entries;
}

std::expected<void, Error> DiskCache::remove(std::string_view key) const {
  const fs::path index_dir = dir_ / "index";
  const fs::path index_path = index_dir / sha256_hex(key);
  auto index = read_file(index_path);
  if (!index) {
    if (index.error() == ENOENT || index.error() == ENOTDIR) {
      return std::unexpected(Error{Error::Kind::NotFound, fmt::format("no cache entry for {}", key)});
    }
    return std::unexpected(io_error("cannot read", index_path, index.error()));
  }
  if (::unlink(index_path.c_str()) != 0) return std::unexpected(io_error("cannot remove", index_path, errno));
  const auto entry = parse_index(*index);
  if (!entry) return {};
  // The bytes stay while another key still names them.
  std::error_code code;
  for (fs::directory_iterator it(index_dir, code); !code && it != fs::directory_iterator(); it.increment(code)) {
    if (it->path().filename().string().starts_with(".tmp-")) continue;
    auto text = read_file(it->path());
    if (!text) continue;
    if (auto other = parse_index(*text); other && other->digest == entry->digest) return {};
  }
  const fs::path content_path = dir_ / "content" / entry->digest;
  if (::unlink(content_path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(io_error("cannot remove", content_path, errno));
  }
  return {};
}

std::expected<void, Error> DiskCache::clear() const {
  struct stat info {};
  if (::stat(dir_.c_str(), &info) != 0) return std::unexpected(io_error("cannot clear", dir_, errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(io_error("cannot clear", dir_, ENOTDIR));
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
