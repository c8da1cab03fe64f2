#include "kv_file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace sync_stack_local {

namespace {

// SQLite's own wording for a database held by someone else.
constexpr const char* locked_message = "database is locked";

struct HeldFiles {
  std::mutex mutex;
  std::set<std::pair<dev_t, ino_t>> files;
};

HeldFiles& held_files() {
  static HeldFiles instance;
  return instance;
}

std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace

std::expected<KvFileLock, std::string> KvFileLock::acquire(const std::filesystem::path& path) {
  HeldFiles& held = held_files();
  // Held across the whole sequence so that two threads opening the same new file
  // cannot both get past the registry.
  std::lock_guard guard(held.mutex);

  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && held.files.contains({status.st_dev, status.st_ino})) {
    return std::unexpected(locked_message);
  }

  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    return std::unexpected(fmt::format("unable to open database file: {}", errno_text(errno)));
  }
  if (::fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    return std::unexpected(fmt::format("unable to open database file: {}", errno_text(error)));
  }
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    // No store of this process holds the file (the registry said so), so closing this
    // descriptor cannot drop anyone's SQLite locks.
    ::close(descriptor);
    if (error == EWOULDBLOCK) {
      return std::unexpected(locked_message);
    }
    return std::unexpected(fmt::format("unable to lock database file: {}", errno_text(error)));
  }
  held.files.insert({status.st_dev, status.st_ino});
  return KvFileLock(descriptor, status.st_dev, status.st_ino);
}

KvFileLock::KvFileLock(KvFileLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      device_(other.device_),
      inode_(other.inode_) {}

KvFileLock::~KvFileLock() {
  if (descriptor_ < 0) {
    return;
  }
  HeldFiles& held = held_files();
  std::lock_guard guard(held.mutex);
  ::close(descriptor_);
  held.files.erase({device_, inode_});
}

}  // namespace sync_stack_local
