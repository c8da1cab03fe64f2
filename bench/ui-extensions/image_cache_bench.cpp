// The thumbnail cache's main-thread work. handle_load_event for a 420 × 490 PNG of about 150 KB (file written,
// bytes decoded, image stored in a full cache) against decoding the same bytes alone with as many images held; and
// start-up eviction over a folder of 5,000 files holding 120 MiB against listing the same folder with each file's
// kind, size and time (one lstat each). The ratios are what the cache adds to the decode and to the listing.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "thumbnail_png.hpp"
#include "toolkit/image.hpp"
#include "toolkit/painter_renderer.hpp"
#include "ui_extensions/cached_image.hpp"

namespace {

namespace fs = std::filesystem;
using ui_extensions::cached_image::CachedImage;

using bench_images::thumbnail_png;

fs::path bench_folder(std::string_view name) {
  return fs::temp_directory_path() / fmt::format("varlo-bench-{}-{}", name, ::getpid());
}

// Both start full (200 images held), as the cache is once the document list has been shown: each new image then
// replaces the least recently stored one.
void BM_HandleLoadEvent(benchmark::State& state) {
  toolkit::ensure_gui_application();
  const auto folder = bench_folder("image-cache");
  CachedImage cache{folder};
  const auto& bytes = thumbnail_png();
  int i = 0;
  for (; i < 200; ++i) cache.handle_load_event(fmt::format("document-{}", i), bytes);
  for (auto _ : state) cache.handle_load_event(fmt::format("document-{}", i++), bytes);
  fs::remove_all(folder);
  state.SetLabel(fmt::format("420 x 490 PNG of {} KB", bytes.size() / 1024));
}
BENCHMARK(BM_HandleLoadEvent)->Unit(benchmark::kMillisecond);

void BM_Baseline_DecodeAlone(benchmark::State& state) {
  toolkit::ensure_gui_application();
  const auto& bytes = thumbnail_png();
  std::deque<toolkit::ImageHandle> held;
  auto decode = [&] {
    auto image = toolkit::ImageHandle::from_bytes(bytes);
    benchmark::DoNotOptimize(image.size());
    held.push_back(std::move(image));
    if (held.size() > 200) held.pop_front();
  };
  for (int i = 0; i < 200; ++i) decode();
  for (auto _ : state) decode();
  state.SetLabel("the same bytes decoded, 200 images held");
}
BENCHMARK(BM_Baseline_DecodeAlone)->Unit(benchmark::kMillisecond);

constexpr int file_count = 5000;
constexpr std::uintmax_t file_size = 120ull * 1024 * 1024 / file_count;

fs::path file_name(const fs::path& folder, int i) { return folder / fmt::format("{:064x}.png", i); }

// 5,000 files of equal size (sparse), each a second older than the next; recreates what eviction deleted.
void fill(const fs::path& folder) {
  fs::create_directories(folder);
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < file_count; ++i) {
    const auto path = file_name(folder, i);
    if (fs::exists(path)) continue;
    std::ofstream(path, std::ios::binary).put('x');
    fs::resize_file(path, file_size);
    fs::last_write_time(path, now - std::chrono::seconds(file_count - i));
  }
}

void BM_StartUpEviction(benchmark::State& state) {
  const auto folder = bench_folder("eviction");
  for (auto _ : state) {
    state.PauseTiming();
    fill(folder);
    state.ResumeTiming();
    CachedImage cache{folder};
    benchmark::DoNotOptimize(cache);
  }
  fs::remove_all(folder);
  state.SetLabel("5,000 files, 120 MiB down to 100 MiB");
}
BENCHMARK(BM_StartUpEviction)->Unit(benchmark::kMillisecond);

void BM_Baseline_ListingWithSizesAndTimes(benchmark::State& state) {
  const auto folder = bench_folder("listing");
  fill(folder);
  for (auto _ : state) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      struct stat info {};
      if (::lstat(entry.path().c_str(), &info) == 0) total += static_cast<std::uintmax_t>(info.st_size);
      benchmark::DoNotOptimize(info.st_mtim);
    }
    benchmark::DoNotOptimize(total);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_Baseline_ListingWithSizesAndTimes)->Unit(benchmark::kMillisecond);

}  // namespace
