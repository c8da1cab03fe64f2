// The document list's rows and tiles for 1,000 documents with a warm thumbnail cache (every picture decoded), built
// alone and then built, reconciled with the kept tree, laid out and drawn into a 1280 × 800 image, against a
// scrolling column of 1,000 plain text lines in the same run: the list's frame after any state change. Text is
// shaped and drawn for real.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"
#include "view_frame.hpp"
#include "ui/document_list/document_rows.hpp"

namespace {

using namespace toolkit;
namespace document_list = app::ui::document_list;
using app::state::document_list::DocumentListItem;

// Builds one fixed set of documents and turns it into three views: rows, tiles and plain text
// lines. The set is created on first use and then only read, so repeated builds start from the
// same data. Each view is a plain function, passed by pointer to one of two wrappers that make
// sure the set exists before the shared helper takes over.
constexpr Size window{1280, 800};
constexpr int document_count = 1000;

// Answers from a map keyed by document id. An id that is not in the map gives no image and still
// counts as neither loading nor failed.
class WarmCache final : public document_list::ThumbnailCache {
 public:
  std::map<std::string, ImageHandle, std::less<>> images;
  std::optional<ImageHandle> image(const std::string& key) const override {
    const auto found = images.find(key);
    if (found == images.end()) return std::nullopt;
    return found->second;
  }
  bool is_loading(const std::string&) const override { return false; }
  bool has_failed(const std::string&) const override { return false; }
};

struct Documents {
  std::vector<DocumentListItem> items;
  WarmCache cache;
  // A clock set by hand keeps the documents' ages the same from run to run.
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'780'000'000}}};
  std::set<std::string> subscribed;
  std::set<std::string> muted;

  Documents() {
    // 64 × 48 pixels at four bytes each, 12,288 bytes, all with the same value.
    std::vector<std::uint8_t> pixels(64 * 48 * 4, 0x90);
    const auto picture = ImageHandle::from_rgba(64, 48, std::move(pixels));
    (void)picture.rgba();  // decoded once, as the cache holds it
    for (int i = 0; i < document_count; ++i) {
      DocumentListItem item;
      item.id = fmt::format("doc-{:04}", i);
      item.title = fmt::format("Document {} about the quarterly plan", i);
      item.owner_name = i % 3 == 0 ? "Ada Lovelace" : "Grace Hopper";
      // The second tag cycles through Q1 to Q4: document 5 gets Q2, since 5 % 4 + 1 is 2.
      item.tags = {"Planning", fmt::format("Q{}", i % 4 + 1), "Roadmap", "Extra"};
      item.effective_role = "owner";
      // Times step back 13 minutes per document, so the items run from newest to oldest. The last
      // is 12,987 minutes back, about nine days.
      item.last_update = clock.system_now() - std::chrono::minutes{i * 13};
      item.thumbnail_url = fmt::format("https://api.example.test/api/documents/{}/thumbnail?v=1", item.id);
      // Every id gets a copy of the same handle, so the tiles do not differ by picture.
      cache.images.emplace(item.id, picture);
      // Subscribes 100 of the 1,000 documents, while muted stays empty. This has to come before
      // the push below, which moves the item and its id away.
      if (i % 10 == 0) subscribed.insert(item.id);
      items.push_back(std::move(item));
    }
  }

  // The result points into this object, so the Documents must outlive it and stay where it is;
  // views take it from the static set.
  document_list::ListContext context() const {
    document_list::ListContext list;
    list.in_my_space = true;
    list.thumbnails = &cache;
    list.subscribed = &subscribed;
    list.muted = &muted;
    list.clock = &clock;
    return list;
  }
};

const Documents& documents() {
  // Fonts are registered before the set is built, and the static makes both happen once.
  static const Documents built = [] {
    bench_app::register_app_fonts();
    return Documents{};
  }();
  return built;
}

Element rows_view() {
  const auto& docs = documents();
  const auto list = docs.context();
  // The underscore is needed: a variable called column would hide the toolkit function inside its
  // own initializer.
  auto column_ = column().width(Fill);
  for (std::size_t i = 0; i < docs.items.size(); ++i) {
    // The flags depend on the index alone, so each build passes the same arguments for a given
    // row. The qualified name selects the document row; a bare row is the toolkit's layout, as in
    // tiles_view.
    column_.push(document_list::row(docs.items[i], i == 3, false, i % 5 == 0, list));
  }
  return Element{scrollable(std::move(column_)).width(Fill).height(Fill)};
}

Element tiles_view() {
  const auto& docs = documents();
  const auto list = docs.context();
  auto grid = row().spacing(8).width(Fill);
  for (std::size_t i = 0; i < docs.items.size(); ++i) {
    grid.push(document_list::tile(docs.items[i], i == 3, i == 7, false, i % 5 == 0, list));
  }
  // Wrapping breaks the single row of 1,000 tiles into lines that fit the width, which leaves the
  // scroll area to move vertically.
  return Element{scrollable(std::move(grid).wrap()).width(Fill).height(Fill)};
}

Element plain_lines() {
  const auto& docs = documents();
  auto list = column();
  for (const auto& item : docs.items) {
    list.push(Element{container(text(item.title).font(Font{"Figtree"}).size(15)).padding(Padding{6, 12}).width(Fill)});
  }
  return Element{scrollable(std::move(list).width(Fill)).width(Fill).height(Fill)};
}

// Touching the set first keeps its construction and the font registration out of the helper's
// first view call.
void steady_frame(benchmark::State& state, Element (*view)()) {
  (void)documents();
  bench_app::steady_frame(state, view, window);
  // Lets a frame time be read per document: 1 ms over 1,000 documents is 1 µs each.
  state.counters["documents"] = document_count;
}

void view_only(benchmark::State& state, Element (*view)()) {
  (void)documents();
  // The qualifier matters: without it this function would call itself without end, as the
  // arguments match its own.
  bench_app::view_only(state, view);
}

void BM_ViewOnly_Baseline_PlainLines(benchmark::State& state) { view_only(state, plain_lines); }
void BM_ViewOnly_Rows(benchmark::State& state) { view_only(state, rows_view); }
void BM_ViewOnly_Tiles(benchmark::State& state) { view_only(state, tiles_view); }
void BM_Frame_Baseline_PlainLines(benchmark::State& state) { steady_frame(state, plain_lines); }
void BM_Frame_Rows(benchmark::State& state) { steady_frame(state, rows_view); }
void BM_Frame_Tiles(benchmark::State& state) { steady_frame(state, tiles_view); }

// Each group starts with its baseline and shares one unit, so the figures can be compared
// directly.
BENCHMARK(BM_ViewOnly_Baseline_PlainLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewOnly_Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewOnly_Tiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_Baseline_PlainLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame_Tiles)->Unit(benchmark::kMillisecond);

}  // namespace
