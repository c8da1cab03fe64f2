// One wheel step over a scrollable list at 1280×800 off screen: the event through the tree, then the redraw. A
// column of 10,000 text rows against one of 30 rows in the same run: a long list should cost about what a short
// one costs, since only the rows that show are drawn (30 rows fill the window without overflowing it). The third case is the step with an `on_scroll` whose message
// makes the program build its view again (view, reconcile, layout, redraw), as a view that follows its scroll
// position does.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace toolkit;

constexpr Size window{1280, 800};

struct Scrolled {
  float offset;
};

Element view(const std::vector<std::string>& lines, bool reports) {
  auto list = column();
  for (const auto& line : lines) list.push(text(line));
  auto area = scrollable(std::move(list).padding(8).width(Fill)).height(Fill);
  if (reports) return std::move(area).on_scroll([](const Viewport& v) { return Scrolled{v.y.value}; });
  return area;
}

struct List {
  std::vector<std::string> lines;
  bool reports;
  OffscreenCanvas canvas{window, 1, Color::white()};
  Theme theme = Theme::light();
  MemoryClipboard clipboard;
  std::optional<UserInterface> ui;
  Instant now{};
  float direction = -1;  // down first; back up at either end

  List(int rows, bool reports) : reports(reports) {
    ensure_gui_application();
    for (int i = 0; i < rows; ++i) lines.push_back(fmt::format("Row {}: a line of text in a long list of notes", i));
    build();
    draw();
  }
  void build() {
    Tree cache = ui ? std::move(*ui).into_cache() : Tree{};
    ui.reset();
    ui.emplace(view(lines, reports), window, std::move(cache), canvas.renderer());
  }
  void draw() {
    canvas.renderer().clear(theme.palette().background);
    ui->draw(canvas.renderer(), theme, Style{theme.palette().text}, Cursor::available({640, 400}));
  }
  // One notch of the wheel and the frame the loop draws after it; at either end the wheel turns around.
  void step() {
    std::vector<std::any> messages;
    Event wheel{mouse::Event{mouse::WheelScrolled{mouse::WheelScrolled::Unit::Lines, 0, direction}}};
    auto outcome = ui->update(std::span<const Event>{&wheel, 1}, now, Cursor::available({640, 400}),
                              canvas.renderer(), clipboard, messages);
    if (outcome.statuses.front() == Status::Ignored) direction = -direction;
    if (!messages.empty()) build();  // the program's update ran: a new view
    draw();
  }
};

void wheel_steps(benchmark::State& state, int rows, bool reports) {
  List list{rows, reports};
  for (auto _ : state) list.step();
  state.SetLabel(fmt::format("{} rows{}", rows, reports ? ", on_scroll rebuilds the view" : ""));
}

void BM_Baseline_WheelStep30Rows(benchmark::State& state) { wheel_steps(state, 30, false); }
BENCHMARK(BM_Baseline_WheelStep30Rows)->Unit(benchmark::kMicrosecond);

// As many rows as the window shows at once (and a little more, so the wheel moves): the cost of what is drawn.
void BM_WheelStep40Rows(benchmark::State& state) { wheel_steps(state, 40, false); }
BENCHMARK(BM_WheelStep40Rows)->Unit(benchmark::kMicrosecond);

void BM_WheelStep10000Rows(benchmark::State& state) { wheel_steps(state, 10'000, false); }
BENCHMARK(BM_WheelStep10000Rows)->Unit(benchmark::kMicrosecond);

void BM_WheelStep10000RowsRebuildingTheView(benchmark::State& state) { wheel_steps(state, 10'000, true); }
BENCHMARK(BM_WheelStep10000RowsRebuildingTheView)->Unit(benchmark::kMicrosecond);

}  // namespace
