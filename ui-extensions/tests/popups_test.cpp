// The pop-up widgets (anchored pop-ups, drop-down, popover) through the toolkit's real overlay layout and event
// routing at a small window: placement tables, dismiss and capture with counted messages, and which widget-tree
// state survives a new view.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "spy.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/anchored_popups.hpp"
#include "ui_extensions/drop_down.hpp"
#include "ui_extensions/popover.hpp"

namespace ui_extensions {
namespace {

using namespace toolkit;
using test::spy;
using Messages = std::vector<std::string>;
using toolkit::testing::Simulator;

// The placement tables clamp to a right edge of 200 and a bottom edge of 150, so their expected
// numbers have to be worked out again if this size changes.
constexpr Size window{200, 150};

// Finds a box by the name its spy was given, reading the bounds that a widget operation collects
// from the current layout. A missing name records a non-fatal failure and yields a point far
// outside the window, so the caller's comparison fails too and the rest of the table still runs.
Point position_of(Simulator& sim, const std::string& name) {
  test::WhereIs where;
  sim.operate(where);
  auto found = where.bounds().find(name);
  if (found == where.bounds().end()) {
    ADD_FAILURE() << name << " was not laid out";
    return {-1000, -1000};
  }
  return found->second.position();
}

// ---- Anchored pop-ups ----

struct PopupSpec {
  Size size;
  Rectangle anchor;
  // When set, the pop-up's top-left corner sits on the anchor's top-left corner; otherwise the
  // pop-up goes below or above the anchor, with the gap between them.
  bool covers_anchor = false;
  // The index of another pop-up in push order, then a distance down from that pop-up's top. With
  // {0, 5} and pop-up 0 at y = 10, this one goes to y = 15. Only an earlier pop-up can be referred
  // to; otherwise the anchor decides.
  std::optional<anchored_popups::BesidePopup> beside = std::nullopt;
};

// The content is 100 × 80 and the gap 2. The padding moves the whole widget away from the window's
// origin, which shows whether anchors are relative to the widget.
Element popups_view(const std::vector<PopupSpec>& specs, Padding padding = 0) {
  auto widget = anchored_popups::anchored_popups(space(fixed(100), fixed(80))).gap(2);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const auto& s = specs[i];
    // The names p0, p1 and so on follow push order, which is also the order that `beside` indexes
    // and the expected points use.
    widget.push({spy("p" + std::to_string(i), s.size.width, s.size.height), s.anchor, s.covers_anchor, s.beside});
  }
  return container(std::move(widget)).padding(padding);
}

TEST(AnchoredPopups, PlacesPopupsInsideTheWindow) {
  struct Case {
    const char* what;
    std::vector<PopupSpec> popups;
    std::vector<Point> expected;
    Padding padding = 0;
  };
  const Rectangle mid{50, 40, 30, 10};
  // Below means anchor bottom plus gap: 40 + 10 + 2 = 52. With the anchor at y = 120, 132 + 40
  // passes 150, so the pop-up goes above: 120 - 2 - 40 = 78. A height of 100 fits neither way at y
  // = 60 and ends at 150 - 100 = 50. The first submenu would start at its parent's right edge,
  // 180, and is pulled back to 200 - 60 = 140. The second wants y = 130 and is raised to 150 - 40
  // = 110.
  const Case cases[] = {
      {"covering its anchor", {{{60, 40}, mid, true}}, {{50, 40}}},
      {"below its anchor with the gap", {{{60, 40}, mid}}, {{50, 52}}},
      {"above when it does not fit below", {{{60, 40}, {50, 120, 30, 10}}}, {{50, 78}}},
      {"fitting neither: on the window's bottom edge", {{{60, 100}, {50, 60, 30, 10}}}, {{50, 50}}},
      {"taller than the window, covering", {{{60, 200}, {10, 10, 5, 5}, true}}, {{10, 0}}},
      {"taller than the window, below", {{{60, 200}, {10, 10, 5, 5}}}, {{10, 0}}},
      {"wider than the window", {{{300, 20}, mid}}, {{0, 52}}},
      {"shifted left at the right edge", {{{60, 20}, {180, 10, 10, 10}}}, {{140, 22}}},
      {"a submenu at the right edge overlaps its parent",
       {{{60, 40}, {120, 10, 10, 10}, true}, {{60, 30}, {}, false, {{0, 5}}}},
       {{120, 10}, {140, 15}}},
      {"a submenu kept above the bottom edge",
       {{{60, 40}, {10, 100, 10, 10}, true}, {{60, 40}, {}, false, {{0, 30}}}},
       {{10, 100}, {70, 110}}},
      {"beside itself falls back to its anchor", {{{60, 20}, {30, 30, 10, 10}, true, {{0, 5}}}}, {{30, 30}}},
      {"beside a later pop-up falls back to its anchor",
       {{{60, 20}, {30, 30, 10, 10}, true, {{1, 5}}}, {{20, 20}, {0, 0, 10, 10}, true}},
       {{30, 30}, {0, 0}}},
      {"fitting below an anchor above the window keeps its negative y", {{{60, 20}, {50, -30, 30, 10}}}, {{50, -18}}},
      {"anchors follow the widget's position", {{{60, 20}, {5, 5, 10, 10}, true}}, {{25, 25}}, Padding{20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Simulator sim{popups_view(c.popups, c.padding), window};
    // The loop runs over the expected points, so a pop-up without one goes unchecked; give each
    // new case as many points as pop-ups.
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(position_of(sim, "p" + std::to_string(i)), c.expected[i]) << "pop-up " << i;
    }
  }
}

// The layer reaches 24 past the pop-up on each side: 50 - 24 = 26, 40 - 24 = 16, 60 + 48 = 108 and
// 40 + 48 = 88.
TEST(AnchoredPopups, DrawsEachPopupInALayerWithRoomForItsShadow) {
  Simulator sim{popups_view({{{60, 40}, {50, 40, 30, 10}, true}}), window};
  auto calls = sim.draw_calls();
  auto layer = std::find(calls.begin(), calls.end(), "layer 26,16 108x88");
  // This has to be a fatal check, because the lines after it index from the iterator and must not
  // start at the end.
  ASSERT_NE(layer, calls.end());
  EXPECT_TRUE(layer[1].starts_with("quad 50,40 60x40"));
  EXPECT_EQ(layer[2], "end layer");
}

// Three pop-ups: lower and upper overlap around (40, 30); top lies elsewhere, above both. Beside them, outside the
// widget, another box.
Element stacked_popups(bool with_dismiss, std::size_t count = 3) {
  // Lower covers x 10 to 70 and y 10 to 50, upper x 30 to 90 and y 20 to 60, top x 0 to 20 and y
  // 100 to 120. The base takes x 0 to 100, so the box beside it starts at x = 100. The presses in
  // the tests are chosen from these ranges.
  auto widget = anchored_popups::anchored_popups(spy("base", 100, 80)).gap(2);
  const PopupSpec specs[] = {{{60, 40}, {10, 10, 0, 0}, true},
                             {{60, 40}, {30, 20, 0, 0}, true},
                             {{20, 20}, {0, 100, 0, 0}, true}};
  const char* names[] = {"lower", "upper", "top"};
  // Pushes the first `count` pop-ups, at most the three in the arrays. A count of 0 leaves the
  // bare content, and later pop-ups lie above earlier ones.
  for (std::size_t i = 0; i < count; ++i) {
    widget.push({spy(names[i], specs[i].size.width, specs[i].size.height), specs[i].anchor, true});
  }
  if (!with_dismiss) return row(std::move(widget), spy("beside", 100, 80));
  return row(std::move(widget).on_dismiss(std::string{"dismiss"}), spy("beside", 100, 80));
}

TEST(AnchoredPopups, TheTopMostPopupUnderThePointerHasItAndThoseBeneathDoNot) {
  Simulator sim{stacked_popups(true), window};
  // The point lies in both lower and upper. Upper takes the press, and lower is then handed an
  // unavailable cursor, so it can't react to a press that is covered.
  EXPECT_EQ(sim.click({40, 30}), Status::Captured);
  // Visited top-most first; "top" is not under the pointer and keeps the cursor, silently.
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"upper:hit:1", "lower:unavailable"}));
  EXPECT_EQ(sim.mouse_interaction(), Interaction::Pointer);
}

TEST(AnchoredPopups, PressesOutsideEveryPopupDismissFirst) {
  Simulator sim{stacked_popups(true), window};
  // On the widget's own content: dismissed before any pop-up sees the press, and captured, so the content
  // beneath does not react.
  EXPECT_EQ(sim.click({90, 70}), Status::Captured);
  // Reading the messages also empties the list, so each check sees just what was published since
  // the one before.
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"dismiss"}));
  // Outside the widget: dismissed, not captured by the pop-ups; the box there has the press.
  EXPECT_EQ(sim.click({150, 40}), Status::Captured);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"dismiss", "beside:hit:1"}));
  // Any button dismisses.
  sim.press(mouse::Button::Middle);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"dismiss", "beside:hit:2"}));
  // Over the content, no pop-up under the pointer: the pop-ups claim no pointer shape; the box has its own.
  sim.move_to({150, 40});
  EXPECT_EQ(sim.mouse_interaction(), Interaction::Pointer);
}

TEST(AnchoredPopups, APressWithoutACursorDismissesAndIsNotCaptured) {
  Simulator sim{stacked_popups(true), window};
  // No move comes first, so the cursor has no position and counts as outside every pop-up. The
  // press is left uncaptured and goes on to the base and the box beside it, after the pop-ups have
  // seen it from the top down.
  EXPECT_EQ(sim.press(), Status::Ignored);
  EXPECT_EQ(sim.messages<std::string>(),
            (Messages{"dismiss", "top:unavailable", "upper:unavailable", "lower:unavailable", "base:unavailable",
                      "beside:unavailable"}));
}

// Twenty rows of 20 make 400 in a list 100 high, so there is something to scroll and a capture by
// the list can be told apart from one by the pop-ups.
TEST(AnchoredPopups, TheWheelIsCapturedAnywhereWhilePopupsShow) {
  auto list = [](std::size_t popups) {
    auto rows = column();
    for (int i = 0; i < 20; ++i) rows.push(spy("row", 100, 20));
    auto widget = anchored_popups::anchored_popups(scrollable(std::move(rows)).height(fixed(100)));
    // One menu is pushed for any count above zero. It covers x and y from 0 to 40, so neither
    // wheel position below is over it.
    if (popups > 0) widget.push({spy("menu", 40, 40), {0, 0, 0, 0}, true});
    return widget;
  };
  Simulator sim{list(1), window};
  sim.move_to({50, 80});
  EXPECT_EQ(sim.wheel(0, -30), Status::Captured);
  // The menu stays at its anchor after the wheel.
  EXPECT_EQ(position_of(sim, "menu"), (Point{0, 0}));
  sim.move_to({150, 140});
  EXPECT_EQ(sim.wheel(0, -30), Status::Captured);
  // Without pop-ups the list beneath scrolls.
  sim.rebuild(list(0));
  sim.move_to({50, 80});
  EXPECT_EQ(sim.wheel(0, -30), Status::Captured);
  sim.move_to({150, 140});
  // The same point outside the widget was captured while the menu showed; now nothing there takes
  // the wheel.
  EXPECT_EQ(sim.wheel(0, -30), Status::Ignored);
}

// The dismiss message belongs to the outer widget, which has no pop-ups of its own. The inner
// drop-down is open without one, so a press outside its menu must publish nothing.
TEST(AnchoredPopups, WithoutPopupsTheContentsOwnOverlayPassesThrough) {
  auto inner = drop_down::drop_down(spy("button", 40, 20), spy("menu", 50, 30), true);
  Simulator sim{anchored_popups::anchored_popups(std::move(inner)).on_dismiss(std::string{"dismiss"}),
                         window};
  EXPECT_EQ(position_of(sim, "menu"), (Point{0, 20}));
  sim.click({150, 140});
  EXPECT_EQ(sim.messages<std::string>(), Messages{});
}

// The number after "hit" is a count that the spy keeps in its widget-tree state. It reaches 3
// across a rebuild with two pop-ups and falls back to 1 when a third is added.
TEST(AnchoredPopups, PopupStateLastsWhileTheNumberOfPopupsStays) {
  Simulator sim{stacked_popups(false, 2), window};
  sim.click({40, 30});
  sim.click({40, 30});
  EXPECT_EQ(sim.messages<std::string>(),
            (Messages{"upper:hit:1", "lower:unavailable", "upper:hit:2", "lower:unavailable"}));
  sim.rebuild(stacked_popups(false, 2));
  sim.click({40, 30});
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"upper:hit:3", "lower:unavailable"}));
  // One more pop-up: every pop-up starts afresh.
  sim.rebuild(stacked_popups(false, 3));
  sim.click({40, 30});
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"upper:hit:1", "lower:unavailable"}));
}

TEST(AnchoredPopups, TheContentKeepsItsStateWhenPopupsOpenAndClose) {
  Simulator sim{stacked_popups(false, 0), window};
  sim.click({5, 5});
  // While pop-ups show, a press on the content is theirs.
  sim.rebuild(stacked_popups(false, 2));
  // The point (5, 5) misses both pop-ups, which start at (10, 10) and (30, 20), and lies on the
  // base. Had the base seen this press, the last count below would be 3 instead of 2.
  EXPECT_EQ(sim.click({5, 5}), Status::Captured);
  sim.rebuild(stacked_popups(false, 0));
  sim.click({5, 5});
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"base:hit:1", "base:hit:2"}));
}

// ---- Drop-down ----

using drop_down::DropDownAlignment;

// A 40 × 20 underlay at `at`; its 60 × 30 drop-down.
Element drop_down_view(Point at, DropDownAlignment alignment, std::optional<Length> width = fixed(60),
                       Length height = Shrink, Element content = spy("menu", 60, 30)) {
  auto widget = drop_down::drop_down(spy("button", 40, 20), std::move(content), true)
                    .alignment(alignment)
                    .offset({2, 3})
                    .height(height);
  // Padding is given as top, right, bottom, left, so the top and left values put the underlay's
  // corner at `at`.
  const Padding padding{at.y, 0, 0, at.x};
  // Without a width the setter isn't called at all, which leaves the widget's own default in force
  // for the sizing test.
  if (!width) return container(std::move(widget)).padding(padding);
  return container(std::move(widget).width(*width)).padding(padding);
}

TEST(DropDown, PlacesItsEightAlignmentsAroundTheUnderlay) {
  struct Case {
    DropDownAlignment alignment;
    Point with_room;     // underlay at (80, 60)
    Point bottom_right;  // underlay at (150, 125): right edge 190, bottom 145
  };
  // With room, the left side is 80 - 60 - 2 = 18 and the right side 80 + 40 + 2 = 122. The Up
  // placements line up the bottom edges and then rise by the offset: 80 - 30 - 3 = 47. The Down
  // placements start at the underlay's top: 60 + 3 = 63. At the bottom right, RightDown, Below and
  // LeftDown would pass 150 and go above the underlay instead: 125 - 30 - 3 = 92.
  const Case cases[] = {
      {DropDownAlignment::LeftUp, {18, 47}, {88, 112}},
      {DropDownAlignment::Above, {70, 27}, {140, 92}},
      // Right-hand placements keep their side and are pushed back into the window.
      {DropDownAlignment::RightUp, {122, 47}, {140, 112}},
      // Past the right edge: right edges of drop-down and underlay aligned.
      {DropDownAlignment::Right, {122, 55}, {130, 120}},
      {DropDownAlignment::RightDown, {122, 63}, {140, 92}},
      {DropDownAlignment::Below, {70, 83}, {140, 92}},
      {DropDownAlignment::LeftDown, {18, 63}, {88, 92}},
      {DropDownAlignment::Left, {18, 55}, {88, 120}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.alignment));
    Simulator sim{drop_down_view({80, 60}, c.alignment), window};
    EXPECT_EQ(position_of(sim, "menu"), c.with_room);
    // The same simulator is rebuilt with the underlay moved, so the drop-down also has to follow a
    // change of layout while it is open.
    sim.rebuild(drop_down_view({150, 125}, c.alignment));
    EXPECT_EQ(position_of(sim, "menu"), c.bottom_right);
  }
  // Above near the top: y would be negative and becomes 0.
  Simulator sim{drop_down_view({80, 10}, DropDownAlignment::Above), window};
  // The unclamped value is 10 - 30 - 3 = -23.
  EXPECT_EQ(position_of(sim, "menu"), (Point{70, 0}));
}

TEST(DropDown, SizesTheDropDownByItsWidthAndHeight) {
  // The content fills whatever room it is given, or is 50 × 30 of its own.
  auto content = [] { return container(spy("menu", 50, 30)).id(Id{"box"}).width(Fill).height(Fill); };
  auto size_of = [&](std::optional<Length> width, Length height) {
    // Each size gets a new simulator and new content, so no layout carries over from one to the
    // next.
    Simulator sim{drop_down_view({80, 60}, DropDownAlignment::Below, width, height, content()), window};
    test::WhereIs where;
    sim.operate(where);
    return where.bounds().at("box").size();
  };
  EXPECT_EQ(size_of(std::nullopt, Shrink), (Size{40, 30}));  // the underlay's width
  EXPECT_EQ(size_of(fixed(70), fixed(45)), (Size{70, 45}));
  EXPECT_EQ(size_of(fixed(300), fixed(400)), (Size{200, 150}));  // clamped to the window
  // Under Shrink the filling box falls back to the 50 × 30 of its spy, while Fill below hands it
  // the whole window, not just the space left beneath the underlay.
  EXPECT_EQ(size_of(Shrink, Shrink), (Size{50, 30}));
  EXPECT_EQ(size_of(Fill, Fill), (Size{200, 150}));
}

// The button covers 40 × 20 at the origin and the other box runs from x = 40 to 140 and down to
// 100. So (100, 80) is outside the drop-down but on that box, and (150, 120) is on nothing.
Element menu_view(bool expanded, bool with_dismiss) {
  auto widget = drop_down::drop_down(spy("button", 40, 20), spy("menu", 60, 30), expanded);
  if (!with_dismiss) return row(std::move(widget), spy("beside", 100, 100));
  return row(std::move(widget).on_dismiss(std::string{"dismiss"}), spy("beside", 100, 100));
}

TEST(DropDown, DismissesOnEscapeAndOnPressesOutside) {
  Simulator sim{menu_view(true, true), window};
  // Escape: dismissed first, then the drop-down's content hears the key too; not captured.
  EXPECT_EQ(sim.key_press(keyboard::Named::Escape), Status::Ignored);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"dismiss", "menu:key:named", "button:key:named",
                                                   "beside:key:named"}));
  // Left and right presses outside both dismiss; the press still reaches what lies there.
  EXPECT_EQ(sim.click({100, 80}), Status::Captured);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"dismiss", "beside:hit:1"}));
  EXPECT_EQ(sim.click({100, 80}, mouse::Button::Right), Status::Captured);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"dismiss", "beside:hit:2"}));
  // The middle button never dismisses.
  sim.click({100, 80}, mouse::Button::Middle);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"beside:hit:3"}));
  // A press on the underlay is the drop-down's: nothing published, captured, the underlay does not see it.
  EXPECT_EQ(sim.click({10, 10}), Status::Captured);
  // An empty list shows both halves: no dismissal was published and the button did not count the
  // press.
  EXPECT_EQ(sim.messages<std::string>(), Messages{});
  // Inside the drop-down.
  EXPECT_EQ(sim.click({10, 30}), Status::Captured);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"menu:hit:1"}));
  EXPECT_EQ(sim.mouse_interaction(), Interaction::Pointer);
}

TEST(DropDown, WithoutADismissMessageEscapeIsNotCaptured) {
  Simulator sim{menu_view(true, false), window};
  EXPECT_EQ(sim.key_press(keyboard::Named::Escape), Status::Ignored);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"menu:key:named", "button:key:named", "beside:key:named"}));
  // A middle press outside is not captured by the drop-down.
  sim.move_to({150, 120});
  // Nothing lies at this point, so a captured status could only have come from the drop-down
  // itself.
  EXPECT_EQ(sim.press(mouse::Button::Middle), Status::Ignored);
}

TEST(DropDown, CollapsedItIsItsUnderlayAndItsContentKeepsItsState) {
  Simulator sim{menu_view(true, true), window};
  sim.click({10, 30});
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"menu:hit:1"}));
  sim.rebuild(menu_view(false, true));
  // While expanded, a press here was swallowed by the drop-down; collapsed, it reaches the button
  // and counts as its first.
  EXPECT_EQ(sim.click({10, 10}), Status::Captured);
  sim.click({100, 80});
  sim.key_press(keyboard::Named::Escape);
  // Neither the outside press nor Escape publishes a dismissal once collapsed, and the hidden menu
  // does not hear the key.
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"button:hit:1", "beside:hit:1", "button:key:named",
                                                   "beside:key:named"}));
  sim.rebuild(menu_view(true, true));
  sim.click({10, 30});
  // The count goes on from the 1 reached before collapsing, so the menu's state was kept while it
  // was hidden.
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"menu:hit:2"}));
}

// ---- Popover ----

Element popover_view(std::optional<Size> size, Point at, bool with_dismiss = false) {
  // An empty optional hides the popover while the widget itself stays in the view. The content
  // fills the 200 × 150 window, so a press that misses the popover lands on it.
  std::optional<Element> shown;
  if (size) shown = Element{spy("pop", size->width, size->height)};
  auto widget = popover::popover(spy("content", 200, 150), std::move(shown), at).gap(2);
  if (!with_dismiss) return widget;
  return std::move(widget).on_dismiss(std::string{"dismiss"});
}

TEST(Popover, CentresOnItsPointBelowOrAbove) {
  struct Case {
    const char* what;
    Size size;
    Point at;
    Point expected;
  };
  // Centring takes half the width from the point: 100 - 30 = 70, then 50 + 2 = 52 below it. From y
  // = 130 the popover would end at 172, so it goes above: 130 - 2 - 40 = 88. At x = 190 the
  // centred 160 is pulled back to 200 - 60 = 140, and at x = 10 the centred -20 becomes 0.
  const Case cases[] = {
      {"below", {60, 40}, {100, 50}, {70, 52}},
      {"above", {60, 40}, {100, 130}, {70, 88}},
      {"neither: on the bottom edge", {60, 100}, {100, 60}, {70, 50}},
      {"oversize", {300, 200}, {100, 50}, {0, 0}},
      {"at the right edge", {60, 40}, {190, 10}, {140, 12}},
      {"at the left edge", {60, 40}, {10, 10}, {0, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Simulator sim{popover_view(c.size, c.at), window};
    EXPECT_EQ(position_of(sim, "pop"), c.expected);
  }
}

TEST(Popover, APressOnTheContentBeneathDismissesAndReachesIt) {
  Simulator sim{popover_view(Size{60, 40}, {100, 50}, true), window};
  // Unlike the anchored pop-ups, which keep a press on their own content to themselves, the
  // popover dismisses and still lets the content have it.
  EXPECT_EQ(sim.click({10, 10}), Status::Captured);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"dismiss", "content:hit:1"}));
  // The popover spans x 70 to 130 and y 52 to 92, so this press is inside it and publishes no
  // dismissal.
  EXPECT_EQ(sim.click({80, 60}), Status::Captured);
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"pop:hit:1"}));
  // The wheel over the popover is its own; elsewhere it passes.
  EXPECT_EQ(sim.wheel(0, -10), Status::Captured);
  sim.move_to({10, 10});
  EXPECT_EQ(sim.wheel(0, -10), Status::Ignored);
}

TEST(Popover, AHiddenPopoverKeepsItsState) {
  Simulator sim{popover_view(Size{60, 40}, {100, 50}), window};
  sim.click({80, 60});
  sim.rebuild(popover_view(std::nullopt, {100, 50}));
  // With the popover hidden, the same point belongs to the content, which counts its first press.
  EXPECT_EQ(sim.click({80, 60}), Status::Captured);
  sim.rebuild(popover_view(Size{60, 40}, {100, 50}));
  sim.click({80, 60});
  // The popover's second hit is numbered 2, so its count outlived the view in which it was not
  // shown.
  EXPECT_EQ(sim.messages<std::string>(), (Messages{"pop:hit:1", "content:hit:1", "pop:hit:2"}));
}

}  // namespace
}  // namespace ui_extensions
