// The desktop image provider's two paths. A fetch served from the disk cache (a 420 × 490 PNG of about 150 KB:
// look-up on the blocking pool, read, digest check, decode) against decode_image of the same bytes alone: the
// difference is what the cache adds. And 100 cold fetches of a small PNG from a local python3 HTTP server (request,
// body, cache write, decode) against 100 GETs of the same file with libcurl alone, one fresh handle each as the
// client makes them: the ratio is what the provider adds to the transfer.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <signal.h>
#include <malloc.h>
#include <unistd.h>

#include <runtime/runtime.hpp>
#include <varlo_test/paths.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../ui-extensions/thumbnail_png.hpp"
#include "file_server.hpp"
#include "editor_widgets/providers/image.hpp"

namespace {

namespace fs = std::filesystem;
using editor_widgets::providers::image::decode_image;
using editor_widgets::providers::image::DesktopImageProvider;

using bench_images::thumbnail_png;
using bench_files::bench_folder;
using bench_files::FileServer;

// A decoded picture is about 800 KB, freed again at once. With glibc's defaults a worker thread's arena gives the
// freed memory back and faults it in again on the next decode (three times the decode's cost on this machine);
// the application keeps it with two settings at start-up. Runs with range(0) = 1 make those settings first;
// mallopt cannot be undone, so they come after the runs with the defaults.
void keep_freed_memory(const benchmark::State& state) {
  if (state.range(0) != 0) {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
  }
}

void BM_DecodeImageAlone(benchmark::State& state) {
  keep_freed_memory(state);
  const auto& bytes = thumbnail_png();
  for (auto _ : state) {
    auto image = decode_image(bytes);
    benchmark::DoNotOptimize(image);
  }
}

void BM_FetchFromCache(benchmark::State& state) {
  keep_freed_memory(state);
  const auto folder = bench_folder("image-provider-cache");
  fs::remove_all(folder);
  runtime::Runtime rt({.worker_threads = 1});
  DesktopImageProvider provider(folder, http::Client(), std::make_shared<runtime::Semaphore>(4));
  const std::string url = "http://127.0.0.1:9/thumbnail.png";  // never requested: the entry is there
  if (!editor_widgets::disk_cache::DiskCache(folder).write("url:" + url, thumbnail_png())) std::abort();
  for (auto _ : state) {
    auto image = rt.block_on(provider.fetch(url));
    if (!image) std::abort();
    benchmark::DoNotOptimize(image);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_DecodeImageAlone)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchFromCache)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeImageAlone)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchFromCache)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheReadAlone(benchmark::State& state) {
  const auto folder = bench_folder("disk-cache-read");
  fs::remove_all(folder);
  const editor_widgets::disk_cache::DiskCache cache(folder);
  if (!cache.write("url:x", thumbnail_png())) std::abort();
  for (auto _ : state) {
    auto bytes = cache.read("url:x");
    if (!bytes) std::abort();
    benchmark::DoNotOptimize(bytes);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_CacheReadAlone)->Unit(benchmark::kMillisecond);

void BM_CacheWriteSmall(benchmark::State& state) {
  const auto folder = bench_folder("disk-cache-write");
  fs::remove_all(folder);
  const editor_widgets::disk_cache::DiskCache cache(folder);
  std::vector<std::uint8_t> bytes(374, 7);
  int i = 0;
  for (auto _ : state) {
    bytes[0] = static_cast<std::uint8_t>(++i);
    if (!cache.write(fmt::format("url:{}", i), bytes)) std::abort();
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_CacheWriteSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& small_png() {
  static const std::string path = varlo_test::source_dir() + "/toolkit/tests/images/alpha_gradient.png";
  return path;
}

void BM_ColdFetches100(benchmark::State& state) {
  const auto served = bench_folder("image-provider-served");
  fs::create_directories(served);
  fs::copy_file(small_png(), served / "small.png", fs::copy_options::overwrite_existing);
  FileServer server(served);
  const auto folder = bench_folder("image-provider-cold");
  runtime::Runtime rt({.worker_threads = 1});
  DesktopImageProvider provider(folder, http::Client(), std::make_shared<runtime::Semaphore>(4));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    ++round;
    state.ResumeTiming();
    rt.block_on([&]() -> runtime::Task<void> {
      for (int i = 0; i < 100; ++i) {
        // A query the file server ignores makes each address a key of its own: every fetch misses the cache.
        auto image = co_await provider.fetch(server.url(fmt::format("small.png?r={}&i={}", round, i)));
        if (!image) std::abort();
      }
    }());
  }
  fs::remove_all(folder);
  fs::remove_all(served);
}
BENCHMARK(BM_ColdFetches100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 100 GETs through the shared HTTP client, which the provider uses: separates the client's cost from the
// provider's own (cache look-up and write, permit, decode).
void BM_HttpClientAlone100(benchmark::State& state) {
  const auto served = bench_folder("http-client-served");
  fs::create_directories(served);
  fs::copy_file(small_png(), served / "small.png", fs::copy_options::overwrite_existing);
  FileServer server(served);
  runtime::Runtime rt({.worker_threads = 1});
  const http::Client client;
  for (auto _ : state) {
    rt.block_on([&]() -> runtime::Task<void> {
      for (int i = 0; i < 100; ++i) {
        http::Request request{.method = "GET", .url = server.url(fmt::format("small.png?i={}", i))};
        auto response = co_await client.send(std::move(request));
        if (!response) std::abort();
      }
    }());
  }
  fs::remove_all(served);
}
BENCHMARK(BM_HttpClientAlone100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibcurlAlone100(benchmark::State& state) {
  const auto served = bench_folder("libcurl-served");
  fs::create_directories(served);
  fs::copy_file(small_png(), served / "small.png", fs::copy_options::overwrite_existing);
  FileServer server(served);
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      auto body = bench_files::curl_get(server.url(fmt::format("small.png?i={}", i)));
      benchmark::DoNotOptimize(body);
    }
  }
  fs::remove_all(served);
}
BENCHMARK(BM_LibcurlAlone100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
