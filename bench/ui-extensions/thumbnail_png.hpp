// The benchmarks' thumbnail: a 420 × 490 photograph-like picture (smooth gradients with a little noise) that PNG
// compresses to about 150 KB, made once with Qt.
#pragma once

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include <cstdint>
#include <random>
#include <vector>

namespace bench_images {

inline const std::vector<std::uint8_t>& thumbnail_png() {
  static const std::vector<std::uint8_t> bytes = [] {
    QImage image(420, 490, QImage::Format_RGB32);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(0, 1);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        line[x] = qRgb((x * 255 / 420 + noise(random)) & 255, (y * 255 / 490 + noise(random)) & 255,
                       ((x + y) * 255 / 910 + noise(random)) & 255);
      }
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<std::uint8_t>(data.begin(), data.end());
  }();
  return bytes;
}

}  // namespace bench_images
