/*
 * Decodes images and keeps scaled copies of them for drawing. A handle made from raw RGBA, encoded
 * bytes or a path only stores that source under a fresh id; asking for its size, its pixels or a
 * scaled copy runs the decoding. The per-thread cache starts from the decoded pixels, scales them
 * to a device size, cuts rounded corners out of the copy when asked, and drops the least recently
 * used copies to stay within its byte budget.
 */
#include "toolkit/image.hpp"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <variant>

#include "qt/image_data.hpp"
#include "toolkit/image_source.hpp"

namespace toolkit {

namespace {

// All three factories draw from this counter, so two handles made from equal content still get
// different ids and separate cache entries. Counting from 1 leaves the 0 a Data begins with
// unused.
std::atomic<std::uint64_t> next_id{1};
std::atomic<std::uint64_t> decodes{0};
std::atomic<std::uint64_t> scales{0};

QImage read(QImageReader& reader) {
  // Orientation tags of photographs are applied, as every viewer does.
  reader.setAutoTransform(true);
  return reader.read();
}

}  // namespace

const QImage& ImageHandle::Data::decoded() const {
  // Later callers wait for the first and then read the pixels without a lock, which holds because
  // nothing writes them afterwards. A failed decode is final too: the null image stays, and a file
  // that appears later is not read.
  std::call_once(decoded_once, [this] {
    ++decodes;
    QImage image;
    if (const auto* rgba = std::get_if<Rgba>(&source)) {
      // The buffer must hold exactly width × height × 4 bytes, 24 for a 2 × 3 image; with any
      // other length the image stays null.
      if (rgba->width > 0 && rgba->height > 0 &&
          rgba->pixels.size() == static_cast<std::size_t>(rgba->width) * static_cast<std::size_t>(rgba->height) * 4) {
        image = QImage(rgba->pixels.data(), rgba->width, rgba->height, rgba->width * 4, QImage::Format_RGBA8888)
                    .copy();
      }
    } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&source)) {
      QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()),
                                                static_cast<qsizetype>(bytes->size()));
      QBuffer buffer(&data);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer);
      image = read(reader);
    } else {
      QImageReader reader(QString::fromStdString(std::get<std::string>(source)));
      image = read(reader);
    }
    // Straight alpha keeps every channel exact for readers of the pixels; opaque images (most photographs) are
    // stored without alpha, which QPainter draws as fast as premultiplied ones.
    if (!image.isNull()) image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    pixels = std::move(image);
  });
  return pixels;
}

ImageHandle ImageHandle::from_rgba(int width, int height, std::vector<std::uint8_t> pixels) {
  auto data = std::make_shared<Data>();
  data->id = next_id++;
  data->source = Data::Rgba{width, height, std::move(pixels)};
  return ImageHandle{std::move(data)};
}

ImageHandle ImageHandle::from_bytes(std::vector<std::uint8_t> bytes) {
  auto data = std::make_shared<Data>();
  data->id = next_id++;
  data->source = std::move(bytes);
  return ImageHandle{std::move(data)};
}

ImageHandle ImageHandle::from_path(std::string path) {
  auto data = std::make_shared<Data>();
  data->id = next_id++;
  data->source = std::move(path);
  return ImageHandle{std::move(data)};
}

std::uint64_t ImageHandle::id() const { return data_->id; }

Size ImageHandle::size() const {
  const QImage& image = data_->decoded();
  return {static_cast<float>(image.width()), static_cast<float>(image.height())};
}

RgbaImage ImageHandle::rgba() const { return to_rgba_image(data_->decoded()); }

std::uint64_t image_decode_count() { return decodes.load(); }
std::uint64_t image_scale_count() { return scales.load(); }

std::size_t ScaledImages::KeyHash::operator()(const Key& k) const {
  std::size_t h = std::hash<std::uint64_t>{}(k.id);
  h = (h * 31 + static_cast<std::size_t>(k.width)) * 31 + static_cast<std::size_t>(k.height);
  if (k.cut) {
    h = (h * 31 + static_cast<std::size_t>(k.cut->rect.x())) * 31 + static_cast<std::size_t>(k.cut->rect.y());
    h = (h * 31 + static_cast<std::size_t>(k.cut->rect.width())) * 31 +
        static_cast<std::size_t>(k.cut->rect.height());
    for (float r : k.cut->radius) h = h * 31 + std::hash<float>{}(r);
  }
  return h;
}

const QImage* ScaledImages::get(const ImageHandle& image, QSize pixels, const std::optional<RoundedCut>& cut) {
  if (pixels.isEmpty()) return nullptr;
  Key key{image.id(), pixels.width(), pixels.height(), cut};
  if (auto found = index_.find(key); found != index_.end()) {
    // Splicing moves the list node without invalidating its iterator, so the one held in the index
    // stays right.
    recent_.splice(recent_.begin(), recent_, found->second);
    return &found->second->image;
  }
  const std::size_t wanted = static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(pixels.height()) * 4;
  // Checked before decoding, so an oversized request costs nothing. With a budget of 96 MiB the
  // limit is 25,165,824 bytes: 3000 × 2000 pixels (24,000,000 bytes) pass, 3840 × 2160 (33,177,600
  // bytes) do not.
  if (wanted > budget_ / 4) return nullptr;
  const QImage& decoded = image.data().decoded();
  if (decoded.isNull()) return nullptr;
  if (cut) {
    // Cut from the uncut copy, which stays for the other cuts of the same size (scrolling moves the cut).
    const QImage* whole = get(image, pixels);
    if (whole == nullptr) return nullptr;
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
      QPainter painter(&mask);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.fillPath(rounded_path(QRectF(cut->rect), cut->radius), Qt::black);
    }
    QImage cut_copy = whole->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
      QPainter painter(&cut_copy);
      // DestinationIn multiplies the copy's alpha by the mask's, so pixels outside the cut vanish
      // and antialiased edges fade. The mask's painter has to be finished by now, hence the
      // separate scopes.
      painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      painter.drawImage(0, 0, mask);
    }
    return insert(std::move(key), std::move(cut_copy));
  }
  // At the natural size no entry is made: the result is the handle's own image, costs no budget
  // and is not counted as a scaling.
  if (pixels == decoded.size()) return &decoded;
  ++scales;
  // Smooth scaling averages every source pixel a device pixel covers (drawing with a smooth transform samples
  // only four), so a photograph shrunk to a thumbnail does not shimmer.
  QImage scaled = decoded.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.hasAlphaChannel()) scaled = std::move(scaled).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return insert(std::move(key), std::move(scaled));
}

const QImage* ScaledImages::insert(Key key, QImage image) {
  const auto size = [](const QImage& q) { return static_cast<std::size_t>(q.sizeInBytes()); };
  // Evicts from the back until the new image fits. The index entry goes first, because its key is
  // read from the list entry that pop_back destroys.
  while (!recent_.empty() && bytes_ + size(image) > budget_) {
    bytes_ -= size(recent_.back().image);
    index_.erase(recent_.back().key);
    recent_.pop_back();
  }
  bytes_ += size(image);
  recent_.push_front(Entry{key, std::move(image)});
  index_.emplace(std::move(key), recent_.begin());
  return &recent_.front().image;
}

ScaledImages& ScaledImages::of_this_thread() {
  // A window of thumbnails at twice the pixel ratio fits several times over.
  thread_local ScaledImages cache{std::size_t{96} << 20};
  return cache;
}

RgbaImage to_rgba_image(const QImage& image) {
  RgbaImage out;
  if (image.isNull()) return out;
  QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
  out.width = straight.width();
  out.height = straight.height();
  const auto row = static_cast<std::size_t>(out.width) * 4;
  out.pixels.resize(row * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    std::memcpy(out.pixels.data() + row * static_cast<std::size_t>(y), straight.constScanLine(y), row);
  }
  return out;
}

Rectangle fit(ContentFit content_fit, Size image, const Rectangle& box) {
  if (image.width <= 0 || image.height <= 0) return Rectangle{box.x, box.y, 0, 0};
  const float horizontal = box.width / image.width, vertical = box.height / image.height;
  // A 400 × 200 image in a 100 × 100 box has ratios 0.25 and 0.5. Contain takes 0.25 and gives 100
  // × 50, moved down by 25; otherwise 0.5 gives 200 × 100, which starts 50 left of the box and
  // overflows it.
  const float scale = content_fit == ContentFit::Contain ? std::min(horizontal, vertical) : std::max(horizontal, vertical);
  const Size fitted{image.width * scale, image.height * scale};
  return Rectangle{box.x + (box.width - fitted.width) / 2, box.y + (box.height - fitted.height) / 2, fitted.width,
                   fitted.height};
}

}  // namespace toolkit

namespace toolkit {

ImageSource image_source(const ImageHandle& handle) {
  // Nothing is copied or decoded here: the result borrows from the handle's data, which must
  // outlive it.
  const auto& source = handle.data().source;
  if (const auto* rgba = std::get_if<ImageHandle::Data::Rgba>(&source)) {
    return RgbaSource{rgba->width, rgba->height, std::span<const std::uint8_t>(rgba->pixels)};
  }
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&source)) {
    return std::span<const std::uint8_t>(*bytes);
  }
  return std::string_view(std::get<std::string>(source));
}

}  // namespace toolkit
