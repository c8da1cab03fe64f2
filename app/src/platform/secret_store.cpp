/*
 * Converts the token pair to JSON text and back, and keeps it in a file or in memory. Writing a
 * file goes through a partial file, a sync and a rename; reading takes in the whole file and then
 * decodes it. A missing file means no session, while a damaged one is an error. open_secret_store
 * picks the backend.
 */
#include "platform/secret_store.hpp"

#include <base/json_reader.hpp>
#include <base/json_writer.hpp>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace app::platform {

namespace {

// Copied into a string at once, since a later strerror call may reuse its buffer.
std::string system_error_text(int error) { return std::strerror(error); }

// Closes the descriptor when the scope ends, whatever path leaves it.
class FileDescriptor {
 public:
  // Takes ownership of the descriptor; a negative one from a failed open is accepted and never
  // closed.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  // A copy would close the same number twice, perhaps after it was given to another file.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error a delayed write may only show here.
  int close() {
    const int result = ::close(fd_);
    // Forgotten even when close fails, so that the destructor does not close the number again.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// One write may take only part of the bytes: if 60 of 100 are taken, the loop goes on with the
// other 40. On failure errno is left for the caller to report.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string encode_session_tokens(const SessionTokens& tokens) {
  std::string out = "{\"access_token\":";
  // Tokens that are not UTF-8 have no JSON form; the server only hands out ASCII ones.
  if (!base::json::append_string(out, tokens.access_token)) out += "\"\"";
  out += ",\"refresh_token\":";
  if (!base::json::append_string(out, tokens.refresh_token)) out += "\"\"";
  out += '}';
  return out;
}

std::optional<SessionTokens> decode_session_tokens(std::string_view text) {
  const auto document = base::json::Document::parse(text);
  if (!document) return std::nullopt;
  static constexpr std::array<base::json::Field, 2> kFields = {base::json::Field{"access_token"},
                                                               base::json::Field{"refresh_token"}};
  // The values are read back by the order of kFields: index 0 is the access token, index 1 the
  // refresh token.
  const auto values = base::json::read_record(document->root(), "struct SessionTokens", kFields);
  if (!values) return std::nullopt;
  const auto access = base::json::read_string(*(*values)[0]);
  const auto refresh = base::json::read_string(*(*values)[1]);
  if (!access || !refresh) return std::nullopt;
  return SessionTokens{std::string(*access), std::string(*refresh)};
}

// ---- FileSecretStore ----

FileSecretStore::FileSecretStore(std::filesystem::path folder)
    : file_(folder / kFileName), partial_(folder / (std::string(kFileName) + ".partial")) {}

std::expected<std::optional<SessionTokens>, std::string> FileSecretStore::read() const {
  // O_NOFOLLOW makes the open fail if the file itself is a symbolic link; O_CLOEXEC keeps the
  // descriptor out of programs started later.
  FileDescriptor fd(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(fmt::format("Failed to read the session file: {}", system_error_text(errno)));
  }
  std::string text;
  std::array<char, 4096> buffer;
  for (;;) {
    const auto count = ::read(fd.get(), buffer.data(), buffer.size());
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("Failed to read the session file: {}", system_error_text(errno)));
    }
    text.append(buffer.data(), static_cast<std::size_t>(count));
  }
  auto tokens = decode_session_tokens(text);
  // An empty file ends here too, so the caller can tell a damaged session from none.
  if (!tokens) return std::unexpected(std::string("Failed to read the session file: it does not hold a session"));
  return tokens;
}

std::expected<void, std::string> FileSecretStore::write(const SessionTokens& tokens) {
  // The error number is passed in, so it is read before any descriptor's destructor can change
  // errno.
  const auto failed = [](int error) {
    return std::unexpected(fmt::format("Failed to write the session file: {}", system_error_text(error)));
  };
  std::error_code ignored;
  // A failure here is not reported by itself: without the folder, the open below fails and gives
  // the reason.
  std::filesystem::create_directories(file_.parent_path(), ignored);
  // The new pair goes to a file of its own first and replaces the old one only once it is
  // whole on disk, so a writer killed half way leaves the old pair readable.
  FileDescriptor fd(::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return failed(errno);
  // A partial file left by someone else may have been created with a wider mode.
  if (::fchmod(fd.get(), 0600) != 0) return failed(errno);
  if (!write_all(fd.get(), encode_session_tokens(tokens))) return failed(errno);
  // The data must reach the disk before the rename does, or a power loss could leave the final
  // name on an incomplete file.
  if (::fsync(fd.get()) != 0) return failed(errno);
  // Closed by hand so that a late write error stops the rename and the old pair stays.
  if (fd.close() != 0) return failed(errno);
  // Both names are in one folder, hence on one file system, where a rename replaces the target in
  // a single step.
  if (::rename(partial_.c_str(), file_.c_str()) != 0) return failed(errno);
  // The rename itself is durable once the folder is.
  FileDescriptor folder(::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Best effort: the new pair is already in place, so a failure here does not fail the write.
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

std::expected<void, std::string> FileSecretStore::erase() {
  // The partial file goes too, since an interrupted write may have left tokens in it. A file that
  // is already missing counts as removed.
  for (const auto& path : {file_, partial_}) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(fmt::format("Failed to remove the session file: {}", system_error_text(errno)));
    }
  }
  return {};
}

// ---- MemorySecretStore ----

std::expected<std::optional<SessionTokens>, std::string> MemorySecretStore::read() const {
  if (failure_) return std::unexpected(*failure_);
  return stored_;
}

std::expected<void, std::string> MemorySecretStore::write(const SessionTokens& tokens) {
  // Checked before anything changes, so a failing call leaves the stored pair as it was.
  if (failure_) return std::unexpected(*failure_);
  stored_ = tokens;
  return {};
}

std::expected<void, std::string> MemorySecretStore::erase() {
  if (failure_) return std::unexpected(*failure_);
  stored_.reset();
  return {};
}

std::unique_ptr<SecretStore> open_secret_store(const std::filesystem::path& data_folder) {
  // Decided anew on each call; nothing is copied from one backend to the other.
  if (auto service = SecretServiceStore::connect(data_folder)) return service;
  return std::make_unique<FileSecretStore>(data_folder);
}

}  // namespace app::platform
