// Loading pictures for the editor: the interface the editor sees, and the desktop implementation, which
// downloads with a disk cache in front (entries "url:{}" in the user's cache folder, "editor-images") and at most
// four downloads of one provider at a time, and decodes to straight RGBA.
//
// Thread-safety: a provider may be shared between threads; each operation is a task on the runtime (file and
// cache work goes to its blocking pool), and several may run at once. The tasks keep what they need of the
// provider, so a provider may go before its tasks end.
#pragma once

#include <editor_widgets/disk_cache.hpp>

#include <http/client.hpp>
#include <runtime/semaphore.hpp>
#include <runtime/task.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace editor_widgets::providers::image {

// A decoded picture: `width` × `height` × 4 bytes of straight RGBA rows, top to bottom.
struct ImageData {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The pixel layout; 0 is the RGBA above, the only one this provider makes.
  std::uint8_t format = 0;
  friend bool operator==(const ImageData&, const ImageData&) = default;
};

struct ImageProviderError {
  enum class Kind : std::uint8_t { NetworkError, FileSystemError, DecodingError, CacheError };
  Kind kind = Kind::NetworkError;
  std::string message;
  friend bool operator==(const ImageProviderError&, const ImageProviderError&) = default;
};

template <class T>
using ImageResult = std::expected<T, ImageProviderError>;

class ImageProvider {
 public:
  virtual ~ImageProvider() = default;
  virtual runtime::Task<ImageResult<ImageData>> fetch(std::string url) = 0;
  virtual runtime::Task<ImageResult<ImageData>> read_local_file(std::string path) = 0;
  virtual runtime::Task<ImageResult<void>> clear_cache() = 0;
};

// The format is recognised from the bytes; an animation gives its first frame. DecodingError with the decoder's
// message when the bytes are no picture it can read.
ImageResult<ImageData> decode_image(std::span<const std::uint8_t> bytes);

class DesktopImageProvider final : public ImageProvider {
 public:
  static constexpr std::size_t download_permit_count = 4;

  // In the user's cache folder; CacheError "Cannot determine cache directory" when there is none.
  static ImageResult<DesktopImageProvider> create();

  // The folder is created by the first write to the cache.
  DesktopImageProvider(std::filesystem::path cache_dir, http::Client client,
                       std::shared_ptr<runtime::Semaphore> download_permits);

  // The bytes of "url:{url}" from the cache when they are there and intact; else one download (waiting for a
  // permit), whose body is decoded, and cached when the answer was a success.
  runtime::Task<ImageResult<ImageData>> fetch(std::string url) override;
  runtime::Task<ImageResult<ImageData>> read_local_file(std::string path) override;
  // CacheError when the folder cannot be emptied, also when it does not exist yet.
  runtime::Task<ImageResult<void>> clear_cache() override;

  const std::filesystem::path& cache_dir() const { return cache_.dir(); }
  const std::shared_ptr<runtime::Semaphore>& download_permits() const { return download_permits_; }

 private:
  disk_cache::DiskCache cache_;
  http::Client client_;
  std::shared_ptr<runtime::Semaphore> download_permits_;
};

}  // namespace editor_widgets::providers::image
