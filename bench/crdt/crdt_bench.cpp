// Replays real editing traces here and in npm yjs in the same run, so that the
// figures compare as ratios against the JavaScript baseline.
#include <benchmark/benchmark.h>
#include <varlo_test/paths.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "trace.hpp"

namespace {

// The shared data sits beside the main checkout (../shared) and two levels
// above a worktree (../../shared).
std::string trace_path(const std::string& name) {
  const std::string file = "/shared/data/editing-traces/" + name + ".json.gz";
  // The main checkout is tried first, so a file found there wins over one two levels up.
  for (const char* up : {"/..", "/../.."}) {
    const std::string path = varlo_test::source_dir() + up + file;
    if (std::filesystem::exists(path)) return path;
  }
  // When neither place has the file, the first candidate is returned all the same. The replay
  // process then fails to open it and prints no JSON, which ends as a skipped benchmark instead of
  // a crash here.
  return varlo_test::source_dir() + "/.." + file;
}

// Runs the command through the shell and parses what it writes to standard output. The exit status
// is dropped, so callers judge a run by its JSON alone.
nlohmann::json run_json_line(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  // With exceptions turned off, empty or broken output gives a discarded value, which callers must
  // test before reading any key.
  return nlohmann::json::parse(out, nullptr, false);
}

// Figures of the last separate-process run per implementation and trace.
std::map<std::string, nlohmann::json> figures;

// Copies one run's figures into the benchmark's counters. The discarded test has to come first,
// because value() throws on anything but an object.
void report(benchmark::State& state, const nlohmann::json& result) {
  if (result.is_discarded() || !result.value("ok", false)) {
    state.SkipWithError("replay failed");
    return;
  }
  // The time comes from the replay's own clock, in seconds: 250 ms is set as 0.25. Process start
  // and loading the trace are thus left out.
  state.SetIterationTime(result["ms"].get<double>() / 1000.0);
  state.counters["update_bytes"] = result["update_bytes"].get<double>();
  state.counters["doc_bytes"] = result["doc_bytes"].get<double>();
  state.counters["encode_ms"] = result["encode_ms"].get<double>();
  state.counters["parse_ms"] = result["parse_ms"].get<double>();
  state.counters["cold_parse_ms"] = result["cold_parse_ms"].get<double>();
  state.counters["peak_rss_mb"] = result["peak_rss_mb"].get<double>();
}

void BM_ReplayCrdtProcess(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    // A process per replay keeps peak_rss_mb to that replay's memory. The path is quoted because a
    // shell splits the command.
    auto result = run_json_line(varlo_test::executable_dir() + "/crdt_trace '" + trace_path(name) + "'");
    // Stored before it is judged, so that BM_RatioToYjs finds the entry even after a run without
    // usable output.
    figures["crdt/" + name] = result;
    report(state, result);
  }
}

void BM_ReplayYjsProcess(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    auto result = run_json_line("node '" + varlo_test::peers_dir() + "/yjs_trace.mjs' '" + trace_path(name) + "'");
    figures["yjs/" + name] = result;
    report(state, result);
  }
}

// Ratios of the two runs above: how many times faster (or smaller) than yjs.
void BM_RatioToYjs(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    // Indexing the map inserts a null for a run that never happened, for example one filtered out
    // on the command line, and the is_null test below catches it. Inserting the second key leaves
    // the first reference valid.
    const auto& ours = figures["crdt/" + name];
    const auto& theirs = figures["yjs/" + name];
    if (ours.is_null() || theirs.is_null() || ours.is_discarded() || theirs.is_discarded()) {
      state.SkipWithError("missing replay figures");
      return;
    }
    // Manual timing needs some time for the iteration; this is a token value, and the result lies
    // in the counters.
    state.SetIterationTime(1e-9);
    state.counters["replay_speedup"] = theirs["ms"].get<double>() / ours["ms"].get<double>();
    // The times arrive with two decimals, so a very quick encode can read 0.00. The floor of 0.01
    // ms avoids dividing by zero: 5 ms against 0.00 gives 500.
    state.counters["encode_speedup"] = theirs["encode_ms"].get<double>() / std::max(ours["encode_ms"].get<double>(), 0.01);
    state.counters["parse_speedup"] = theirs["parse_ms"].get<double>() / std::max(ours["parse_ms"].get<double>(), 0.01);
    // From here on ours is divided by theirs, the reverse of the speedups: 50 MB against 200 MB
    // gives 0.25, and lower is better.
    state.counters["memory_ratio"] = ours["peak_rss_mb"].get<double>() / theirs["peak_rss_mb"].get<double>();
    state.counters["update_bytes_ratio"] = ours["update_bytes"].get<double>() / theirs["update_bytes"].get<double>();
    state.counters["doc_bytes_ratio"] = ours["doc_bytes"].get<double>() / theirs["doc_bytes"].get<double>();
  }
}

// The replay alone, in this process, for profiling and steadier timing.
void BM_ReplayInProcess(benchmark::State& state, const std::string& name) {
  const auto trace = crdt_bench::load_trace(trace_path(name));
  for (auto _ : state) {
    const auto result = crdt_bench::replay(trace);
    if (!result.ok) state.SkipWithError("replay differs from the end content");
    // Only the replay section counts as iteration time; encoding and parsing, which replay() also
    // does, stay out of it.
    state.SetIterationTime(result.ms / 1000.0);
    state.counters["parse_ms"] = result.parse_ms;
  }
}

}  // namespace

// The order matters: the ratio reads what the two process runs before it stored, and benchmarks
// run in the order they are registered unless told otherwise. The name is only ever turned into a
// string, which is why names with a hyphen work.
#define TRACE_BENCHMARKS(name)                                                                                       \
  BENCHMARK_CAPTURE(BM_ReplayCrdtProcess, name, #name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1); \
  BENCHMARK_CAPTURE(BM_ReplayYjsProcess, name, #name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);  \
  BENCHMARK_CAPTURE(BM_RatioToYjs, name, #name)->UseManualTime()->Iterations(1);                                      \
  BENCHMARK_CAPTURE(BM_ReplayInProcess, name, #name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)

TRACE_BENCHMARKS(automerge-paper);
TRACE_BENCHMARKS(seph-blog1);
TRACE_BENCHMARKS(sveltecomponent);
TRACE_BENCHMARKS(friendsforever);
