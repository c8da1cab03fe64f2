// The main window's frame around a plain content: the back and forward chevrons offered or inert, the search
// entry's label, presses and hover, the corner masks' SVG text and the drawn corners against librsvg's rendering
// of that text, and reference images in both appearances.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <shell_command.hpp>

#include "fixture.hpp"
#include "native_app/app_message.hpp"
#include "support/drawn_calls.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/main_view/title_bar.hpp"
#include "ui/view_text.hpp"

namespace app::ui::main_view {
namespace {

using namespace toolkit;
using native_app::AppMessage;

// ---- Messages ----

AppMessage search_message() {
  // The message is wrapped twice, popup message inside app message, and describe below undoes the
  // same layers to turn it back into a word.
  return AppMessage{native_app::app_message::SearchPopup{
      native_app::SearchPopupMessage{native_app::search_popup_message::OpenSearchPopup{}}}};
}
AppMessage back_message() {
  return AppMessage{native_app::app_message::State{state::StateMessage{state::state_message::NavigateBack{}}}};
}
AppMessage forward_message() {
  return AppMessage{native_app::app_message::State{state::StateMessage{state::state_message::NavigateForward{}}}};
}

// Turns a message into a short word so that the tests can compare whole lists of strings. A kind
// it has no word for still yields text, such as its index, so an unexpected message shows up in a
// failed comparison instead of vanishing.
std::string describe(const AppMessage& message) {
  if (const auto* popup = message.get_if<native_app::app_message::SearchPopup>()) {
    // The popup's message is told by its position among the alternatives, so "open search" means
    // the first one. Reordering the alternatives would change what this word stands for.
    return popup->message.value.index() == 0 ? "open search" : "search popup";
  }
  if (const auto* state = message.get_if<native_app::app_message::State>()) {
    if (state->message.get_if<state::state_message::NavigateBack>() != nullptr) return "back";
    if (state->message.get_if<state::state_message::NavigateForward>() != nullptr) return "forward";
    return "state";
  }
  return "app " + std::to_string(message.index());
}

// The tests count on each call returning just the messages since the previous call: the search
// entry's press test clicks seven times on one simulator and expects a single message after each
// click.
std::vector<std::string> sent(toolkit::testing::Simulator& sim) {
  std::vector<std::string> out;
  for (const auto& message : sim.messages<AppMessage>()) out.push_back(describe(message));
  return out;
}

// ---- A frame around a plain content ----

// Far from both bar colours, so that a corner shows which one it drew.
constexpr Color content_color = Color::from_rgb8(0x30, 0x50, 0xA0);
// With 6 at the sides and below and 44 for the bar on top, this leaves a content of 988 × 190.
constexpr Size window{1000, 240};

// The filling space and container take whatever size the frame hands them, so the content has no
// size of its own that could push the bar or the corners about.
Element plain_content(Color color = content_color) {
  BoxStyle style;
  style.background = Background{color};
  return Element{container(space(Fill, Fill)).width(Fill).height(Fill).style(box(style))};
}

// Filled by position in the tests, as in Bar{false, false, "Design", true}, so the two
// neighbouring flags must keep their order: swapping them would still compile.
struct Bar {
  bool has_back = false;
  bool has_forward = false;
  // Only a view: the text must outlive the Bar, which string literals do. Absent and empty are
  // different inputs and give different labels.
  std::optional<std::string_view> workspace_name = "Design";
  bool dark = false;
};

// A flag becomes either a message or nullopt, and nullopt is what makes the bar draw that chevron
// as inert.
Element build(const Bar& bar, Element content = plain_content()) {
  return title_bar(std::move(content), search_message(), bar.has_back ? std::optional{back_message()} : std::nullopt,
                   bar.has_forward ? std::optional{forward_message()} : std::nullopt, bar.workspace_name, bar.dark);
}

std::unique_ptr<toolkit::testing::Simulator> simulate(const Bar& bar, Size size = window) {
  // Registered before the simulator is made, since that is given Figtree as its font and the label
  // is laid out and drawn in it.
  toolkit::test::register_bundled_fonts();
  return std::make_unique<toolkit::testing::Simulator>(build(bar), size, Font{"Figtree"});
}

// The chevrons are the 16-wide icons, left to right.
struct Chevron {
  Rectangle icon;
  std::string tint;
};
// Reads the chevrons back from the text of the drawing calls. A call containing " in 253,14 16x16"
// gives x 253, y 14, width 16 and height 16, and the tint is the word after "tint=". The order of
// the result is the drawing order, which the tests take as back first, forward second.
std::vector<Chevron> chevrons(toolkit::testing::Simulator& sim) {
  std::vector<Chevron> out;
  for (const auto& call : sim.draw_calls()) {
    // The spaces around the size matter: without them 116x16 or 16x160 would match too.
    if (!call.starts_with("svg ") || call.find(" 16x16 ") == std::string::npos) continue;
    Rectangle r;
    std::sscanf(call.c_str() + call.find(" in ") + 4, "%f,%f %fx%f", &r.x, &r.y, &r.width, &r.height);
    // The 5 skips "tint=". If the tint ends the call, the second find returns npos and the count
    // becomes huge, which substr limits to the rest of the string.
    const auto tint = call.find("tint=") + 5;
    out.push_back(Chevron{r, call.substr(tint, call.find(' ', tint) - tint)});
  }
  return out;
}

// The quads drawn with the given size ("32x28"), as their drawing calls.
std::vector<std::string> quads_sized(toolkit::testing::Simulator& sim, std::string_view size) {
  std::vector<std::string> out;
  // The size is searched for with a space on both sides, so "32x28" does not also pick up a quad
  // of 132x28.
  for (const auto& quad : app_test::drawn(sim).quads) {
    if (quad.find(" " + std::string{size} + " ") != std::string::npos) out.push_back(quad);
  }
  return out;
}

// The search entry's background: the only quad 440 wide.
std::string entry_quad(toolkit::testing::Simulator& sim) {
  for (const auto& call : app_test::drawn(sim).quads) {
    // Position 5 is where the quad's "x,y" begins, so the next space is the one before its size.
    // Were there no such space, at + 1 would wrap round to 0 and compare would look at the start
    // of the call instead of throwing.
    const auto at = call.find(' ', 5);
    if (call.compare(at + 1, 4, "440x") == 0) return call;
  }
  return "";
}

// ---- Back and forward ----

TEST(TitleBarChevrons, OfferedOnesReactAndInertOnesKeepTheirPlaceInTheBlendedColour) {
  struct Case {
    const char* name;
    bool has_back;
    bool has_forward;
  };
  // The first row serves as the baseline: the icon and entry positions found for "neither" are
  // what the other three rows must repeat.
  const Case cases[] = {
      {"neither", false, false},
      {"back only", true, false},
      {"forward only", false, true},
      {"both", true, true},
  };
  // Colours in the drawing calls' form, with alpha last: 0d is 13 of 255, about 5% black, and 1a
  // is 26 of 255, about 10% white. For the light inert red, 0.35 × 128 + 0.65 × 232 = 195.6, which
  // rounds to 196, or c4.
  struct Look {
    bool dark;
    const char* offered;
    const char* inert;
    const char* hover;
  };
  // The inert tint is the offered one at 35% over the bar's colour (#E8E8E8 / #161C24).
  for (const Look look : {Look{false, "#808086ff", "#c4c4c6ff", "#0000000d"},
                          Look{true, "#8296a8ff", "#3c4752ff", "#ffffff1a"}}) {
    // Declared inside the loop over appearances, so light and dark each get a baseline of their
    // own.
    std::optional<std::vector<Chevron>> first_icons;
    std::optional<std::string> first_entry;
    for (const auto& c : cases) {
      const std::string name = std::string{c.name} + (look.dark ? " dark" : " light");
      // A new simulator for each case, so that neither the pointer's place nor earlier messages
      // carry over.
      auto sim = simulate(Bar{c.has_back, c.has_forward, "Design", look.dark});
      const auto icons = chevrons(*sim);
      // Has to be an ASSERT: the lines below index both entries and must not run with fewer.
      ASSERT_EQ(icons.size(), 2u) << name;
      EXPECT_EQ(icons[0].tint, c.has_back ? look.offered : look.inert) << name;
      EXPECT_EQ(icons[1].tint, c.has_forward ? look.offered : look.inert) << name;
      // Offered or not, each control is 32 × 28 with its chevron in the middle: nothing moves between the cases.
      EXPECT_EQ(icons[1].icon.x - icons[0].icon.x, 32) << name;
      // A 16-high icon centred in the 44-high bar starts at 14.
      EXPECT_EQ(icons[0].icon.y, (44 - 16) / 2) << name;
      if (!first_icons) {
        first_icons = icons;
        first_entry = entry_quad(*sim);
      }
      // Checking the left icon is enough, because the right one has already been found exactly 32
      // further on.
      EXPECT_EQ(icons[0].icon, (*first_icons)[0].icon) << name;
      EXPECT_EQ(entry_quad(*sim), *first_entry) << name << ": the search entry moved";

      const bool offered[] = {c.has_back, c.has_forward};
      for (std::size_t i = 0; i < 2; ++i) {
        // The chevron is centred in its control, so the icon's centre is also the control's, well
        // away from the neighbouring control.
        const Point over = app_test::centre(icons[i].icon);
        sim->move_to(over);
        // The tint never follows the pointer; only an offered control shows the hover fill, 32 × 28 at radius 4.
        EXPECT_EQ(chevrons(*sim)[i].tint, icons[i].tint) << name << " " << i;
        const auto fills = quads_sized(*sim, "32x28");
        if (offered[i]) {
          ASSERT_EQ(fills.size(), 1u) << name << " " << i;
          EXPECT_NE(fills[0].find(std::string{look.hover} + " radius=4,4,4,4"), std::string::npos) << fills[0];
          EXPECT_EQ(sim->mouse_interaction(), Interaction::Pointer) << name << " " << i;
        } else {
          // Reading fills[0] here is fine although the list should be empty: gtest evaluates the
          // streamed values only when the check fails, and then there is at least one fill.
          EXPECT_TRUE(fills.empty()) << name << " " << i << ": " << fills[0];
          EXPECT_EQ(sim->mouse_interaction(), Interaction::None) << name << " " << i;
        }
        // A press shows no fill.
        sim->press();
        EXPECT_TRUE(quads_sized(*sim, "32x28").empty()) << name << " " << i;
        // Completes the click begun by the press. Both controls are clicked in every case, inert
        // ones included, and the list of messages is checked once after the loop.
        sim->release();
      }
      // The clicks went left to right, so with both offered the order is back, then forward. An
      // inert control must add nothing.
      std::vector<std::string> expected;
      if (c.has_back) expected.push_back("back");
      if (c.has_forward) expected.push_back("forward");
      EXPECT_EQ(sent(*sim), expected) << name;
    }
  }
}

TEST(TitleBarChevrons, InertTintIsTheBlendOfTheOfferedOneOverTheBar) {
  for (const bool dark : {false, true}) {
    // Taken from the functions themselves rather than from hex text, so this checks the blend
    // before any rounding to 8 bits.
    const Color offered = chevron_color(true, dark), bar = title_bar_color(dark), inert = chevron_color(false, dark);
    EXPECT_FLOAT_EQ(inert.r, 0.35f * offered.r + 0.65f * bar.r) << dark;
    EXPECT_FLOAT_EQ(inert.g, 0.35f * offered.g + 0.65f * bar.g) << dark;
    EXPECT_FLOAT_EQ(inert.b, 0.35f * offered.b + 0.65f * bar.b) << dark;
    // The bar's colour is already mixed in, so the tint has to be opaque. Any transparency left
    // would blend it with the bar a second time.
    EXPECT_FLOAT_EQ(inert.a, 1) << dark;
  }
}

// ---- The search entry ----

TEST(TitleBarSearchEntry, LabelNamesTheWorkspaceWhenThereIsOneEvenAnEmptyOne) {
  // Only nullopt selects the general wording. An empty name is still a name and leaves two spaces
  // in a row, one from before it and one from after it.
  struct Case {
    const char* name;
    std::optional<std::string_view> workspace;
    const char* label;
  };
#ifdef __APPLE__
  const Case cases[] = {
      {"absent", std::nullopt, "Search your notes (⌘P)"},
      {"empty", "", "Search within  (⌘P)"},
      {"named", "Design", "Search within Design (⌘P)"},
  };
#else
  // The last row has characters that mean something to formatting functions. They must come out
  // unchanged, which shows that the name is inserted as text and not read as a pattern.
  const Case cases[] = {
      {"absent", std::nullopt, "Search your notes (Ctrl+P)"},
      {"empty", "", "Search within  (Ctrl+P)"},
      {"named", "Design", "Search within Design (Ctrl+P)"},
      {"a name with braces and a percent sign", "R&D {2027} 100%", "Search within R&D {2027} 100% (Ctrl+P)"},
  };
#endif
  for (const auto& c : cases) {
    EXPECT_EQ(search_entry_label(c.workspace), c.label) << c.name;
    // The label's text must be the same in both appearances, while the label and badge colours
    // change with them.
    for (const bool dark : {false, true}) {
      auto sim = simulate(Bar{false, false, c.workspace, dark});
      const auto drawn = app_test::drawn(*sim);
      const auto label = drawn.find(c.label);
      ASSERT_TRUE(label.has_value()) << c.name;
      EXPECT_EQ(label->color, dark ? "#c8d2dcff" : "#3c4655ff") << c.name;
      const auto badge = drawn.find("Varlo BETA");
      ASSERT_TRUE(badge.has_value()) << c.name;
      EXPECT_EQ(badge->color, dark ? "#dce4ebff" : "#283241ff") << c.name;
    }
  }
}

// Finds the label, badge, magnifying glass and background in what was drawn, then clicks points
// derived from those positions, so the points follow the layout if it shifts.
TEST(TitleBarSearchEntry, PressAnywhereOnItOpensTheSearch) {
  auto sim = simulate(Bar{true, true});
  const auto drawn = app_test::drawn(*sim);
  const auto label = drawn.find("Search within Design (Ctrl+P)");
  const auto badge = drawn.find("Varlo BETA");
  ASSERT_TRUE(label && badge);
  // Told apart by its width of 14, since the chevrons in the same list of icons are 16 wide.
  std::optional<Rectangle> glass;
  for (const auto& r : drawn.icons) {
    if (r.width == 14) glass = r;
  }
  ASSERT_TRUE(glass.has_value());
  const std::string entry = entry_quad(*sim);
  Rectangle bounds;
  // The same offset of 5 that entry_quad uses: from there the text reads as x, y, width and
  // height.
  std::sscanf(entry.c_str() + 5, "%f,%f %fx%f", &bounds.x, &bounds.y, &bounds.width, &bounds.height);
  EXPECT_EQ(bounds.width, 440);
  // The group of chevrons, gap and entry sits in the middle between the two 78-wide end spaces.
  const float group_left = chevrons(*sim)[0].icon.x - 8;
  // The 8 is the margin beside a 16-wide chevron in its 32-wide control. The group is 32 + 32 + 6
  // + 440 = 510 wide, so it should start at 245 and have its middle at 500.
  EXPECT_NEAR(group_left + (32 + 32 + 6 + 440) / 2.0f, window.width / 2, 0.5f);

  struct Case {
    const char* name;
    Point at;
  };
  // Covers the parts drawn on top of the background as well as the bare stretches between and
  // around them, since a child could swallow a press or a padding could fail to take one.
  const Case cases[] = {
      {"the badge", app_test::on(*badge)},
      {"the badge's last letter", {badge->at.x + 50, badge->at.y + 5}},
      {"the label", app_test::on(*label)},
      {"the magnifying glass", app_test::centre(*glass)},
      {"the left padding", {bounds.x + 2, bounds.y + bounds.height / 2}},
      {"the empty stretch before the badge", {badge->at.x - 20, bounds.y + bounds.height / 2}},
      {"the right padding", {bounds.x + bounds.width - 2, bounds.y + bounds.height / 2}},
  };
  for (const auto& c : cases) {
    sim->click(c.at);
    // Exactly one message for each click: a list of two would mean that both a part and the entry
    // around it had answered.
    EXPECT_EQ(sent(*sim), std::vector<std::string>{"open search"}) << c.name;
  }
  // Just outside it: the bar itself sends nothing.
  sim->click({bounds.x + bounds.width + 3, bounds.y + bounds.height / 2});
  // This x is within the entry's width, so it is only the height of 3, close to the bar's top
  // edge, that puts the point outside.
  sim->click({bounds.x + 100, 3});
  EXPECT_TRUE(sent(*sim).empty());
}

TEST(TitleBarSearchEntry, HoverBrightensTheBackgroundByHalfAndAPressShowsThePlainOne) {
  // Hovering multiplies the alpha by 1.5. In 8 bits, 0.55 × 255 = 140 (8c) becomes 0.825 × 255 =
  // 210 (d2), and 0.15 × 255 = 38 (26) becomes 0.225 × 255 = 57 (39).
  struct Case {
    bool dark;
    const char* plain;    // white at 55% / 15%
    const char* hovered;  // white at 82.5% / 22.5%
  };
  for (const auto& c : {Case{false, "#ffffff8c", "#ffffffd2"}, Case{true, "#ffffff26", "#ffffff39"}}) {
    auto sim = simulate(Bar{false, false, "Design", c.dark});
    const auto at_rest = entry_quad(*sim);
    EXPECT_NE(at_rest.find(std::string{c.plain} + " radius=6,6,6,6"), std::string::npos) << at_rest;
    const auto label = app_test::drawn(*sim).find("Search within Design (Ctrl+P)");
    ASSERT_TRUE(label.has_value());
    sim->move_to(app_test::on(*label));
    EXPECT_NE(entry_quad(*sim).find(c.hovered), std::string::npos) << entry_quad(*sim);
    EXPECT_EQ(sim->mouse_interaction(), Interaction::Pointer);
    sim->press();
    // Compares the whole drawing call, so position, size and radius must be unchanged as well as
    // the colour.
    EXPECT_EQ(entry_quad(*sim), at_rest) << "pressed";
    sim->release();
    EXPECT_NE(entry_quad(*sim).find(c.hovered), std::string::npos) << "released, still over it";
    // A point in the 6-wide strip left of the content, outside the entry and the whole bar.
    sim->move_to({5, 120});
    EXPECT_EQ(entry_quad(*sim), at_rest) << "left";
    // The press and release above form one click, and moving on or off the entry must not add a
    // message.
    EXPECT_EQ(sent(*sim), std::vector<std::string>{"open search"});
  }
}

// ---- The frame and its corners ----

TEST(TitleBarFrame, ContentSitsInTheBarColourBelowTheBarAndReceivesEvents) {
  toolkit::test::register_bundled_fonts();
  struct Pressed {};
  // The content speaks its own message type, which map turns into the app's. Both chevrons are
  // left without a message below, so a "forward" in the result can only have come from the
  // content.
  auto content = mouse_area(plain_content()).on_press(Pressed{});
  auto element = title_bar(Element{std::move(content)}.map([](Pressed) { return forward_message(); }),
                           search_message(), std::nullopt, std::nullopt, std::nullopt, false);
  toolkit::testing::Simulator sim{std::move(element), window, Font{"Figtree"}};
  const auto& column = sim.layout().children[0];
  ASSERT_EQ(column.children.size(), 2u);
  // The frame leaves 6 at the left, right and bottom but nothing on top: 988 × 234 at (6, 0). The
  // children's bounds below are relative to this column, which is why their x is 0.
  EXPECT_EQ(column.bounds, (Rectangle{6, 0, window.width - 12, window.height - 6}));
  EXPECT_EQ(column.children[0].bounds, (Rectangle{0, 0, window.width - 12, 44}));
  EXPECT_EQ(column.children[1].bounds, (Rectangle{0, 44, window.width - 12, window.height - 50}));
  // The masks lie over the content but leave its presses to it, at a corner too.
  sim.click({20, 60});
  // The point (989, 229) is 5 in from the content's right and bottom edges, which puts it within
  // the 10 × 10 square of the bottom right mask.
  sim.click({window.width - 7 - 4, window.height - 7 - 4});
  EXPECT_EQ(sent(sim), (std::vector<std::string>{"forward", "forward"}));
}

struct CornerText {
  Corner corner;
  bool dark;
  const char* svg;
};

// In each text the white rectangle keeps the fill and the black circle cuts it away, leaving
// colour only outside the arc. The circle's centre is the square's corner nearest the content's
// middle, so for the top left it is (10, 10) and for the bottom right (0, 0).
TEST(TitleBarCorners, MaskTextIsExactForEachCornerInBothAppearances) {
  // clang-format off
  const CornerText cases[] = {
      {Corner::TopLeft, false, R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10" shape-rendering="crispEdges"><defs><mask id="corner"><rect width="10" height="10" fill="white"/><circle cx="10" cy="10" r="10" fill="black"/></mask></defs><rect width="10" height="10" fill="rgb(232,232,232)" mask="url(#corner)"/></svg>)svg"},
      {Corner::TopRight, false, R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10" shape-rendering="crispEdges"><defs><mask id="corner"><rect width="10" height="10" fill="white"/><circle cx="0" cy="10" r="10" fill="black"/></mask></defs><rect width="10" height="10" fill="rgb(232,232,232)" mask="url(#corner)"/></svg>)svg"},
      {Corner::BottomLeft, false, R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10" shape-rendering="crispEdges"><defs><mask id="corner"><rect width="10" height="10" fill="white"/><circle cx="10" cy="0" r="10" fill="black"/></mask></defs><rect width="10" height="10" fill="rgb(232,232,232)" mask="url(#corner)"/></svg>)svg"},
      {Corner::BottomRight, false, R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10" shape-rendering="crispEdges"><defs><mask id="corner"><rect width="10" height="10" fill="white"/><circle cx="0" cy="0" r="10" fill="black"/></mask></defs><rect width="10" height="10" fill="rgb(232,232,232)" mask="url(#corner)"/></svg>)svg"},
      {Corner::TopLeft, true, R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10" shape-rendering="crispEdges"><defs><mask id="corner"><rect width="10" height="10" fill="white"/><circle cx="10" cy="10" r="10" fill="black"/></mask></defs><rect width="10" height="10" fill="rgb(22,28,36)" mask="url(#corner)"/></svg>)svg"},
      {Corner::TopRight, true, R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10" shape-rendering="crispEdges"><defs><mask id="corner"><rect width="10" height="10" fill="white"/><circle cx="0" cy="10" r="10" fill="black"/></mask></defs><rect width="10" height="10" fill="rgb(22,28,36)" mask="url(#corner)"/></svg>)svg"},
      {Corner::BottomLeft, true, R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10" shape-rendering="crispEdges"><defs><mask id="corner"><rect width="10" height="10" fill="white"/><circle cx="10" cy="0" r="10" fill="black"/></mask></defs><rect width="10" height="10" fill="rgb(22,28,36)" mask="url(#corner)"/></svg>)svg"},
      {Corner::BottomRight, true, R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10" shape-rendering="crispEdges"><defs><mask id="corner"><rect width="10" height="10" fill="white"/><circle cx="0" cy="0" r="10" fill="black"/></mask></defs><rect width="10" height="10" fill="rgb(22,28,36)" mask="url(#corner)"/></svg>)svg"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(corner_mask_svg(c.corner, title_bar_color(c.dark)), c.svg)
        << static_cast<int>(c.corner) << (c.dark ? " dark" : " light");
  }
}

TEST(TitleBarCorners, ChannelsAreCutTowardZeroAndCapped) {
  struct Case {
    Color color;
    const char* fill;
  };
  const Case cases[] = {
      {Color{0.999f, 0.5f, 0.0019f, 1}, "rgb(254,127,0)"},  // 254.7, 127.5 and 0.48 cut down
      {Color{1.2f, 1, 0, 1}, "rgb(255,255,0)"},             // capped
      {Color::from_rgb8(1, 128, 254), "rgb(1,128,254)"},     // every 8-bit value comes back whole
  };
  for (const auto& c : cases) {
    // The search includes the quotes around the value, so the whole fill has to match and not just
    // a part of it.
    EXPECT_NE(corner_mask_svg(Corner::TopLeft, c.color).find(std::string{"fill=\""} + c.fill + "\""),
              std::string::npos)
        << c.fill;
  }
  // A channel stored as a float fraction may come back a hair under its whole number, and cutting
  // would then give one less, so all 256 values are tried. The counter is an int because an 8-bit
  // one would wrap at 255 and never end the loop.
  for (int v = 0; v < 256; ++v) {
    const auto u = static_cast<std::uint8_t>(v);
    const auto text = corner_mask_svg(Corner::TopLeft, Color::from_rgb8(u, u, u));
    const auto expected = std::to_string(v);
    EXPECT_NE(text.find("rgb(" + expected + "," + expected + "," + expected + ")"), std::string::npos) << v;
  }
}

// `image`'s square of `side` pixels at (x, y).
RgbaImage crop(const RgbaImage& image, int x, int y, int side) {
  // Copies row by row from tightly packed pixels of 4 bytes each. The square must lie wholly
  // inside the image, as nothing here checks it.
  RgbaImage out{side, side, {}};
  out.pixels.reserve(static_cast<std::size_t>(side * side * 4));
  for (int row = y; row < y + side; ++row) {
    // Rows above, then pixels to the left, times 4 bytes. In a 4000-wide frame the square at (24,
    // 176) starts at (176 × 4000 + 24) × 4 = 2816096.
    const auto from = image.pixels.begin() + static_cast<std::ptrdiff_t>((row * image.width + x) * 4);
    out.pixels.insert(out.pixels.end(), from, from + side * 4);
  }
  return out;
}

// Red, green and blue only; the alpha byte is left out of the comparisons.
std::array<int, 3> pixel(const RgbaImage& image, int x, int y) {
  const auto at = static_cast<std::size_t>((y * image.width + x) * 4);
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

TEST(TitleBarCorners, DrawnCornersMatchLibrsvgsRenderingOfTheMaskText) {
  // Four device pixels to the logical one, so that the arc's edge is a small share of each corner.
  constexpr int scale = 4;
  constexpr int side = 10 * scale;
  // The process id keeps test processes running at the same time from overwriting each other's
  // files.
  const auto folder = std::filesystem::temp_directory_path() / ("varlo_corners_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const Corner corners[] = {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft, Corner::BottomRight};
  // The same colour as content_color and as the background given to rsvg-convert below. The three
  // must change together, or the two renderings differ all over the disc.
  const std::array<int, 3> backdrop{0x30, 0x50, 0xA0};
  for (const bool dark : {false, true}) {
    const Color bar = title_bar_color(dark);
    // Cut toward zero like the channels in the mask's text, so that all three sources agree on the
    // bar's exact 8-bit colour.
    const std::array<int, 3> bar_rgb{static_cast<int>(bar.r * 255), static_cast<int>(bar.g * 255),
                                     static_cast<int>(bar.b * 255)};
    std::string script;
    for (const Corner corner : corners) {
      // Files are named after the enumerator's value but read back by loop index further down, so
      // the values must run from 0 to 3 in the order of the corners array.
      const auto index = std::to_string(static_cast<int>(corner));
      // The stream is a temporary and closes at the end of this statement, so the file is complete
      // before the script reads it.
      std::ofstream(folder / (index + ".svg"), std::ios::binary) << corner_mask_svg(corner, bar);
      script += "rsvg-convert -w " + std::to_string(side) + " -h " + std::to_string(side) +
                " -b '#3050a0' -o '" + (folder / (index + ".png")).string() + "' '" +
                (folder / (index + ".svg")).string() + "' && ";
    }
    // The commands are joined with && so that the first failure stops the chain. The closing
    // "true" gives the last && something to run.
    test_peers::run_command(script + "true");

    auto sim = simulate(Bar{true, false, "Design", dark});
    const RgbaImage frame = sim->render(scale);
    // The content spans x 6 … width − 6 and y 44 … height − 6.
    const int left = 6 * scale, top = 44 * scale;
    // The square's left edge, not its right one: (1000 − 6) × 4 − 40 = 3936. In the same way
    // bottom is (240 − 6) × 4 − 40 = 896.
    const int right = static_cast<int>(window.width - 6) * scale - side;
    const int bottom = static_cast<int>(window.height - 6) * scale - side;
    // In the same order as the corners array, because the index i picks both the reference file
    // and the place in the frame. The tests on i below rely on it too: even means left, below 2
    // means top.
    const std::array<std::array<int, 2>, 4> origins{{{left, top}, {right, top}, {left, bottom}, {right, bottom}}};
    for (std::size_t i = 0; i < 4; ++i) {
      const std::string name = std::to_string(i) + (dark ? " dark" : " light");
      const auto reference = toolkit::testing::load_png((folder / (std::to_string(i) + ".png")).string());
      ASSERT_TRUE(reference.has_value()) << name;
      ASSERT_EQ(reference->width, side) << name;
      const RgbaImage drawn = crop(frame, origins[i][0], origins[i][1], side);
      // The outer corner shows the bar's colour and the disc's centre the content, in both renderings: librsvg
      // masks as the text says and the path is the same shape.
      const int outer_x = (i % 2 == 0) ? 0 : side - 1, outer_y = (i < 2) ? 0 : side - 1;
      // The pixel diagonally opposite the outer one: for the top left, outer (0, 0) gives inner
      // (39, 39), next to the circle's centre.
      const int inner_x = side - 1 - outer_x, inner_y = side - 1 - outer_y;
      EXPECT_EQ(pixel(*reference, outer_x, outer_y), bar_rgb) << name;
      EXPECT_EQ(pixel(drawn, outer_x, outer_y), bar_rgb) << name;
      EXPECT_EQ(pixel(*reference, inner_x, inner_y), backdrop) << name;
      EXPECT_EQ(pixel(drawn, inner_x, inner_y), backdrop) << name;
      // librsvg draws crisp edges, we smooth them: only pixels along the arc may differ, and not by much overall.
      EXPECT_LT(toolkit::testing::differing_pixels(drawn, *reference, 64), 0.05) << name;
      // A smaller tolerance with a larger allowance, which also catches slight differences spread
      // over the corner. Of the 40 × 40 = 1600 pixels, the two limits allow fewer than 80 and
      // fewer than 192.
      EXPECT_LT(toolkit::testing::differing_pixels(drawn, *reference, 8), 0.12) << name;
    }
  }
  // Done once after both appearances, as the dark pass writes over the light pass's files in the
  // same folder.
  std::filesystem::remove_all(folder);
}

// ---- Reference images ----

TEST(TitleBarReferenceImages, BarAroundAPageInBothAppearances) {
  for (const bool dark : {false, true}) {
    // Needed here because these simulators are made directly and not through simulate, which would
    // otherwise do it.
    toolkit::test::register_bundled_fonts();
    const Color page = dark ? Color::from_rgb8(0x1E, 0x1E, 0x20) : Color::from_rgb8(0xF9, 0xF9, 0xF9);
    const Color ink = dark ? Color::from_rgb8(0xD2, 0xDA, 0xE2) : Color::from_rgb8(0x20, 0x20, 0x24);
    BoxStyle style;
    style.background = Background{page};
    auto content = container(label("Quarterly planning", 20, ink, figtree(700)))
                       .padding(24)
                       .width(Fill)
                       .height(Fill)
                       .style(box(style));
    // Back is offered and forward is not, so each image holds both chevron tints.
    toolkit::testing::Simulator sim{
        title_bar(Element{std::move(content)}, search_message(), back_message(), std::nullopt, "Design", dark),
        {900, 180}, Font{"Figtree"}};
    // The bar takes its appearance from the dark flag passed to title_bar; the simulator's theme
    // is a separate setting and has to be switched to match.
    sim.set_theme(dark ? Theme::dark() : Theme::light());
    toolkit::test::expect_matches_reference(
        sim.render(), std::string{"title_bar_"} + (dark ? "dark" : "light") + ".png", "app/tests/reference");
    // The back button under the pointer, drawn at twice the size to show its fill and the corners.
    sim.move_to({900 / 2.0f - 255 + 16, 22});
    // The pointer is now at (211, 22): the 510-wide group starts at 450 − 255 = 195, half of the
    // 32-wide back control adds 16, and 22 is half the bar's height. A change to the group's width
    // would move the button from under it.
    toolkit::test::expect_matches_reference(
        sim.render(2), std::string{"title_bar_hover_"} + (dark ? "dark" : "light") + "@2x.png", "app/tests/reference");
  }
}

}  // namespace
}  // namespace app::ui::main_view
