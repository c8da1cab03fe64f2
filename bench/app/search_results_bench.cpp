// The search pop-up's result list with 200 document hits whose excerpts are 100 words of markdown: every frame
// cleans each excerpt, finds the query's matches in it and in the title, builds the rows with their meta lines and
// tag chips, then reconciles, lays out and draws them into a 620 × 480 image. Against the same excerpts, already
// cleaned, as plain text lines in the same run: what the cleaning and the highlighting add to a frame.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "toolkit/widgets.hpp"
#include "ui/search_popup/excerpt.hpp"
#include "ui/search_popup/results_list.hpp"
#include "view_frame.hpp"

namespace {

using namespace toolkit;
using app::state::document_list::DocumentListItem;
namespace search_event = app::search_subscription::search_event;

constexpr Size window{620, 480};
constexpr int hit_count = 200;

struct Hits {
  app::native_app::SearchPopupState popup;
  std::vector<DocumentListItem> documents;
  std::vector<op_schema::Tag> tags;
  std::vector<std::string> cleaned;
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'780'000'000}}};

  Hits() {
    static const char* const words[] = {"the",     "**plan**", "for",  "next", "quarter", "covers", "`budget`",
                                        "[hiring](https://example.com/h)", "and", "Planning", "notes", "with",
                                        "__review__", "dates", "across", "teams"};
    popup.query = "plan";
    for (int i = 0; i < hit_count; ++i) {
      std::string excerpt = fmt::format("## Section {}\n- ", i);
      for (int w = 0; w < 100; ++w) {
        if (w != 0) excerpt += w % 25 == 0 ? "\n" : " ";
        excerpt += words[(w * 7 + i) % std::size(words)];
      }
      search_event::DocumentSource hit;
      hit.id = fmt::format("doc-{:03}", i);
      hit.title = fmt::format("Quarterly plan {} of the platform team", i);
      hit.excerpt = excerpt;
      cleaned.push_back(app::ui::search_popup::clean_excerpt(excerpt, popup.query));
      popup.results.push_back(app::search_subscription::SearchEvent{std::move(hit)});

      DocumentListItem entry;
      entry.id = fmt::format("doc-{:03}", i);
      entry.modified_by = i % 2 == 0 ? "Ada Lovelace" : "Grace Hopper";
      entry.last_update = clock.system_now() - std::chrono::minutes{i * 37};
      entry.tags = {"Planning", "Roadmap", fmt::format("plan-{}", i % 5)};
      documents.push_back(std::move(entry));
    }
    popup.selection = 3;
    popup.results.push_back(app::search_subscription::SearchEvent{search_event::Complete{}});
    op_schema::Tag planning;
    planning.name = "Planning";
    planning.color = "#2E9E5B";
    tags = {planning};
  }
};

const Hits& hits() {
  static const Hits built = [] {
    bench_app::register_app_fonts();
    return Hits{};
  }();
  return built;
}

Element results_view() {
  const auto& data = hits();
  return app::ui::search_popup::results_list(data.popup, data.documents, data.tags, data.clock);
}

// The same excerpts as finished text: one title and one excerpt line per hit, in the same scroll area.
Element plain_excerpts() {
  const auto& data = hits();
  auto list = column().spacing(2).padding(Padding{0, 12, 0, 12});
  for (std::size_t i = 0; i < data.cleaned.size(); ++i) {
    const auto* hit = data.popup.results[i]->get_if<search_event::DocumentSource>();
    list.push(Element{column(text(hit->title).size(14), text(data.cleaned[i]).size(12)).spacing(2)});
  }
  return Element{scrollable(std::move(list)).width(Fill).height(Fill)};
}

void frame(benchmark::State& state, Element (*view)()) {
  (void)hits();
  bench_app::steady_frame(state, view, window);
  state.counters["hits"] = hit_count;
}

void view_only(benchmark::State& state, Element (*view)()) {
  (void)hits();
  bench_app::view_only(state, view);
}

void BM_ViewOnly_Baseline_PlainExcerpts(benchmark::State& state) { view_only(state, plain_excerpts); }
void BM_ViewOnly_Results(benchmark::State& state) { view_only(state, results_view); }
void BM_Frame_Baseline_PlainExcerpts(benchmark::State& state) { frame(state, plain_excerpts); }
void BM_Frame_Results(benchmark::State& state) { frame(state, results_view); }

BENCHMARK(BM_ViewOnly_Baseline_PlainExcerpts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewOnly_Results)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_Baseline_PlainExcerpts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_Results)->Unit(benchmark::kMillisecond);

}  // namespace
