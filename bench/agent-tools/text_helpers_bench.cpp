// The document text helpers of the assistant's tools on a document of about 1 MB (5,000
// blocks: marked paragraphs with accented text, headings, lists, task lists and a 500-row
// table), against the editor's own markdown rendering of the same document, which every
// text view of the tools is built from.
#include <agent_tools/tools/edit.hpp>

#include <editor_core/model/node.hpp>
#include <editor_core_test/builders.hpp>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace t = editor_core::test;
using editor_core::model::Node;

constexpr int kBlocks = 5'000;
constexpr int kTableRows = 500;

const Node& large_document() {
  static const Node document = [] {
    std::vector<t::Child> children;
    children.emplace_back(t::title("Quarterly notes"));
    for (int i = 0; i < kBlocks; ++i) {
      if (i == kBlocks / 2) {
        std::vector<t::Child> rows;
        for (int r = 0; r < kTableRows; ++r) {
          rows.emplace_back(t::table_row(t::table_cell(t::p(fmt::format("Row {}", r))),
                                         t::table_cell(t::p(fmt::format("Zürich {}", r * 7))),
                                         t::table_cell(t::p("open"))));
        }
        children.emplace_back(t::node("table", {}, std::move(rows)));
      }
      switch (i % 5) {
        case 0:
          children.emplace_back(t::h(2, fmt::format("Section {} — résumé and the plan ahead", i)));
          break;
        case 1:
          children.emplace_back(t::bullet_list(t::li(t::p(fmt::format("Point {} about the naïve café plan — see the notes of the weekly meeting", i))),
                                               t::li(t::p(fmt::format("Point {} with more words in it — see the notes of the weekly meeting", i)))));
          break;
        case 2:
          children.emplace_back(
              t::task_list(t::task_item(i % 2 == 0, t::p(fmt::format("Task {}: review the Straße report — see the notes of the weekly meeting", i))),
                           t::task_item(false, t::p(fmt::format("Task {}: send the summary — see the notes of the weekly meeting", i)))));
          break;
        default:
          children.emplace_back(t::p(fmt::format("Paragraph {} opens with plain words, then ", i),
                                     t::bold(fmt::format("a bold claim {}", i)), " and ",
                                     t::italic("an italic aside about Ærøskøbing"),
                                     " before it closes on an ordinary sentence of about average length here. It goes on with a second "
                                     "sentence that names the Überlingen office, the café on the corner and the budget for the "
                                     "coming quarter."));
      }
    }
    children.emplace_back(t::p("The closing paragraph holds ", t::bold("the needle"), " near the end."));
    Node built = t::node("doc", {}, std::move(children));
    if (!built.validate_tree()) std::abort();
    return built;
  }();
  return document;
}

std::span<const Node> blocks() { return large_document().content().nodes(); }

void BM_BaselineTextContent(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(large_document().text_content());
  state.counters["bytes"] = static_cast<double>(large_document().text_content().size());
}

void BM_DocumentText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(agent_tools::tools::edit::document_text(blocks()));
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
BENCHMARK(BM_CollectBlockTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindCrossBlockRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTextRange)->Unit(benchmark::kMillisecond);

}  // namespace
