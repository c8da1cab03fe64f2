// The tag list's rebuild over 5,000 listed documents with 5 hierarchical slugs each (a fifth of them with accented
// capitals), with the full Unicode lower-casing against the same rebuild lower-casing ASCII letters only, in the
// same run. Two slug mixes: a workspace's few hundred tags repeated across documents, and every slug distinct.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "state/tag_list.hpp"

namespace {

using app::state::tag_list::LowerCase;

struct Listed {
  std::vector<std::string> tags;
};

constexpr int document_count = 5000;
constexpr int tags_per_document = 5;

std::string ascii_lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string slug(std::uint32_t n) {
  static const char* const areas[] = {"Projects", "areas", "Équipe", "clients", "Ärger", "research", "ops", "Σχέδια"};
  static const char* const topics[] = {"planning", "Review", "budget", "design", "Über", "hiring", "launch"};
  std::string text = areas[n % 8];
  text += "/";
  text += topics[(n / 8) % 7];
  if (n % 3 != 0) text += "/item-" + std::to_string(n / 56);
  return text;
}

std::vector<Listed> documents(std::uint32_t distinct_slugs) {
  std::mt19937 random(7);
  std::vector<Listed> listed(document_count);
  std::uint32_t next = 0;
  for (auto& document : listed) {
    for (int i = 0; i < tags_per_document; ++i) {
      const std::uint32_t n = distinct_slugs == 0 ? next++ : random() % distinct_slugs;
      document.tags.push_back(slug(n));
    }
  }
  return listed;
}

void rebuild(benchmark::State& state, LowerCase lower_case) {
  const auto listed = documents(static_cast<std::uint32_t>(state.range(0)));
  const std::vector<std::string> pinned = {"projects/planning", "ÉQUIPE", "ops/launch/item-3"};
  std::size_t nodes = 0;
  for (auto _ : state) {
    std::set<std::string> expanded;
    auto tree = app::state::tag_list::rebuild(listed, {}, pinned, expanded, lower_case);
    nodes = tree.size() + expanded.size();
    benchmark::DoNotOptimize(tree);
  }
  state.counters["roots+folders"] = static_cast<double>(nodes);
}

void BM_RebuildTagList(benchmark::State& state) { rebuild(state, app::state::tag_list::full_lower_case); }
void BM_RebuildTagListAsciiLowerCase(benchmark::State& state) { rebuild(state, &ascii_lower_case); }

// 400 distinct slugs repeated, then all 25,000 distinct (0).
BENCHMARK(BM_RebuildTagList)->Arg(400)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildTagListAsciiLowerCase)->Arg(400)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
