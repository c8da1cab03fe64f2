// A document's 100 pictures (distinct files of about 1 KB each) loaded as the editor loads them: every download
// started at once, five running at a time, from a local python3 HTTP server into an empty cache (cold), then from
// the disk cache (warm). Baselines in the same run: 100 GETs of the same files with libcurl alone (one fresh handle
// each, as our client makes them) for the cold path, and plain reads of the files for the warm one. And one
// store-and-evict into a cache of 10,000 entries that sits at its limit, so that each store lists every entry and
// evicts the oldest. The warm load and the plain reads also run with pictures of 256 KB, where checking the bytes
// against their digest weighs more than opening the files.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <runtime/runtime.hpp>
#include <varlo_test/paths.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <thread>
#include <variant>
#include <string>
#include <vector>

#include "editor_widgets/document_images.hpp"
#include "file_server.hpp"

namespace {

namespace fs = std::filesystem;
using bench_files::bench_folder;
using bench_files::FileServer;
using editor_widgets::DocumentImageSettings;
using editor_widgets::EditorMessage;
using editor_widgets::disk_cache::DiskCache;

constexpr int kImages = 100;

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 100 distinct pictures: the same small PNG with the picture's number after its end (decoders ignore it, the cache
// stores each apart), padded to `size` bytes when that is larger.
struct Pictures {
  explicit Pictures(std::size_t size = 0) {
    const auto png = read_file(varlo_test::source_dir() + "/toolkit/tests/images/alpha_gradient.png");
    fs::create_directories(folder);
    for (int i = 0; i < kImages; ++i) {
      auto bytes = png;
      const std::string tail = fmt::format("#{:04}", i);
      bytes.insert(bytes.end(), tail.begin(), tail.end());
      if (bytes.size() < size) bytes.resize(size, static_cast<std::uint8_t>(i));
      std::ofstream(folder / name(i), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
  ~Pictures() { fs::remove_all(folder); }
  static std::string name(int i) { return fmt::format("picture-{}.png", i); }

  fs::path folder = bench_folder("document-images-served");
};

// Every download at once on the runtime, as the editor's batched load task starts them; waits for all messages.
void load_all(runtime::Runtime& rt, const FileServer& server, const DocumentImageSettings& settings) {
  std::latch done(kImages);
  std::atomic<int> failures{0};
  for (int i = 0; i < kImages; ++i) {
    rt.handle().spawn([](std::string src, DocumentImageSettings settings, std::latch& done,
                         std::atomic<int>& failures) -> runtime::Task<void> {
      const EditorMessage message = co_await editor_widgets::editor::download_image(std::move(src), settings);
      if (!std::holds_alternative<EditorMessage::ImageFetched>(message.value)) ++failures;
      done.count_down();
    }(server.url(Pictures::name(i)), settings, done, failures));
  }
  done.wait();
  if (failures.load() != 0) std::abort();
}

bool all_cached(const DiskCache& cache, const FileServer& server) {
  for (int i = 0; i < kImages; ++i) {
    if (!cache.read(server.url(Pictures::name(i)))) return false;
  }
  return true;
}

void BM_DocumentImagesCold(benchmark::State& state) {
  const Pictures pictures;
  const FileServer server(pictures.folder);
  runtime::Runtime rt({.worker_threads = 2, .blocking_threads = 8});
  DocumentImageSettings settings;
  settings.cache_dir = bench_folder("document-images-cold");
  const DiskCache cache(settings.cache_dir);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(settings.cache_dir);
    state.ResumeTiming();
    load_all(rt, server, settings);
    state.PauseTiming();
    // The stores run behind the messages: let them land before the folder goes.
    while (!all_cached(cache, server)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    state.ResumeTiming();
  }
  fs::remove_all(settings.cache_dir);
}
BENCHMARK(BM_DocumentImagesCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibcurlFetches(benchmark::State& state) {
  const Pictures pictures;
  const FileServer server(pictures.folder);
  for (auto _ : state) {
    for (int i = 0; i < kImages; ++i) {
      auto body = bench_files::curl_get(server.url(Pictures::name(i)));
      benchmark::DoNotOptimize(body);
    }
  }
}
BENCHMARK(BM_LibcurlFetches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DocumentImagesWarm(benchmark::State& state) {
  const Pictures pictures(static_cast<std::size_t>(state.range(0)));
  const FileServer server(pictures.folder);
  runtime::Runtime rt({.worker_threads = 2, .blocking_threads = 8});
  DocumentImageSettings settings;
  settings.cache_dir = bench_folder("document-images-warm");
  fs::remove_all(settings.cache_dir);
  const DiskCache cache(settings.cache_dir);
  load_all(rt, server, settings);
  while (!all_cached(cache, server)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  for (auto _ : state) load_all(rt, server, settings);
  fs::remove_all(settings.cache_dir);
}
BENCHMARK(BM_DocumentImagesWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(0)->Arg(256 << 10);

void BM_PlainReads(benchmark::State& state) {
  const Pictures pictures(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < kImages; ++i) {
      auto bytes = read_file(pictures.folder / Pictures::name(i));
      if (bytes.empty()) std::abort();
      benchmark::DoNotOptimize(bytes);
    }
  }
}
BENCHMARK(BM_PlainReads)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(0)->Arg(256 << 10);

void BM_StoreAndEvict10000(benchmark::State& state) {
  constexpr std::uint64_t kEntries = 10'000;
  constexpr std::size_t kSize = 100;
  const auto folder = bench_folder("document-images-evict");
  fs::remove_all(folder);
  const DiskCache cache(folder);
  std::vector<std::uint8_t> bytes(kSize, 7);
  const auto stamp = [&](std::uint64_t n) {
    for (int b = 0; b < 8; ++b) bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(n >> (8 * b));
  };
  for (std::uint64_t n = 0; n < kEntries; ++n) {
    stamp(n);
    if (!cache.write(fmt::format("https://images.example/{}.png", n), bytes)) std::abort();
  }
  std::uint64_t n = kEntries;
  for (auto _ : state) {
    stamp(n);
    const auto evicted = editor_widgets::editor::store_and_evict(cache, fmt::format("https://images.example/{}.png", n),
                                                                 bytes, kEntries * kSize);
    if (evicted.empty()) std::abort();
    ++n;
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_StoreAndEvict10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
