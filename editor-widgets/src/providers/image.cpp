/*
 * Gets pictures from the web or the local disk and decodes them into tightly packed RGBA pixels. A
 * fetch tries the disk cache, then waits for a download permit, sends the request, stores a
 * successful body and decodes it. The cache holds the bytes as received, so a hit is decoded
 * again. Disk work runs through `spawn_blocking`, while decoding runs in the coroutine itself.
 * Errors carry a kind that names the stage that failed.
 */
#include "editor_widgets/providers/image.hpp"

#include <runtime/runtime.hpp>

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <fmt/format.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

namespace editor_widgets::providers::image {

namespace {

using Kind = ImageProviderError::Kind;

ImageProviderError error(Kind kind, std::string message) { return ImageProviderError{kind, std::move(message)}; }

// The caller must already be running on a runtime, the only source of the handle.
runtime::Handle current_runtime() {
  auto handle = runtime::Handle::current();
  assert(handle && "image provider tasks run on a runtime");
  return *handle;
}

std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    bytes.insert(bytes.end(), buffer, buffer + n);
    // A short count means the end or an error, and ferror below tells which. A file of 70000 bytes
    // comes as 65536 and then 4464; one of exactly 65536 needs a second read that returns 0.
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may overwrite errno.
  const int code = errno;
  std::fclose(file);
  if (failed) return std::unexpected(std::string(std::strerror(code)));
  return bytes;
}

// What a fetch needs of its provider, kept by the task so that the provider may go first.
struct FetchParts {
  disk_cache::DiskCache cache;
  http::Client client;
  std::shared_ptr<runtime::Semaphore> permits;
};

runtime::Task<ImageResult<ImageData>> fetch_with(FetchParts parts, std::string url) {
  // The prefix is part of the stored key: changing it would make existing entries unreachable.
  const std::string key = "url:" + url;
  const auto handle = current_runtime();
  // Any failure of the lookup (no entry, damaged bytes, an unreadable folder) is a miss.
  auto lookup = [&] { return parts.cache.read(key); };
  // The lambda captures by reference, which works because this frame, and `key` with it, stays
  // alive until the awaited work is done.
  auto cached = co_await handle.spawn_blocking(lookup);
  // A hit ends the fetch here, without taking a permit or touching the network.
  if (cached) co_return decode_image(*cached);

  // The permit stays in scope to the end, so storing and decoding count against the download limit
  // as well.
  auto permit = co_await parts.permits->acquire();
  if (!permit) co_return std::unexpected(error(Kind::NetworkError, "semaphore closed"));
  http::Request request{.method = "GET", .url = url, .headers = {}, .body = {}, .follow_redirects = true};
  auto response = co_await parts.client.send(std::move(request));
  if (!response) co_return std::unexpected(error(Kind::NetworkError, std::move(response).error().message));
  // A view, not a copy: `response` must stay in place until the body has been stored and decoded.
  const std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(response->body.data()),
                                           response->body.size());
  // An error page is decoded (and fails) like any body, but only a success is kept: a passing 404 or 503 must
  // not fail this picture from the cache for good.
  if (response->status >= 200 && response->status <= 299) {
    // The write's result is dropped on purpose: the picture is already at hand, and a failed write
    // only means another download later.
    auto store = [&] { (void)parts.cache.write(key, body); };
    co_await handle.spawn_blocking(store);
  }
  co_return decode_image(body);
}

runtime::Task<ImageResult<void>> clear_with(disk_cache::DiskCache cache) {
  const auto handle = current_runtime();
  auto clear = [&] { return cache.clear(); };
  auto cleared = co_await handle.spawn_blocking(clear);
  if (!cleared) co_return std::unexpected(error(Kind::CacheError, std::move(cleared).error().message));
  co_return ImageResult<void>{};
}

}  // namespace

ImageResult<ImageData> decode_image(std::span<const std::uint8_t> bytes) {
  // Wraps the caller's bytes without copying them. They are needed only during this call, since
  // the result owns its pixels.
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QImage image = reader.read();
  if (image.isNull()) return std::unexpected(error(Kind::DecodingError, reader.errorString().toStdString()));
  // Whatever the source format, each pixel now takes four bytes in the order R, G, B, A, with
  // alpha not premultiplied.
  image = image.convertToFormat(QImage::Format_RGBA8888);
  ImageData out;
  out.width = static_cast<std::uint32_t>(image.width());
  out.height = static_cast<std::uint32_t>(image.height());
  const std::size_t row = static_cast<std::size_t>(out.width) * 4;
  out.pixels.resize(row * out.height);
  // Copying by scan line keeps the result free of any row padding in QImage. For 3×2 pixels a row
  // is 12 bytes, the second starts at offset 12 and the total is 24.
  for (std::uint32_t y = 0; y < out.height; ++y) {
    std::memcpy(out.pixels.data() + row * y, image.constScanLine(static_cast<int>(y)), row);
  }
  return out;
}

ImageResult<DesktopImageProvider> DesktopImageProvider::create() {
  auto base = user_cache_dir();
  if (!base) return std::unexpected(error(Kind::CacheError, "Cannot determine cache directory"));
  return DesktopImageProvider(*base / "editor-images", http::Client(),
                              std::make_shared<runtime::Semaphore>(download_permit_count));
}

DesktopImageProvider::DesktopImageProvider(std::filesystem::path cache_dir, http::Client client,
                                           std::shared_ptr<runtime::Semaphore> download_permits)
    : cache_(std::move(cache_dir)), client_(client), download_permits_(std::move(download_permits)) {}

runtime::Task<ImageResult<ImageData>> DesktopImageProvider::fetch(std::string url) {
  // The task gets its own copies of the cache and client and a share of the same semaphore, so all
  // fetches of a provider draw on one permit limit.
  return fetch_with(FetchParts{cache_, client_, download_permits_}, std::move(url));
}

runtime::Task<ImageResult<ImageData>> DesktopImageProvider::read_local_file(std::string path) {
  const auto handle = current_runtime();
  std::expected<std::vector<std::uint8_t>, std::string> bytes;
  // An exception from the background read becomes a FileSystemError like any other failed read;
  // decoding stays outside the try.
  try {
    auto read = [&] { return read_whole_file(path); };
    bytes = co_await handle.spawn_blocking(read);
  } catch (const std::exception&) {
    bytes = std::unexpected(std::string("background task failed"));
  }
  if (!bytes) co_return std::unexpected(error(Kind::FileSystemError, std::move(bytes).error()));
  co_return decode_image(*bytes);
}

runtime::Task<ImageResult<void>> DesktopImageProvider::clear_cache() { return clear_with(cache_); }

}  // namespace editor_widgets::providers::image
