/*
 * Holds SVG documents behind shared handles and turns them into pixels with Qt. A handle carries a
 * key fixed when it is made, and the caches look documents up by that key. Measuring and drawing
 * both go through parsed(), which parses a document once per thread and remembers failures too.
 * svg_raster() adds a second per-thread cache of finished images, while svg_rgba() draws afresh on
 * each call. The two counters are shared by all threads and count only real parses and
 * cached-raster misses.
 */
#include "toolkit/svg.hpp"

#include <QtCore/QByteArray>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <atomic>
#include <cstring>
#include <cmath>
#include <functional>
#include <memory>
#include <unordered_map>
#include <variant>

#include "qt/svg_raster.hpp"
#include "toolkit/svg_pixels.hpp"

namespace toolkit {

struct SvgHandle::Data {
  Key key;
  std::variant<std::string_view, std::vector<std::uint8_t>, std::string> bytes;
  // The view points into this object or, for static bytes, at the caller's memory, so it must not
  // outlive the handle's data.
  std::string_view view() const {
    if (const auto* s = std::get_if<std::string_view>(&bytes)) return *s;
    if (const auto* v = std::get_if<std::vector<std::uint8_t>>(&bytes)) {
      return {reinterpret_cast<const char*>(v->data()), v->size()};
    }
    return std::get<std::string>(bytes);
  }
};

namespace {

std::atomic<std::uint64_t> parses{0};
std::atomic<std::uint64_t> rasters{0};

SvgHandle::Key content_key(std::string_view content) {
  return SvgHandle::Key{nullptr, std::hash<std::string_view>{}(content), content.size()};
}

struct KeyHash {
  std::size_t operator()(const SvgHandle::Key& k) const {
    return (std::hash<const void*>{}(k.address) * 31 + k.hash) * 31 + k.length;
  }
};

// QSvgRenderer is a QObject: each thread parses and renders with its own.
struct Parsed {
  std::unique_ptr<QSvgRenderer> renderer;  // null when the document cannot be parsed
};

// The reference stays good while other documents are added, since growing an unordered_map does
// not move its elements, but a later call that clears the map ends it. Callers therefore use it at
// once and do not keep it.
const Parsed& parsed(const SvgHandle& svg) {
  thread_local std::unordered_map<SvgHandle::Key, Parsed, KeyHash> documents;
  if (auto found = documents.find(svg.key()); found != documents.end()) return found->second;
  // Generated documents can be many (one per avatar colour): forget them all past a bound rather than grow.
  if (documents.size() > 1024) documents.clear();
  ++parses;
  std::string_view bytes = svg.bytes();
  auto renderer = std::make_unique<QSvgRenderer>(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // A failed parse is stored as a null renderer, so a broken document is not parsed again at each
  // use.
  if (!renderer->isValid()) renderer.reset();
  return documents.emplace(svg.key(), Parsed{std::move(renderer)}).first->second;
}

// is_tinted keeps "no tint" apart from a fully transparent black tint, whose tint value is 0 as
// well.
struct RasterKey {
  SvgHandle::Key document;
  int width, height;
  bool is_tinted;
  QRgb tint;
  bool operator==(const RasterKey&) const = default;
};

struct RasterKeyHash {
  std::size_t operator()(const RasterKey& k) const {
    std::size_t h = KeyHash{}(k.document);
    h = (h * 31 + static_cast<std::size_t>(k.width)) * 31 + static_cast<std::size_t>(k.height);
    return (h * 31 + k.is_tinted) * 31 + k.tint;
  }
};

}  // namespace

// The bytes are neither copied nor hashed: their address and length are the key. They must outlive
// every copy of the handle and keep their content, or the caches would go on serving the old
// document.
SvgHandle SvgHandle::from_static(std::string_view bytes) {
  auto data = std::make_shared<Data>();
  data->key = Key{bytes.data(), 0, bytes.size()};
  data->bytes = bytes;
  return SvgHandle{std::move(data)};
}

SvgHandle SvgHandle::from_bytes(std::vector<std::uint8_t> bytes) {
  auto data = std::make_shared<Data>();
  data->bytes = std::move(bytes);
  // The key is computed from the stored bytes, after the move, because the parameter no longer
  // holds them.
  data->key = content_key(data->view());
  return SvgHandle{std::move(data)};
}

SvgHandle SvgHandle::from_text(std::string text) {
  auto data = std::make_shared<Data>();
  data->bytes = std::move(text);
  data->key = content_key(data->view());
  return SvgHandle{std::move(data)};
}

std::string_view SvgHandle::bytes() const { return data_->view(); }
const SvgHandle::Key& SvgHandle::key() const { return data_->key; }

Size SvgHandle::size() const {
  const Parsed& document = parsed(*this);
  if (!document.renderer) return {0, 0};
  QSizeF size = document.renderer->defaultSize();
  // A document without a usable default size is measured by its view box instead.
  if (size.isEmpty()) size = document.renderer->viewBoxF().size();
  return {static_cast<float>(size.width()), static_cast<float>(size.height())};
}

std::uint64_t svg_parse_count() { return parses.load(); }
std::uint64_t svg_raster_count() { return rasters.load(); }

const QImage* svg_raster(const SvgHandle& svg, QSize pixels, std::optional<Color> tint) {
  if (pixels.isEmpty()) return nullptr;
  const Parsed& document = parsed(svg);
  if (!document.renderer) return nullptr;
  // Icons repeat every frame at a handful of sizes and tints; a bound on the bytes kept stops a zoom or an
  // animation from growing the cache without end.
  thread_local std::unordered_map<RasterKey, QImage, RasterKeyHash> cache;
  thread_local std::size_t cached_bytes = 0;
  const QColor tint_color = tint ? QColor::fromRgbF(tint->r, tint->g, tint->b, tint->a) : QColor{};
  RasterKey key{svg.key(), pixels.width(), pixels.height(), tint.has_value(), tint ? tint_color.rgba() : 0};
  if (auto found = cache.find(key); found != cache.end()) return &found->second;
  const std::size_t bytes = static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(pixels.height()) * 4;
  // The limit is 64 MiB at four bytes a pixel: a 32x32 icon takes 4096 bytes, so 16384 of them
  // fit. Going past it drops every raster, which is what ends the pointers returned earlier. A
  // single raster above the limit is still kept, until the next miss.
  if (cached_bytes + bytes > (std::size_t{64} << 20)) {
    cache.clear();
    cached_bytes = 0;
  }
  ++rasters;
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The painter must be gone before the image is moved into the cache, hence the inner block.
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    document.renderer->render(&painter, QRectF(0, 0, pixels.width(), pixels.height()));
    if (tint) {
      // SourceIn replaces the colour and keeps the drawing's coverage, multiplied by the tint's
      // alpha: a half-covered pixel under a half-opaque tint ends up a quarter opaque.
      painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
      painter.fillRect(image.rect(), tint_color);
    }
  }
  cached_bytes += bytes;
  return &cache.emplace(key, std::move(image)).first->second;
}

std::optional<RgbaImage> svg_rgba(const SvgHandle& svg, float scale, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const Parsed& document = parsed(svg);
  if (!document.renderer) return std::nullopt;
  QSizeF size = document.renderer->defaultSize();
  if (size.isEmpty()) size = document.renderer->viewBoxF().size();
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The document is scaled from the top-left corner, not fitted to the image: a 24x24 document
    // at scale 2 covers 48x48 of a 50x50 image and leaves the rest transparent. What reaches past
    // the edges is cut off.
    document.renderer->render(&painter, QRectF(0, 0, size.width() * scale, size.height() * scale));
  }
  // The painter works premultiplied; the conversion divides the colour back out of partly transparent pixels.
  image = image.convertToFormat(QImage::Format_RGBA8888);
  RgbaImage out{width, height, {}};
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  out.pixels.resize(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) std::memcpy(out.pixels.data() + row * static_cast<std::size_t>(y), image.constScanLine(y), row);
  return out;
}

}  // namespace toolkit
