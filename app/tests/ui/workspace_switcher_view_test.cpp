// The workspace switcher drawn from switcher states: which body each combination of flags shows, the header with
// and without its close button, the list with the current workspace marked and inert, a long list scrolling inside
// its box, the messages of every control, and reference images of the card's states in both appearances.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fixture.hpp"
#include "state/state_message.hpp"
#include "state/workspace_switcher_state.hpp"
#include "support/appearance_scope.hpp"
#include "support/draw_calls.hpp"
#include "support/drawn_calls.hpp"
#include "toolkit/testing.hpp"
#include "ui/main_view/workspace_switcher.hpp"

namespace app::ui::main_view {
namespace {

using namespace toolkit;
using app_test::Appearance;
using app_test::centre;
using app_test::drawn;
using app_test::on;
using state::WorkspaceEntry;
using state::WorkspaceSwitcherMessage;
using state::WorkspaceSwitcherState;
using toolkit::testing::Simulator;
namespace swm = state::switcher_message;

constexpr Size kSwitcherWindow{560, 640};
constexpr const char* kTitle = "Select or Create Workspace";
constexpr const char* kCreate = "Create New Workspace";

WorkspaceSwitcherState switcher_of(std::vector<WorkspaceEntry> entries, std::optional<std::string> current = "w-2") {
  WorkspaceSwitcherState switcher;
  switcher.entries = std::move(entries);
  switcher.current_org_id = std::move(current);
  return switcher;
}

std::vector<WorkspaceEntry> three_workspaces() {
  return {{"w-1", "Acme Labs", "acme", "Editor"}, {"w-2", "Design Guild", "design", "Owner"},
          {"w-3", "Field Notes", "field", "Viewer"}};
}

std::vector<WorkspaceEntry> many_workspaces(int count) {
  std::vector<WorkspaceEntry> entries;
  for (int i = 0; i < count; ++i) {
    entries.push_back({fmt::format("w-{}", i), fmt::format("Workspace {}", i), fmt::format("ws-{}", i), "Member"});
  }
  return entries;
}

Simulator switcher_sim(const WorkspaceSwitcherState& switcher, Size size = kSwitcherWindow) {
  return Simulator{workspace_switcher(switcher), size, test::font()};
}

// The switcher's messages a simulator collected, unwrapped from the state message.
std::vector<WorkspaceSwitcherMessage> switcher_messages(Simulator& sim) {
  std::vector<WorkspaceSwitcherMessage> out;
  for (auto& message : sim.messages<state::StateMessage>()) {
    const auto* switcher = message.get_if<state::state_message::WorkspaceSwitcherMessage>();
    EXPECT_NE(switcher, nullptr) << "state message " << message.index();
    if (switcher != nullptr) out.push_back(switcher->message);
  }
  return out;
}

bool draws_spinner(const std::vector<std::string>& calls) {
  return std::ranges::any_of(calls, [](const std::string& call) { return call.starts_with("stroke #5e82f5"); });
}

class WorkspaceSwitcherView : public ::testing::Test {
 protected:
  void SetUp() override { test::register_bundled_fonts(); }
};

// Switching wins over loading, loading over an error, an error over the list; the header stays above each.
TEST_F(WorkspaceSwitcherView, ShowsSwitchingBeforeLoadingBeforeTheErrorBeforeTheList) {
  struct Case {
    const char* name;
    bool switching;
    bool refreshing;
    std::optional<std::string> error;
    std::vector<std::string> texts;
    bool spinner;
  };
  const std::string error = "Failed to switch workspace: timed out";
  const std::vector<Case> cases{
      {"everything set", true, true, error, {kTitle, "Switching workspace..."}, true},
      {"switching over an error", true, false, error, {kTitle, "Switching workspace..."}, true},
      {"loading over an error", false, true, error, {kTitle}, true},
      {"an error", false, false, error, {kTitle, error, "Retry", kCreate}, false},
      {"the list",
       false,
       false,
       std::nullopt,
       {kTitle, "Acme Labs", "Editor", "Design Guild", "Owner", "Current", "Field Notes", "Viewer", kCreate},
       false},
  };
  for (const auto& c : cases) {
    auto switcher = switcher_of(three_workspaces());
    switcher.switching = c.switching;
    switcher.refreshing = c.refreshing;
    switcher.error = c.error;
    switcher.required = true;
    auto sim = switcher_sim(switcher);
    const auto d = drawn(sim);
    EXPECT_EQ(d.contents(), c.texts) << c.name;
    EXPECT_EQ(draws_spinner(d.calls), c.spinner) << c.name;
  }
}

TEST_F(WorkspaceSwitcherView, ARequiredSwitcherHasNoCloseButton) {
  for (const bool required : {false, true}) {
    auto switcher = switcher_of(three_workspaces());
    switcher.required = required;
    auto sim = switcher_sim(switcher);
    const auto d = drawn(sim);
    ASSERT_TRUE(d.has(kTitle)) << required;
    const auto crosses = d.icons_of(14);
    ASSERT_EQ(crosses.size(), required ? 0u : 1u) << required;
    if (required) continue;
    // The cross stands at the card's right edge (480 wide, padded by 28), on the title's line.
    EXPECT_NEAR(crosses[0].x + crosses[0].width + 8, 480 - 28, 1);
    EXPECT_NEAR(centre(crosses[0]).y, d.find(kTitle)->at.y + 13, 3);
    sim.click(centre(crosses[0]));
    EXPECT_EQ(switcher_messages(sim), std::vector<WorkspaceSwitcherMessage>{swm::Close{}});
  }
}

TEST_F(WorkspaceSwitcherView, AnEmptyListStillOffersTheCreateButton) {
  auto sim = switcher_sim(switcher_of({}));
  const auto d = drawn(sim);
  EXPECT_EQ(d.contents(), (std::vector<std::string>{kTitle, "No workspaces found.", kCreate}));
  // The placeholder is centred in the list box, the button stands at the right edge.
  const auto placeholder = d.find("No workspaces found.");
  const auto create = d.find(kCreate);
  EXPECT_GT(placeholder->at.x, 100);
  EXPECT_GT(create->at.x, 240);
  sim.click(on(*create));
  EXPECT_EQ(switcher_messages(sim), std::vector<WorkspaceSwitcherMessage>{swm::CreateNew{}});
}

// Only the other workspaces' rows switch; the current one carries the badge and ignores the pointer.
TEST_F(WorkspaceSwitcherView, RowsSwitchExceptTheCurrentOneWhichIsMarked) {
  const auto switcher = switcher_of(three_workspaces());
  auto sim = switcher_sim(switcher);
  const auto d = drawn(sim);
  struct Case {
    const char* name;
    std::vector<WorkspaceSwitcherMessage> sent;
  };
  for (const auto& c : std::vector<Case>{{"Acme Labs", {swm::SwitchTo{"w-1"}}},
                                         {"Design Guild", {}},
                                         {"Field Notes", {swm::SwitchTo{"w-3"}}}}) {
    sim.click(on(*d.find(c.name)));
    EXPECT_EQ(switcher_messages(sim), c.sent) << c.name;
  }
  // A press on the role line or the row's empty middle switches too.
  sim.click(on(*d.find("Viewer")));
  sim.click({300, d.find("Acme Labs")->at.y + 8});
  EXPECT_EQ(switcher_messages(sim),
            (std::vector<WorkspaceSwitcherMessage>{swm::SwitchTo{"w-3"}, swm::SwitchTo{"w-1"}}));

  // The badge sits on the current row, right of its name; the row's ground is the list box's colour, the others'
  // none until the pointer comes.
  const auto badge = d.find("Current");
  ASSERT_TRUE(badge.has_value());
  EXPECT_NEAR(badge->at.y, d.find("Design Guild")->at.y + 8, 8);
  EXPECT_GT(badge->at.x, 380);
  const auto grounds = std::ranges::count_if(d.quads, [](const std::string& q) { return q.find("#eeeef0ff radius=8,8,8,8") != std::string::npos; });
  EXPECT_EQ(grounds, 2) << "the list box and the current row";
  sim.move_to(on(*d.find("Acme Labs")));
  const auto hovered = drawn(sim);
  EXPECT_TRUE(std::ranges::any_of(hovered.quads, [](const std::string& q) { return q.find("#ececeeff") != std::string::npos; }));
  sim.move_to(on(*d.find("Design Guild")));
  EXPECT_FALSE(std::ranges::any_of(drawn(sim).quads, [](const std::string& q) { return q.find("#ececeeff") != std::string::npos; }));
}

// However many workspaces there are, the card keeps its height and the list scrolls inside its 260-high box.
TEST_F(WorkspaceSwitcherView, ALongListScrollsInsideItsBox) {
  auto short_sim = switcher_sim(switcher_of(many_workspaces(2), "w-0"));
  auto long_sim = switcher_sim(switcher_of(many_workspaces(60), "w-0"));
  const float card_height = long_sim.layout().bounds.height;
  EXPECT_EQ(card_height, short_sim.layout().bounds.height);
  // Header 26, gap 20, list box 260 + 16 + 2, gap 16, button 38, padding 56.
  EXPECT_NEAR(card_height, 28 + 26 + 20 + 278 + 16 + 38 + 28, 2);

  const auto before = app_test::shown_position(long_sim.draw_calls(), "text \"Workspace 0\" at ");
  ASSERT_TRUE(before.has_value());
  EXPECT_FALSE(drawn(long_sim).has("Workspace 59")) << "rows below the box are not drawn";
  long_sim.move_to({240, before->y + 40});
  long_sim.wheel(0, -100000);
  const auto calls = long_sim.draw_calls();
  EXPECT_FALSE(app_test::shown_position(calls, "text \"Workspace 0\" at ").has_value()) << "scrolled out";
  const auto last = app_test::shown_position(calls, "text \"Workspace 59\" at ");
  ASSERT_TRUE(last.has_value());
  EXPECT_LT(last->y, before->y + 260);
  EXPECT_TRUE(drawn(long_sim).has(kCreate));
}

TEST_F(WorkspaceSwitcherView, RetrySendsItsMessage) {
  auto switcher = switcher_of(three_workspaces());
  switcher.error = "Failed to load workspaces: offline";
  auto sim = switcher_sim(switcher);
  const auto d = drawn(sim);
  ASSERT_EQ(d.find(switcher.error->c_str())->color, "#cc3333ff");
  sim.click(on(*d.find("Retry")));
  sim.click(on(*d.find(kCreate)));
  EXPECT_EQ(switcher_messages(sim), (std::vector<WorkspaceSwitcherMessage>{swm::Retry{}, swm::CreateNew{}}));
}

TEST_F(WorkspaceSwitcherView, TheCardTakesItsAppearancesColours) {
  struct Case {
    bool dark;
    const char* card;
    const char* title;
  };
  for (const auto& c : std::vector<Case>{{false, "#f9f9f9ff", "#202024ff"}, {true, "#1e1e20ff", "#d2dae2ff"}}) {
    Appearance appearance{c.dark};
    auto sim = switcher_sim(switcher_of(three_workspaces()));
    const auto d = drawn(sim);
    ASSERT_FALSE(d.quads.empty());
    EXPECT_TRUE(d.quads.front().find(fmt::format("{} radius=14,14,14,14 shadow=#000000{}@0,6/24", c.card,
                                                 c.dark ? "66" : "12")) != std::string::npos)
        << d.quads.front();
    EXPECT_EQ(d.find(kTitle)->color, c.title);
  }
}

// The card on the window's ground with room for its shadow, as the first-run overlay shows it.
RgbaImage switcher_picture(const WorkspaceSwitcherState& switcher, bool dark, std::optional<std::string> hovered = {}) {
  Simulator sim{Element{container(workspace_switcher(switcher)).padding(Padding{16, 30, 40, 30})},
                {540, 2000}, test::font()};
  const float height = sim.layout().bounds.height;
  Simulator sized{Element{container(workspace_switcher(switcher)).padding(Padding{16, 30, 40, 30})},
                  {540, height}, test::font()};
  sized.set_theme(dark ? Theme::dark() : Theme::light());
  if (hovered) sized.move_to(on(*drawn(sized).find(*hovered)));
  return sized.render();
}

RgbaImage stacked_switchers(const std::vector<RgbaImage>& images) {
  RgbaImage out{images.front().width, 0, {}};
  for (const auto& image : images) {
    out.height += image.height;
    out.pixels.insert(out.pixels.end(), image.pixels.begin(), image.pixels.end());
  }
  return out;
}

// The list with the pointer on a row, an empty required switcher, the error, and a switch under way.
TEST_F(WorkspaceSwitcherView, MatchesItsReferenceImages) {
  for (const bool dark : {false, true}) {
    Appearance appearance{dark};
    auto empty = switcher_of({});
    empty.required = true;
    auto failed = switcher_of(three_workspaces());
    failed.error = "Failed to load workspaces: connection refused";
    auto switching = switcher_of(three_workspaces());
    switching.switching = true;
    const auto picture = stacked_switchers({switcher_picture(switcher_of(three_workspaces()), dark, "Field Notes"),
                                            switcher_picture(empty, dark), switcher_picture(failed, dark),
                                            switcher_picture(switching, dark)});
    test::expect_matches_reference(picture, fmt::format("workspace_switcher_{}.png", dark ? "dark" : "light"),
                                   "app/tests/reference");
  }
}

}  // namespace
}  // namespace app::ui::main_view
