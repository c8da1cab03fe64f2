// The database table view's shape: a sticky header row over 2,000 text rows, each wrapped in anchored pop-ups (no
// pop-up open, the usual case), in a vertical scrollable at 1280 × 800 off screen. One wheel notch routed through
// the tree and the frame drawn after it; and the same with the view rebuilt (reconciled and laid out) in between,
// as a view that follows its scroll position does. The baselines are the same header and rows stacked in a plain
// column, in the same run: the ratio is what the wrappers cost.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/anchored_popups.hpp"
#include "ui_extensions/sticky.hpp"

namespace {

using namespace toolkit;
using ui_extensions::anchored_popups::anchored_popups;
using ui_extensions::sticky::sticky;

constexpr Size window{1280, 800};
constexpr int row_count = 2000;

Element cells(const std::vector<std::string>& texts) {
  auto line = row().spacing(8);
  for (const auto& t : texts) line.push(text(t).width(fixed(200)));
  return line;
}

Element view(bool wrapped) {
  auto header = cells({"Name", "Status", "Owner", "Due"});
  auto body = column();
  for (int i = 0; i < row_count; ++i) {
    body.push(cells({fmt::format("Task {}", i), i % 3 == 0 ? "Done" : "Open", "Alex", fmt::format("2026-01-{:02}", i % 28 + 1)}));
  }
  Element table = wrapped ? Element{sticky(anchored_popups(std::move(header)).gap(2),
                                           anchored_popups(std::move(body).width(Fill)).gap(2))}
                          : Element{column(std::move(header), std::move(body).width(Fill))};
  return scrollable(container(std::move(table)).padding(8).width(Fill)).height(Fill);
}

struct Table {
  bool wrapped;
  OffscreenCanvas canvas{window, 1, Color::white()};
  Theme theme = Theme::light();
  MemoryClipboard clipboard;
  std::optional<UserInterface> ui;
  float direction = -1;  // down first; back up at either end

  explicit Table(bool wrapped) : wrapped(wrapped) {
    ensure_gui_application();
    build();
    draw();
  }
  void build() {
    Tree cache = ui ? std::move(*ui).into_cache() : Tree{};
    ui.reset();
    ui.emplace(view(wrapped), window, std::move(cache), canvas.renderer());
  }
  void draw() {
    canvas.renderer().clear(theme.palette().background);
    ui->draw(canvas.renderer(), theme, Style{theme.palette().text}, Cursor::available({640, 400}));
  }
  void step(bool rebuild) {
    std::vector<std::any> messages;
    Event wheel{mouse::Event{mouse::WheelScrolled{mouse::WheelScrolled::Unit::Lines, 0, direction}}};
    auto outcome = ui->update(std::span<const Event>{&wheel, 1}, Instant{}, Cursor::available({640, 400}),
                              canvas.renderer(), clipboard, messages);
    if (outcome.statuses.front() == Status::Ignored) direction = -direction;
    if (rebuild) build();
    draw();
  }
};

void frames(benchmark::State& state, bool wrapped, bool rebuild) {
  Table table{wrapped};
  for (auto _ : state) table.step(rebuild);
  state.SetLabel(fmt::format("{} rows{}", row_count, wrapped ? ", sticky header and anchored pop-ups" : ""));
}

void BM_Baseline_PlainColumnScrolledFrame(benchmark::State& state) { frames(state, false, false); }
BENCHMARK(BM_Baseline_PlainColumnScrolledFrame)->Unit(benchmark::kMicrosecond);

void BM_TableShapeScrolledFrame(benchmark::State& state) { frames(state, true, false); }
BENCHMARK(BM_TableShapeScrolledFrame)->Unit(benchmark::kMicrosecond);

void BM_Baseline_PlainColumnScrolledFrameRebuilt(benchmark::State& state) { frames(state, false, true); }
BENCHMARK(BM_Baseline_PlainColumnScrolledFrameRebuilt)->Unit(benchmark::kMicrosecond);

void BM_TableShapeScrolledFrameRebuilt(benchmark::State& state) { frames(state, true, true); }
BENCHMARK(BM_TableShapeScrolledFrameRebuilt)->Unit(benchmark::kMicrosecond);

}  // namespace
