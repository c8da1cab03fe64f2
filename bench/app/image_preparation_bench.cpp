// Making images ready for upload against ImageMagick's convert on the same inputs in the same run: a 4000 × 3000
// JPEG turned upright, narrowed to 1920 wide and re-encoded at quality 75, and pasted 1920 × 1080 RGBA pixels
// encoded as PNG. convert's figures include starting its process, as the application's would if it called it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <QImage>

#include "state/image_preparation.hpp"

namespace {

namespace fs = std::filesystem;
namespace prep = app::state::image_preparation;
using Bytes = std::vector<std::uint8_t>;

// The fixtures' folder, removed with its files when the benchmark ends.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("varlo-image-bench-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path& folder() {
  static const Folder made;
  return made.path;
}

// The real ImageMagick when it is installed under its own name, else whatever `convert` is on the path.
std::string convert_tool() { return fs::exists("/usr/bin/convert-im6.q16") ? "/usr/bin/convert-im6.q16" : "convert"; }

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::abort();
}

Bytes read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

const fs::path& photo() {
  static const fs::path path = [] {
    auto made = folder() / "photo.jpg";
    run(convert_tool() + " -size 4000x3000 plasma:fractal -seed 7 -quality 92 '" + made.string() + "'");
    return made;
  }();
  return path;
}

// 1920 × 1080 RGBA pixels as the clipboard gives them, and the same pixels as a raw file for convert.
const Bytes& pasted() {
  static const Bytes pixels = [] {
    const auto png = folder() / "pasted-source.png";
    run(convert_tool() + " -size 1920x1080 plasma:fractal -seed 8 '" + png.string() + "'");
    const QImage image = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGBA8888);
    Bytes out(static_cast<std::size_t>(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y) {
      std::copy_n(image.constScanLine(y), image.width() * 4, out.data() + static_cast<std::size_t>(y) * image.width() * 4);
    }
    std::ofstream(folder() / "pasted.rgba", std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
  }();
  return pixels;
}

void BM_ConvertJpeg4000x3000(benchmark::State& state) {
  const std::string command = convert_tool() + " '" + photo().string() +
                              "' -auto-orient -filter Lanczos -resize '1920x>' -quality 75 '" +
                              (folder() / "convert-out.jpg").string() + "'";
  for (auto _ : state) run(command);
}
BENCHMARK(BM_ConvertJpeg4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareJpeg4000x3000(benchmark::State& state) {
  const Bytes bytes = read(photo());
  for (auto _ : state) {
    auto prepared = prep::prepare_image(bytes, "image/jpeg");
    if (!prepared || prepared->width != 1920) state.SkipWithError("not prepared");
    benchmark::DoNotOptimize(prepared);
  }
}
BENCHMARK(BM_PrepareJpeg4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertPastedPng1920x1080(benchmark::State& state) {
  pasted();
  const std::string command = convert_tool() + " -size 1920x1080 -depth 8 'rgba:" +
                              (folder() / "pasted.rgba").string() + "' '" + (folder() / "convert-out.png").string() +
                              "'";
  for (auto _ : state) run(command);
}
BENCHMARK(BM_ConvertPastedPng1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodePastedPng1920x1080(benchmark::State& state) {
  const Bytes& pixels = pasted();
  for (auto _ : state) {
    auto png = prep::encode_pasted_pixels(pixels, 1920, 1080);
    if (!png) state.SkipWithError("not encoded");
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_EncodePastedPng1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
