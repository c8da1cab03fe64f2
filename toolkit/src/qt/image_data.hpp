// What an image handle holds: its source and, once someone asked, its decoded pixels; copies of those pixels scaled
// to the sizes they are drawn at; and the copy of Qt's pixels into the toolkit's image form.
#pragma once

#include <QtGui/QImage>
#include <QtGui/QPainterPath>

#include <array>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/image.hpp"

namespace toolkit {

struct ImageHandle::Data {
  struct Rgba {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;
  };
  std::uint64_t id = 0;
  std::variant<Rgba, std::vector<std::uint8_t>, std::string> source;  // pixels, encoded bytes or a path

  // Decoded on first use, once, whichever thread asks first; a null image when it cannot be decoded.
  const QImage& decoded() const;

 private:
  mutable std::once_flag decoded_once;
  mutable QImage pixels;
};

// A rounded rectangle in a picture's device pixels outside which the picture is transparent: the rounded clip a
// picture is drawn under, baked into its copy (a picture blended through a rounded clip takes Qt's generic span
// path, which hands each picture to its thread pool and waits: more than the rest of a frame costs).
struct RoundedCut {
  QRect rect;
  std::array<float, 4> radius;  // top-left, top-right, bottom-right, bottom-left
  bool operator==(const RoundedCut&) const = default;
};

// Decoded images scaled smoothly to the device pixels they cover, kept by identity, pixel size and cut: a
// thumbnail comes back every frame at the same size, and scaling it costs more than drawing the rest of the
// frame. A new size (a resize, another pixel ratio) is another entry; past `budget` bytes the least recently
// drawn go first. One per thread, like the renderers that use it.
class ScaledImages {
 public:
  explicit ScaledImages(std::size_t budget) : budget_(budget) {}
  // `image` scaled to `pixels` (premultiplied, or opaque) and cut when asked, valid until the next call; null
  // when it cannot be decoded, when `pixels` is empty or when one copy would take more than a quarter of the
  // budget. Neither cut nor scaled: the decoded pixels themselves.
  const QImage* get(const ImageHandle& image, QSize pixels, const std::optional<RoundedCut>& cut = std::nullopt);
  std::size_t bytes() const { return bytes_; }
  std::size_t size() const { return index_.size(); }

  // The calling thread's cache.
  static ScaledImages& of_this_thread();

 private:
  struct Key {
    std::uint64_t id;
    int width, height;
    std::optional<RoundedCut> cut;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  struct Entry {
    Key key;
    QImage image;
  };
  const QImage* insert(Key key, QImage image);

  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::list<Entry> recent_;  // most recently drawn first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

// A rounded rectangle with one radius per corner, each at most half the shorter side (QPainterPath's own has one
// radius for all).
QPainterPath rounded_path(const QRectF& rect, std::array<float, 4> radius);

// The image's pixels as straight-alpha RGBA rows; an empty image for a null one.
RgbaImage to_rgba_image(const QImage& image);

}  // namespace toolkit
