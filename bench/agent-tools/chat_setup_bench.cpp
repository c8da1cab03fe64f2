// The assistant's database read and its workspace search, each against the work they
// cannot avoid, in the same run:
// - "db_query_rows" on a 100,000-row table (about 4.5 cells a row) against the
//   controller opening the database alone (which reads every row);
// - one search over 10,000 documents (80 with 20 KB bodies) and 20 databases of 1,000
//   rows, served by a scripted search stream, cold (rows cache empty) and warm, against
//   the same store reads, body decoding and database opens alone.

#include <benchmark/benchmark.h>
#include <scripted_http.hpp>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../sync-lib/generated_datasource.hpp"
#include "agent_tools/chat_setup/database_tools.hpp"
#include "agent_tools/chat_setup/search_workspace.hpp"
#include "crdt/body.hpp"
#include "crdt/doc.hpp"
#include "op_schema/codec.hpp"
#include "runtime/runtime.hpp"
#include "sync_lib/document_lists.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/search.hpp"
#include "sync_stack_local/memory_kv_store.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace agent_tools::chat_setup;

constexpr int kBigRows = 100'000;
constexpr int kDocuments = 10'000;
// workspace() gives a body to each document whose index divides evenly by kDocuments / kBodies.
// With 10,000 / 80 = 125, indexes 0, 125 and so on up to 9,875 make exactly 80 bodies. Keep the
// division exact: 30 bodies would give a step of 333 and 31 bodies, and store_reads would stop
// before the last.
constexpr int kBodies = 80;
// A lower bound: body_of adds whole paragraphs until their text reaches it, so a body overshoots
// by less than one paragraph.
constexpr std::size_t kBodyBytes = 20'000;
constexpr int kDatabases = 20;
constexpr int kDatabaseRows = 1'000;
constexpr int kSearches = 20;
// store_reads repeats the first word of this query as a literal, so change the two together.
constexpr const char* kQuery = "quarterly kappa roadmap";

// The static local creates the folder on the first call and keeps it until the process exits. Each
// controller gets its own subfolder, so the big table and the workspace databases never mix.
const fs::path& folder() {
  static const varlo_bench::TempFolder made("chat-setup-bench", {"big", "workspace"});
  return made.path();
}

std::vector<op_schema::ColumnDef> generated_columns() {
  // The two literals join into one JSON text; the comma that ends the first half separates the
  // second and third options.
  const std::string options =
      R"({"options":[{"id":"o1","label":"Todo","color":"red"},{"id":"o2","label":"doing","color":"blue"},)"
      R"({"id":"o3","label":"Done","color":"green"},{"id":"o4","label":"blocked","color":"gray"}]})";
  return {{"c-name", "Name", "text", "{}", 1, true, "viewer", "editor"},
          {"c-num", "Amount", "number", "{}", 2, false, "viewer", "editor"},
          {"c-sel", "Status", "select", options, 3, false, "viewer", "editor"},
          {"c-date", "Due", "date", "{}", 4, false, "viewer", "editor"},
          {"c-check", "Ok", "checkbox", "{}", 5, false, "viewer", "editor"},
          {"c-notes", "Notes", "text", "{}", 6, false, "viewer", "editor"}};
}

// Registers a database and its datasource, linked through the datasource's database_id. The id
// doubles as the name. A failed write aborts, so nothing is measured on half a setup.
void put_database(const sync_lib::LocalStore& store, const std::string& id, const std::string& datasource_id,
                  const std::string& document_id) {
  op_schema::DatabaseEntity database;
  database.id = id;
  database.org_id = "org-1";
  database.name = id;
  database.document_id = document_id;
  op_schema::DatasourceEntity datasource;
  datasource.id = datasource_id;
  datasource.database_id = id;
  datasource.columns = generated_columns();
  if (!store.put_database(database) || !store.put_datasource(datasource)) std::abort();
}

// ---- db_query_rows on 100k rows ----

struct BigTable {
  sync_lib::SharedLocalStore store;
  // Declared after the store it was built on, so it is destroyed first.
  std::unique_ptr<sync_lib::DatabaseController> controller;
};

// Built once, by whichever of its two benchmarks runs first. Both call it ahead of their loops,
// which keeps generating the file out of the measured time.
BigTable& big_table() {
  static BigTable table = [] {
    // The file name is the datasource id registered below plus ".sqlite", as with the workspace
    // files; rename both together.
    bench_datasource::write_generated_file(folder() / "big" / "ds.sqlite", kBigRows);
    BigTable made;
    made.store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
    put_database(*made.store, "db", "ds", "");
    made.controller = std::make_unique<sync_lib::DatabaseController>(folder() / "big", made.store);
    // The first open adds the file's value indexes; neither side pays for that.
    if (!made.controller->open_database("db")) std::abort();
    return made;
  }();
  return table;
}

void ControllerOpenAlone(benchmark::State& state) {
  auto& table = big_table();
  for (auto _ : state) {
    // The result lives inside the loop body, so releasing it counts towards each iteration, as it
    // does for the tool's answer below.
    auto opened = table.controller->open_database("db");
    if (!opened) std::abort();
    benchmark::DoNotOptimize(opened);
  }
}

void DbQueryRowsTool(benchmark::State& state) {
  auto& table = big_table();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = database_read_tool(*table.controller, *table.store, "db_query_rows", {{"database_id", "db"}});
    if (!text) std::abort();
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

// ---- One search over a workspace ----

std::vector<std::uint8_t> body_of(int index) {
  crdt::Doc doc;
  doc.transact([&](crdt::Transaction&) {
    auto fragment = crdt::document_fragment(doc);
    // The title takes index 0, which is why the paragraphs start at 1: the block number is also
    // the insert position and must grow without gaps.
    fragment.insert_element(0, "title").value().insert_text(0).insert(0, fmt::format("Page {}", index), crdt::OffsetKind::Utf8);
    std::size_t bytes = 0;
    // Only paragraph text counts towards the limit, not the title. For page 0 a paragraph is 169
    // fixed characters plus 2 to 4 digits, so the loop ends after block 117 with 20,133 bytes.
    for (std::uint64_t block = 1; bytes < kBodyBytes; ++block) {
      const std::string text = fmt::format(
          "Paragraph {} of page {}: notes on the launch plan, the budget and the hiring pipeline, written in plain "
          "words so that the search reads a realistic amount of text per block. ",
          block, index);
      fragment.insert_element(block, "paragraph").value().insert_text(0).insert(0, text, crdt::OffsetKind::Utf8);
      bytes += text.size();
    }
  });
  // The whole document as one update, which store_reads can apply to an empty Doc.
  return doc.encode_state_as_update();
}

struct Workspace {
  sync_lib::SharedLocalStore store;
  std::unique_ptr<sync_lib::DatabaseController> controller;
  std::unique_ptr<test_peers::ScriptedHttp> server;
};

Workspace& workspace() {
  static Workspace made = [] {
    Workspace out;
    out.store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
    for (int i = 0; i < kDocuments; ++i) {
      op_schema::Document document;
      document.id = fmt::format("doc-{:05}", i);
      // Every 500th title holds the query's first word: 20 of the 10,000.
      document.title = fmt::format("Document {} about {}", i, i % 500 == 0 ? "the quarterly plan" : "other things");
      document.org_id = "org-1";
      if (!out.store->put_document(document)) std::abort();
      if (i % (kDocuments / kBodies) == 0) {
        if (!sync_lib::local_store::put_document_content(*out.store, document.id, body_of(i))) std::abort();
      }
    }
    for (int i = 0; i < kDatabases; ++i) {
      const std::string datasource_id = fmt::format("ds-{:02}", i);
      bench_datasource::write_generated_file(folder() / "workspace" / (datasource_id + ".sqlite"), kDatabaseRows);
      // The databases sit on documents 1, 8, 15 and so on up to 134. None of these is a multiple
      // of 125 or 500, so no database's document has a body or a "quarterly" title.
      put_database(*out.store, fmt::format("db-{:02}", i), datasource_id, fmt::format("doc-{:05}", i * 7 + 1));
    }
    out.controller = std::make_unique<sync_lib::DatabaseController>(folder() / "workspace", out.store);
    for (int i = 0; i < kDatabases; ++i) {
      // Opened once here for the same reason as the big table: the first open adds the value
      // indexes, which a cold search should not be charged for.
      if (!out.controller->open_database(fmt::format("db-{:02}", i))) std::abort();
    }
    out.server = std::make_unique<test_peers::ScriptedHttp>();
    return out;
  }();
  return made;
}

// Answers at once with a fixed token, so no refresh enters the measured search.
class BenchToken final : public llm_chat::TokenSource {
 public:
  runtime::Task<std::optional<std::string>> access_token() override { co_return std::string("token"); }
};

// Queues one stream answer per search: three documents and one database.
void script_answers(test_peers::ScriptedHttp& server, int count) {
  // The body is a server-sent event stream: each event is one "data: " line closed by a blank
  // line. Every scripted answer reuses this same text.
  std::string body;
  // Results 5000 to 5002 are documents that exist in the workspace; the first of them also has a
  // body.
  for (int i = 0; i < 3; ++i) {
    body += "data: " +
            nlohmann::json{{"type", "source"},
                           {"source", {{"type", "document"}, {"id", fmt::format("doc-{:05}", 5000 + i)},
                                       {"title", "Result"}, {"excerpt", "the quarterly plan"}}}}
                .dump() +
            "\n\n";
  }
  // Document 1 carries database "db-00" (0 * 7 + 1 in workspace()), so this hit leads to a real
  // database.
  body += "data: " +
          nlohmann::json{{"type", "source"},
                         {"source", {{"type", "document"}, {"id", "doc-00001"}, {"doc_kind", "database"}}}}
              .dump() +
          "\n\n";
  nlohmann::json answers = nlohmann::json::array();
  for (int i = 0; i < count; ++i) answers.push_back({{"status", 200}, {"body", body}});
  server.script(answers);
}

// Cold and warm differ only in the rows cache: cold empties it before each search, warm fills it
// with one search ahead of the loop.
void run_search(benchmark::State& state, bool cold) {
  auto& space = workspace();
  runtime::Runtime runtime({.worker_threads = 0});
  const http::Client client;
  BenchToken tokens;
  const llm_chat::SharedWorkspaceId workspace_id("org-1");
  RowsCache cache;
  const std::string base_url = space.server->base_url();
  // One answer for each iteration and one for the warm run's extra search: 20 + 1 = 21. The cold
  // run uses only 20 of them.
  script_answers(*space.server, static_cast<int>(state.max_iterations) + 1);
  WorkspaceSearchContext context{client, base_url, tokens, workspace_id, *space.store, *space.controller, cache};
  if (!cold && !runtime.block_on(search_workspace_tool(context, {{"query", kQuery}}))) std::abort();
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (cold) cache.clear();
    auto answer = runtime.block_on(search_workspace_tool(context, {{"query", kQuery}}));
    if (!answer) std::abort();
    bytes = answer->size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void SearchCold(benchmark::State& state) { run_search(state, true); }
void SearchWarm(benchmark::State& state) { run_search(state, false); }

// What a search cannot avoid: the title search, the database listing, up to 12
// database opens (cold only), the document listing and 80 bodies read and decoded.
void store_reads(bool cold) {
  auto& space = workspace();
  // The first term's hits already fill the title lines, which ends the title search.
  benchmark::DoNotOptimize(sync_lib::local_store::search_documents(*space.store, "quarterly"));
  // The listing is decoded in full for cold and warm alike; only the opens below depend on the
  // cache.
  const auto databases = space.store->kv().scan_all(sync_stack_local::KvTable::Databases).value();
  int opened = 0;
  for (const auto& [key, value] : databases) {
    const auto database = op_schema::decode<op_schema::DatabaseEntity>(value).value();
    // The counter moves only when cold is true, because && stops early. A cold pass opens the
    // first 12 of the 20 databases and just decodes the other 8.
    if (cold && opened++ < 12) benchmark::DoNotOptimize(space.controller->open_database(database.id));
  }
  const auto documents = sync_lib::local_store::list_all_documents(*space.store).value();
  int bodies = 0;
  for (const auto& document : documents) {
    // Stops once all the bodies are read, but documents without content still cost a lookup. If
    // the listing is in id order, the last body is at index 9,875, so 9,796 lookups find nothing.
    if (bodies == kBodies) break;
    const auto content = sync_lib::local_store::get_document_content(*space.store, document.id).value();
    if (!content) continue;
    ++bodies;
    // A fresh Doc for each body, so that pages are decoded separately and not merged.
    crdt::Doc doc;
    if (!doc.apply_update(*content)) std::abort();
    benchmark::DoNotOptimize(crdt::document_fragment(doc).children().size());
  }
}

void StoreReadsCold(benchmark::State& state) {
  for (auto _ : state) store_reads(true);
}
void StoreReadsWarm(benchmark::State& state) {
  for (auto _ : state) store_reads(false);
}

BENCHMARK(ControllerOpenAlone)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(DbQueryRowsTool)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(StoreReadsCold)->Unit(benchmark::kMillisecond)->Iterations(kSearches);
// The fixed count is also what run_search reads from max_iterations to size its script.
BENCHMARK(SearchCold)->Unit(benchmark::kMillisecond)->Iterations(kSearches);
BENCHMARK(StoreReadsWarm)->Unit(benchmark::kMillisecond)->Iterations(kSearches);
BENCHMARK(SearchWarm)->Unit(benchmark::kMillisecond)->Iterations(kSearches);

}  // namespace
