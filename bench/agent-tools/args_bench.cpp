// Reading tool-call arguments into their records, against parsing the same texts into
// nlohmann-json's document tree (which still leaves the fields to pick out).
#include <agent_tools/args.hpp>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Built once, on the first call, and then shared, so both benchmarks read the same 10,000 texts.
// For i = 41 the document is "2" and the anchor "Heading 6".
const std::vector<std::string>& argument_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 10'000; ++i) {
      out.push_back(R"({"document_id":"#)" + std::to_string(i % 40 + 1) + R"(","content":"- item )" +
                    std::to_string(i) + R"( with a little text, caf\u00e9","position":"after","anchor":"Heading )" +
                    std::to_string(i % 7) + R"("})");
    }
    return out;
  }();
  return texts;
}

void BM_BaselineNlohmannParse(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : argument_texts()) {
      nlohmann::json value = nlohmann::json::parse(text);
      // Keeps the compiler from discarding a result that nothing else uses.
      benchmark::DoNotOptimize(value);
    }
  }
  // Counts texts, not passes, so the reported rate is texts per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(argument_texts().size()));
}

void BM_ReadInsertContentArgs(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : argument_texts()) {
      auto record = agent_tools::args::read<agent_tools::args::InsertContentArgs>(text);
      // A refused text ends the run, so that failed reads cannot pass for fast ones.
      if (!record) std::abort();
      benchmark::DoNotOptimize(record);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(argument_texts().size()));
}

BENCHMARK(BM_BaselineNlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInsertContentArgs)->Unit(benchmark::kMillisecond);

}  // namespace
