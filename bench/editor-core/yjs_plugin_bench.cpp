// Opening a page from its cached state: the collaboration plugin applying a whole-document
// update of about 1 MB (formatted paragraphs written by the editor's writer) and reading
// the editor document back from it. npm yjs applies the same bytes to a new document and
// reads the fragment (toJSON) in the same run (vs_yjs: how many times faster we are;
// below 1 is slower).
#include "large_document.hpp"

#include <editor_core/yjs/layout.hpp>
#include <editor_core/yjs/plugin.hpp>
#include <editor_core/yjs/sync.hpp>
#include <editor_core_test/builders.hpp>

#include <base/log.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <peer_process.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace t = editor_core::test;
using editor_core::yjs::CollaborationPlugin;

// About 1 MB of state.
constexpr int kParagraphs = 2'700;

const std::vector<std::uint8_t>& cached_state() {
  static const std::vector<std::uint8_t> state = [] {
    crdt::Doc doc;
    auto fragment = editor_core::yjs::root_fragment(doc);
    editor_core::yjs::SyncCache cache;
    doc.transact([&](crdt::Transaction& txn) {
      if (!editor_core::yjs::sync_fragment(txn, fragment, editor_bench::rich_document(kParagraphs), &cache)) std::abort();
    });
    return doc.encode_state_as_update();
  }();
  return state;
}

const nlohmann::json& yjs() {
  static const nlohmann::json figures = [] {
    const auto path = std::filesystem::temp_directory_path() / ("varlo_cached_state_" + std::to_string(getpid()) + ".bin");
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(cached_state().data()), static_cast<std::streamsize>(cached_state().size()));
    }
    auto parsed = nlohmann::json::parse(
        test_peers::run_node("'" + test_peers::peer_script("yjs_rich_bench.mjs") + "' apply '" + path.string() + "'"), nullptr,
        false);
    std::filesystem::remove(path);
    return parsed;
  }();
  return figures;
}

void compare(benchmark::State& state, const char* key, double our_ms) {
  const double theirs = yjs().is_discarded() ? 0.0 : yjs().value(key, 0.0);
  state.counters["yjs_ms"] = theirs;
  if (theirs > 0 && our_ms > 0) state.counters["vs_yjs"] = theirs / our_ms;
  state.counters["state_bytes"] = static_cast<double>(cached_state().size());
}

void BM_ApplyCachedState(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Warn));
  double total_ms = 0;
  for (auto _ : state) {
    CollaborationPlugin plugin(t::schema());
    const auto start = std::chrono::steady_clock::now();
    if (!plugin.apply_cached_state(cached_state())) state.SkipWithError("apply failed");
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    total_ms += elapsed * 1000;
  }
  compare(state, "apply_ms", total_ms / static_cast<double>(state.iterations()));
}

void BM_GetDocFromYdoc(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Warn));
  CollaborationPlugin plugin(t::schema());
  if (!plugin.apply_cached_state(cached_state())) state.SkipWithError("apply failed");
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto doc = plugin.get_doc_from_ydoc();
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!doc || doc->child_count() != kParagraphs + 1) state.SkipWithError("read failed");
    state.SetIterationTime(elapsed);
    total_ms += elapsed * 1000;
  }
  compare(state, "read_ms", total_ms / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_ApplyCachedState)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GetDocFromYdoc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
