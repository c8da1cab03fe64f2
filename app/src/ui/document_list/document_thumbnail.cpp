/*
 * Chooses what a thumbnail shows in a fixed order: the address is checked first, then the cache is
 * asked for a picture, a running download and a failure. The cache is asked by document id and
 * appearance, never by address.
 */
#include "ui/document_list/document_thumbnail.hpp"

#include "ui_extensions/cached_image.hpp"

namespace app::ui::document_list {

std::optional<toolkit::ImageHandle> CachedThumbnails::image(const std::string& key) const { return cache_.get(key); }
bool CachedThumbnails::is_loading(const std::string& key) const { return cache_.is_loading(key); }
bool CachedThumbnails::has_failed(const std::string& key) const { return cache_.has_failed(key); }

std::string thumbnail_key(std::string_view document_id, bool is_dark) {
  std::string key{document_id};
  if (is_dark) key += "-dark";
  return key;
}

// The result refers into entry and lasts only as long as it. A missing dark address falls back to
// the light one, though the cache key still ends in "-dark".
const std::optional<std::string>& thumbnail_address(const state::document_list::DocumentListItem& entry,
                                                    bool is_dark) {
  if (is_dark && entry.thumbnail_dark_url) return entry.thumbnail_dark_url;
  return entry.thumbnail_url;
}

bool is_web_address(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://");
}

ShownThumbnail shown_thumbnail(const state::document_list::DocumentListItem& entry, bool is_dark,
                               const ThumbnailCache& cache) {
  const auto& address = thumbnail_address(entry, is_dark);
  if (!address) return shown::Placeholder{};
  // Any other address would name a local file or another scheme; it comes from a synced record, so it is never
  // opened here.
  if (!is_web_address(*address)) return shown::Failed{};
  const std::string key = thumbnail_key(entry.id, is_dark);
  if (auto image = cache.image(key)) return shown::Picture{std::move(*image)};
  // A key that is neither loading nor failed shows as loading, and a download in progress hides an
  // earlier failure.
  if (cache.is_loading(key) || !cache.has_failed(key)) return shown::Loading{};
  return shown::Failed{};
}

}  // namespace app::ui::document_list
