// The access dialog and its rows, drawn from the dialog state: which controls each person and role gets, the
// header of each kind of resource, the notices, the search results panel, the error texts, the count and the
// save button, driven through the toolkit's simulator; and reference images in both appearances.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "state/invite_dialog_state.hpp"
#include "support/appearance_scope.hpp"
#include "support/drawn_calls.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/invite_dialog.hpp"
#include "ui/modal_overlay.hpp"

namespace app::ui::invite_dialog {
namespace {

using namespace toolkit;
using app_test::Appearance;
using state::AccessMemberEntry;
using state::AccessRole;
using state::InviteDialogState;
using state::PendingAccessChange;
using state::ResourceTarget;
using state::RoleOverrideRow;
using toolkit::testing::Simulator;
using Message = InviteDialogMessage;
namespace change = state::access_change;
namespace target = state::resource_target;

// Sets up a dialog state by hand, draws it in the simulator and checks both the recorded draw
// calls and the messages that presses send. `loaded` gives a state past its loading stage, a test
// changes the fields it is about, and `drawn` turns the calls into texts, quads and icons whose
// places serve as the targets of later clicks. Messages are not applied to the state unless a test
// passes them to `update` and rebuilds, so places read from the first frame mostly stay good. The
// people list tests also compare planned row heights with real layouts, since the list builds just
// part of its rows.
constexpr const char* ink = "#202024ff";
constexpr const char* muted = "#88888eff";

using app_test::centre;
using app_test::Drawn;
using app_test::drawn;
using app_test::DrawnText;
using app_test::on;

// The default id "u1" is the one the row tests expect in a removal message. An invited person is
// made with no id and `pending` set, and is then known by e-mail alone.
AccessMemberEntry person(std::optional<std::string> name, std::string email, AccessRole role,
                         std::optional<std::string> user_id = "u1", bool pending = false) {
  AccessMemberEntry entry;
  entry.name = std::move(name);
  entry.email = std::move(email);
  entry.role = role;
  entry.user_id = std::move(user_id);
  entry.pending = pending;
  return entry;
}

// An opened state starts out loading, which shows a spinner in place of the lists, so the flag is
// cleared here for tests that need the contents.
InviteDialogState loaded(ResourceTarget target, AccessRole caller = AccessRole::Owner) {
  InviteDialogState state = InviteDialogState::opened(std::move(target), caller, true);
  state.loading = false;
  return state;
}

// The collection carries the names of its space and workspace, from which the header builds its
// path. Its space has the same id and names as the `space` constant below, so the tests can move
// between the two.
const ResourceTarget collection{target::Collection{"c1", "Roadmap", "s1", "Design", "Acme"}};
const ResourceTarget space{target::Space{"s1", "Design", "Acme"}};
const ResourceTarget workspace{target::Workspace{"w1", "Acme"}};
const ResourceTarget document{target::Document{"d1", "Launch plan", "Acme", std::nullopt, std::nullopt}};

// ---- Rows ----

TEST(InviteDialogRows, CapitalizeAndTheInitialsFallbacks) {
  for (const auto& [text, shown] : std::vector<std::pair<std::string, std::string>>{
           {"", "?"}, {"viewer", "Viewer"}, {"Owner", "Owner"}, {"\u01c6x", "\u01c4x"}, {"\u00dfa", "SSa"},
           {"\u00e9t\u00e9", "\u00c9t\u00e9"}, {"1a", "1a"}}) {
    EXPECT_EQ(capitalize(text), shown) << text;
  }
  struct Case {
    std::optional<std::string> name;
    std::string email;
    std::string initials;
  };
  // Initials come from the first two words of the name, so "Lovelace" is left out. A missing,
  // empty or blank name falls back to the first letter of the e-mail, and with no e-mail either
  // the result is "?".
  for (const auto& c : std::vector<Case>{
           {"Ada King Lovelace", "ada@example.com", "AK"},
           {"\u00dfeta", "", "SS"},
           {std::nullopt, "grace@example.com", "G"},
           {"", "bob@example.com", "B"},
           {"   ", "\u00e9mile@example.com", "\u00c9"},
           {std::nullopt, "", "?"},
           {"", "", "?"},
       }) {
    EXPECT_EQ(row_initials(person(c.name, c.email, AccessRole::Viewer)), c.initials) << c.name.value_or("(none)");
  }
}

// Three rules meet in this table. A pending person shows "Pending" whatever the role. The chooser
// needs a viewer who is an owner, and a person who is not already an owner with access; an owner
// still in the queue can be changed. The remove button goes with the chooser, except that a
// pending invitation can be removed by an editor too, unless it is for an owner.
TEST(InviteDialogRows, RoleAndRemoveControlsOfAPersonRow) {
  Appearance light{false};
  enum class Control { Pending, Chooser, Badge };
  struct Case {
    const char* what;
    AccessMemberEntry entry;
    bool viewer_is_owner;
    bool queued;
    Control control;
    // Without a value the row must have no remove button at all.
    std::optional<Message> remove;
  };
  const auto remove_user = Message{Message::RemoveUser{"u1"}};
  const auto editor = person("Ada", "ada@example.com", AccessRole::Editor);
  const auto owner = person("Olga", "olga@example.com", AccessRole::Owner);
  const auto commenter = person("Cy", "cy@example.com", AccessRole::Commenter);
  // With no user id, the invitation's removal has to name the e-mail address instead.
  const auto invited = person(std::nullopt, "new@example.com", AccessRole::Editor, std::nullopt, true);
  for (const auto& c : std::vector<Case>{
           {"a member, seen by an owner", editor, true, false, Control::Chooser, remove_user},
           {"a member, seen by an editor", editor, false, false, Control::Badge, std::nullopt},
           {"an owner with access, seen by an owner", owner, true, false, Control::Badge, std::nullopt},
           {"an owner with access, seen by an editor", owner, false, false, Control::Badge, std::nullopt},
           {"a queued owner, seen by an owner", owner, true, true, Control::Chooser, remove_user},
           {"a queued grant, seen by an editor", editor, false, true, Control::Badge, std::nullopt},
           {"a commenter, seen by an owner", commenter, true, false, Control::Chooser, remove_user},
           {"a commenter, seen by an editor", commenter, false, false, Control::Badge, std::nullopt},
           {"a queued invitation, seen by an editor", invited, false, true, Control::Pending,
            Message{Message::RemovePendingInvite{"new@example.com"}}},
           {"a pending invitation, seen by an owner", invited, true, false, Control::Pending,
            Message{Message::RemovePendingInvite{"new@example.com"}}},
           {"a pending owner, seen by an owner", [&] {
              // A copy of the invitation with the owner role: it keeps its "Pending" label but
              // loses the remove button that the other invitations have.
              auto entry = invited;
              entry.role = AccessRole::Owner;
              return entry;
            }(), true, false, Control::Pending, std::nullopt},
       }) {
    Simulator sim{member_row(c.entry, c.viewer_is_owner, c.queued), {480, 60}, test::font()};
    const auto d = drawn(sim);
    const std::string role{role_label(c.entry.role)};
    switch (c.control) {
      case Control::Pending:
        ASSERT_TRUE(d.has("Pending")) << c.what;
        EXPECT_EQ(d.find("Pending")->color, "#99661aff") << c.what;
        // "Pending" stands in place of the role, so the role's label must be missing from the row.
        EXPECT_FALSE(d.has(role)) << c.what;
        break;
      case Control::Chooser:
        ASSERT_TRUE(d.has(role)) << c.what;
        // Chooser and badge draw the same label, so its colour is what the test goes by: the plain
        // text colour here, the role's own badge colour in the next case.
        EXPECT_EQ(d.find(role)->color, ink) << c.what;
        break;
      case Control::Badge: {
        ASSERT_TRUE(d.has(role)) << c.what;
        const Color badge = role_badge_colors(c.entry.role, false).text;
        EXPECT_EQ(d.find(role)->color, toolkit::to_hex(badge)) << c.what;
        break;
      }
    }
    if (!c.remove) {
      // In a person row the remove button is the 18-pixel icon; role rows use a 14-pixel one.
      EXPECT_TRUE(d.icons_of(18).empty()) << c.what;
      continue;
    }
    // Fatal on purpose, as the next line indexes the first icon.
    ASSERT_EQ(d.icons_of(18).size(), 1u) << c.what;
    sim.click(centre(d.icons_of(18)[0]));
    EXPECT_EQ(sim.messages<Message>(), std::vector<Message>{*c.remove}) << c.what;
  }
}

// Commenter is a role a person can hold but not one that can be picked here: the closed field has
// to show it while the open menu leaves it out.
TEST(InviteDialogRows, TheRoleChooserOffersOwnerEditorAndViewerButShowsCommenter) {
  Appearance light{false};
  // The extra height, 260 against the 60 of a closed row, leaves room for the menu below the
  // field.
  Simulator sim{member_row(person("Cy", "cy@example.com", AccessRole::Commenter, "u7"), true, false), {480, 260},
                test::font()};
  const auto field = drawn(sim).find("Commenter");
  ASSERT_TRUE(field.has_value());
  // The number of texts before the menu opens. Whatever is drawn from this index on belongs to the
  // menu, which keeps the row's own "Commenter" out of the list of offers.
  const std::size_t before = drawn(sim).texts.size();
  sim.click(on(*field));
  const auto menu = drawn(sim);
  // The menu is drawn last, above the row.
  std::vector<std::string> offered;
  for (std::size_t i = before; i < menu.texts.size(); ++i) offered.push_back(menu.texts[i].content);
  EXPECT_EQ(offered, (std::vector<std::string>{"Owner", "Editor", "Viewer"}));
  sim.click(on(*menu.find("Editor")));
  // The message takes its id from the row, hence "u7" rather than the default "u1".
  EXPECT_EQ(sim.messages<Message>(), (std::vector<Message>{Message{Message::ChangeRole{"u7", AccessRole::Editor}}}));
}

TEST(InviteDialogRows, NameBlockAndAvatarOfAPersonRow) {
  Appearance light{false};
  // A name present but empty: an (empty) name line above the e-mail in the muted colour, and the e-mail's initial.
  {
    Simulator sim{member_row(person("", "bob@example.com", AccessRole::Viewer), false, false), {480, 60}, test::font()};
    // An empty name leaves no text call behind, so the contents alone cannot tell it from a
    // missing name; the e-mail's colour on the next line does.
    EXPECT_EQ(drawn(sim).contents(), (std::vector<std::string>{"B", "bob@example.com", "Viewer"}));
    EXPECT_EQ(drawn(sim).find("bob@example.com")->color, muted);
  }
  // No name: the e-mail alone in the text colour.
  {
    Simulator sim{member_row(person(std::nullopt, "grace@example.com", AccessRole::Viewer), false, false), {480, 60},
                  test::font()};
    EXPECT_EQ(drawn(sim).contents(), (std::vector<std::string>{"G", "grace@example.com", "Viewer"}));
    EXPECT_EQ(drawn(sim).find("grace@example.com")->color, ink);
  }
  // Without an e-mail either: "?" on the first avatar colour.
  {
    Simulator sim{member_row(person(std::nullopt, "", AccessRole::Viewer), false, false), {480, 60}, test::font()};
    const auto d = drawn(sim);
    EXPECT_EQ(d.contents(), (std::vector<std::string>{"?", "Viewer"}));
    // The quad text is matched by colour and corner radius together, as a row may draw other
    // quads.
    EXPECT_TRUE(std::ranges::any_of(d.quads, [](const std::string& q) { return q.contains("#b290dbff radius=16"); }));
  }
}

TEST(InviteDialogRows, RoleAccessRowsEditableOrNot) {
  Appearance light{false};
  // The level is kept as the lower-case word "editor" and drawn as "Editor".
  const RoleOverrideRow entry{"r1", "Reviewers", "reviewers", "editor", "2024-01-01"};
  {
    Simulator sim{role_access_row(entry, false), {480, 60}, test::font()};
    const auto d = drawn(sim);
    EXPECT_EQ(d.contents(), (std::vector<std::string>{"\u2699 Reviewers", "Editor"}));
    EXPECT_EQ(d.find("\u2699 Reviewers")->color, "#38749cff");
    // The read-only level has its own grey, which sets it apart from the editable row below, where
    // the same word is in the plain text colour.
    EXPECT_EQ(d.find("Editor")->color, "#495057ff");
    EXPECT_TRUE(d.icons_of(14).empty());
  }
  Simulator sim{role_access_row(entry, true), {480, 220}, test::font()};
  const auto d = drawn(sim);
  ASSERT_EQ(d.icons_of(14).size(), 1u);
  EXPECT_EQ(d.find("Editor")->color, ink);
  // The removal is not applied to the row, so the chooser is still in its old place for the next
  // press.
  sim.click(centre(d.icons_of(14)[0]));
  sim.click(on(*d.find("Editor")));
  // Drawn again because the menu's entries exist only once the field has been pressed.
  sim.click(on(*drawn(sim).find("Owner")));
  // The messages name the role by id and give the level in its stored lower-case form, not as the
  // menu shows it.
  EXPECT_EQ(sim.messages<Message>(), (std::vector<Message>{Message{Message::RemoveRoleAccess{"r1"}},
                                                           Message{Message::ChangeRoleLevel{"r1", "owner"}}}));
}

// ---- The dialog ----

Simulator dialog_sim(const InviteDialogState& state) { return Simulator{view(state), {520, 520}, test::font()}; }

// The last part of the path is the resource itself and does nothing when pressed, nor do the
// separators. The parts before it lead to their own level, and the space part has to carry a
// complete target, put together from what the collection knows of its space.
TEST(InviteDialogView, TheHeaderOfEachKindOfResource) {
  Appearance light{false};
  struct Case {
    // A reference is enough, as the targets are constants that outlive the table.
    const ResourceTarget& target;
    std::vector<std::string> header;
    // A press on each text, in order, and what it sends (none: nothing).
    std::vector<std::optional<Message>> presses;
  };
  for (const auto& c : std::vector<Case>{
           {workspace, {"Acme"}, {std::nullopt}},
           {space, {"Acme", " > ", "Design"}, {Message{Message::BackToWorkspace{}}, std::nullopt, std::nullopt}},
           {collection,
            {"Acme", " > ", "Design", " > ", "Roadmap"},
            {Message{Message::BackToWorkspace{}}, std::nullopt,
             Message{Message::GoToSpace{target::Space{"s1", "Design", "Acme"}}}, std::nullopt, std::nullopt}},
           {document, {"Share \"Launch plan\""}, {std::nullopt}},
       }) {
    const auto state = loaded(c.target);
    auto sim = dialog_sim(state);
    const auto d = drawn(sim);
    const auto contents = d.contents();
    // Guards the range built on the next line, which would otherwise run past the end of a shorter
    // list.
    ASSERT_GE(contents.size(), c.header.size());
    EXPECT_EQ(std::vector<std::string>(contents.begin(), contents.begin() + c.header.size()), c.header);
    for (std::size_t i = 0; i < c.header.size(); ++i) {
      sim.click(on(d.texts[i]));
      // Taking the messages also empties the list: pressing "Acme" sends one, and the press on the
      // separator after it must find none left over.
      const auto sent = sim.messages<Message>();
      EXPECT_EQ(sent, c.presses[i] ? std::vector<Message>{*c.presses[i]} : std::vector<Message>{}) << c.header[i];
    }
    // The close button: the first icon, at the header's right.
    ASSERT_FALSE(d.icons_of(14).empty());
    // Icons are listed in drawing order and the header is drawn first, so index 0 is the close
    // button even when the body has icons of the same size.
    sim.click(centre(d.icons_of(14)[0]));
    EXPECT_EQ(sim.messages<Message>(), std::vector<Message>{Message{Message::Dismiss{}}});
  }
}

TEST(InviteDialogView, OfflineNoticeTabsAndInheritedNote) {
  Appearance light{false};
  const std::string offline = "You're offline. Permission changes are disabled until you reconnect.";
  struct Case {
    const ResourceTarget& target;
    AccessRole caller;
    bool online;
    std::uint64_t inherited;
    bool notice;
    bool tabs;
    std::optional<std::string> note;
  };
  // The tabs need an owner and a collection or a space, so the owner of a document gets none. The
  // inherited note needs a count above zero and is left out for a workspace even with 5. The
  // offline notice depends on the connection alone. The wording does not change for one person: "1
  // users".
  for (const auto& c : std::vector<Case>{
           {collection, AccessRole::Owner, true, 3, false, true, "3 users also have access via parent levels"},
           {space, AccessRole::Owner, false, 0, true, true, std::nullopt},
           {space, AccessRole::Editor, true, 1, false, false, "1 users also have access via parent levels"},
           {workspace, AccessRole::Owner, true, 5, false, false, std::nullopt},
           {document, AccessRole::Owner, false, 2, true, false, "2 users also have access via parent levels"},
       }) {
    auto state = loaded(c.target, c.caller);
    state.online = c.online;
    state.inherited_count = c.inherited;
    auto sim = dialog_sim(state);
    const auto d = drawn(sim);
    const std::string what{state.target.kind_word()};
    EXPECT_EQ(d.has(offline), c.notice) << what;
    EXPECT_EQ(d.has("Users") && d.has("Roles"), c.tabs) << what;
    // Counting by the ending catches a note with a wrong number too, and one drawn where none
    // belongs.
    EXPECT_EQ(std::ranges::count_if(d.texts, [](const DrawnText& t) { return t.content.ends_with("parent levels"); }),
              c.note ? 1 : 0)
        << what;
    if (c.note) {
      EXPECT_TRUE(d.has(*c.note)) << what;
    }
    if (c.tabs) {
      sim.click(on(*d.find("Roles")));
      // Tabs are numbered from 0, so "Roles" is 1, the same value the state keeps in `tab`.
      EXPECT_EQ(sim.messages<Message>(), std::vector<Message>{Message{Message::ShowTab{1}}});
    }
  }
}

TEST(InviteDialogView, TheSearchResultsPanel) {
  Appearance light{false};
  state::UserSearchRow ada{std::nullopt, "u-ada", "Ada Lovelace", "ada@example.com", std::nullopt};
  state::UserSearchRow adam{std::nullopt, "u-adam", "Adam Smith", "adam@example.com", std::nullopt};
  struct Case {
    const char* what;
    std::string query;
    bool searching;
    std::vector<state::UserSearchRow> results;
    bool searched;
    std::vector<std::string> panel;  // empty: no panel
  };
  // A blank query hides the panel whatever else is set. While a search runs, earlier results stay
  // up, and the "Searching" line fills in when there are none. "No people found" needs a finished
  // search, so it must not flash up before the first answer.
  for (const auto& c : std::vector<Case>{
           {"a blank query", "   ", true, {}, true, {}},
           {"nothing asked yet", "ad", false, {}, false, {}},
           {"searching", "ad", true, {}, false, {"Searching\u2026"}},
           {"searching again with results", "ad", true, {ada}, true, {"AL", "Ada Lovelace", "ada@example.com"}},
           {"results", "ad", false, {ada, adam},
            true, {"AL", "Ada Lovelace", "ada@example.com", "AS", "Adam Smith", "adam@example.com"}},
           {"finished and empty", "zz", false, {}, true, {"No people found"}},
       }) {
    auto state = loaded(collection);
    state.search_query = c.query;
    state.searching = c.searching;
    state.search_results = c.results;
    state.results_shown = c.searched;
    auto sim = dialog_sim(state);
    const auto d = drawn(sim);
    // The panel: a 472-wide box on the popup colour, 4 below the add row's 38-high anchor.
    const auto panel = std::ranges::find_if(d.calls, [](const std::string& q) {
      // 472 is the window's 520 less 24 on either side. The state has no role rows, whose quads
      // are just as wide and would match as well.
      return q.starts_with("quad ") && q.contains(" 472x");
    });
    // An empty expectation means that the box itself is missing, not that it is drawn without
    // texts.
    if (c.panel.empty()) {
      EXPECT_EQ(panel, d.calls.end()) << c.what;
      continue;
    }
    ASSERT_NE(panel, d.calls.end()) << c.what;
    EXPECT_TRUE(panel->contains("#ffffffff")) << c.what;
    // At the add row's left edge (the card's padding), 38 + 4 below its top.
    Rectangle box;
    std::sscanf(panel->c_str(), "quad %f,%f %fx%f", &box.x, &box.y, &box.width, &box.height);
    EXPECT_EQ(box.x, 24) << c.what;
    const auto field = std::ranges::find_if(d.calls, [](const std::string& q) {
      // The add row has no call of its own, so its search field, the first white bordered quad at
      // the left edge, stands for the row's top.
      return q.starts_with("quad 24,") && q.contains("#ffffffff radius=8,8,8,8 border=1#d4d4d8ff");
    });
    ASSERT_NE(field, d.calls.end());
    Rectangle row;
    std::sscanf(field->c_str(), "quad %f,%f %fx%f", &row.x, &row.y, &row.width, &row.height);
    EXPECT_FLOAT_EQ(box.y, row.y + 38 + 4) << c.what << ": " << *field;
    // The panel is drawn above everything: its texts come last.
    std::vector<std::string> inside;
    for (auto call = panel; call != d.calls.end(); ++call) {
      // A text call reads text "Ada" at 0,0. The content starts at index 6 and the last quote
      // followed by " at " is at 9, which leaves three characters. Searching from the end keeps
      // quotes inside the content from cutting it short.
      if (call->starts_with("text \"")) inside.push_back(call->substr(6, call->rfind("\" at ") - 6));
    }
    EXPECT_EQ(inside, c.panel) << c.what;
  }
  // A press on a result adds that person; a press outside the panel clears the results.
  auto state = loaded(collection);
  state.search_query = "ad";
  state.search_results = {ada, adam};
  state.results_shown = true;
  auto sim = dialog_sim(state);
  const auto d = drawn(sim);
  sim.click(on(*d.find("Adam Smith")));
  // The panel ends at 24 + 472 = 496, so x = 500 is just outside it.
  sim.click({500, 500});
  // A press on a result counts as inside the panel, so it must not send a clearing message of its
  // own.
  EXPECT_EQ(sim.messages<Message>(),
            (std::vector<Message>{Message{Message::AddUser{"u-adam"}}, Message{Message::ClearResults{}}}));
}

TEST(InviteDialogView, TypingSubmittingAndInviteSendTheirMessages) {
  Appearance light{false};
  auto state = loaded(workspace);
  auto sim = dialog_sim(state);
  const auto d = drawn(sim);
  // The field is found by its placeholder, and the press gives it the focus that the keys below
  // depend on.
  sim.click(on(*d.find("Add by name or email...")));
  // The message carries the field's whole new text, here a single letter because it was empty.
  sim.key_press(std::string{"a"}, {}, "a");
  sim.key_press(keyboard::Named::Enter);
  sim.click(on(*d.find("Invite")));
  // Enter and the button send the same message, so both ways of inviting meet in one handler.
  EXPECT_EQ(sim.messages<Message>(), (std::vector<Message>{Message{Message::QueryChanged{"a"}},
                                                           Message{Message::InviteByEmail{}},
                                                           Message{Message::InviteByEmail{}}}));
  // The role for additions: Viewer when the dialog opens; choosing Editor sends it.
  ASSERT_TRUE(d.find("Viewer").has_value());
  sim.click(on(*d.find("Viewer")));
  const auto menu = drawn(sim);
  // The state has no members, so the one "Editor" on screen is the menu's.
  const auto editor = std::ranges::find_if(menu.texts, [&](const DrawnText& t) { return t.content == "Editor"; });
  ASSERT_NE(editor, menu.texts.end());
  sim.click(on(*editor));
  EXPECT_EQ(sim.messages<Message>(), std::vector<Message>{Message{Message::SetAddRole{AccessRole::Editor}}});
}

TEST(InviteDialogView, ErrorsReplaceTheListsWithTheirMessage) {
  Appearance light{false};
  // The order of the checks shows in the first row, which has both a lookup failure and a 403 and
  // must read as offline. Matching respects case: "dns error" is known, while "DNS Error" falls
  // through to the general text. Another HTTP status such as 500 gets the general text too.
  for (const auto& [error, shown] : std::vector<std::pair<std::string, std::string>>{
           {"list_permissions GET failed: dns error (HTTP 403)", "You're offline. Connect to the internet to manage access."},
           {"ConnectError", "You're offline. Connect to the internet to manage access."},
           {"failed to lookup address", "You're offline. Connect to the internet to manage access."},
           {"tcp connection refused", "You're offline. Connect to the internet to manage access."},
           {"Network error", "You're offline. Connect to the internet to manage access."},
           {"Failed to load access list: HTTP 403 Forbidden", "You don't have permission to manage access for this resource."},
           {"Failed to load access list: HTTP 500", "Something went wrong. Please try again."},
           {"DNS Error", "Something went wrong. Please try again."},
       }) {
    EXPECT_EQ(error_message(error), shown) << error;
    auto state = loaded(space);
    // With a member present, a missing list below is due to the error and not to there being
    // nothing to show.
    state.members = {person("Ada", "ada@example.com", AccessRole::Editor)};
    state.notice = error;
    auto sim = dialog_sim(state);
    const auto d = drawn(sim);
    EXPECT_TRUE(d.has(shown)) << error;
    // The raw error is for choosing the message and must not reach the screen.
    EXPECT_FALSE(d.has(error)) << error;
    EXPECT_FALSE(d.has("DIRECT ACCESS")) << error;
    EXPECT_FALSE(d.has("Ada")) << error;
  }
  // Loading beats an error: the spinner alone.
  auto state = loaded(space);
  // Both flags are set at once to pin down which one wins.
  state.loading = true;
  state.notice = "HTTP 403";
  auto sim = dialog_sim(state);
  EXPECT_FALSE(drawn(sim).has(std::string{error_message("HTTP 403")}));
  EXPECT_FALSE(drawn(sim).has("DIRECT ACCESS"));
}

// The one notice that does not replace the lists. Nothing failed to load, so the members stay in
// view and the reason is shown beside them.
TEST(InviteDialogView, AChangeRefusedOfflineKeepsTheListsAndSaysWhy) {
  Appearance light{false};
  auto state = loaded(space);
  state.online = false;
  state.members = {person("Ada", "ada@example.com", AccessRole::Editor)};
  // Set to the state's own constant, since the view tells this notice from a load error by its
  // text, and another wording would hide the lists.
  state.notice = InviteDialogState::kOfflineNotice;
  auto sim = dialog_sim(state);
  const auto d = drawn(sim);
  EXPECT_TRUE(d.has("DIRECT ACCESS"));
  EXPECT_TRUE(d.has("Ada"));
  ASSERT_TRUE(d.has(InviteDialogState::kOfflineNotice));
  EXPECT_EQ(d.find(InviteDialogState::kOfflineNotice)->color, "#cc3333ff");
  // The notice must not go through the wording for load errors, which would lose the reason.
  EXPECT_FALSE(d.has("Something went wrong. Please try again."));
}

// Rows and count go by who gains access: 2 members, 1 invitation and 1 grant make 4. The queued
// removal and the role update add nothing, as they concern people who already have access.
TEST(InviteDialogView, TheCountAndTheRowsAreMembersThenQueuedAdditions) {
  Appearance light{false};
  auto state = loaded(collection);
  state.members = {person("Ada", "ada@example.com", AccessRole::Owner, "u-ada"),
                   person("Bob", "bob@example.com", AccessRole::Viewer, "u-bob")};
  state.pending_changes = {
      PendingAccessChange{change::Invite{"zed@example.com", AccessRole::Viewer}},
      PendingAccessChange{change::Remove{"u-cy"}},
      PendingAccessChange{change::Grant{std::nullopt, "u-dee", "Dee", "dee@example.com", AccessRole::Editor}},
      PendingAccessChange{change::Update{"u-bob", AccessRole::Editor}},
  };
  state.role_overrides = {{"r1", "Reviewers", "reviewers", "viewer", ""}, {"r2", "Leads", "leads", "owner", ""}};
  auto sim = Simulator{view(state), {520, 900}, test::font()};
  const auto d = drawn(sim);
  const auto contents = d.contents();
  const auto header = std::ranges::find(contents, "DIRECT ACCESS");
  ASSERT_NE(header, contents.end());
  // The count is the text drawn straight after the heading.
  EXPECT_EQ(*(header + 1), "4");
  std::vector<std::string> names;
  for (const auto& t : contents) {
    if (t == "Ada" || t == "Bob" || t == "Dee" || t == "zed@example.com" || t == "Pending") names.push_back(t);
  }
  // Additions keep the order of the queue, so the invited address comes before Dee. "Pending"
  // appears once, because a grant goes to a known user and has no such label.
  EXPECT_EQ(names, (std::vector<std::string>{"Ada", "Bob", "zed@example.com", "Pending", "Dee"}));
  const auto roles = std::ranges::find(contents, "ROLE ACCESS");
  ASSERT_NE(roles, contents.end());
  EXPECT_EQ(*(roles + 1), "2");
  // The function has to agree with the number drawn above.
  EXPECT_EQ(direct_access_count(state), 4u);
}

TEST(InviteDialogView, SaveActsOnlyOnlineWithChangesAndNoSaveRunning) {
  Appearance light{false};
  struct Case {
    bool online;
    bool queued;
    bool saving;
    bool enabled;
  };
  // Saving needs all three conditions: online, something queued and no save running. The middle
  // rows each break one of them, and the last breaks all but leaves the label at "Saving...".
  for (const auto& c : std::vector<Case>{{true, true, false, true},
                                         {false, true, false, false},
                                         {true, false, false, false},
                                         {true, true, true, false},
                                         {false, false, true, false}}) {
    auto state = loaded(space);
    state.online = c.online;
    state.saving = c.saving;
    if (c.queued) state.pending_changes = {PendingAccessChange{change::Remove{"u1"}}};
    // The rule and the drawn button are checked against the same case, so they cannot drift apart.
    EXPECT_EQ(can_save(state), c.enabled);
    auto sim = dialog_sim(state);
    const auto d = drawn(sim);
    const auto label = d.find(c.saving ? "Saving..." : "Save changes");
    ASSERT_TRUE(label.has_value()) << c.online << c.queued << c.saving;
    // This grey is the fill of the disabled button, so it must be present exactly when saving is
    // not possible.
    EXPECT_EQ(std::ranges::any_of(d.quads, [](const std::string& q) { return q.contains("#9999a6ff"); }), !c.enabled);
    sim.click(on(*label));
    // Cancel works in each case, even during a save. Its message also shows that presses arrive,
    // so a missing Save means a disabled button and not a lost click.
    sim.click(on(*d.find("Cancel")));
    std::vector<Message> sent;
    if (c.enabled) sent.push_back(Message{Message::Save{}});
    sent.push_back(Message{Message::Cancel{}});
    EXPECT_EQ(sim.messages<Message>(), sent) << c.online << c.queued << c.saving;
  }
}

TEST(InviteDialogView, ListsTallerThanTheBodyNeverTakeTheFootersPresses) {
  Appearance light{false};
  // A space's owner with role access: the role rows reach below the body, behind the footer's buttons.
  auto state = loaded(space);
  state.members = {person("Ada", "ada@example.com", AccessRole::Editor, "u-ada")};
  // A queued change is needed for the save button to be enabled and answer at all.
  state.pending_changes = {PendingAccessChange{change::Remove{"u-bob"}}};
  for (int i = 0; i < 4; ++i) {
    state.role_overrides.push_back({"r" + std::to_string(i), "Role " + std::to_string(i), "", "editor", ""});
  }
  auto sim = dialog_sim(state);
  const auto d = drawn(sim);
  // The button's fill and corner radius pick out its whole box. The label alone would give just
  // the middle, and the presses below have to land near the ends.
  const auto save = std::ranges::find_if(d.quads, [](const std::string& q) { return q.contains("#333340ff radius=6"); });
  ASSERT_NE(save, d.quads.end());
  Rectangle button;
  std::sscanf(save->c_str(), "quad %f,%f %fx%f", &button.x, &button.y, &button.width, &button.height);
  // Its right end and left end, where a role row's remove button and chooser lie beneath.
  sim.click({button.x + button.width - 4, button.y + button.height / 2});
  sim.click({button.x + 4, button.y + button.height / 2});
  sim.click(on(*d.find("Cancel")));
  // Two saves and one cancel, with nothing from the role rows underneath: a chooser or a remove
  // button that took a press would add its message or swallow a save.
  EXPECT_EQ(sim.messages<Message>(),
            (std::vector<Message>{Message{Message::Save{}}, Message{Message::Save{}}, Message{Message::Cancel{}}}));
}

TEST(InviteDialogView, TheRolesTabAddRow) {
  Appearance light{false};
  auto state = loaded(collection);
  // The tab alone is not enough to show this row; the caller must be an owner as well, as the end
  // of the test shows.
  state.tab = 1;
  state.workspace_roles = {{"r1", "Reviewers", "reviewers", false}, {"r2", "Leads", "leads", false}};
  state.override_error = "Role already has access";
  auto sim = Simulator{view(state), {520, 700}, test::font()};
  const auto d = drawn(sim);
  EXPECT_TRUE(d.has("Select role..."));
  EXPECT_TRUE(d.has("Viewer"));
  EXPECT_FALSE(d.has("Add by name or email..."));
  EXPECT_EQ(d.find("Role already has access")->color, "#cc3333ff");
  sim.click(on(*d.find("Select role...")));
  // Drawn again, because "Leads" is on screen only while the menu is open.
  sim.click(on(*drawn(sim).find("Leads")));
  sim.click(on(*d.find("Add Role")));
  // The choice sends the role's id, not its name. The add message has no content, so the role to
  // add has to be read from the state.
  EXPECT_EQ(sim.messages<Message>(), (std::vector<Message>{Message{Message::SelectRole{"r2"}},
                                                           Message{Message::AddRoleAccess{}}}));
  // An editor of the same collection gets the people row whatever the tab.
  state.caller_role = AccessRole::Editor;
  auto editor = Simulator{view(state), {520, 700}, test::font()};
  // The state still has `tab` at 1, left over from the owner's view. An editor has no tabs to
  // switch back with, so the view must not follow it.
  EXPECT_TRUE(drawn(editor).has("Add by name or email..."));
  EXPECT_FALSE(drawn(editor).has("Select role..."));
}

// ---- Reference images ----

InviteDialogState owner_with_results() {
  // Fills every part of the dialog that can show together: the inherited note, named and unnamed
  // members, a queued invitation, a role row and the results panel over them. The roles tab scene
  // starts from this state too.
  auto state = loaded(collection);
  state.inherited_count = 2;
  state.members = {person("Ada Lovelace", "ada@example.com", AccessRole::Owner, "u-ada"),
                   person("Bob Stone", "bob@example.com", AccessRole::Editor, "u-bob"),
                   person(std::nullopt, "carol@example.com", AccessRole::Commenter, "u-carol")};
  state.pending_changes = {PendingAccessChange{change::Invite{"zed@example.com", AccessRole::Viewer}}};
  state.role_overrides = {{"r1", "Reviewers", "reviewers", "editor", ""}};
  state.search_query = "gr";
  state.search_results = {{std::nullopt, "u-grace", "Grace Hopper", "grace@example.com", std::nullopt},
                          {std::nullopt, "u-greg", "Greg Young", "greg@example.com", std::nullopt}};
  state.results_shown = true;
  return state;
}

// ---- The people list ----

// Every kind of person row: with or without a name, each role control, with or without the remove button.
struct RowKind {
  AccessMemberEntry entry;
  bool viewer_is_owner;
  bool queued;
};

// The order matters: `crowded` takes the first three kinds in turn, and those have to be rows that
// an owner sees for people not in the queue. New kinds belong at the end.
std::vector<RowKind> row_kinds() {
  // 120 of a wide letter cannot fit on one line, which makes the row's height depend on how it
  // treats long text.
  const std::string long_name(120, 'W');
  return {
      {person("Ada Lovelace", "ada@example.com", AccessRole::Editor), true, false},   // chooser, remove
      {person(std::nullopt, "bo@example.com", AccessRole::Viewer), true, false},      // no name
      {person("Olga", "olga@example.com", AccessRole::Owner), true, false},           // owner: badge, fixed
      {person("Olga", "olga@example.com", AccessRole::Owner), true, true},            // queued owner: chooser
      {person(std::nullopt, "zed@example.com", AccessRole::Viewer, std::nullopt, true), false, true},  // pending
      {person("Cy", "cy@example.com", AccessRole::Commenter), false, false},          // badge only
      {person(std::nullopt, "cy@example.com", AccessRole::Commenter), false, false},  // email and badge only
      {person(long_name, long_name + "@example.com", AccessRole::Editor), true, false},  // too long for one line
      {person(std::nullopt, long_name + "@example.com", AccessRole::Editor), false, false},
  };
}

// `count` people of the row kinds in turn, user ids "u0", "u1"... and names "Person 0"... where the kind has one.
InviteDialogState crowded(std::size_t count) {
  auto state = loaded(collection);
  const auto kinds = row_kinds();
  for (std::size_t i = 0; i < count; ++i) {
    // Row 1500 is kind 0, as 1500 is a multiple of 3, so it is a named editor with both a chooser
    // and a remove button. The press test far down the list relies on that.
    const auto& kind = kinds[i % 3];  // the owner's own kinds: named editor, unnamed viewer, fixed owner
    auto entry = kind.entry;
    // Distinct ids let a test tell from a message which row was pressed.
    entry.user_id = "u" + std::to_string(i);
    // A kind without a name must stay without one, or its row would take the height of a named
    // row.
    if (entry.name) entry.name = "Person " + std::to_string(i);
    entry.email = "p" + std::to_string(i) + "@example.com";
    state.members.push_back(std::move(entry));
  }
  return state;
}

// Takes the rows as an owner sees them with nothing queued, which fits the states `crowded` makes.
// For another caller or for queued people the heights could differ.
std::vector<float> heights_of(const InviteDialogState& state) {
  std::vector<float> heights;
  for (const auto& member : state.members) heights.push_back(member_row_height(member, true, false));
  return heights;
}

// The people list's scroll range as the list itself reports it: a wheel far down, and the offset it stops at.
float reported_end(const InviteDialogState& state) {
  auto sim = Simulator{view(state), {640, 600}, test::font()};
  const auto d = drawn(sim);
  const auto header = d.find("DIRECT ACCESS");
  EXPECT_TRUE(header.has_value());
  // The wheel goes to whatever is under the pointer, so it has to be inside the list, a little
  // below the heading.
  sim.move_to({300, header->at.y + 80});
  // Far more than any list here can scroll, so the reported offset is the end of the range.
  sim.wheel(0, -1e7f);
  const auto sent = sim.messages<Message>();
  EXPECT_EQ(sent.size(), 1u);
  // A fatal assertion needs a function without a result, so a failure hands back -1, which lies
  // outside the scroll range and fails the caller's comparison as well.
  if (sent.empty()) return -1;
  const auto* scrolled = std::get_if<Message::PeopleScrolled>(&sent.back().value);
  return scrolled != nullptr ? scrolled->offset : -1;
}

// The list places rows it does not build by `member_row_height` alone. If that strays from the
// real layout, the rows below shift and the scroll range changes, so a change to the row's layout
// has to be made in both.
TEST(InviteDialogPeopleList, EachRowKindIsAsHighAsItsLayout) {
  Appearance light{false};
  for (const auto& kind : row_kinds()) {
    // 472 is the width a row has inside the dialog, which matters for texts too long for a line.
    // The height of 400 is just room to spare.
    auto sim = Simulator{member_row(kind.entry, kind.viewer_is_owner, kind.queued), {472, 400}, test::font()};
    EXPECT_NEAR(sim.layout().bounds.height, member_row_height(kind.entry, kind.viewer_is_owner, kind.queued), 0.01f)
        << kind.entry.email << " owner view " << kind.viewer_is_owner << " queued " << kind.queued;
  }
}

TEST(InviteDialogPeopleList, OnlyTheRowsNearTheViewAreBuiltAtTheTopMiddleAndEnd) {
  const auto state = crowded(2000);
  const auto heights = heights_of(state);
  // Summed in double, as thousands of float additions would build up an error close to the
  // tolerances used below.
  double total = 0;
  for (const float h : heights) total += h;
  // Gaps lie between rows, so there is one fewer than there are rows.
  total += people_row_gap * static_cast<double>(heights.size() - 1);
  // The last offset, at which the end of the content meets the lower edge of the list.
  const auto end = static_cast<float>(total - people_list_height);
  for (const float offset : {0.0f, end / 2, end}) {
    const auto slots = plan_people_list(heights, offset);
    // The slots are the rows in order, each run not built folded into one space of the same height and gaps.
    double content = 0;
    // The first row not yet accounted for. Built slots move it by one and folded runs by their
    // length, so a skipped or repeated row shows up as a mismatch.
    std::size_t next = 0;
    std::vector<std::size_t> built;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const auto& slot = slots[i];
      if (slot.row) {
        EXPECT_EQ(*slot.row, next) << offset;
        EXPECT_EQ(slot.height, heights[*slot.row]);
        built.push_back(next++);
      } else {
        // A run not built reaches up to the next row built, or to the end.
        ASSERT_TRUE(i + 1 == slots.size() || slots[i + 1].row) << offset;
        // A folded slot does not say how many rows it covers. Its end is read from the row built
        // after it, which is why two folded slots in a row are ruled out above.
        const std::size_t until = i + 1 < slots.size() ? *slots[i + 1].row : heights.size();
        ASSERT_GT(until, next) << offset;
        // A run takes in the gaps between its own rows but not those at its ends, which the column
        // adds around the slot. Three folded rows hold two gaps.
        double run = people_row_gap * static_cast<double>(until - next - 1);
        for (; next < until; ++next) run += heights[next];
        EXPECT_NEAR(run, slot.height, 0.05f) << offset;
      }
      content += slot.height;
    }
    // A run missing at the end would leave this short of the row count.
    EXPECT_EQ(next, heights.size()) << offset;
    // Folding keeps the total: with 5 rows of which the last 3 are folded, 3 slots have 2 gaps,
    // and 2 more are inside the run, the same 4 as before.
    content += people_row_gap * static_cast<double>(slots.size() - 1);
    EXPECT_NEAR(content, total, 0.05) << offset;
    // Every row in view is built, with a margin, and no more than a few list heights' worth.
    ASSERT_FALSE(built.empty());
    double top = 0;
    for (std::size_t row = 0; row < heights.size(); ++row) {
      // The view is widened by 100 pixels at both ends, so a small scroll meets finished rows
      // before the next rebuild.
      const bool in_view = top + heights[row] > offset - 100 && top < offset + people_list_height + 100;
      if (in_view) {
        EXPECT_NE(std::ranges::find(built, row), built.end()) << "row " << row << " at offset " << offset;
      }
      top += heights[row] + people_row_gap;
    }
    // The bound does not grow with the list, which is the point of planning: 2000 rows and at most
    // 20 built.
    EXPECT_LE(built.size(), 20u) << offset;
    // First and last index span exactly the number built, so there is no hole among them.
    EXPECT_EQ(built.back() - built.front() + 1, built.size()) << "one run of built rows at " << offset;
  }
  // No people means no slots at all, not one empty space.
  EXPECT_EQ(plan_people_list({}, 0), std::vector<PeopleSlot>{});
}

TEST(InviteDialogPeopleList, TheScrollHeightIsTheSameWithRowsBuiltOrStoodInFor) {
  Appearance light{false};
  auto state = crowded(600);
  // The invitation and the grant each add a row after the members. The removal adds none, and the
  // row of "u4" stays because it is still among the members.
  state.pending_changes = {PendingAccessChange{change::Invite{"zed@example.com", AccessRole::Viewer}},
                           PendingAccessChange{change::Remove{"u4"}},
                           PendingAccessChange{change::Grant{std::nullopt, "u-dee", "Dee", "dee@example.com",
                                                             AccessRole::Owner}}};
  // Every row laid out, as the list was before it built only some.
  auto all = column().spacing(people_row_gap).width(Fill);
  for (const auto& member : state.members) all.push(member_row(member, true, false));
  // The additions are laid out as queued rows, in the order of the queue. The flag matters for
  // Dee, since a queued owner has a chooser where an owner with access has a fixed badge.
  all.push(member_row(person(std::nullopt, "zed@example.com", AccessRole::Viewer, std::nullopt, true), true, true));
  all.push(member_row(person("Dee", "dee@example.com", AccessRole::Owner, "u-dee"), true, true));
  // At the width rows have in the dialog, and in a window tall enough that no row is squeezed.
  auto whole = Simulator{Element{std::move(all)}, {472, 100000}, test::font()};
  // What can be scrolled is the content less the part in view.
  const float expected_end = whole.layout().bounds.height - people_list_height;
  // The list scrolled to its top, its middle and its end: the rows stood in for differ, the range does not.
  for (const float offset : {0.0f, expected_end / 2, expected_end}) {
    // The offset decides which rows are built and which are folded, so the three values test three
    // different mixes.
    state.people_offset = offset;
    EXPECT_NEAR(reported_end(state), expected_end, 0.5f) << offset;
  }
}

TEST(InviteDialogPeopleList, APressOnARowFarDownAfterScrollingReachesThatRow) {
  Appearance light{false};
  auto state = crowded(2000);
  auto sim = Simulator{view(state), {640, 600}, test::font()};
  const auto first = drawn(sim).find("Person 0");
  ASSERT_TRUE(first.has_value());
  // Not built yet, so its presence later must come from the scroll.
  EXPECT_FALSE(drawn(sim).has("Person 1500"));
  // Row 1500 (a named editor) at the list's top: the wheel reports the offset, the state keeps it and the next
  // frame builds the rows there.
  const auto heights = heights_of(state);
  // The top of row 1500 is the height of the rows before it with one gap after each.
  float target = 0;
  for (std::size_t row = 0; row < 1500; ++row) target += heights[row] + people_row_gap;
  sim.move_to(on(*first));
  // A negative amount scrolls down.
  sim.wheel(0, -target);
  for (auto& message : sim.messages<Message>()) {
    // Moving the wheel must send nothing but scroll reports, or `update` would be given something
    // this test does not mean to apply.
    ASSERT_TRUE(std::holds_alternative<Message::PeopleScrolled>(message.value));
    (void)state.update(std::move(message), std::nullopt, std::nullopt);
  }
  EXPECT_NEAR(state.people_offset, target, 0.01f);
  // Until the view is built again from the new offset, the rows near 1500 do not exist in the
  // tree.
  sim.rebuild(view(state));
  const auto d = drawn(sim);
  const auto row = d.find("Person 1500");
  ASSERT_TRUE(row.has_value());
  // The rows at the top have been folded away in turn, so the built part moves with the offset
  // instead of growing.
  EXPECT_FALSE(d.has("Person 0"));
  // Its remove button, and its role chooser.
  const auto bins = d.icons_of(18);
  // Matches the icon to its row by height: 9 is half of the 18-pixel icon and 10 reaches roughly
  // the middle of the name block. A tolerance of 12 is less than a row, so a neighbour's icon does
  // not match.
  const auto bin = std::ranges::find_if(bins, [&](const Rectangle& r) { return std::abs(r.y + 9 - row->at.y - 10) < 12; });
  ASSERT_NE(bin, bins.end());
  // The list draws its content unmoved under a translation by its offset.
  EXPECT_TRUE(std::ranges::find(d.calls, "transform 0," + fmt::format("{:g}", -target) + " scale 1") != d.calls.end());
  // Icons are recorded at their place in the full content, while a press is given in window
  // coordinates, so the scroll offset has to come off the y.
  const Point press{centre(*bin).x, centre(*bin).y - state.people_offset};
  sim.click(press);
  // The id proves that the press reached the row that was scrolled to and not one of the same kind
  // elsewhere.
  EXPECT_EQ(sim.messages<Message>(), (std::vector<Message>{Message{Message::RemoveUser{"u1500"}}}));

  // Opened on another resource, the list starts at its top again.
  state.open(space, AccessRole::Owner);
  // Otherwise the offset of the long list would carry over to the next resource, whose list may be
  // far shorter.
  EXPECT_EQ(state.people_offset, 0);
}

TEST(InviteDialogPeopleList, ALongRoleListDrawsItsFirstRowWhole) {
  Appearance light{false};
  // The most room role rows get: a space (no tabs for a viewer, no inherited note) and the lowest, read-only rows.
  // The body's column squeezes the rows that reach its bottom edge; the rows that fit are drawn whole and in the
  // same place however many follow.
  const auto below_role_count = [](std::size_t roles) {
    // With no members set, the direct access count cannot be mistaken for the role count looked up
    // below.
    auto state = loaded(space, AccessRole::Viewer);
    for (std::size_t i = 0; i < roles; ++i) {
      state.role_overrides.push_back({"r" + std::to_string(i), "Role " + std::to_string(i), "", "viewer", ""});
    }
    auto sim = dialog_sim(state);
    auto calls = sim.draw_calls();
    const auto count = std::ranges::find_if(calls, [&](const std::string& call) {
      return call.starts_with("text \"" + std::to_string(roles) + "\"");
    });
    EXPECT_NE(count, calls.end());
    // Starts after the count itself, the one text that differs between lists of different length,
    // so that the remaining calls can be compared directly.
    return std::vector<std::string>(count + 1, calls.end());
  };
  const auto first_row = [](const std::vector<std::string>& calls) {
    // The first role row takes up to five calls. The minimum keeps the range valid when fewer were
    // drawn.
    return std::vector<std::string>(calls.begin(), calls.begin() + std::min<std::ptrdiff_t>(5, std::ssize(calls)));
  };
  const auto one = below_role_count(1);
  ASSERT_GE(one.size(), 5u);
  // Pins the row's place and full height of 39.6, so the comparison below cannot pass with two
  // rows squeezed alike.
  EXPECT_TRUE(one.front().starts_with("quad 24,399.6 472x39.6 ")) << one.front();
  // 200 rows are far more than the body holds, yet the first must be drawn call for call as when
  // it is alone.
  EXPECT_EQ(first_row(below_role_count(200)), first_row(one));
}

TEST(InviteDialogReferenceImages, BothAppearances) {
  // Has to come before the first render, which asks for the font by name.
  test::register_bundled_fonts();
  struct Scene {
    const char* name;
    InviteDialogState state;
  };
  std::vector<Scene> scenes;
  // The scene's name becomes part of the image's file name, so renaming a scene means renaming its
  // references.
  scenes.push_back({"owner_results", owner_with_results()});
  {
    auto state = owner_with_results();
    state.tab = 1;
    // The results are still in the state, but a blank query hides their panel, which would
    // otherwise cover the rows.
    state.search_query.clear();
    state.workspace_roles = {{"r1", "Reviewers", "reviewers", false}, {"r2", "Leads", "leads", false}};
    // Shows the role field with a choice made, where the earlier test has it empty.
    state.new_override_role = "r2";
    scenes.push_back({"roles_tab", std::move(state)});
  }
  {
    // Opened directly and not through `loaded`, so the loading flag stays set and the spinner is
    // drawn.
    auto state = InviteDialogState::opened(space, AccessRole::Editor, true);
    scenes.push_back({"loading", std::move(state)});
  }
  {
    auto state = loaded(document);
    state.online = false;
    // Offline together with a refused load, so the picture has both the notice and the message
    // that replaces the lists.
    state.notice = "HTTP 403";
    scenes.push_back({"error", std::move(state)});
  }
  for (const bool dark : {false, true}) {
    // Lives for one turn of the loop, so the scenes of a turn share one appearance.
    Appearance appearance{dark};
    for (const auto& scene : scenes) {
      auto content = main_view::modal_overlay(view(scene.state), 0, 1);
      Simulator sim{std::move(content), {560, 560}, Font{"Figtree"}};
      // The toolkit's theme is set apart from the app's appearance above, and the two have to
      // agree or the picture would mix light and dark parts.
      sim.set_theme(dark ? Theme::dark() : Theme::light());
      // The dark picture of the error scene, for example, is compared with
      // invite_dialog_error_dark.png.
      test::expect_matches_reference(sim.render(),
                                     std::string{"invite_dialog_"} + scene.name + (dark ? "_dark.png" : "_light.png"),
                                     "app/tests/reference");
    }
  }
}

}  // namespace
}  // namespace app::ui::invite_dialog
