// A 4000 × 3000 JPEG to the circular 128-pixel avatar against decoding the same bytes alone,
// in the same run. The avatar decodes the JPEG at a reduced scale; the same crop, resize and
// fade after a full-size decode is measured beside it.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <vector>

#include "state/user_manager.hpp"
#include "toolkit/image.hpp"

namespace {

// A photo-like picture: gradients with some detail, so that the JPEG is not trivially small.
const std::vector<std::uint8_t>& photo() {
  static const std::vector<std::uint8_t> bytes = [] {
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        row[x] = qRgb((x * 255) / 4000, (y * 255) / 3000, ((x ^ y) * 7) & 0xff);
      }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    const auto& data = buffer.data();
    return std::vector<std::uint8_t>(data.begin(), data.end());
  }();
  return bytes;
}

void BM_DecodeOnly(benchmark::State& state) {
  const auto& bytes = photo();
  for (auto _ : state) {
    auto decoded = toolkit::ImageHandle::from_bytes(bytes).rgba();
    benchmark::DoNotOptimize(decoded.pixels.data());
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CircularAvatar(benchmark::State& state) {
  const auto& bytes = photo();
  for (auto _ : state) {
    auto avatar = app::state::avatar::from_bytes(bytes);
    benchmark::DoNotOptimize(avatar->pixels.data());
  }
}
BENCHMARK(BM_CircularAvatar)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CircularAvatarFromFullDecode(benchmark::State& state) {
  const auto& bytes = photo();
  for (auto _ : state) {
    auto avatar = app::state::avatar::make_circular(toolkit::ImageHandle::from_bytes(bytes).rgba());
    benchmark::DoNotOptimize(avatar->pixels.data());
  }
}
BENCHMARK(BM_CircularAvatarFromFullDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

