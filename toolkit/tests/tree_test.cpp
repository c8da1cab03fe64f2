#include <gtest/gtest.h>

#include "fixture.hpp"
#include "probe.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

using test::presses;
using test::Probe;

// Probes side by side at x = 0, 30, 60, …
Element probes(int count) {
  auto r = row().spacing(10);
  for (int i = 0; i < count; ++i) r.push(Probe{});
  return r;
}

TEST(WidgetState, SurvivesRebuildsWhileTheWidgetKeepsItsPlace) {
  testing::Simulator sim{probes(2), {200, 100}};
  sim.click({5, 5});
  sim.click({5, 5});
  sim.click({35, 5});
  for (int frame = 0; frame < 10; ++frame) sim.rebuild(probes(2));
  EXPECT_EQ(presses(sim.tree().children[0]), 2);
  EXPECT_EQ(presses(sim.tree().children[1]), 1);
}

TEST(WidgetState, IsDroppedWhenTheWidgetMoves) {
  testing::Simulator sim{probes(2), {200, 100}};
  sim.click({5, 5});
  sim.click({5, 5});
  // A space is put in front: the first probe now sits where the second was and takes that place's state; the
  // second probe lands on a new place and starts fresh.
  sim.rebuild(row(space(fixed(5), fixed(5)), Probe{}, Probe{}));
  EXPECT_EQ(presses(sim.tree().children[1]), 0);
  EXPECT_EQ(presses(sim.tree().children[2]), 0);
}

TEST(WidgetState, IsDroppedWhenAnotherKindOfWidgetTakesThePlace) {
  testing::Simulator sim{column(Probe{}), {200, 100}};
  sim.click({5, 5});
  sim.rebuild(column(space(fixed(20), fixed(20))));
  sim.rebuild(column(Probe{}));
  EXPECT_EQ(presses(sim.tree().children[0]), 0);
}

TEST(WidgetState, FollowsItsKeyWhenAKeyedListIsReordered) {
  auto keyed = [](std::vector<std::uint64_t> keys) {
    auto c = column();
    for (auto k : keys) c.push_keyed(k, Probe{});
    return c;
  };
  testing::Simulator sim{keyed({7, 8, 9}), {200, 100}};
  sim.click({5, 5});   // key 7
  sim.click({5, 45});  // key 9
  sim.click({5, 45});
  sim.rebuild(keyed({9, 7}));
  EXPECT_EQ(presses(sim.tree().children[0]), 2);
  EXPECT_EQ(presses(sim.tree().children[1]), 1);
  sim.rebuild(keyed({1, 9, 7}));
  EXPECT_EQ(presses(sim.tree().children[0]), 0);
  EXPECT_EQ(presses(sim.tree().children[1]), 2);
  EXPECT_EQ(presses(sim.tree().children[2]), 1);
}

TEST(WidgetState, IsKeptByPositionNotByIdentifier) {
  // A view that gives its container a fresh identifier every frame still keeps the state inside.
  auto view = [] { return container(Probe{}).id(Id::unique()); };
  testing::Simulator sim{view(), {200, 100}};
  sim.click({5, 5});
  sim.rebuild(view());
  sim.rebuild(view());
  EXPECT_EQ(presses(sim.tree().children[0]), 1);
}

TEST(WidgetState, ButtonPressSurvivesARebuildBetweenPressAndRelease) {
  struct Go {};
  auto view = [] { return button(space(fixed(40), fixed(10))).on_press(Go{}); };
  testing::Simulator sim{view(), {200, 100}};
  sim.move_to({5, 5});
  sim.press();
  sim.rebuild(view());
  sim.release();
  EXPECT_EQ(sim.messages<Go>().size(), 1u);
}

TEST(WidgetState, TextKeepsItsShapedParagraphWhileItsContentStays) {
  testing::Simulator sim{text("same"), {200, 100}, test::font()};
  auto draw_first = sim.draw_calls();
  sim.rebuild(text("same"));
  EXPECT_EQ(sim.draw_calls(), draw_first);
  sim.rebuild(text("other"));
  EXPECT_NE(sim.draw_calls(), draw_first);
}

}  // namespace
}  // namespace toolkit
