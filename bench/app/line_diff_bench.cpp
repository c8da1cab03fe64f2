// The line diff of two 10,000-line texts with 10% of the lines changed (removed, added or rewritten, spread at
// random), against GNU diff on the same texts in the same run (a process of its own, so its start is counted too;
// BM_ProcessStart measures that start alone with `true`).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/line_diff.hpp"
#include "temp_folder.hpp"

namespace {

// The two strings and the files `old` and `new` in `folder` hold the same texts, so both kinds of
// diff read equal input.
struct Texts {
  std::string old_text;
  std::string new_text;
  std::filesystem::path folder;
};

const std::filesystem::path& folder() {
  static const varlo_bench::TempFolder shared{"line-diff-bench"};
  return shared.path();
}

// Built on the first call and kept for the process. The fixed seed makes the texts the same in
// each run, so timings can be compared.
const Texts& texts() {
  static const Texts shared = [] {
    std::mt19937 random(10'000);
    Texts out;
    std::vector<std::string> lines;
    for (int i = 0; i < 10'000; ++i) lines.push_back(fmt::format("line {} of the document, {}\n", i, random() % 100));
    for (const auto& line : lines) out.old_text += line;
    for (int i = 0; i < 10'000; ++i) {
      // Nine draws in ten keep the line as it is; the rest draw again below to choose the kind of
      // change.
      if (random() % 10 != 0) {
        out.new_text += lines[static_cast<std::size_t>(i)];
        continue;
      }
      switch (random() % 3) {
        case 0: break;  // removed
        case 1: out.new_text += lines[static_cast<std::size_t>(i)] + "an added line\n"; break;
        default: out.new_text += fmt::format("line {} rewritten\n", i); break;
      }
    }
    out.folder = folder();
    // Each stream is a temporary that closes at the end of its statement, so the files are fully
    // written before diff opens them.
    std::ofstream(out.folder / "old") << out.old_text;
    std::ofstream(out.folder / "new") << out.new_text;
    return out;
  }();
  return shared;
}

void BM_LineDiff(benchmark::State& state) {
  // Fetched before the loop, so that building the texts is not timed.
  const auto& shared = texts();
  std::size_t changed = 0;
  for (auto _ : state) {
    const auto lines = base::diff_lines(shared.old_text, shared.new_text);
    // Reset on each pass: the counter reports one diff's changed lines, not a sum over the
    // iterations.
    changed = 0;
    for (const auto& line : lines) changed += line.change != base::LineChange::Equal ? 1 : 0;
    benchmark::DoNotOptimize(changed);
  }
  state.counters["changed_lines"] = static_cast<double>(changed);
}

void run(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    // Only -1, a process that could not be started, counts as failure: diff exits with 1 when the
    // files differ, as these do.
    if (std::system(command.c_str()) == -1) state.SkipWithError("cannot run the command");
  }
}

void BM_GnuDiff(benchmark::State& state) {
  const auto& shared = texts();
  run(state, fmt::format("diff '{}' '{}' > /dev/null", (shared.folder / "old").string(), (shared.folder / "new").string()));
}

void BM_GnuDiffMinimal(benchmark::State& state) {
  const auto& shared = texts();
  run(state, fmt::format("diff --minimal '{}' '{}' > /dev/null", (shared.folder / "old").string(),
                         (shared.folder / "new").string()));
}

// Goes through the same shell call as the diff runs, so its time can be set against theirs.
void BM_ProcessStart(benchmark::State& state) { run(state, "true"); }

BENCHMARK(BM_LineDiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GnuDiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GnuDiffMinimal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessStart)->Unit(benchmark::kMillisecond);

}  // namespace
