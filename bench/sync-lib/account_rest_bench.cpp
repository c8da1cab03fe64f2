// The account REST call's own cost: 1,000 preferences reads through the sync client from
// a devserver in this process, against the same GET (same URL, same bearer header, body
// read whole) made with bare libcurl in the same run. The devserver closes each
// connection, so neither side can reuse one. Counter: seconds per call ("s_per_call").
#include <devserver/server.hpp>
#include <devserver/token.hpp>
#include <runtime/runtime.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kCalls = 1'000;
constexpr char kOrg[] = "0a000000-0000-4000-8000-0000000000aa";
constexpr char kOwner[] = "a0000000-0000-4000-8000-000000000001";

// A devserver on a free port over a fresh folder: one workspace, its owner and four
// members, and a token of the owner.
struct Backend {
  Backend() {
    std::string pattern = (std::filesystem::temp_directory_path() / "account-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    std::string seed = R"({"users": [{"id": ")" + std::string(kOwner) + R"(", "name": "Owner", "email": "o@example.com"})";
    std::string memberships = R"([{"org_id": ")" + std::string(kOrg) + R"(", "user_id": ")" + kOwner + R"(", "role": "owner"})";
    for (int i = 0; i < 4; ++i) {
      const std::string id = "b000000" + std::to_string(i) + "-0000-4000-8000-000000000002";
      seed += R"(, {"id": ")" + id + R"(", "name": "Member )" + std::to_string(i) + R"(", "email": "m@example.com"})";
      memberships += R"(, {"org_id": ")" + std::string(kOrg) + R"(", "user_id": ")" + id + R"(", "role": "member"})";
    }
    seed += R"(], "organizations": [{"id": ")" + std::string(kOrg) +
            R"(", "name": "Acme", "slug": "acme", "default_role": "member"}], "memberships": )" + memberships + "]}";
    std::ofstream(dir / "seed.json") << seed;
    auto started = devserver::Server::start(server_runtime.handle(),
                                            {.port = 0, .data_dir = dir / "data", .seed_file = dir / "seed.json"});
    if (!started) std::abort();
    server = std::move(*started);
    auto key = devserver::SigningKey::load_or_create(dir / "data");
    if (!key) std::abort();
    token = devserver::issue_token(*key, kOwner, 4'000'000'000);
    base_url = "http://127.0.0.1:" + std::to_string(server->port());
  }
  ~Backend() {
    server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::filesystem::path dir;
  runtime::Runtime server_runtime{{.worker_threads = 2}};
  std::unique_ptr<devserver::Server> server;
  std::string token;
  std::string base_url;
};

Backend& backend() {
  static Backend instance;
  return instance;
}

void BM_PreferencesThroughSyncClient(benchmark::State& state) {
  auto& server = backend();
  runtime::Runtime rt{{.worker_threads = 1}};
  auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
  rt.block_on([](sync_lib::SyncClient& client, std::string token, std::string url) -> runtime::Task<void> {
    co_await client.set_auth_token(std::move(token));
    co_await client.set_server_url(std::move(url));
  }(*client, server.token, "ws://" + server.base_url.substr(7) + "/sync"));
  for (auto _ : state) {
    rt.block_on([](sync_lib::SyncClient& client) -> runtime::Task<void> {
      for (int i = 0; i < kCalls; ++i) {
        auto data = co_await client.get_preferences_data_v2(kOrg);
        if (!data || data->roles.size() != 4) std::abort();
        benchmark::DoNotOptimize(data);
      }
    }(*client));
  }
  state.counters["s_per_call"] =
      benchmark::Counter(static_cast<double>(kCalls) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PreferencesThroughSyncClient)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_SameGetThroughBareLibcurl(benchmark::State& state) {
  auto& server = backend();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string url = server.base_url + "/api/orgs/" + kOrg + "/preferences-data-v2";
  const std::string authorization = "authorization: Bearer " + server.token;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      CURL* easy = curl_easy_init();
      curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
      std::string body;
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
      long status = 0;
      if (curl_easy_perform(easy) != CURLE_OK) std::abort();
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      if (status != 200 || body.empty()) std::abort();
      curl_slist_free_all(headers);
      curl_easy_cleanup(easy);
    }
  }
  state.counters["s_per_call"] =
      benchmark::Counter(static_cast<double>(kCalls) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SameGetThroughBareLibcurl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
