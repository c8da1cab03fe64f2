/*
 * Caches image handles by source string, dropping the least recently used one when a new source
 * arrives at full capacity, and shares one such cache across the program behind a mutex. A list
 * holds the entries from most to least recently used, and an index of string views finds the list
 * node for a source. The list and index do no locking themselves; the SharedRasterImages methods
 * here hold the lock for their whole call.
 */
#include "editor_widgets/shared_raster_images.hpp"

#include <cassert>

namespace editor_widgets {

RasterImageLru::RasterImageLru(std::size_t capacity) : capacity_(capacity) { assert(capacity > 0); }

std::optional<toolkit::ImageHandle> RasterImageLru::get(std::string_view src) {
  auto found = index_.find(src);
  if (found == index_.end()) return std::nullopt;
  // Splicing relinks the node without moving it, so the iterator in the index and the view of its
  // string stay valid.
  order_.splice(order_.begin(), order_, found->second);
  return found->second->second;
}

void RasterImageLru::put(std::string src, toolkit::ImageHandle handle) {
  if (auto found = index_.find(std::string_view{src}); found != index_.end()) {
    found->second->second = std::move(handle);
    order_.splice(order_.begin(), order_, found->second);
    return;
  }
  if (order_.size() == capacity_) {
    // The index entry goes first, because its key views the string that pop_back destroys.
    index_.erase(std::string_view{order_.back().first});
    order_.pop_back();
  }
  order_.emplace_front(std::move(src), std::move(handle));
  // The key views the list node's own string, which never moves while the node lives.
  index_.emplace(std::string_view{order_.front().first}, order_.begin());
}

bool RasterImageLru::contains(std::string_view src) const { return index_.contains(src); }

RasterImages SharedRasterImages::snapshot() const {
  std::lock_guard lock(mutex_);
  RasterImages copy;
  copy.reserve(images_.size());
  images_.for_each([&](const std::string& src, const toolkit::ImageHandle& handle) { copy.emplace(src, handle); });
  return copy;
}

std::optional<toolkit::ImageHandle> SharedRasterImages::get(std::string_view src) {
  std::lock_guard lock(mutex_);
  return images_.get(src);
}

void SharedRasterImages::put(std::string src, toolkit::ImageHandle handle) {
  std::lock_guard lock(mutex_);
  images_.put(std::move(src), std::move(handle));
}

bool SharedRasterImages::contains(std::string_view src) const {
  std::lock_guard lock(mutex_);
  return images_.contains(src);
}

std::size_t SharedRasterImages::size() const {
  std::lock_guard lock(mutex_);
  return images_.size();
}

SharedRasterImages& SHARED_RASTER_IMAGES() {
  static SharedRasterImages images;
  return images;
}

}  // namespace editor_widgets
