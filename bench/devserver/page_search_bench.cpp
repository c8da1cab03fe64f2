// Search over what users wrote: 10,000 pages of about 2 KB each in a workspace of 100 collections, read from a
// collaboration store file (the editor's Yjs state of each page) and indexed by the devserver. Each benchmark is
// one search as the program sends it (POST /api/search/stream, the shared HTTP client), timed from the request to
// the first result (the first chunk holding a "source" event), for a word in 10 pages, a word in every page and a
// word written with accents found without them.
// Baseline in the same run: the sqlite3 command-line tool running the same FTS5 query (ranked, every match) on the
// same index file, as the counter sqlite3_ms; ratio = first_result_ms / sqlite3_ms.
// Counter index_s: how long the server took to start, reading and indexing the 10,000 pages (once).
#include "devserver/server.hpp"
#include "devserver/token.hpp"
#include "materialise.hpp"
#include "state.hpp"

#include <editor_core/extensions/extension.hpp>
#include <editor_core/markdown/document.hpp>
#include <editor_core/model/node_type.hpp>
#include <editor_core/yjs/plugin.hpp>
#include <http/client.hpp>
#include <op_schema/records.hpp>
#include <runtime/runtime.hpp>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace op_schema;

constexpr int kCollections = 100;
constexpr int kPages = 10'000;
constexpr std::size_t kPageBytes = 2'000;
const std::string kOrg = "0a000000-0000-4000-8000-0000000000aa";

std::string id_of(char kind, int number) {
  char text[40];
  std::snprintf(text, sizeof text, "%c%07d-0000-4000-8000-000000000000", kind, number);
  return text;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "page_search_bench: %s\n", what);
    std::abort();
  }
}

// About kPageBytes of paragraphs of made-up words; every page holds "harbour", one in a thousand "zephyrine" and
// one in a hundred "crème brûlée".
std::string page_text(int number, std::mt19937& random) {
  static const std::vector<std::string> syllables{"ka", "lo", "mi", "ne", "ru", "ta", "vo", "sel", "dar", "pin",
                                                  "gor", "bel", "fu", "tri", "os", "an", "ek", "zu", "ha", "wi"};
  std::uniform_int_distribution<std::size_t> syllable(0, syllables.size() - 1);
  std::uniform_int_distribution<int> length(1, 3);
  std::string text;
  int words = 0;
  while (text.size() < kPageBytes) {
    if (words == 5) text += "harbour ";
    if (words == 40 && number % 1000 == 0) text += "zephyrine ";
    if (words == 60 && number % 100 == 0) text += "crème brûlée ";
    for (int i = length(random); i > 0; --i) text += syllables[syllable(random)];
    text += ++words % 12 == 0 ? ".\n\n" : " ";
  }
  return text;
}

struct Bench {
  fs::path dir;
  runtime::Runtime server_runtime{{.worker_threads = 2}};
  std::unique_ptr<devserver::Server> server;
  std::string token;
  double index_seconds = 0;
};

Bench& bench() {
  static Bench* made = [] {
    auto* b = new Bench;
    std::string pattern = (fs::temp_directory_path() / "devserver-page-search-bench-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "no temporary folder");
    b->dir = pattern;
    const fs::path data = b->dir / "data";
    fs::create_directories(data);
    {
      auto opened = devserver::State::open(data);
      check(opened.has_value(), "state");
      auto& s = *opened;
      check(s.begin().has_value(), "begin");
      check(s.put_org(kOrg, "Bench", "bench").has_value(), "org");
      check(s.put_user(UserProfile{id_of('u', 0), "owner@example.com", "Owner", ""}).has_value(), "user");
      check(s.put_membership(kOrg, id_of('u', 0), "owner").has_value(), "membership");
      std::uint64_t stamp = 1ULL << 40;
      auto apply = [&](op::Variant op) {
        LogEntry entry;
        entry.schema_version = 1;
        entry.op_id = id_of('o', static_cast<int>(stamp & 0xffffff));
        entry.client_id = "bench";
        entry.user_id = id_of('u', 0);
        entry.timestamp_hlc = ++stamp;
        entry.op = Op{std::move(op)};
        check(devserver::apply_entry(s, kOrg, entry, id_of('u', 0)).has_value(), "entry");
      };
      apply(CreateSpace{id_of('s', 0), kOrg, "Space", "s", 0});
      for (int i = 0; i < kCollections; ++i) {
        apply(CreateCollection{id_of('c', i), kOrg, id_of('s', 0), "Collection " + std::to_string(i), "c", i, "Space"});
      }
      for (int i = 0; i < kPages; ++i) {
        apply(CreateDoc{id_of('d', i), id_of('c', i % kCollections), "Page " + std::to_string(i), kOrg, "regular"});
      }
      check(s.commit().has_value(), "commit");
    }

    // The collaboration store, as the collaboration server writes it.
    const fs::path store = b->dir / "collab.sqlite3";
    sqlite3* db = nullptr;
    check(sqlite3_open(store.c_str(), &db) == SQLITE_OK, "store");
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=WAL; CREATE TABLE documents (name TEXT PRIMARY KEY NOT NULL, state BLOB "
                       "NOT NULL, changed INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID; BEGIN",
                       nullptr, nullptr, nullptr) == SQLITE_OK,
          "store table");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO documents (name, state, changed) VALUES (?1, ?2, ?3)", -1, &insert,
                             nullptr) == SQLITE_OK,
          "store insert");
    const auto extensions = editor_core::extensions::default_extensions();
    const auto parsers = editor_core::extensions::markdown_parsers(extensions);
    const auto schema = editor_core::model::Schema::from_extensions(extensions);
    std::mt19937 random(17);
    for (int i = 0; i < kPages; ++i) {
      auto doc = editor_core::markdown::parse_document(page_text(i, random), schema, parsers);
      check(doc.has_value(), "page");
      editor_core::yjs::CollaborationPlugin plugin(schema);
      check(plugin.populate_from_doc(*doc).has_value(), "page state");
      const auto state = plugin.get_yjs_state();
      const std::string name = id_of('d', i);
      sqlite3_reset(insert);
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, state.data(), static_cast<int>(state.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, i + 1);
      check(sqlite3_step(insert) == SQLITE_DONE, "store row");
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "store commit");
    sqlite3_close(db);

    // The server reads the whole store before it starts listening.
    const auto began = std::chrono::steady_clock::now();
    auto started = devserver::Server::start(
        b->server_runtime.handle(),
        {.port = 0, .data_dir = data, .collab_store = store, .body_poll_interval = std::chrono::hours(1)});
    b->index_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    check(started.has_value(), "server");
    b->server = std::move(*started);
    const auto read = b->server->refresh_bodies();
    check(read.has_value() && *read == 0, "indexing");
    auto key = devserver::SigningKey::load_or_create(data);
    check(key.has_value(), "key");
    b->token = devserver::issue_token(*key, id_of('u', 0), 4'000'000'000);
    return b;
  }();
  return *made;
}

// The sqlite3 tool's time for the devserver's FTS5 query, rows written out, in milliseconds: a process that runs it
// 21 times against one that runs it once (the best of 5 each), so that starting the tool and opening the file do
// not count.
double sqlite3_ms(const std::string& fts_query) {
  const auto run = [&](int times) {
    const fs::path script = bench().dir / "query.sql";
    {
      std::ofstream out(script);
      for (int i = 0; i < times; ++i) {
        out << "SELECT pages.document_id, -bm25(page_words) FROM page_words JOIN pages ON pages.id = page_words.rowid "
               "WHERE page_words MATCH '"
            << fts_query << "' ORDER BY rank;\n";
      }
    }
    const std::string command =
        "sqlite3 -batch '" + (bench().dir / "data" / "bodies.sqlite3").string() + "' < '" + script.string() + "'";
    double best = 1e30;
    for (int attempt = 0; attempt < 5; ++attempt) {
      const auto began = std::chrono::steady_clock::now();
      FILE* pipe = ::popen(command.c_str(), "r");
      check(pipe != nullptr, "sqlite3");
      char line[4096];
      std::size_t rows = 0;
      while (std::fgets(line, sizeof line, pipe)) ++rows;
      check(::pclose(pipe) == 0 && rows > 0, "sqlite3 run");
      best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
    }
    return best;
  };
  const double once = run(1);
  return (run(21) - once) / 20;
}

void search(benchmark::State& state, const std::string& q, const std::string& fts_query, int expected_sources) {
  auto& b = bench();
  const std::string url = "http://127.0.0.1:" + std::to_string(b.server->port()) + "/api/search/stream?q=" + q +
                          "&mode=knowledge_base&org_id=" + kOrg;
  runtime::Runtime client_runtime({.worker_threads = 0});
  const http::Client client;
  double first_seconds = 0;
  int sources = 0;
  for (auto _ : state) {
    client_runtime.block_on([&]() -> runtime::Task<void> {
      const auto started = std::chrono::steady_clock::now();
      http::Request request{.method = "POST", .url = url, .headers = {}, .body = ""};
      request.headers.push_back({"authorization", "Bearer " + b.token});
      auto response = co_await client.send_streamed(std::move(request));
      check(response && response->status == 200, "search answer");
      bool first = true;
      std::string body;
      while (auto chunk = co_await response->body.next()) {
        check(chunk->has_value(), "search body");
        body += **chunk;
        if (first && body.find("\"type\":\"source\"") != std::string::npos) {
          first_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
          first = false;
        }
      }
      sources = 0;
      for (std::size_t at = body.find("\"type\":\"source\""); at != std::string::npos;
           at = body.find("\"type\":\"source\"", at + 1)) {
        ++sources;
      }
    }());
  }
  check(sources == expected_sources, "number of results");
  const double first_ms = first_seconds * 1000 / static_cast<double>(state.iterations());
  const double baseline = sqlite3_ms(fts_query);
  state.counters["first_result_ms"] = first_ms;
  state.counters["sqlite3_ms"] = baseline;
  state.counters["ratio"] = first_ms / baseline;
  state.counters["index_s"] = b.index_seconds;
}

void BM_WordInTenPages(benchmark::State& state) { search(state, "zephyrine", "\"zephyrine\"*", 10); }
void BM_WordInEveryPage(benchmark::State& state) { search(state, "harbour", "\"harbour\"*", 50); }
void BM_AccentedWordWithoutAccents(benchmark::State& state) { search(state, "creme%20brulee", "\"creme\" \"brulee\"*", 50); }

BENCHMARK(BM_WordInTenPages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WordInEveryPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AccentedWordWithoutAccents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
