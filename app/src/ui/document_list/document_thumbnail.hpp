// Which thumbnail a listed document shows, decided from its stored addresses and the application's thumbnail cache.
// Rows and tiles only ask the cache by key; they start no download and never read a file: addresses come from synced
// records, so anything but an http or https address is shown as a failed thumbnail and never opened. The cache is
// an interface so that views can be built over a fake one. Main thread only, like the cache.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "state/document_list_item.hpp"
#include "toolkit/image.hpp"

namespace ui_extensions::cached_image {
class CachedImage;
}

namespace app::ui::document_list {

// The three questions a row or tile asks of the thumbnail cache.
class ThumbnailCache {
 public:
  virtual ~ThumbnailCache() = default;
  virtual std::optional<toolkit::ImageHandle> image(const std::string& key) const = 0;
  virtual bool is_loading(const std::string& key) const = 0;
  virtual bool has_failed(const std::string& key) const = 0;
};

// The application's cache of decoded thumbnails, asked through the interface.
class CachedThumbnails final : public ThumbnailCache {
 public:
  explicit CachedThumbnails(const ui_extensions::cached_image::CachedImage& cache) : cache_(cache) {}
  std::optional<toolkit::ImageHandle> image(const std::string& key) const override;
  bool is_loading(const std::string& key) const override;
  bool has_failed(const std::string& key) const override;

 private:
  const ui_extensions::cached_image::CachedImage& cache_;
};

namespace shown {
// No address: the page sign in place of a picture.
struct Placeholder {
  friend bool operator==(Placeholder, Placeholder) = default;
};
// The cache's decoded picture.
struct Picture {
  toolkit::ImageHandle image;
  friend bool operator==(const Picture&, const Picture&) = default;
};
// A download that is under way or not yet asked for: a plain light box.
struct Loading {
  friend bool operator==(Loading, Loading) = default;
};
// The download failed, or the address is not one we load: the failure card.
struct Failed {
  friend bool operator==(Failed, Failed) = default;
};
}  // namespace shown
using ShownThumbnail = std::variant<shown::Placeholder, shown::Picture, shown::Loading, shown::Failed>;

// The cache key of the entry's thumbnail: its id, followed by "-dark" in the dark appearance.
std::string thumbnail_key(std::string_view document_id, bool is_dark);

// In the dark appearance the dark address, else the light one; in the light appearance the light one.
const std::optional<std::string>& thumbnail_address(const state::document_list::DocumentListItem& entry,
                                                    bool is_dark);

bool is_web_address(std::string_view address);

ShownThumbnail shown_thumbnail(const state::document_list::DocumentListItem& entry, bool is_dark,
                               const ThumbnailCache& cache);

}  // namespace app::ui::document_list
