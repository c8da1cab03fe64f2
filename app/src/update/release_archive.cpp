/*
 * Unpacks one named file from an in-memory archive and swaps it in for an existing executable. The
 * data goes block by block into a temporary file owned by NewFile, whose destructor removes it on
 * every early return. The swap comes last, after the whole archive has been read and the binary
 * found, so an error before it leaves the old executable untouched. Signatures are not checked
 * here; that is the work of verify_release.
 */
#include "update/release_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace app::update {
namespace {

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// libarchive may have no message to give, and formatting a null pointer must be avoided.
UpdateError archive_error(archive* reader) {
  const char* text = archive_error_string(reader);
  return UpdateError{fmt::format("Cannot read the release archive: {}", text != nullptr ? text : "unknown error")};
}

// A file created beside the executable, removed again unless it was renamed into place.
class NewFile {
 public:
  // For /opt/app/tool the template is /opt/app/.tool.update-XXXXXX. Staying in the same directory
  // keeps the later rename within one file system, where it can replace the target in one step.
  explicit NewFile(const std::filesystem::path& executable)
      : path_((executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX")).string()) {
    // mkstemp overwrites the X's in path_ with the name it chose, so path_ names the real file
    // from here on.
    descriptor_ = ::mkstemp(path_.data());
  }
  ~NewFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!renamed_) ::unlink(path_.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  bool is_open() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  const std::string& path() const { return path_; }

  // write may accept fewer bytes than asked: if 4 of 10 are taken, the next round offers the
  // remaining 6. A signal that interrupts the call is no error, and the same bytes are tried
  // again.
  std::expected<void, UpdateError> write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const auto written = ::write(descriptor_, bytes, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(UpdateError{fmt::format("Cannot write the new executable: {}", std::strerror(errno))});
      }
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
    return {};
  }

  // Mode and contents are settled before the rename, so the executable's name never leads to a
  // file that is still being prepared. Call it once, after the last write, since the descriptor is
  // gone afterwards.
  std::expected<void, UpdateError> replace(const std::filesystem::path& executable, mode_t mode) {
    if (::fchmod(descriptor_, mode) != 0 || ::fsync(descriptor_) != 0 || ::close(descriptor_) != 0) {
      descriptor_ = -1;
      return std::unexpected(UpdateError{fmt::format("Cannot write the new executable: {}", std::strerror(errno))});
    }
    // The number may be reused for another file once closed, so the destructor must not close it
    // again.
    descriptor_ = -1;
    if (::rename(path_.c_str(), executable.c_str()) != 0) {
      return std::unexpected(
          UpdateError{fmt::format("Cannot replace {}: {}", executable.string(), std::strerror(errno))});
    }
    // From here path_ no longer names our file, and the destructor must leave it alone.
    renamed_ = true;
    return {};
  }

 private:
  std::string path_;
  // -1 means not open, either because creation failed or because replace has finished with it.
  int descriptor_ = -1;
  bool renamed_ = false;
};

// With "tool" as the binary, "tool" and "./tool" match, while "bin/tool" does not.
bool names_binary(std::string_view entry, std::string_view binary) {
  if (entry.starts_with("./")) entry.remove_prefix(2);
  return entry == binary;
}

}  // namespace

std::expected<void, UpdateError> install_from_archive(std::string_view archive_bytes, std::string_view binary,
                                                      const std::filesystem::path& executable) {
  // The executable must already exist, since its mode is carried over to the new file.
  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0) {
    return std::unexpected(UpdateError{fmt::format("Cannot read {}: {}", executable.string(), std::strerror(errno))});
  }
  ArchiveReader reader(archive_read_new(), &archive_read_free);
  if (!reader) return std::unexpected(UpdateError{"Cannot read the release archive: out of memory"});
  // Just gzip and tar are enabled, so an archive in another compression or format ends in an
  // error.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // The bytes are read in place, not copied, so the caller's buffer must last until the reader is
  // freed.
  if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
    return std::unexpected(archive_error(reader.get()));
  }

  NewFile new_file(executable);
  if (!new_file.is_open()) {
    return std::unexpected(UpdateError{
        fmt::format("Cannot create a file in {}: {}", executable.parent_path().string(), std::strerror(errno))});
  }
  bool found = false;
  for (;;) {
    archive_entry* entry = nullptr;
    const int header = archive_read_next_header(reader.get(), &entry);
    if (header == ARCHIVE_EOF) break;
    // A warning still leaves a usable entry; anything worse ends the installation.
    if (header != ARCHIVE_OK && header != ARCHIVE_WARN) return std::unexpected(archive_error(reader.get()));
    const char* name = archive_entry_pathname(entry);
    // The first match wins: later entries of the same name are skipped, as are directories and
    // symbolic links so named.
    const bool is_binary =
        !found && name != nullptr && names_binary(name, binary) && archive_entry_filetype(entry) == AE_IFREG;
    if (!is_binary) {
      // Read through the entries after the binary too: a cut archive must fail here, not install.
      if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) return std::unexpected(archive_error(reader.get()));
      continue;
    }
    found = true;
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read != ARCHIVE_OK && read != ARCHIVE_WARN) return std::unexpected(archive_error(reader.get()));
      // Blocks of a sparse entry can leave gaps. If one ends at 1024 and the next starts at 4096,
      // seeking leaves the bytes between to read as zeros.
      if (::lseek(new_file.descriptor(), offset, SEEK_SET) < 0) {
        return std::unexpected(UpdateError{fmt::format("Cannot write the new executable: {}", std::strerror(errno))});
      }
      if (auto written = new_file.write(block, size); !written) return written;
    }
    // A sparse entry may end in a hole: the file is as long as the entry says.
    if (::ftruncate(new_file.descriptor(), archive_entry_size(entry)) != 0) {
      return std::unexpected(UpdateError{fmt::format("Cannot write the new executable: {}", std::strerror(errno))});
    }
  }
  if (!found) return std::unexpected(UpdateError{fmt::format("The release archive holds no {}", binary)});
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100755 becomes
  // 0755.
  return new_file.replace(executable, current.st_mode & 07777);
}

}  // namespace app::update
