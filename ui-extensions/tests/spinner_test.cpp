// The spinner by its recorded strokes: the bar's sweep over each phase, the turn it gains per phase, its size,
// and frames that keep coming without a new view.
#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "toolkit/program.hpp"
#include "toolkit/testing.hpp"
#include "ui_extensions/spinner.hpp"

namespace ui_extensions {
namespace {

using namespace toolkit;
using namespace std::chrono_literals;
using toolkit::testing::Simulator;

constexpr double kDegree = std::numbers::pi / 180;

struct RecordedArc {
  float x = 0, y = 0, radius = 0, start = 0, end = 0;
};

// The bar of the recorded strokes: the one arc among them.
RecordedArc bar_of(const std::vector<std::string>& calls) {
  std::vector<RecordedArc> arcs;
  for (const auto& call : calls) {
    const auto at = call.find(": arc ");
    if (at == std::string::npos) continue;
    RecordedArc arc;
    // "arc x,y r=R start..end": a number holds at most one dot, so ".." is the separator.
    const std::string text = call.substr(at + 6);
    const auto range = text.find("..");
    EXPECT_EQ(std::sscanf(text.c_str(), "%f,%f r=%f", &arc.x, &arc.y, &arc.radius), 3) << call;
    arc.end = std::stof(text.substr(range + 2));
    const auto start = text.rfind(' ', range) + 1;
    arc.start = std::stof(text.substr(start, range - start));
    arcs.push_back(arc);
  }
  EXPECT_EQ(arcs.size(), 1u);
  return arcs.empty() ? RecordedArc{} : arcs.front();
}

Element spinner_element() { return Element{Spinner{}}; }

TEST(Spinner, TrackThenBarOfRadius11AtSize28) {
  Simulator sim{spinner_element(), {28, 28}};
  sim.frame();
  const auto calls = sim.draw_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "stroke #0000001a 3 butt miter at 0,0: circle 14,14 r=11");
  EXPECT_TRUE(calls[1].starts_with("stroke #5e82f5ff 3 butt miter at 0,0: arc 14,14 r=11 ")) << calls[1];
  // Another size and bar width: the radius is half the side less the bar.
  Simulator small{Element{Spinner{}.size(24).bar_width(4)}, {40, 40}};
  EXPECT_NEAR(bar_of(small.draw_calls()).radius, 8, 1e-6);
  EXPECT_EQ(small.layout().bounds, (Rectangle{0, 0, 24, 24}));
}

TEST(Spinner, BarGrowsThenShrinksFromItsTailAndGainsATurnEveryTwoPhases) {
  Simulator sim{spinner_element(), {28, 28}};
  const auto start = sim.clock().steady_now();
  const auto sweep = [](const RecordedArc& arc) { return (arc.end - arc.start) / kDegree; };
  struct Step {
    std::chrono::nanoseconds at;
    double start_degrees;  // relative to the phase's base
    double sweep_degrees;
  };
  // Expanding from its first frame: 22.5° at t = 0, half way at t = 0.5, nearly 337.5° just before the turn.
  sim.frame(start);
  auto bar = bar_of(sim.draw_calls());
  EXPECT_NEAR(bar.start, 0, 1e-6);
  EXPECT_NEAR(sweep(bar), 22.5, 1e-3);
  sim.frame(start + 300ms);
  EXPECT_NEAR(sweep(bar_of(sim.draw_calls())), 22.5 + 315.0 / 2, 1e-3);
  sim.frame(start + 600ms - 1us);
  bar = bar_of(sim.draw_calls());
  EXPECT_NEAR(bar.start, 0, 1e-6);
  EXPECT_NEAR(sweep(bar), 337.5, 1e-3);

  // Contracting: the head stays at 337.5° past the new base while the tail follows it.
  const double base = 0.2 * 360;
  sim.frame(start + 600ms);
  bar = bar_of(sim.draw_calls());
  EXPECT_NEAR(bar.start / kDegree, base, 1e-3);
  EXPECT_NEAR(sweep(bar), 337.5, 1e-3);
  sim.frame(start + 1200ms - 1us);
  bar = bar_of(sim.draw_calls());
  EXPECT_NEAR(bar.start / kDegree, base + 315, 1e-3);
  EXPECT_NEAR(bar.end / kDegree, base + 337.5, 1e-3);

  // After two phases: 1.275 turns, Expanding again from 22.5°.
  sim.frame(start + 1200ms);
  bar = bar_of(sim.draw_calls());
  EXPECT_NEAR(bar.start / kDegree, 1.275 * 360, 1e-2);
  EXPECT_NEAR(sweep(bar), 22.5, 1e-3);
  EXPECT_NEAR(sim.tree().state.get<Spinner::SpinnerState>().rotation, 1.275f, 1e-6);
}

TEST(Spinner, AFrameBeforeThePhaseStartCountsAsItsStart) {
  Simulator sim{spinner_element(), {28, 28}};
  const auto start = sim.clock().steady_now();
  sim.frame(start + 300ms);
  sim.frame(start);
  const auto bar = bar_of(sim.draw_calls());
  EXPECT_NEAR((bar.end - bar.start) / kDegree, 22.5, 1e-3);
}

TEST(Spinner, EveryFrameAsksForTheNextAndOtherEventsAreLeftAlone) {
  Simulator sim{spinner_element(), {28, 28}};
  EXPECT_EQ(sim.frame(), Status::Ignored);
  EXPECT_TRUE(sim.last_outcome().redraw_now);
  EXPECT_EQ(sim.click({14, 14}), Status::Ignored);
  EXPECT_FALSE(sim.last_outcome().redraw_now);
}

TEST(Spinner, HarnessFramesFollowTheClockWithoutANewView) {
  Program<int, int> program;
  program.boot = [] { return std::pair{0, Task::none()}; };
  program.update = [](int&, int) { return Task::none(); };
  program.view = [](const int&) { return spinner_element(); };
  toolkit::testing::Harness harness{program, {28, 28}};
  const auto views = harness.view_count();
  const auto first = bar_of(harness.draw_calls());
  harness.advance(300ms);
  const auto later = bar_of(harness.draw_calls());
  EXPECT_NEAR((later.end - later.start) / kDegree, 22.5 + 315.0 / 2, 1e-3);
  EXPECT_NEAR((first.end - first.start) / kDegree, 22.5, 1e-3);
  harness.advance(300ms);
  EXPECT_NEAR(bar_of(harness.draw_calls()).start / kDegree, 72, 1e-3);
  EXPECT_EQ(harness.view_count(), views);
}

}  // namespace
}  // namespace ui_extensions
