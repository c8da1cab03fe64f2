// Picking and ordering the document list: 10,000 entries (a fifth with accented capitals in title and tags) under a
// title filter and two selected tags, and with no filter at all, against a plain copy of the 10,000 addresses and
// the same copy put through std::stable_sort by time, in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "ui/document_list/document_list.hpp"

namespace {

using app::state::document_list::DocumentListItem;

constexpr int entry_count = 10'000;

app::state::AppState listed_state() {
  static const char* const words[] = {"Quarterly", "report", "Planning", "Über", "notes", "Ärger", "Review",
                                      "draft",     "Σχέδια", "budget",   "Design", "hiring", "Launch"};
  static const char* const tags[] = {"work", "Work/q3", "later", "Projects/alpha", "ops", "Équipe/design",
                                     "workshop", "research/notes", "Later/someday", "clients"};
  std::mt19937 random(11);
  app::state::AppState state;
  state.documents.reserve(entry_count);
  for (int i = 0; i < entry_count; ++i) {
    DocumentListItem entry;
    entry.id = "doc-" + std::to_string(i);
    for (int w = 0; w < 4; ++w) entry.title += std::string(w == 0 ? "" : " ") + words[random() % 13];
    for (int t = 0; t < 3; ++t) entry.tags.emplace_back(tags[random() % 10]);
    // Times in a few thousand distinct seconds, so many entries share one.
    entry.last_update = app::state::document_list::WallTime{} + std::chrono::seconds(1'700'000'000 + random() % 3000);
    state.documents.push_back(std::move(entry));
  }
  return state;
}

void BM_FilteredDocuments(benchmark::State& state) {
  auto listed = listed_state();
  if (state.range(0) != 0) {
    listed.document_filter = "RE";
    listed.selected_tags = {"Work", "later"};
  }
  std::size_t count = 0;
  for (auto _ : state) {
    const auto result = app::ui::document_list::filtered_documents(listed);
    count = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["listed"] = static_cast<double>(count);
}

void BM_PlainCopy(benchmark::State& state) {
  const auto listed = listed_state();
  for (auto _ : state) {
    std::vector<const DocumentListItem*> result;
    result.reserve(listed.documents.size());
    for (const auto& entry : listed.documents) result.push_back(&entry);
    benchmark::DoNotOptimize(result.data());
  }
}

void BM_PlainCopyStableSort(benchmark::State& state) {
  const auto listed = listed_state();
  for (auto _ : state) {
    std::vector<const DocumentListItem*> result;
    result.reserve(listed.documents.size());
    for (const auto& entry : listed.documents) result.push_back(&entry);
    std::ranges::stable_sort(result, [](const auto* a, const auto* b) { return a->last_update > b->last_update; });
    benchmark::DoNotOptimize(result.data());
  }
}

// 1: the title filter "RE" and the tags Work and later; 0: no filter.
BENCHMARK(BM_FilteredDocuments)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCopyStableSort)->Unit(benchmark::kMicrosecond);

}  // namespace
