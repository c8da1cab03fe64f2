// The scrollable: wheel, scroller drag, operations, the viewport it reports, its statuses, find bounds chained into
// scroll to, and scrolling a widget into view through the scrollables around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "fixture.hpp"
#include "toolkit/scroll_into_view.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

using Unit = mouse::WheelScrolled::Unit;

struct Scrolled {
  std::string who;
  Viewport viewport;
};

// `n` rows `h` high, each a mouse area that reports its index when pressed.
Element rows(int n, float h) {
  auto list = column();
  for (int i = 0; i < n; ++i) list.push(mouse_area(space(Fill, fixed(h))).on_press(Scrolled{fmt::format("row {}", i), {}}));
  return std::move(list).width(Fill);
}

auto report(std::string who) {
  return [who](const Viewport& v) { return Scrolled{who, v}; };
}

// The vertical offsets reported, in order.
std::vector<float> offsets(testing::Simulator& sim) {
  std::vector<float> out;
  for (auto& m : sim.messages<Scrolled>()) out.push_back(m.viewport.y.value);
  return out;
}

TEST(Scrollable, ReportsItsViewportAfterWheelsADragAndScrollTo) {
  testing::Simulator sim{scrollable(rows(50, 20)).id(Id{"list"}).height(Fill).on_scroll(report("list")), {200, 100}};
  sim.move_to({50, 50});
  EXPECT_EQ(sim.wheel(0, -1, Unit::Lines), Status::Captured);
  auto messages = sim.messages<Scrolled>();
  ASSERT_EQ(messages.size(), 1u);
  const Viewport& v = messages[0].viewport;
  EXPECT_EQ(v.y, (Viewport::Offset{Viewport::Offset::Kind::Absolute, 60}));
  EXPECT_EQ(v.bounds, (Rectangle{0, 0, 200, 100}));
  EXPECT_EQ(v.content_bounds, (Rectangle{0, 0, 200, 1000}));
  EXPECT_EQ(v.absolute_offset(), (Vector{0, 60}));

  sim.wheel(0, -25, Unit::Pixels);
  sim.wheel(0, 10, Unit::Lines);  // far past the start: held at 0
  EXPECT_EQ(offsets(sim), (std::vector<float>{85, 0}));
  EXPECT_EQ(sim.wheel(0, 3, Unit::Lines), Status::Ignored) << "nothing moved, nothing captured";
  for (auto& m : sim.messages<Scrolled>()) ADD_FAILURE() << m.who << " " << m.viewport.y.value;

  // The scroller is 10 long at the top of a 100 rail; dragging it by 45 moves the content by 45 / 90 of 900.
  sim.move_to({195, 2});
  EXPECT_EQ(sim.mouse_interaction(), Interaction::Idle);
  EXPECT_EQ(sim.press(), Status::Captured);
  sim.move_to({195, 47});
  sim.move_to({120, 47});  // off the rail sideways: the drag goes on
  EXPECT_EQ(sim.release(), Status::Captured);
  // A press on the rail below the scroller brings the scroller's middle there.
  sim.move_to({195, 95});
  sim.press();
  sim.release();
  EXPECT_EQ(offsets(sim), (std::vector<float>{450, 900}));

  auto scroll = operation::scroll_to(Id{"list"}, {0, 300});
  sim.operate(*scroll);
  sim.frame();
  EXPECT_EQ(offsets(sim), (std::vector<float>{300}));
  // The content sees the pointer where it is in the content: row 17 lies under y 50 at offset 300.
  sim.click({50, 50});
  auto pressed = sim.messages<Scrolled>();
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0].who, "row 17");
  // Over the scrollbar the content is not pressed: the press is the rail's.
  sim.click({195, 50});
  for (auto& m : sim.messages<Scrolled>()) EXPECT_EQ(m.who, "list");
}

TEST(Scrollable, KeepsItsOffsetAcrossFramesThatGiveItAFreshId) {
  auto view = [] { return scrollable(rows(50, 20)).id(Id::unique()).height(Fill); };
  testing::Simulator sim{view(), {200, 100}};
  sim.move_to({50, 50});
  sim.wheel(0, -2, Unit::Lines);
  for (int frame = 0; frame < 10; ++frame) sim.rebuild(view());
  auto calls = sim.draw_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "transform 0,-120 scale 1"), calls.end());
}

TEST(Scrollable, AnAreaThatFollowsTheEndStaysThereAsTheContentGrowsUnlessScrolledBack) {
  auto view = [](int n) { return scrollable(rows(n, 20)).follows_end(true).height(Fill); };
  // Shorter than the area: at the top. Grown past it: the newest row shows at the bottom.
  testing::Simulator sim{view(3), {200, 100}};
  const auto shown_at = [&](float offset) {
    auto calls = sim.draw_calls();
    return std::find(calls.begin(), calls.end(), fmt::format("transform 0,{} scale 1", -offset)) != calls.end();
  };
  sim.rebuild(view(10));
  EXPECT_TRUE(shown_at(100));
  // Scrolled back by the wheel, growth leaves the view where it was.
  sim.move_to({50, 50});
  sim.wheel(0, 1, Unit::Lines);
  sim.rebuild(view(12));
  EXPECT_TRUE(shown_at(40));
  // Wheeled to the end again, it follows again.
  sim.wheel(0, -10, Unit::Lines);
  sim.rebuild(view(20));
  EXPECT_TRUE(shown_at(300));
}

TEST(Scrollable, AnInnerListAtItsEndPassesTheWheelToThePage) {
  auto page = scrollable(column(space(Fill, fixed(50)),
                                scrollable(rows(15, 20)).height(fixed(100)).on_scroll(report("inner")),
                                space(Fill, fixed(1000))))
                  .height(Fill)
                  .on_scroll(report("page"));
  testing::Simulator sim{std::move(page), {200, 200}};
  sim.move_to({50, 100});  // over the inner list
  std::vector<std::string> who;
  for (int step = 0; step < 5; ++step) {
    sim.wheel(0, -1, Unit::Lines);
    for (auto& m : sim.messages<Scrolled>()) who.push_back(fmt::format("{} {:g}", m.who, m.viewport.y.value));
  }
  // The inner list scrolls to its end (200); after that the page takes the wheel.
  EXPECT_EQ(who, (std::vector<std::string>{"inner 60", "inner 120", "inner 180", "inner 200", "page 60"}));
}

TEST(Scrollable, AHorizontalAreaTakesTheVerticalWheelOnlyWhenItsOwnAxisGivesNothing) {
  auto wide = row(space(fixed(1000), fixed(40)));
  testing::Simulator sim{scrollable(std::move(wide))
                             .direction(ScrollArea::Direction::Horizontal)
                             .width(Fill)
                             .on_scroll(report("table")),
                         {200, 100}};
  sim.move_to({50, 20});
  sim.wheel(0, -1, Unit::Lines);     // vertical only: taken
  sim.wheel(-10, -50, Unit::Pixels);  // its own axis moves: the vertical part is ignored
  std::vector<float> xs;
  for (auto& m : sim.messages<Scrolled>()) {
    xs.push_back(m.viewport.x.value);
    EXPECT_EQ(m.viewport.y.value, 0);
  }
  EXPECT_EQ(xs, (std::vector<float>{60, 70}));
  EXPECT_EQ(sim.layout().bounds.height, 40) << "the area follows its content's height";
}

// A table's scroll area: transparent rails, a scroller whose alpha tells the status.
ScrollableStyle fading_scroller(const Theme&, ScrollableStatus status) {
  using Kind = ScrollableStatus::Kind;
  float alpha = 0;
  if (status.kind == Kind::Hovered) alpha = status.is_horizontal_scrollbar ? 0.55f : 0.3f;
  if (status.kind == Kind::Dragged) alpha = status.is_horizontal_scrollbar ? 0.7f : 0.4f;
  const Color grey = Color::from_rgb8(0x80, 0x80, 0x86);
  RailStyle rail{Background{grey.with_alpha(0)}, Border::rounded(4), ScrollerStyle{grey.with_alpha(alpha), Border::rounded(4)}};
  return ScrollableStyle{BoxStyle{}, rail, rail};
}

std::string scroller_alpha(testing::Simulator& sim) {
  auto calls = sim.draw_calls();
  const std::string& last = calls.back();  // the scroller is drawn last
  EXPECT_TRUE(last.starts_with("quad ")) << last;
  return last.substr(last.find('#') + 7, 2);
}

TEST(Scrollable, TheScrollerAlphaFollowsTheStatus) {
  const ScrollArea::Scrollbar thin{6, 2, 6};
  testing::Simulator table{scrollable(row(space(fixed(1000), fixed(60))))
                               .direction(ScrollArea::Direction::Horizontal)
                               .width(Fill)
                               .scrollbar(thin)
                               .style(fading_scroller),
                           {200, 100}};
  // The horizontal bar spans y 50..60 with its margins.
  struct Step {
    Point at;
    bool press;
    std::string alpha;
  };
  for (const auto& step : std::vector<Step>{{{50, 90}, false, "00"},    // elsewhere
                                            {{50, 20}, false, "4d"},    // over the area: 0.3
                                            {{50, 55}, false, "8c"},    // over the bar: 0.55
                                            {{10, 55}, true, "b3"},     // dragging it: 0.7
                                            {{120, 90}, false, "b3"}})  // still dragging, anywhere
  {
    table.move_to(step.at);
    if (step.press) table.press();
    EXPECT_EQ(scroller_alpha(table), step.alpha) << step.at.x << "," << step.at.y;
  }
  table.release();
  EXPECT_EQ(scroller_alpha(table), "00");
  EXPECT_EQ(table.draw_calls().front(), "layer 0,0 200x60");  // the rail's transparent quad comes after the content

  testing::Simulator list{scrollable(rows(50, 20)).height(Fill).scrollbar(thin).style(fading_scroller), {200, 100}};
  list.move_to({195, 5});
  list.press();
  EXPECT_EQ(scroller_alpha(list), "66");  // a vertical bar dragged: 0.4
}

// Find bounds inside a scrollable, then scroll it: a table's row brought into view, and a search match above a
// margin.
struct Find {
  std::string id;
  bool centring;
  float margin;
};
struct Found {
  bool centring;
  float margin;
  std::optional<Rectangle> bounds;
};
struct Scroll {
  float y;
};
using PageMsg = std::variant<Find, Found, Scroll, Scrolled>;

struct Page {
  float offset = 0;
  std::vector<std::string> log;
};

TEST(Scrollable, FindBoundsThenScrollToBringsARowIntoView) {
  const float viewport_height = 400;
  Program<Page, PageMsg> program;
  program.boot = [] { return std::pair{Page{}, Task::none()}; };
  program.update = [&](Page& page, PageMsg m) -> Task {
    if (auto* find = std::get_if<Find>(&m)) {
      auto centring = find->centring;
      auto margin = find->margin;
      return Task::operate(operation::find_bounds(Id{find->id}, Id{"table"}, [=](std::optional<Rectangle> r) {
        return std::any{PageMsg{Found{centring, margin, r}}};
      }));
    }
    if (auto* found = std::get_if<Found>(&m)) {
      if (!found->bounds) {
        page.log.push_back("not found");
        return Task::none();
      }
      float y = found->bounds->y;
      page.log.push_back(fmt::format("top {:g}", y));
      float target = found->centring ? std::max(y - viewport_height / 2 + 20, 0.0f) : std::max(y - found->margin, 0.0f);
      return Task::operate(operation::scroll_to(Id{"table"}, {0, target}));
    }
    if (auto* scrolled = std::get_if<Scrolled>(&m)) page.offset = scrolled->viewport.y.value;
    return Task::none();
  };
  program.view = [](const Page&) {
    auto list = column();
    for (int i = 0; i < 300; ++i) list.push(container(space(Fill, fixed(10))).id(Id{fmt::format("db-row::{}", i)}));
    // A header above the table: content coordinates do not depend on where the table sits in the window.
    return Element{column(space(Fill, fixed(50)), scrollable(std::move(list).width(Fill))
                                                      .id(Id{"table"})
                                                      .height(Fill)
                                                      .on_scroll([](const Viewport& v) { return PageMsg{Scrolled{"table", v}}; }))};
  };
  testing::Harness<Page, PageMsg> h{program, {300, 450}};
  // Scrolled somewhere first: the bounds found are the row's place in the content, not on screen.
  h.move_to({100, 200});
  h.wheel(0, -3, Unit::Lines);
  EXPECT_EQ(h.state().offset, 180);

  struct Case {
    Find find;
    std::string top;
    float offset;
  };
  for (const auto& c : std::vector<Case>{{{"db-row::100", true, 0}, "top 1000", 820},
                                         {{"db-row::3", false, 80}, "top 30", 0},
                                         {{"db-row::100", false, 84}, "top 1000", 916},
                                         {{"db-row::3", false, 84}, "top 30", 0}}) {
    h.state().log.clear();
    h.deliver(PageMsg{c.find});
    EXPECT_EQ(h.state().log, std::vector<std::string>{c.top}) << c.find.id;
    EXPECT_EQ(h.state().offset, c.offset) << c.find.id;
  }
  h.deliver(PageMsg{Find{"db-row::999", true, 0}});
  EXPECT_EQ(h.state().log.back(), "not found");
}

// Rows 10 high with ids "<prefix>::<i>".
Element id_rows(const char* prefix, int n) {
  auto list = column();
  for (int i = 0; i < n; ++i) list.push(container(space(Fill, fixed(10))).id(Id{fmt::format("{}::{}", prefix, i)}));
  return std::move(list).width(Fill);
}

// The last offset each scrollable reported, after the operation and one frame.
std::vector<std::pair<std::string, float>> scroll_into_view(testing::Simulator& sim, const char* id) {
  sim.operate(*operation::scroll_into_view(Id{id}));
  sim.frame();
  std::vector<std::pair<std::string, float>> reported;
  for (auto& m : sim.messages<Scrolled>()) reported.emplace_back(m.who, m.viewport.y.value);
  return reported;
}

TEST(Scrollable, ScrollIntoViewMovesByTheLeastThatShowsTheWidget) {
  // A header above the table: the rows' place in the window does not count, only in the content.
  testing::Simulator sim{
      column(space(Fill, fixed(50)), scrollable(id_rows("db-row", 300)).id(Id{"table"}).height(Fill).on_scroll(report("table"))),
      {300, 450}};
  using Reports = std::vector<std::pair<std::string, float>>;
  // Below the view: its bottom edge comes to the view's bottom (1010 - 400).
  EXPECT_EQ(scroll_into_view(sim, "db-row::100"), (Reports{{"table", 610}}));
  EXPECT_EQ(scroll_into_view(sim, "db-row::80"), Reports{}) << "already shown: nothing moves";
  EXPECT_EQ(scroll_into_view(sim, "db-row::3"), (Reports{{"table", 30}})) << "above: its top to the view's top";
  EXPECT_EQ(scroll_into_view(sim, "db-row::299"), (Reports{{"table", 2600}})) << "the last row, at the end";
  EXPECT_EQ(scroll_into_view(sim, "db-row::999"), Reports{}) << "no such widget";
}

TEST(Scrollable, ScrollIntoViewScrollsEveryScrollableAroundTheWidgetFromTheInnermostOut) {
  // A 100-high scrolled group of 20 rows between two blocks, in a 200-high outer view.
  testing::Simulator sim{
      scrollable(column(space(Fill, fixed(300)),
                        scrollable(id_rows("row", 20)).id(Id{"group"}).height(fixed(100)).on_scroll(report("group")),
                        space(Fill, fixed(300)))
                     .width(Fill))
          .id(Id{"outer"})
          .height(Fill)
          .on_scroll(report("outer")),
      {300, 200}};
  using Reports = std::vector<std::pair<std::string, float>>;
  // The group shows rows 6 to 15 (160 - 100); the outer view then needs that last part of the group (390 to 400).
  auto reported = scroll_into_view(sim, "row::15");
  std::ranges::sort(reported);
  EXPECT_EQ(reported, (Reports{{"group", 60}, {"outer", 200}}));
  // Back to the group's first row: the group moves, the outer view already shows where it now is.
  EXPECT_EQ(scroll_into_view(sim, "row::0"), (Reports{{"group", 0}}));
}

}  // namespace
}  // namespace toolkit
