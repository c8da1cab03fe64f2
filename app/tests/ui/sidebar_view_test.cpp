// The sidebar's column built from one fixture workspace in a table of states, the messages its rows, hover areas,
// menus, banner and account panel send for synthetic input, and the account button's avatar and marks.
#include <gtest/gtest.h>

#include <shell_command.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "fixture.hpp"
#include "toolkit/offscreen.hpp"
#include "toolkit/testing.hpp"
#include "ui/account_menu.hpp"
#include "ui/sidebar.hpp"
#include "ui/view_colors.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::sidebar {

// Failures name the variant by its tag.
void PrintTo(const SidebarMessage& message, std::ostream* out) { *out << "tag " << int{message.tag()}; }

namespace {

using namespace toolkit;
using M = SidebarMessage;
namespace selection = state::view;

// The width also tells locate where the right end of a row lies, so a frame drawn at another width
// would move the more buttons away from the points it returns. The reference images use another
// height but keep the 280.
constexpr Size window{280, 900};

// Two spaces ("Design" expanded), three collections (one the personal one), pinned tags of two workspaces under
// My space, Shared with me and two collections, and a count for every list.
struct Workspace {
  std::vector<op_schema::Space> spaces{{.id = "s1", .org_id = "org-1", .name = "Design"},
                                       {.id = "s2", .org_id = "org-1", .name = "Research"}};
  // c2 carries the same name that inputs() sets as personal_collection_name, which is why the
  // expected texts show it as "personal" and not as "Ada's". c3 sits in the space that starts
  // collapsed, so "Papers", its 7 and its tag "paper" are drawn only once s2 is expanded.
  std::vector<op_schema::Collection> collections{{.id = "c1", .org_id = "org-1", .space_id = "s1", .name = "Roadmap"},
                                                 {.id = "c2", .org_id = "org-1", .space_id = "s1", .name = "Ada's"},
                                                 {.id = "c3", .org_id = "org-1", .space_id = "s2", .name = "Papers"}};
  // The fields are the list a tag is pinned under, the tag, and the workspace it belongs to.
  // Collections are keyed here as "collection:c1", while the counts below use the bare id "c1".
  // The two org-2 entries stay hidden as long as the current workspace is org-1.
  std::vector<state::PinnedTagState> pinned{{"my_documents", "urgent", "org-1"},
                                                {"my_documents", "elsewhere", "org-2"},
                                                {"shared_with_me", "review", "org-1"},
                                                {"collection:c1", "q3", "org-1"},
                                                {"collection:c3", "paper", "org-1"},
                                                {"collection:c1", "foreign", "org-2"}};
  // The values sit on the badge's limits: 99 is drawn as it is, 100 becomes "99+", and 0 draws no
  // badge.
  std::map<std::string, std::uint64_t> counts{
      {"my_documents", 5}, {"shared_with_me", 100}, {"c1", 99}, {"c2", 0}, {"c3", 7}};
  std::set<std::string> expanded{"s1"};
  // The inbox has no row among the expected texts, so with this default no badge is hidden by a
  // selection.
  state::SelectedView selected = selection::Inbox{};

  // selected_view, counts and expanded_spaces point into this workspace. It must therefore outlive
  // the returned inputs, and an edit to those three members after the call still reaches the view.
  // A change to the spaces or pinned tags after the call is assigned to the inputs again.
  SidebarInputs inputs() const {
    SidebarInputs in;
    in.workspace_name = "Acme";
    in.selected_view = &selected;
    in.counts = &counts;
    in.pinned_tags = pinned;
    in.current_workspace_id = "org-1";
    in.spaces = spaces;
    in.expanded_spaces = &expanded;
    in.collections = collections;
    in.personal_collection_name = "Ada's";
    in.account.display_name = "Ada Lovelace";
    in.account.status = sync_lib::SyncStatus::Connected;
    return in;
  }
};

struct Drawn {
  std::string text;
  Point at;
  std::string color;
};

// Reads the texts back from the simulator's draw calls, in paint order, which the tests use as the
// order of the column. A call that isn't a text in exactly this form is skipped without an error.
std::vector<Drawn> drawn_texts(toolkit::testing::Simulator& sim) {
  // The raw string needs its own delimiter, since the pattern contains `)"`, which would end a
  // plain raw literal. The first group is greedy and so runs to the last `" at `, which keeps
  // quotes inside a text. Being static, the pattern is compiled once.
  static const std::regex line{R"re(^text "(.*)" at ([-0-9.e]+),([-0-9.e]+) (#[0-9a-f]+)$)re"};
  std::vector<Drawn> out;
  for (const auto& call : sim.draw_calls()) {
    std::smatch m;
    if (std::regex_match(call, m, line)) out.push_back({m[1], {std::stof(m[2]), std::stof(m[3])}, m[4]});
  }
  return out;
}

std::vector<std::string> names(const std::vector<Drawn>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(t.text);
  return out;
}

// Compares whole texts, so "99" doesn't find "99+". If a text is drawn more than once, the first
// in paint order wins. The frame's calls are parsed anew at each call, so a result describes the
// frame at that moment.
std::optional<Drawn> find_text(toolkit::testing::Simulator& sim, std::string_view text) {
  for (auto& t : drawn_texts(sim)) {
    if (t.text == text) return t;
  }
  return std::nullopt;
}

// Row heights and text positions depend on the font, so the bundled ones are registered before
// each test. The dark mode is global and outlives a test; TearDown resets it even when a fatal
// assertion has left the test body early.
class SidebarView : public ::testing::Test {
 protected:
  void SetUp() override { test::register_bundled_fonts(); }
  void TearDown() override { ui_extensions::set_dark_mode(false); }

  std::unique_ptr<toolkit::testing::Simulator> simulate(const SidebarInputs& in) {
    return std::make_unique<toolkit::testing::Simulator>(view(in), window, test::font());
  }
};

// Each case edits the fixture and lists the complete texts between header and assistant entry.
// Comparing the whole sequence catches a missing row, an extra one and a wrong order alike.
TEST_F(SidebarView, EntriesInOrderForEachState) {
  struct Case {
    std::string name;
    std::function<void(Workspace&, SidebarInputs&)> change;
    std::vector<std::string> navigation;  // from "My space" to "Trash"
  };
  // The baseline for the untouched fixture. "personal" has no number after it because its count is
  // 0, and nothing follows "Research" because that space is collapsed.
  const std::vector<std::string> all{"My space", "5",     "urgent", "Shared with me", "99+",      "review", "Spaces",
                                     "Design",   "Roadmap", "99",   "q3",             "personal", "Research", "Trash"};
  // Takes the labels by value because the loop uses the list up. A label that doesn't occur in the
  // baseline is ignored, so a misspelt one shows up only as a failing comparison.
  const auto without = [&](std::vector<std::string> removed) {
    std::vector<std::string> out;
    for (const auto& entry : all) {
      // std::erase returns how many elements it removed: 0 means the entry wasn't to be dropped
      // and is kept. A label is gone from the list after its first hit, so a later entry with the
      // same text would stay.
      if (std::erase(removed, entry) == 0) out.push_back(entry);
    }
    return out;
  };
  const auto nothing = [](Workspace&, SidebarInputs&) {};
  const std::vector<Case> cases{
      {"nothing selected", nothing, all},
      {"My space selected hides its badge", [](Workspace& w, SidebarInputs&) { w.selected = selection::MyDocuments{}; },
       without({"5"})},
      {"a tag of My space selected keeps it",
       [](Workspace& w, SidebarInputs&) { w.selected = selection::Tag{"urgent", selection::MyDocuments{}}; }, all},
      {"Shared with me selected", [](Workspace& w, SidebarInputs&) { w.selected = selection::SharedWithMe{}; },
       without({"99+"})},
      {"a collection selected", [](Workspace& w, SidebarInputs&) { w.selected = selection::Collection{"c1"}; },
       without({"99"})},
      {"an empty count map", [](Workspace& w, SidebarInputs&) { w.counts.clear(); }, without({"5", "99+", "99"})},
      {"no count map", [](Workspace&, SidebarInputs& in) { in.counts = nullptr; }, without({"5", "99+", "99"})},
      {"a missing key", [](Workspace& w, SidebarInputs&) { w.counts.erase("c1"); }, without({"99"})},
      {"every space collapsed", [](Workspace& w, SidebarInputs&) { w.expanded.clear(); },
       without({"Roadmap", "99", "q3", "personal"})},
      {"both spaces expanded", [](Workspace& w, SidebarInputs&) { w.expanded.insert("s2"); },
       {"My space", "5", "urgent", "Shared with me", "99+", "review", "Spaces", "Design", "Roadmap", "99", "q3",
        "personal", "Research", "Papers", "7", "paper", "Trash"}},
      {"no spaces", [](Workspace& w, SidebarInputs& in) { w.spaces.clear(); in.spaces = w.spaces; },
       {"My space", "5", "urgent", "Shared with me", "99+", "review", "Trash"}},
      {"the other workspace's pins", [](Workspace&, SidebarInputs& in) { in.current_workspace_id = "org-2"; },
       without({"urgent", "review", "q3"})},
  };
  for (const auto& c : cases) {
    Workspace workspace;
    SidebarInputs in = workspace.inputs();
    // The change runs after inputs() so that it can override either side: cases that edit the
    // workspace's counts, selection or expanded set work through the pointers, the others write to
    // the inputs themselves.
    c.change(workspace, in);
    auto sim = simulate(in);
    auto texts = names(drawn_texts(*sim));
    std::vector<std::string> expected{"Acme"};
    expected.insert(expected.end(), c.navigation.begin(), c.navigation.end());
    // Switching to org-2 brings in pins as well as taking some away, which `without` can't
    // express, so the whole expected list is replaced here. The badges stay, as the counts aren't
    // tied to a workspace.
    if (c.name == "the other workspace's pins") {
      expected = {"Acme", "My space", "5", "elsewhere", "Shared with me", "99+", "Spaces", "Design",
                  "Roadmap", "99", "foreign", "personal", "Research", "Trash"};
    }
    // The foot of the column follows in each case: the assistant entry, the avatar's initial, the
    // account name, and "Online" for the Connected status.
    expected.insert(expected.end(), {"Tavo AI Assistant", "A", "Ada Lovelace", "Online"});
    EXPECT_EQ(texts, expected) << c.name;
  }
}

// Covers the optional parts the other way round: no workspace name, so no header; a banner between
// "Trash" and the assistant entry; and no display name, which gives "User" with the initial "U".
// The Error status reads "Offline".
TEST_F(SidebarView, HeaderBannerAndBadgeTexts) {
  Workspace workspace;
  SidebarInputs in = workspace.inputs();
  in.workspace_name.reset();
  in.update_version = "2.1.0";
  in.account.display_name.reset();
  in.account.status = sync_lib::SyncStatus::Error;
  auto texts = names(drawn_texts(*simulate(in)));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "My space");  // no header
  const std::vector<std::string> tail{"Trash", "Update to v2.1.0", "Tavo AI Assistant", "U", "User", "Offline"};
  // Stepping back six entries from the end is valid only if there are that many, so this check has
  // to stop the test before the next line forms the iterator.
  ASSERT_GE(texts.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(texts.end() - static_cast<std::ptrdiff_t>(tail.size()), texts.end()), tail);
}

// Pins, counts and spaces are emptied so that nothing but dividers can lie between the three rows.
// The distance between two texts is then the upper row's height plus the dividers: 15 × 1.3 + 12 =
// 31.5 below "My space".
TEST_F(SidebarView, SharedWithMeIsLargerAndNoSpacesLeavesTwoDividers) {
  Workspace workspace;
  workspace.spaces.clear();
  workspace.pinned.clear();
  workspace.counts.clear();
  SidebarInputs in = workspace.inputs();
  in.spaces = workspace.spaces;
  in.pinned_tags = workspace.pinned;
  auto sim = simulate(in);
  const auto mine = find_text(*sim, "My space");
  const auto shared = find_text(*sim, "Shared with me");
  const auto trash = find_text(*sim, "Trash");
  ASSERT_TRUE(mine && shared && trash);
  // Rows are their text's line (1.3 × its size) and 6 above and below; each divider is 17 high.
  EXPECT_NEAR(shared->at.y - mine->at.y, 15 * 1.3 + 12, 0.01);
  // 16 × 1.3 + 12 = 32.8 for the larger row and 34 for two dividers, 66.8 in all. A leftover
  // "Spaces" heading or a third divider would add to it.
  EXPECT_NEAR(trash->at.y - shared->at.y, 16 * 1.3 + 12 + 2 * 17, 0.01);
}

// Where to act, found in the drawn frame: a text, or the more button at the right end of a text's row.
struct Target {
  std::string text;
  bool is_more_button = false;
};

// Turns a target into a point in the current frame, so the cases don't depend on fixed row
// positions. It has to run on the simulator that will receive the input, before the input changes
// anything.
Point locate(toolkit::testing::Simulator& sim, const Target& target) {
  const auto found = find_text(sim, target.text);
  // A non-fatal check, because gtest's ASSERT macros can't be used in a function that returns a
  // value. The fallback point lets the loop go on to the remaining cases.
  EXPECT_TRUE(found.has_value()) << target.text;
  if (!found) return {0, 0};
  // The x is 280 − 6 − 11 = 263, measured from the window's right edge and independent of the
  // text's length; just the height comes from the text.
  if (target.is_more_button) return {window.width - 6 - 11, found->at.y + 9};
  return {found->at.x + 4, found->at.y + 7};
}

// Each case names the full list of messages, so an unexpected extra one fails too. An empty list
// means that the input must be swallowed: with a menu open, a click on its own button sends
// nothing at all.
TEST_F(SidebarView, InputSendsEachMessage) {
  enum class Act { Click, Escape, Enter, EnterThenLeave };
  struct Case {
    std::string name;
    std::function<void(Workspace&, SidebarInputs&)> change;
    Act act;
    Target target;
    std::vector<M> expected;
  };
  const auto nothing = [](Workspace&, SidebarInputs&) {};
  // Hover and open menus are inputs of the view, and no handler runs here to turn messages into
  // state. Moving the pointer alone would therefore not bring up the more button; the state has to
  // be set before the view is built.
  const auto hovered_design = [](Workspace&, SidebarInputs& in) { in.hovered_space = "s1"; };
  const auto space_menu = [](Workspace&, SidebarInputs& in) { in.space_menu_open = "s1"; };
  const auto hovered_roadmap = [](Workspace&, SidebarInputs& in) { in.hovered_collection = "c1"; };
  const auto collection_menu = [](Workspace&, SidebarInputs& in) { in.collection_menu_open = "c1"; };
  const auto workspace_menu = [](Workspace&, SidebarInputs& in) { in.workspace_menu_open = true; };
  const auto account_menu = [](Workspace&, SidebarInputs& in) { in.account.account_menu_open = true; };
  const auto banner = [](Workspace&, SidebarInputs& in) { in.update_version = "2.1.0"; };
  const std::vector<Case> cases{
      {"My space", nothing, Act::Click, {"My space"}, {M{M::SelectMySpace{}}}},
      {"Shared with me", nothing, Act::Click, {"Shared with me"}, {M{M::SelectSharedWithMe{}}}},
      {"Trash", nothing, Act::Click, {"Trash"}, {M{M::SelectTrash{}}}},
      {"a space", nothing, Act::Click, {"Research"}, {M{M::ToggleSpace{"s2"}}}},
      {"a collection", nothing, Act::Click, {"Roadmap"}, {M{M::SelectCollection{"c1"}}}},
      {"the personal collection", nothing, Act::Click, {"personal"}, {M{M::SelectCollection{"c2"}}}},
      {"a pinned tag of My space", nothing, Act::Click, {"urgent"},
       {M{M::SelectPinnedTag{"urgent", selection::MyDocuments{}}}}},
      {"a pinned tag of Shared with me", nothing, Act::Click, {"review"},
       {M{M::SelectPinnedTag{"review", selection::SharedWithMe{}}}}},
      {"a pinned tag of a collection", nothing, Act::Click, {"q3"},
       {M{M::SelectPinnedTag{"q3", selection::Collection{"c1"}}}}},
      {"entering and leaving a space row", nothing, Act::EnterThenLeave, {"Design"},
       {M{M::HoverSpace{"s1"}}, M{M::UnhoverSpace{}}}},
      {"entering and leaving a collection row", nothing, Act::EnterThenLeave, {"Roadmap"},
       {M{M::HoverCollection{"c1"}}, M{M::UnhoverCollection{}}}},
      // Without hover the row's own button reaches the right end.
      {"no more button while not hovered", nothing, Act::Click, {"Design", true}, {M{M::ToggleSpace{"s1"}}}},
      {"a hovered space's more button", hovered_design, Act::Click, {"Design", true}, {M{M::OpenSpaceMenu{"s1"}}}},
      {"the space menu's entry", space_menu, Act::Click, {"Manage Members"}, {M{M::ManageSpaceMembers{"s1"}}}},
      {"outside the space menu", space_menu, Act::Click, {"Spaces"}, {M{M::CloseSpaceMenu{}}}},
      {"Escape in the space menu", space_menu, Act::Escape, {}, {M{M::CloseSpaceMenu{}}}},
      {"the more button of an open space menu", space_menu, Act::Click, {"Design", true}, {}},
      {"a hovered collection's more button", hovered_roadmap, Act::Click, {"Roadmap", true},
       {M{M::OpenCollectionMenu{"c1"}}}},
      {"the collection menu's entry", collection_menu, Act::Click, {"Manage Members"},
       {M{M::ManageCollectionMembers{"c1"}}}},
      {"outside the collection menu", collection_menu, Act::Click, {"Spaces"}, {M{M::CloseCollectionMenu{}}}},
      {"Escape in the collection menu", collection_menu, Act::Escape, {}, {M{M::CloseCollectionMenu{}}}},
      {"the workspace header", nothing, Act::Click, {"Acme"}, {M{M::ToggleWorkspaceMenu{}}}},
      {"Switch workspace", workspace_menu, Act::Click, {"Switch workspace"}, {M{M::WorkspaceMenuAction{2}}}},
      {"Manage workspace", workspace_menu, Act::Click, {"Manage workspace"}, {M{M::WorkspaceMenuAction{3}}}},
      {"outside the workspace menu", workspace_menu, Act::Click, {"Spaces"}, {M{M::CloseWorkspaceMenu{}}}},
      {"Escape in the workspace menu", workspace_menu, Act::Escape, {}, {M{M::CloseWorkspaceMenu{}}}},
      {"the header of an open workspace menu", workspace_menu, Act::Click, {"Acme"}, {}},
      {"the account button", nothing, Act::Click, {"Ada Lovelace"}, {M{M::ToggleAccountMenu{}}}},
      {"Small", account_menu, Act::Click, {"Small"}, {M{M::SetFontSize{15}}}},
      {"Medium", account_menu, Act::Click, {"Medium"}, {M{M::SetFontSize{16}}}},
      {"Large", account_menu, Act::Click, {"Large"}, {M{M::SetFontSize{18}}}},
      {"Force Resync", account_menu, Act::Click, {"Force Resync"}, {M{M::ForceResync{}}}},
      {"Sign out", account_menu, Act::Click, {"Sign out"}, {M{M::SignOut{}}}},
      {"outside the account panel", account_menu, Act::Click, {"Spaces"}, {M{M::CloseAccountMenu{}}}},
      {"Escape in the account panel", account_menu, Act::Escape, {}, {M{M::CloseAccountMenu{}}}},
      {"the account button of an open panel", account_menu, Act::Click, {"Ada Lovelace"}, {}},
      {"the update banner", banner, Act::Click, {"Update to v2.1.0"}, {M{M::InstallUpdate{}}}},
      {"the assistant entry", nothing, Act::Click, {"Tavo AI Assistant"}, {M{M::OpenAssistant{}}}},
  };
  for (const auto& c : cases) {
    Workspace workspace;
    SidebarInputs in = workspace.inputs();
    c.change(workspace, in);
    auto sim = simulate(in);
    switch (c.act) {
      case Act::Click: {
        // Moving onto a row tells it the pointer entered; only the press is looked at.
        sim->move_to(locate(*sim, c.target));
        // Empties the queue, so the HoverSpace or HoverCollection sent on the way doesn't count
        // among the click's messages.
        sim->take_messages();
        // Both halves are needed: rows send their message at the release, not at the press.
        sim->press();
        sim->release();
        break;
      }
      // The key needs no pointer position, which is why these cases can leave their target empty;
      // locate isn't called for them.
      case Act::Escape:
        sim->key_press(keyboard::Named::Escape);
        break;
      case Act::Enter:
        sim->move_to(locate(*sim, c.target));
        break;
      case Act::EnterThenLeave:
        sim->move_to(locate(*sim, c.target));
        // The "Spaces" heading is a neutral place to leave to: it sends nothing itself, so just
        // the enter and leave messages remain.
        sim->move_to(locate(*sim, {"Spaces"}));
        break;
    }
    EXPECT_EQ(sim->messages<M>(), c.expected) << c.name;
  }
}

// On a busy program the pointer's arrival on a row and the press can be handled before the view that shows the
// row hovered is built; the release then reaches the hovered row, which must still count the click.
TEST_F(SidebarView, AClickSurvivesTheRowTurningHoveredBetweenPressAndRelease) {
  struct Case {
    std::string name;
    std::string row;
    // A plain function pointer is enough, since the lambdas below capture nothing and convert to
    // it.
    void (*hover)(SidebarInputs&);
    M expected;
  };
  const std::vector<Case> cases{
      {"a collection", "Roadmap", [](SidebarInputs& in) { in.hovered_collection = "c1"; }, M{M::SelectCollection{"c1"}}},
      {"a space", "Design", [](SidebarInputs& in) { in.hovered_space = "s1"; }, M{M::ToggleSpace{"s1"}}},
  };
  for (const auto& c : cases) {
    Workspace workspace;
    SidebarInputs in = workspace.inputs();
    auto sim = simulate(in);
    sim->move_to(locate(*sim, {c.row}));
    sim->press();
    // Drops what the move and the press sent. Whatever is found at the end was therefore sent by
    // the release, after the rebuild.
    sim->take_messages();
    c.hover(in);
    // The rebuild swaps in the hovered form of the row while the button is held. The press must be
    // remembered across it although the row now also holds a more button; if it were lost, the
    // release would send nothing.
    sim->rebuild(view(in));
    sim->release();
    EXPECT_EQ(sim->messages<M>(), std::vector<M>{c.expected}) << c.name;
  }
}

// Both menus are opened at once, which the view allows because it just follows its inputs. Only
// relative heights are checked, so a change of padding or row height doesn't break the test.
TEST_F(SidebarView, MenusOpenWhereTheirButtonsAre) {
  Workspace workspace;
  SidebarInputs in = workspace.inputs();
  in.account.account_menu_open = true;
  in.workspace_menu_open = true;
  auto sim = simulate(in);
  const auto button = find_text(*sim, "Ada Lovelace");
  const auto header = find_text(*sim, "Acme");
  ASSERT_TRUE(button && header);
  // The account panel lies above its button, in the order of its entries.
  float previous = 0;
  // `previous` carries the height of the entry before, so each entry must lie strictly below the
  // last one and still above the button.
  for (const char* entry : {"Font Size", "Small", "Medium", "Large", "Force Resync", "Sign out"}) {
    const auto found = find_text(*sim, entry);
    ASSERT_TRUE(found.has_value()) << entry;
    EXPECT_GT(found->at.y, previous) << entry;
    EXPECT_LT(found->at.y, button->at.y) << entry;
    previous = found->at.y;
  }
  // The workspace menu drops below the header.
  const auto switch_entry = find_text(*sim, "Switch workspace");
  const auto manage_entry = find_text(*sim, "Manage workspace");
  ASSERT_TRUE(switch_entry && manage_entry);
  EXPECT_GT(switch_entry->at.y, header->at.y);
  EXPECT_GT(manage_entry->at.y, switch_entry->at.y);
}

// The size needn't match exactly: 16.3 still marks "Medium", whose entry sends 16. 15.5 lies
// halfway between "Small" and "Medium" and marks neither, so the tolerance must cover 0.3 but not
// 0.5.
TEST_F(SidebarView, TheChosenFontSizeIsMarked) {
  struct Case {
    float current;
    std::optional<std::string> marked;
  };
  for (const auto& c : std::vector<Case>{{16.3f, "Medium"}, {15.5f, std::nullopt}, {15, "Small"}, {18, "Large"}}) {
    Workspace workspace;
    SidebarInputs in = workspace.inputs();
    in.account.account_menu_open = true;
    in.account.font_size = c.current;
    auto sim = simulate(in);
    const auto mark = find_text(*sim, "✓");
    // This check also guards the dereference of c.marked below: past the `continue` a mark was
    // drawn, and so the case names an entry.
    ASSERT_EQ(mark.has_value(), c.marked.has_value()) << c.current;
    if (!mark) continue;
    const auto entry = find_text(*sim, *c.marked);
    ASSERT_TRUE(entry);
    // The tick and the label are separate texts, so their tops may differ a little; 3 px is still
    // far less than the step to a neighbouring entry.
    EXPECT_NEAR(mark->at.y, entry->at.y, 3) << c.current;
    EXPECT_EQ(mark->color, "#38749cff");
    EXPECT_EQ(entry->color, "#38749cff");
  }
}

// Disconnected and Error share both text and grey dot, while the other three statuses differ in
// both. The account button is built alone in a small window, so no other part of the sidebar can
// supply a matching text or quad.
TEST_F(SidebarView, StatusLineAndDotForEachSyncStatus) {
  using sync_lib::SyncStatus;
  struct Case {
    SyncStatus status;
    std::string text;
    std::string dot;
  };
  for (const auto& c : std::vector<Case>{{SyncStatus::Disconnected, "Offline", "#808080ff"},
                                         {SyncStatus::Connecting, "Connecting", "#00b2b2ff"},
                                         {SyncStatus::Syncing, "Syncing", "#ff8000ff"},
                                         {SyncStatus::Connected, "Online", "#00cc00ff"},
                                         {SyncStatus::Error, "Offline", "#808080ff"}}) {
    AccountMenuInputs in;
    in.display_name = "Ada";
    in.status = c.status;
    toolkit::testing::Simulator sim{account_menu(in), {240, 60}, test::font()};
    EXPECT_TRUE(find_text(sim, c.text).has_value()) << c.text;
    bool has_dot = false;
    // Size, colour, radius and ring must be found in one and the same draw call; spread over two
    // calls they wouldn't show a round dot with its ring.
    for (const auto& call : sim.draw_calls()) {
      // 14 × 14, round, ringed by 2 in the sidebar's background.
      has_dot = has_dot || (call.find("14x14 " + c.dot) != std::string::npos &&
                            call.find("radius=7,7,7,7 border=2#f1f1f1ff") != std::string::npos);
    }
    EXPECT_TRUE(has_dot) << c.text;
  }
}

// A missing name and an empty one both fall back to "U". The third case shows that the initial is
// a whole character and not a byte: é takes two bytes in UTF-8 and has to come out as the capital
// É, again two bytes.
TEST_F(SidebarView, AvatarWithoutPictureIsTheInitialOnThePaletteColour) {
  struct Case {
    std::optional<std::string> name;
    std::string initial;
    bool dark;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, "U", false},
                                         {std::string{}, "U", true},
                                         {std::string{"\xC3\xA9mile"}, "\xC3\x89", false}}) {
    // Must agree with the flag given to avatar_color below, as the avatar takes its appearance
    // from this global setting, not from its inputs.
    ui_extensions::set_dark_mode(c.dark);
    AccountMenuInputs in;
    in.display_name = c.name;
    toolkit::testing::Simulator sim{avatar(in), {60, 60}, test::font()};
    const auto initial = find_text(sim, c.initial);
    ASSERT_TRUE(initial.has_value()) << c.initial;
    EXPECT_EQ(initial->color, "#ffffffff");
    // The colour is derived from the shown name, so a missing name gets the colour of its
    // fallback. A radius of 18 on a 36 px square makes the circle.
    const std::string circle = "36x36 " + to_hex(avatar_color(shown_name(c.name), c.dark)) + " radius=18,18,18,18";
    bool has_circle = false;
    for (const auto& call : sim.draw_calls()) has_circle = has_circle || call.find(circle) != std::string::npos;
    EXPECT_TRUE(has_circle) << circle;
  }
}

TEST_F(SidebarView, APictureIsRoundedByCornersInTheSidebarBackground) {
  AccountMenuInputs in;
  // 2 × 2 pixels of 4 bytes each make the 16 bytes. The content doesn't matter; the picture just
  // has to be there so that the avatar draws it in place of the initial.
  in.avatar = ImageHandle::from_rgba(2, 2, std::vector<std::uint8_t>(16, 0x40));
  toolkit::testing::Simulator sim{avatar(in), {60, 60}, test::font()};
  // Kept in a variable because both searches and the final comparison need iterators into the same
  // vector, whose order is the paint order.
  const auto calls = sim.draw_calls();
  const auto picture = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("image"); });
  // With the even-odd rule, a circle inside the filled area is left out of the fill. What gets
  // painted is the area around the circle, in the background's colour, and the picture shows
  // through the middle.
  const auto corners = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
    return c.starts_with("fill #f1f1f1ff even-odd") && c.find("circle 18,18 r=18") != std::string::npos;
  });
  ASSERT_NE(picture, calls.end());
  ASSERT_NE(corners, calls.end());
  EXPECT_LT(picture, corners);  // painted over the picture
}

// librsvg draws the mask the avatar's SVG text describes; our corners must cover the same pixels.
TEST(AvatarMask, OurCornersMatchLibrsvgsRenderingOfTheMask) {
  // The process id keeps test processes that run at the same time from overwriting each other's
  // files.
  const auto folder = std::filesystem::temp_directory_path() / ("varlo_avatar_mask_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const bool dark : {false, true}) {
    const Color background = ViewColors::of(dark).sidebar_background;
    const auto svg = folder / "mask.svg";
    const auto png = folder / "mask.png";
    // The stream is a temporary and is destroyed at the end of the statement, which flushes and
    // closes the file. With a named stream still open, the converter below could read an
    // incomplete SVG.
    std::ofstream(svg, std::ios::binary) << avatar_mask_svg(background);
    // Needs rsvg-convert on the machine. The paths are in single quotes so that a space in the
    // temporary folder's name doesn't split them.
    test_peers::run_command("rsvg-convert -o '" + png.string() + "' '" + svg.string() + "'");
    const auto reference = toolkit::testing::load_png(png.string());
    ASSERT_TRUE(reference.has_value());
    ASSERT_EQ(reference->width, 36);
    OffscreenSettings settings;
    settings.size = {36, 36};
    // The canvas fills the 36 × 36 image, the same size as the reference, so one index addresses
    // the same pixel in both buffers.
    const auto drawn = render_offscreen(Element{canvas(AvatarCorners{background}).width(Fill).height(Fill)}, settings);
    ASSERT_EQ(drawn.width, 36);
    ASSERT_EQ(drawn.height, 36);
    double total = 0;
    int far_off = 0;
    // Steps over whole pixels of four bytes; i + 3 is the alpha and i to i + 2 are the colour.
    for (std::size_t i = 0; i < drawn.pixels.size(); i += 4) {
      // Where a pixel is covered at all it has the background's colour; coverage is what the rasterisers share.
      const int alpha = std::abs(drawn.pixels[i + 3] - reference->pixels[i + 3]);
      total += alpha;
      // Counts pixels whose coverage differs by more than about a quarter of 255. Smoothing along
      // the circle's edge differs between rasterisers, but a shifted or wrongly sized circle would
      // push many pixels over this limit.
      far_off += alpha > 64 ? 1 : 0;
      // Colours are compared only where the reference is fully opaque; at the edge and in the
      // empty centre the alpha comparison alone decides.
      if (reference->pixels[i + 3] == 255) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(drawn.pixels[i + c], reference->pixels[i + c], 1);
      }
    }
    // The average is taken over the 1296 pixels, empty centre included, so a limit of 2 allows a
    // summed difference of just under 2592. The count of far-off pixels is checked as well,
    // because a few large errors would vanish in an average.
    const double mean = total / (36.0 * 36.0);
    EXPECT_LT(mean, 2.0) << (dark ? "dark" : "light");
    EXPECT_LE(far_off, 2) << (dark ? "dark" : "light");
    // Not trivially equal: the corners are painted and the centre is not.
    EXPECT_EQ(drawn.pixel(0, 0)[3], 255);
    EXPECT_EQ(drawn.pixel(18, 18)[3], 0);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace app::ui::sidebar

namespace app::ui::sidebar {
namespace {

// The column drawn in both appearances, compared with reference images: collapsed, expanded with a collection
// selected and the update banner, a hovered space showing its more button, and each of the four menus open.
TEST_F(SidebarView, MatchesItsReferenceImages) {
  // Each scene changes a fresh fixture, and its name becomes part of the image's file name.
  // Renaming a scene therefore means renaming its two images.
  struct Scene {
    std::string name;
    std::function<void(Workspace&, SidebarInputs&)> change;
    std::optional<std::string> pointer_on;  // the text the pointer rests on
  };
  const std::vector<Scene> scenes{
      {"collapsed", [](Workspace& w, SidebarInputs&) { w.expanded.clear(); }, std::nullopt},
      {"expanded",
       [](Workspace& w, SidebarInputs& in) {
         // Shows both spaces open at once. With c1 selected its badge disappears, so this image
         // also covers a selected row without a number.
         w.expanded.insert("s2");
         w.selected = selection::Collection{"c1"};
         in.active_space_id = "s1";
         in.update_version = "2.1.0";
       },
       std::nullopt},
      {"hovered_space", [](Workspace&, SidebarInputs& in) { in.hovered_space = "s2"; }, "Research"},
      {"workspace_menu", [](Workspace&, SidebarInputs& in) { in.workspace_menu_open = true; }, std::nullopt},
      {"space_menu", [](Workspace&, SidebarInputs& in) { in.space_menu_open = "s1"; }, std::nullopt},
      {"collection_menu", [](Workspace&, SidebarInputs& in) { in.collection_menu_open = "c1"; }, std::nullopt},
      {"account_menu", [](Workspace&, SidebarInputs& in) { in.account.account_menu_open = true; }, std::nullopt},
  };
  for (const bool dark : {false, true}) {
    // Set before the view is built, so that the scene is built and drawn in this appearance.
    // TearDown switches back to light afterwards.
    ui_extensions::set_dark_mode(dark);
    for (const auto& scene : scenes) {
      Workspace workspace;
      SidebarInputs in = workspace.inputs();
      scene.change(workspace, in);
      toolkit::testing::Simulator sim{view(in), {280, 640}, test::font()};
      // The hovered scene needs both: the input that brings up the more button, and a real pointer
      // over the row for the parts that react to the pointer themselves. The message sent by the
      // move isn't applied to the inputs.
      if (scene.pointer_on) sim.move_to(locate(sim, {*scene.pointer_on}));
      // Seven scenes in two appearances make fourteen images, named like
      // "sidebar_space_menu_dark.png".
      test::expect_matches_reference(sim.render(), "sidebar_" + scene.name + (dark ? "_dark.png" : "_light.png"),
                                     "app/tests/reference");
    }
  }
}

}  // namespace
}  // namespace app::ui::sidebar
