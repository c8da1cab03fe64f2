// Holds the key-value file exclusively for the life of one store.
//
// The lock is an flock() on the database file itself, taken through a descriptor of our
// own. flock() locks are independent of the POSIX record locks SQLite uses, so they do
// not disturb SQLite; but closing any descriptor of a file drops every POSIX lock this
// process holds on it, which would silently break the locking of a store already open on
// that file here. A process-wide registry of held files therefore refuses a second open
// in this process before a descriptor is ever opened, and a held descriptor is closed
// only after the store's SQLite connections are gone.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

namespace sync_stack_local {

class KvFileLock {
 public:
  // Creates the file when it is missing. The error is the message of a Storage error.
  static std::expected<KvFileLock, std::string> acquire(const std::filesystem::path& path);

  KvFileLock(KvFileLock&& other) noexcept;
  KvFileLock& operator=(KvFileLock&&) = delete;
  KvFileLock(const KvFileLock&) = delete;
  ~KvFileLock();

 private:
  KvFileLock(int descriptor, dev_t device, ino_t inode)
      : descriptor_(descriptor), device_(device), inode_(inode) {}

  int descriptor_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace sync_stack_local
