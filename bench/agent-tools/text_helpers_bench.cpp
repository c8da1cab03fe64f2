// The document text helpers of the assistant's tools on a document of about 1 MB (5,000
// blocks: marked paragraphs with accented text, headings, lists, task lists and a 500-row
// table), against the editor's own markdown rendering of the same document, which every
// text view of the tools is built from.
#include <agent_tools/tools/edit.hpp>

#include "large_document.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using agent_tools_bench::large_document;
using editor_core::model::Node;

std::span<const Node> blocks() { return large_document().content().nodes(); }

void BM_BaselineTextContent(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(large_document().text_content());
  state.counters["bytes"] = static_cast<double>(large_document().text_content().size());
}

void BM_DocumentText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(agent_tools::tools::edit::document_text(blocks()));
}

void BM_DocumentPreview(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(agent_tools::tools::edit::document_preview(blocks()));
}

void BM_CollectBlockTexts(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(agent_tools::tools::edit::collect_block_texts(blocks()));
  state.counters["blocks"] = static_cast<double>(blocks().size());
}

void BM_FindCrossBlockRange(benchmark::State& state) {
  for (auto _ : state) {
    auto found = agent_tools::tools::edit::find_cross_block_range(blocks(), "holds **the needle** near");
    if (!found) std::abort();
    benchmark::DoNotOptimize(found);
  }
}

void BM_FindTextRange(benchmark::State& state) {
  for (auto _ : state) {
    auto found = agent_tools::tools::edit::find_text_range(large_document(), 0, " near the end.");
    if (!found) std::abort();
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(BM_BaselineTextContent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectBlockTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindCrossBlockRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTextRange)->Unit(benchmark::kMillisecond);

}  // namespace
