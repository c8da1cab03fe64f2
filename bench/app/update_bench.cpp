// An update from a 50 MB release in a local bucket (s3rver on 127.0.0.1): listing, download of the signature and
// the archive, the ed25519 check, extraction and the replacement of the executable, against the same steps by the
// curl, openssl and tar tools in the same run.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "peer_process.hpp"
#include "runtime/runtime.hpp"
#include "temp_folder.hpp"
#include "update/update.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBucket = "releases";
constexpr const char* kVersion = "0.20.0";

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

struct Release {
  varlo_bench::TempFolder folder{"update-bench", {"store", "install", "tools"}};
  test_peers::NodePeer bucket{"s3_bucket.mjs", {(folder.path() / "store").string(), kBucket}};
  int port = 0;
  std::string key_name;
  std::string public_key;

  Release() {
    port = bucket.read_json_line().at("port").get<int>();
    const auto staging = folder.path() / "staging";
    fs::create_directories(staging);
    // 50 MB that compresses as an executable does, about to a third: random words among repeated stretches.
    {
      std::mt19937_64 random(7);
      std::ofstream program(staging / "varlo", std::ios::binary);
      std::string block(4096, '\0');
      for (std::size_t written = 0; written < 50u << 20; written += block.size()) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
          const auto word = (i / 8) % 3 == 0 ? random() : i * 0x9E3779B97F4A7C15ull;
          std::memcpy(block.data() + i, &word, 8);
        }
        program.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    fs::permissions(staging / "varlo", fs::perms::owner_all);
    key_name = fmt::format("varlo-{}-{}.tar.gz", kVersion, app::update::target_triple());
    const auto archive = folder.path() / key_name;
    const auto pem = folder.path() / "release.pem";
    shell(fmt::format("tar -czf {} -C {} varlo", archive.string(), staging.string()));
    shell(fmt::format("openssl genpkey -algorithm ed25519 -out {}", pem.string()));
    shell(fmt::format("openssl pkey -in {} -pubout -out {}", pem.string(), (folder.path() / "public.pem").string()));
    shell(fmt::format("openssl pkeyutl -sign -rawin -inkey {} -in {} -out {}.sig", pem.string(), archive.string(),
                      archive.string()));
    const auto key_text = folder.path() / "public.b64";
    shell(fmt::format("openssl pkey -in {} -pubout -outform DER | tail -c 32 | base64 -w0 > {}", pem.string(),
                      key_text.string()));
    std::ifstream(key_text) >> public_key;
    bucket.request({{"put", key_name}, {"file", archive.string()}});
    bucket.request({{"put", key_name + ".sig"}, {"file", archive.string() + ".sig"}});
    fs::remove(archive);
    fs::remove(archive.string() + ".sig");
    fs::remove_all(staging);
    ::setenv("UPDATE_ENDPOINT", fmt::format("http://127.0.0.1:{}", port).c_str(), 1);
    ::setenv("UPDATE_PUBLIC_KEY", public_key.c_str(), 1);
    ::setenv("QV_ENV", "test", 1);
  }
};

Release& release() {
  static Release instance;
  return instance;
}

// The update as the update run does it, into a small file standing for the running executable.
void BM_UpdateRun(benchmark::State& state) {
  auto& fixture = release();
  const auto executable = fixture.folder.path() / "install" / "varlo";
  runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
  for (auto _ : state) {
    std::ofstream(executable) << "old";
    fs::permissions(executable, fs::perms::owner_all);
    auto updated = runtime.block_on(app::update::perform_update_at(executable, kBucket, kVersion));
    if (!updated) {
      state.SkipWithError(updated.error().text.c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (50 << 20));
}
BENCHMARK(BM_UpdateRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same steps by the tools: the listing, both downloads (curl), the check (openssl), the extraction (tar) and
// the rename.
void BM_ToolsBaseline(benchmark::State& state) {
  auto& fixture = release();
  const auto tools = fixture.folder.path() / "tools";
  const std::string address = fmt::format("http://127.0.0.1:{}/{}", fixture.port, kBucket);
  const std::string command = fmt::format(
      "set -e; cd {0}; curl -sf -o listing.xml '{1}?list-type=2&prefix={2}'; "
      "curl -sf -o release.sig '{1}/{2}.sig'; curl -sf -o release.tar.gz '{1}/{2}'; "
      "openssl pkeyutl -verify -pubin -inkey {3} -rawin -in release.tar.gz -sigfile release.sig >/dev/null; "
      "mkdir -p out; tar -xzf release.tar.gz -C out varlo; mv out/varlo varlo",
      tools.string(), address, fixture.key_name, (fixture.folder.path() / "public.pem").string());
  for (auto _ : state) shell(command);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (50 << 20));
}
BENCHMARK(BM_ToolsBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
