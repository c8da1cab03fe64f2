/*
 * Loads the bytes of a thumbnail and reports them, or the failure, under the caller's key. The
 * download task tries the network first and turns to the disk copy only when that fails; the read
 * task goes straight to disk. Both read through read_file_blocking, which moves the blocking file
 * access off the coroutine's thread when a runtime is current. Errors travel as text in
 * std::expected until the final message is chosen.
 */
#include "native_app/thumbnail_tasks.hpp"

#include <cerrno>
#include <cstdio>
#include <expected>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "runtime/runtime.hpp"
#include "ui_extensions/cached_image.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kThumbnailLog{"app::native_app"};

using Bytes = std::vector<std::uint8_t>;

std::expected<Bytes, std::string> read_file(const std::filesystem::path& path) {
  // Reads errno at the moment it is called, so nothing that may change errno should come between
  // the failed call and this.
  const auto failure = [] { return std::unexpected(std::error_code(errno, std::generic_category()).message()); };
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return failure();
  Bytes bytes;
  std::uint8_t buffer[64 * 1024];
  // fread returns 0 both at the end and on an error, hence the ferror test after the loop. A file
  // of 150000 bytes arrives as 65536, 65536 and 18928; an empty file succeeds with no bytes.
  while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, file.get())) {
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  if (std::ferror(file.get()) != 0) return failure();
  return bytes;
}

runtime::Task<std::expected<Bytes, std::string>> read_file_blocking(std::filesystem::path path) {
  const auto handle = runtime::Handle::current();
  // Without a current runtime there is no pool to use, so the file is read directly on the calling
  // thread.
  if (!handle) co_return read_file(path);
  // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  auto read = [path = std::move(path)] { return read_file(path); };
  auto bytes = co_await handle->spawn_blocking(std::move(read));
  co_return bytes;
}

}  // namespace

runtime::Task<AppMessage> thumbnail_download_task(std::string key, std::string address, std::filesystem::path disk_path,
                                                  http::Client client, std::string token, std::string api_base) {
  auto result = co_await ui_extensions::cached_image::download(std::move(address), std::move(token),
                                                               std::move(api_base), client);
  if (!result) {
    kThumbnailLog.warn("Thumbnail download failed for key={}: {}", key, result.error());
    auto from_disk = co_await read_file_blocking(std::move(disk_path));
    if (from_disk) {
      kThumbnailLog.debug("Serving thumbnail from disk cache for key={}", key);
      result = std::move(from_disk);
    } else {
      // result is left as it was, so the error logged below is the download's, not the disk's.
      kThumbnailLog.debug("Disk cache miss for key={}: {}", key, from_disk.error());
    }
  }
  if (!result) {
    kThumbnailLog.error("Failed to load thumbnail: {}", result.error());
    co_return app_message::ImageFailed{std::move(key)};
  }
  co_return app_message::ImageLoaded{std::move(key), std::move(*result)};
}

runtime::Task<AppMessage> thumbnail_read_task(std::string key, std::filesystem::path disk_path) {
  auto bytes = co_await read_file_blocking(std::move(disk_path));
  if (!bytes) co_return app_message::ImageFailed{std::move(key)};
  co_return app_message::ImageLoaded{std::move(key), std::move(*bytes)};
}

}  // namespace app::native_app
