// Loading the pictures a document shows: which sources a document names, the download with its disk cache and its
// process-wide limit of five at a time, the cache's eviction, telling SVG documents from raster pictures, and the
// helpers that turn a held picture back into pixels or into a file. The editor's own tables and the operations that
// fill them are members of `Editor` (editor.hpp).
//
// Only http and https sources are downloaded; any other source fails without touching the disk, so a document
// (shared or pasted) cannot make the application read a local file. Pictures the user pasted or inserted are handed
// over with `Editor::cache_image_bytes`.
//
// Thread-safety: the process-wide state (`ANIMATED_IMAGE_SRCS`, `IMAGE_DOWNLOAD_PERMITS`) may be used from any
// thread; the other functions are pure or touch only their arguments and the disk.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <editor_core/model/node.hpp>
#include <editor_core/providers/clipboard.hpp>
#include <runtime/semaphore.hpp>
#include <runtime/task.hpp>

#include "editor_widgets/disk_cache.hpp"
#include "editor_widgets/editor_message.hpp"
#include "toolkit/image.hpp"

namespace editor_widgets {

// Where and how a document's pictures are downloaded. Every editor starts with `default_settings()`; tests put a
// folder of their own and short limits in its place.
struct DocumentImageSettings {
  static constexpr std::uint64_t default_cache_limit = 209'715'200;
  static constexpr std::chrono::milliseconds default_timeout{10'000};

  // The document image cache: "Varlo/images" under the user's cache folder.
  std::filesystem::path cache_dir;
  // The whole request, connection and body.
  std::chrono::milliseconds timeout = default_timeout;
  // The most bytes the cache's entries may add up to before the oldest are evicted.
  std::uint64_t cache_limit = default_cache_limit;

  // "Varlo/images" under the user's cache folder; the relative ".cache/Varlo/images" when there is none.
  static DocumentImageSettings default_settings();
};

// The sources whose bytes turned out to be an animated GIF, in any editor of the process.
class AnimatedImageSrcs {
 public:
  bool contains(std::string_view src) const;
  void insert(std::string src);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  mutable std::mutex mutex_;
  std::unordered_set<std::string, Hash, std::equal_to<>> srcs_;
};

// The process-wide set, created on first use.
AnimatedImageSrcs& ANIMATED_IMAGE_SRCS();
// Five permits for the whole process: at most five downloads (cache lookups included) at once. Never closed.
runtime::Semaphore& IMAGE_DOWNLOAD_PERMITS();

namespace editor {

// Whether `src` is downloaded: it begins with "http://" or "https://" (case-sensitive).
bool is_downloadable_source(std::string_view src);

// One download on the current runtime, under a permit of `IMAGE_DOWNLOAD_PERMITS`: the cache's bytes when it holds
// `src` intact, else a GET of `src` within `settings.timeout`. The answer's body comes back as `ImageFetched` whatever
// its status, but only a 2xx body is stored (in a detached task that then evicts); a failed request or body is
// `ImageFetchFailed`. A source that is not downloadable is `ImageFetchFailed` at once.
runtime::Task<EditorMessage> download_image(std::string src, DocumentImageSettings settings);

// Writes `bytes` under the key `src` (a failed write is ignored), then evicts the oldest entries while the entries
// add up to more than `limit` bytes. Blocking file work: run it on the blocking pool. Answers the evicted keys.
std::vector<std::string> store_and_evict(const disk_cache::DiskCache& cache, std::string_view src,
                                         std::span<const std::uint8_t> bytes, std::uint64_t limit);
// The eviction walk over listed entries: oldest written first (equal times in listed order), removing while the
// sizes add up to more than `limit`. A removal that fails (`remove` answers false) is skipped and its size still
// counts. Answers the removed keys in order.
std::vector<std::string> evict_oldest(std::vector<disk_cache::Entry> entries, std::uint64_t limit,
                                      const std::function<bool(const std::string& key)>& remove);

// Whether the bytes begin like an SVG document: after an optional UTF-8 byte-order mark, the first 1024 bytes are
// valid UTF-8 and, past leading white space, begin "<svg", or "<?xml" with "<svg" somewhere in them.
bool is_svg_content(std::span<const std::uint8_t> bytes);
// Whether a picture is filed as SVG: by its content, or by a source that ends with ".svg" or holds ".svg?".
bool is_svg_image(std::string_view src, std::span<const std::uint8_t> bytes);

// The straight RGBA pixels of a raster handle (a copy of RGBA pixels, or the decode of bytes or of a file); none
// when they cannot be decoded.
std::optional<editor_core::providers::ClipboardImage> raster_pixels(const toolkit::ImageHandle& handle);
// The name a saved picture is offered under: the last path segment of `src` (before any "?" or "#", white space
// trimmed) when it holds a ".", that segment with `extension` when it does not, "image.{extension}" when empty.
std::string export_file_name(std::string_view src, std::string_view extension);
// The file extension of encoded picture bytes from their first bytes: "png", "jpg", "gif", "webp" or "bmp" ("png"
// when nothing matches).
std::string image_extension(std::span<const std::uint8_t> bytes);

}  // namespace editor

namespace headless {

// Appends the non-empty text "src" of every image node of the tree, depth first, a node before its children.
// Duplicates stay; "temp-src" is not read.
void collect_image_sources(const editor_core::model::Node& node, std::vector<std::string>& sources);

}  // namespace headless

}  // namespace editor_widgets
