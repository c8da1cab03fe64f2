#include "toolkit/image.hpp"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <variant>

#include "qt/image_data.hpp"

namespace toolkit {

namespace {

std::atomic<std::uint64_t> next_id{1};
std::atomic<std::uint64_t> decodes{0};

QImage read(QImageReader& reader) {
  // Orientation tags of photographs are applied, as every viewer does.
  reader.setAutoTransform(true);
  return reader.read();
}

}  // namespace

const QImage& ImageHandle::Data::decoded() const {
  std::call_once(decoded_once, [this] {
    ++decodes;
    QImage image;
    if (const auto* rgba = std::get_if<Rgba>(&source)) {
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
  const float scale = content_fit == ContentFit::Contain ? std::min(horizontal, vertical) : std::max(horizontal, vertical);
  const Size fitted{image.width * scale, image.height * scale};
  return Rectangle{box.x + (box.width - fitted.width) / 2, box.y + (box.height - fitted.height) / 2, fitted.width,
                   fitted.height};
}

}  // namespace toolkit
