// Resolving positions and applying steps in a 10,000-paragraph document, against the
// plain copy of the root's child vector that any change of the root's children costs.
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/resolved_pos.hpp>
#include <editor_core/model/search.hpp>
#include <editor_core/model/transaction.hpp>
#include <editor_core_test/builders.hpp>

#include "large_document.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <vector>

namespace {

using editor_core::model::Fragment;
using editor_core::model::Node;
using editor_core::model::ReplaceStep;
using editor_core::model::AddMarkStep;
using editor_core::model::Transaction;
namespace t = editor_core::test;

using editor_bench::kParagraphs;
using editor_bench::large_document;
using editor_bench::text_start_of;

void BM_BaselineCopyRootChildren(benchmark::State& state) {
  const Node& document = large_document();
  for (auto _ : state) {
    std::vector<Node> copy(document.content().begin(), document.content().end());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_BaselineCopyRootChildren);

void BM_ResolveInLastParagraph(benchmark::State& state) {
  const Node& document = large_document();
  std::size_t pos = text_start_of(document, kParagraphs) + 5;
  for (auto _ : state) benchmark::DoNotOptimize(document.resolve(pos));
}
BENCHMARK(BM_ResolveInLastParagraph);

void BM_ResolveInMiddleParagraph(benchmark::State& state) {
  const Node& document = large_document();
  std::size_t pos = text_start_of(document, kParagraphs / 2) + 5;
  for (auto _ : state) benchmark::DoNotOptimize(document.resolve(pos));
}
BENCHMARK(BM_ResolveInMiddleParagraph);

void BM_OneCharacterReplaceStep(benchmark::State& state) {
  const Node& document = large_document();
  std::size_t pos = text_start_of(document, kParagraphs / 2) + 5;
  Fragment typed({t::text("x")});
  for (auto _ : state) {
    Transaction tr(t::schema(), document);
    if (!tr.step(ReplaceStep{pos, pos, typed})) state.SkipWithError("step failed");
    benchmark::DoNotOptimize(tr.doc());
  }
}
BENCHMARK(BM_OneCharacterReplaceStep);

// Typing: each step applies to the document the previous one produced.
void BM_TypingOneCharacterPerStep(benchmark::State& state) {
  Node document = large_document();
  std::size_t pos = text_start_of(document, kParagraphs / 2) + 5;
  Fragment typed({t::text("x")});
  for (auto _ : state) {
    Transaction tr(t::schema(), document);
    if (!tr.step(ReplaceStep{pos, pos, typed})) state.SkipWithError("step failed");
    document = tr.doc();
    ++pos;
  }
}
BENCHMARK(BM_TypingOneCharacterPerStep);

void BM_DeleteAcrossTwoParagraphs(benchmark::State& state) {
  const Node& document = large_document();
  std::size_t from = text_start_of(document, kParagraphs / 2) + 5;
  std::size_t to = text_start_of(document, kParagraphs / 2 + 1) + 5;
  for (auto _ : state) {
    Transaction tr(t::schema(), document);
    if (!tr.step(ReplaceStep{from, to, Fragment()})) state.SkipWithError("step failed");
    benchmark::DoNotOptimize(tr.doc());
  }
}
BENCHMARK(BM_DeleteAcrossTwoParagraphs);

void BM_AddMarkInOneParagraph(benchmark::State& state) {
  const Node& document = large_document();
  std::size_t from = text_start_of(document, kParagraphs / 2) + 2;
  for (auto _ : state) {
    Transaction tr(t::schema(), document);
    if (!tr.step(AddMarkStep{"bold", from, from + 6, std::nullopt})) state.SkipWithError("step failed");
    benchmark::DoNotOptimize(tr.doc());
  }
}
BENCHMARK(BM_AddMarkInOneParagraph);

// Typing 1,000 characters, one transaction each, through EditorState::apply with the
// search plugin holding a match in every paragraph; the counter is the time per keystroke.
void BM_TypingThousandCharactersWithSearch(benchmark::State& state) {
  using editor_core::model::EditorState;
  const Node& document = large_document();
  std::size_t start = text_start_of(document, kParagraphs / 2) + 5;
  bool with_search = state.range(0) != 0;
  // Each keystroke frees and allocates the root's 10,000-entry arrays (and the match
  // list). With glibc's defaults the freed top of the heap goes back to the system and
  // every keystroke faults fresh pages in; an application keeps it with two settings.
  bool keeps_freed_memory = state.range(1) != 0;
  if (keeps_freed_memory) {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
  }
  std::vector<editor_core::model::EditorPluginPtr> plugins;
  if (with_search) plugins.push_back(std::make_shared<editor_core::model::search::SearchPlugin>());
  EditorState initial = EditorState::create(document, t::schema(), std::pair{start, start}, plugins);
  Transaction query = initial.tr();
  query.set_meta("setSearchQuery", "sentence");
  initial = initial.apply(query);
  if (with_search &&
      initial.plugin_state_by_type<editor_core::model::search::SearchState>()->matches.size() != kParagraphs) {
    state.SkipWithError("unexpected matches");
  }
  for (auto _ : state) {
    EditorState editor = initial;
    for (int i = 0; i < 1000; ++i) {
      Transaction tr = editor.tr();
      if (!tr.insert_text(editor.selection().second, "x")) state.SkipWithError("insert failed");
      editor = editor.apply(tr);
    }
    benchmark::DoNotOptimize(editor.doc());
  }
  state.counters["per_keystroke"] =
      benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Arguments: search plugin on, allocator keeps freed memory. The variants that change
// the allocator run last, after everything measured with its defaults.
BENCHMARK(BM_TypingThousandCharactersWithSearch)->Args({1, 0})->Args({0, 0})->Unit(benchmark::kMillisecond);

// The whole-tree walk that validation costs for a document never validated before.
void BM_ValidateFreshDocument(benchmark::State& state) {
  const Node& document = large_document();
  for (auto _ : state) {
    state.PauseTiming();
    Node fresh = document.with_content(Fragment([&] {
      std::vector<Node> copy;
      copy.reserve(document.child_count());
      for (const Node& child : document.content()) copy.push_back(child.with_content(child.content()));
      return copy;
    }()));
    state.ResumeTiming();
    benchmark::DoNotOptimize(fresh.validate_tree());
  }
}
BENCHMARK(BM_ValidateFreshDocument);

BENCHMARK(BM_TypingThousandCharactersWithSearch)->Args({1, 1})->Args({0, 1})->Unit(benchmark::kMillisecond);

}  // namespace
