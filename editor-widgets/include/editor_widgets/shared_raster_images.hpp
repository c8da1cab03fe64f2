// The decoded pictures that every editor of the process shares, so that a document opened again (or a page the
// thumbnail worker draws) shows pictures some editor already decoded without fetching them again.
// `RasterImageLru` is a plain single-threaded map; `SharedRasterImages` puts it behind a mutex and is safe to call
// from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "toolkit/image.hpp"

namespace editor_widgets {

// A map from image source to raster image handle that keeps the `capacity` most recently used entries: storing a
// new source when full drops the least recently used one, and storing or looking up a source makes it the most
// recently used.
class RasterImageLru {
 public:
  explicit RasterImageLru(std::size_t capacity);
  RasterImageLru(const RasterImageLru&) = delete;
  RasterImageLru& operator=(const RasterImageLru&) = delete;

  std::optional<toolkit::ImageHandle> get(std::string_view src);
  void put(std::string src, toolkit::ImageHandle handle);
  // Whether src is held, without refreshing it.
  bool contains(std::string_view src) const;
  std::size_t size() const { return order_.size(); }
  std::size_t capacity() const { return capacity_; }
  // Every entry, most recently used first.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (const auto& [src, handle] : order_) visit(src, handle);
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Entry = std::pair<std::string, toolkit::ImageHandle>;
  std::size_t capacity_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator, Hash, std::equal_to<>> index_;
};

using RasterImages = std::unordered_map<std::string, toolkit::ImageHandle>;

class SharedRasterImages {
 public:
  static constexpr std::size_t capacity = 100;

  // A copy of every entry (each a new reference to its handle); refreshes nothing.
  RasterImages snapshot() const;
  std::optional<toolkit::ImageHandle> get(std::string_view src);
  void put(std::string src, toolkit::ImageHandle handle);
  bool contains(std::string_view src) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  RasterImageLru images_{capacity};
};

// The process-wide store, created on first use.
SharedRasterImages& SHARED_RASTER_IMAGES();

}  // namespace editor_widgets
