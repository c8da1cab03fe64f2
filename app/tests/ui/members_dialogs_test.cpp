// The members dialog, the management panel's members and roles tabs, the preferences dialog and the role editor,
// drawn from their states: which controls each caller gets, the texts in each state, the messages each control
// sends, driven through the toolkit's simulator; and reference images in both appearances.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "state/members_modal_state.hpp"
#include "state/preferences_modal_state.hpp"
#include "support/appearance_scope.hpp"
#include "support/drawn_calls.hpp"
#include "toolkit/testing.hpp"
#include "ui/management_panel_modal.hpp"
#include "ui/members_modal.hpp"
#include "ui/modal_overlay.hpp"
#include "ui/preferences_modal.hpp"
#include "ui/view_text.hpp"

namespace app::ui {
namespace {

using namespace toolkit;
using app_test::Appearance;
using app_test::centre;
using app_test::Drawn;
using app_test::drawn;
using app_test::on;
using state::MembersMessage;
using state::MembersModalState;
using state::PreferencesModalState;
using state::RolesMessage;
using toolkit::testing::Simulator;
namespace members = state::members_message;
namespace roles = state::roles_message;

// Colours are written the way drawn texts report them: eight lower-case hex digits, alpha last.
// The tests compare them as strings, also against what to_hex returns, so a change of that format
// breaks them all.
constexpr const char* ink = "#202024ff";
constexpr const char* muted = "#88888eff";
constexpr const char* error_red = "#cc3333ff";

// Fills an entry by position: id, name, e-mail, an empty optional, then the role as id, name and
// slug. All the role arguments are plain strings, so a swapped pair compiles and shows up only as
// a wrong text or message.
sync_lib::OrgMemberEntry member(std::string id, std::string name, std::optional<std::string> email, std::string role_id,
                                std::string role_name, std::string slug) {
  return {std::move(id), std::move(name), std::move(email), std::nullopt, std::move(role_id), std::move(role_name),
          std::move(slug)};
}

// Ids, names and slugs all differ, so a test can tell which of them a control uses. The order
// matters too: an opened menu lists the roles in this order, and the chooser tests pick the third
// entry expecting "r-rev".
const std::vector<sync_lib::OrgRoleEntry> workspace_roles{
    {"r-own", "Owner", "owner", true}, {"r-mem", "Member", "member", true}, {"r-rev", "Reviewer", "reviewer", false}};

// The starting point of the members tests: loaded, with one owner, one plain member, one member of
// a role that is not built in and has no e-mail, and one invitation. Tests change their own copy
// before building a view from it.
MembersModalState members_state(bool owner) {
  auto state = MembersModalState::open("w1", "Acme");
  state.loading = false;
  state.caller_is_owner = owner;
  state.roles = workspace_roles;
  state.invite_role_id = "r-mem";
  state.members = {member("u-olga", "Olga Owner", "olga@example.com", "r-own", "Owner", "owner"),
                   member("u-bob", "Bob Stone", "bob@example.com", "r-mem", "Member", "member"),
                   member("u-cy", "Cy Young", std::nullopt, "r-rev", "Reviewer", "reviewer")};
  state.pending_invitations = {{"i-1", "new@example.com", "r-rev", "Reviewer", "reviewer", "2026-01-01"}};
  return state;
}

// The window is 500 x 640, and fixed click points such as (40, 80) hold only for that size. The
// view is built from the state here once, so a later change of the state needs a new simulator or
// a rebuild.
Simulator members_sim(const MembersModalState& state) {
  return Simulator{members_modal::view(state), {500, 640}, test::font()};
}

// The texts drawn after the `before`-th: a menu opened by the last press is drawn last.
std::vector<std::string> texts_after(const Drawn& d, std::size_t before) {
  // A `before` at or past the number of texts gives an empty list. In the chooser test 12 texts
  // stand before the menu opens and 15 after, so entries 12 to 14 come back.
  std::vector<std::string> out;
  for (std::size_t i = before; i < d.texts.size(); ++i) out.push_back(d.texts[i].content);
  return out;
}

// ---- Members dialog ----

TEST(MembersDialog, LoadingWinsOverTheLoadErrorWhichWinsOverTheLists) {
  // The appearance lasts as long as this object, so it has to be a named local that outlives the
  // building and drawing of the view; the expected colours are those of the light appearance.
  Appearance light{false};
  struct Case {
    bool loading;
    std::optional<std::string> load_error;
    std::vector<std::string> body;
  };
  // The second case sets both the flag and the error, which is what shows that loading comes
  // first. The state still holds members and an invitation in all cases, so comparing the whole
  // content proves that the lists are hidden.
  for (const auto& c : std::vector<Case>{
           {true, std::nullopt, {"Members", "Loading members..."}},
           {true, "HTTP 500", {"Members", "Loading members..."}},
           {false, "HTTP 500", {"Members", "HTTP 500", "Retry"}},
       }) {
    auto state = members_state(true);
    state.loading = c.loading;
    state.load_error = c.load_error;
    auto sim = members_sim(state);
    const auto d = drawn(sim);
    EXPECT_EQ(d.contents(), c.body);
    if (c.load_error && !c.loading) {
      EXPECT_EQ(d.find("HTTP 500")->color, error_red);
      sim.click(on(*d.find("Retry")));
    }
    // The close button in the header.
    sim.click(centre(d.icons_of(14).front()));
    // Retry sends Close, the same message as the cross in the header. The error case clicks both
    // and expects two of them; the loading cases click just the cross and expect one.
    std::vector<MembersMessage> expected(c.load_error && !c.loading ? 2 : 1, MembersMessage{members::Close{}});
    EXPECT_EQ(sim.messages<MembersMessage>(), expected);
  }
}

TEST(MembersDialog, AManagerGetsChoosersAndTrashExceptOnOwnerRowsAndEveryoneElseBadges) {
  for (const bool owner : {true, false}) {
    Appearance light{false};
    auto state = members_state(owner);
    auto sim = members_sim(state);
    const auto d = drawn(sim);
    // The invitation block only for the manager.
    EXPECT_EQ(d.has("Email address..."), owner);
    EXPECT_EQ(d.has("Send Invite"), owner);
    // Olga (slug "owner") always shows her badge in the owner colours.
    const auto olga_badge = std::ranges::find_if(d.texts, [](const auto& t) { return t.content == "Owner" && t.color != ink; });
    // A fatal check, because the next line dereferences the iterator. The search skips texts in
    // the ink colour, since that is how a chooser would write a role name, and so finds the badge
    // alone.
    ASSERT_NE(olga_badge, d.texts.end());
    EXPECT_EQ(olga_badge->color, to_hex(members_modal::role_badge_colors("owner", false).text));
    if (owner) {
      // Bob and Cy get choosers (their role names in the text colour) and trash buttons; the invitation a revoke.
      EXPECT_EQ(d.find("Member")->color, ink);
      EXPECT_EQ(d.find("Reviewer")->color, ink);
      const auto trash = d.icons_of(14);
      // The close cross, then Bob's, Cy's and the invitation's trash.
      ASSERT_EQ(trash.size(), 4u);
      // Starts at 1 to leave out the header's cross, which would add a Close message. The clicks
      // follow the drawing order, so the messages below are expected in the order of the rows.
      for (std::size_t i = 1; i < trash.size(); ++i) sim.click(centre(trash[i]));
      EXPECT_EQ(sim.messages<MembersMessage>(),
                (std::vector<MembersMessage>{MembersMessage{members::RemoveMember{"u-bob"}},
                                             MembersMessage{members::RemoveMember{"u-cy"}},
                                             MembersMessage{members::RevokeInvite{"i-1"}}}));
    } else {
      EXPECT_EQ(d.find("Member")->color, to_hex(members_modal::role_badge_colors("member", false).text));
      EXPECT_EQ(d.icons_of(14).size(), 1u);  // only the close cross
    }
  }
}

TEST(MembersDialog, AChooserShowsTheRoleWhoseIdMatchesElseNothingAndAChoiceSendsChangeRole) {
  Appearance light{false};
  auto state = members_state(true);
  // Cutting the list to Olga and Bob and dropping the invitation removes the other places where
  // "Reviewer" would be drawn, so the one left in the expected texts must come from the invitation
  // chooser.
  state.members.resize(2);
  state.pending_invitations.clear();
  // The entry keeps its role name "Member", yet the expected text is empty: the chooser looks the
  // id up among the roles and does not fall back on the name stored with the member.
  state.members[1].role_id = "r-gone";  // Bob's role is not in the list
  state.invite_role_id = "r-rev";
  auto sim = members_sim(state);
  auto d = drawn(sim);
  // The invitation chooser shows "Reviewer"; Bob's shows an empty field (no name, no placeholder).
  EXPECT_EQ(d.contents(), (std::vector<std::string>{"Members", "Email address...", "Reviewer", "Send Invite", "OO",
                                                    "Olga Owner", "olga@example.com", "Owner", "BS", "Bob Stone",
                                                    "bob@example.com", ""}));
  // Bob's chooser: the field right of his e-mail.
  const auto bob = *d.find("bob@example.com");
  // The count marks where the menu's texts will begin. It works because the rest of the dialog
  // draws the same 12 texts after the click as before it.
  const std::size_t before = d.texts.size();
  sim.click({bob.at.x + 330, bob.at.y});
  // The menu exists only after the click, so the dialog has to be drawn again before the entries
  // can be found; the earlier `d` does not hold them.
  d = drawn(sim);
  EXPECT_EQ(texts_after(d, before), (std::vector<std::string>{"Owner", "Member", "Reviewer"}));
  // With 12 texts before the menu this is text 14, its third entry, "Reviewer". The message must
  // carry the member's id and the chosen role's id, not their names.
  sim.click(on(d.texts[before + 2]));
  EXPECT_EQ(sim.messages<MembersMessage>(), (std::vector<MembersMessage>{MembersMessage{members::ChangeRole{"u-bob", "r-rev"}}}));
}

TEST(MembersDialog, PendingInvitesHeadingOnlyWithInvitations) {
  Appearance light{false};
  auto state = members_state(false);
  auto sim = members_sim(state);
  const auto d = drawn(sim);
  EXPECT_EQ(d.find("PENDING INVITES")->color, muted);
  // The invitation's "Pending" badge and its role badge.
  EXPECT_EQ(d.find("Pending")->color, to_hex(members_modal::pending_badge_colors(false).text));
  state.pending_invitations.clear();
  // A fresh simulator for each changed state, because the first one was given elements built while
  // the invitation was still there.
  auto without = members_sim(state);
  EXPECT_FALSE(drawn(without).has("PENDING INVITES"));
  state.members.clear();
  auto empty = members_sim(state);
  // The caller is not an owner, so there is no invitation block either. With both lists empty the
  // dialog draws its title and no text saying that the list is empty, unlike the members tab.
  EXPECT_EQ(drawn(empty).contents(), std::vector<std::string>{"Members"});
}

// `count` members of the row kinds in turn (named, unnamed; editable, owner) and `invitations` invitations.
MembersModalState crowded(std::size_t count, std::size_t invitations) {
  auto state = members_state(true);
  state.members.clear();
  state.pending_invitations.clear();
  // The kinds repeat every six rows: 0 is a named owner, 1 an unnamed member, 2 a named member, 3
  // an unnamed owner, 4 a named member, 5 an unnamed member. Six members therefore cover all four
  // combinations of name and role.
  for (std::size_t i = 0; i < count; ++i) {
    const bool named = i % 2 == 0;
    const bool owner = i % 3 == 0;
    state.members.push_back(member(fmt::format("u{}", i), named ? fmt::format("Person {}", i) : "",
                                   fmt::format("p{}@example.com", i), owner ? "r-own" : "r-mem",
                                   owner ? "Owner" : "Member", owner ? "owner" : "member"));
  }
  for (std::size_t i = 0; i < invitations; ++i) {
    state.pending_invitations.push_back({fmt::format("i{}", i), fmt::format("new{}@example.com", i), "r-rev",
                                         "Reviewer", "reviewer", ""});
  }
  return state;
}

TEST(MembersDialogList, EachRowKindIsAsHighAsItsLayout) {
  Appearance light{false};
  for (const bool owner : {true, false}) {
    auto state = crowded(6, 1);
    state.caller_is_owner = owner;
    const auto options = members_modal::role_options(state.roles);
    for (const auto& entry : state.members) {
      // The row is laid out alone, 452 wide, so the measured height is its own and not affected by
      // neighbours or by the list's scroll area.
      auto sim = Simulator{members_modal::member_row(entry, state, options), {452, 400}, test::font()};
      // Repeats the rule for who gets a chooser: the caller is an owner and the row is not an
      // owner's. The height function takes the result as an argument, so a caller that works it
      // out differently gets the wrong height.
      const bool editable = owner && entry.role_slug != "owner";
      // A list that builds only some of its rows cannot measure the others, so the height
      // calculated for a row has to equal the height the layout gives it. Over hundreds of rows
      // even a small difference would add up, hence the tight tolerance.
      EXPECT_NEAR(sim.layout().bounds.height, members_modal::member_row_height(entry, editable), 0.01f)
          << entry.user_id << " caller is owner " << owner;
    }
    auto invitation = Simulator{members_modal::invitation_row(state.pending_invitations[0], state), {452, 400}, test::font()};
    // The height is asked for with the caller's ownership because the row differs by it: an owner
    // also gets the revoke button.
    EXPECT_NEAR(invitation.layout().bounds.height, members_modal::invitation_row_height(owner), 0.01f) << owner;
  }
}

// The offset the member list reports for a wheel far down: the end of its scroll range.
float reported_end(const MembersModalState& state) {
  auto sim = members_sim(state);
  const auto d = drawn(sim);
  const auto heading = d.find("Members");
  // Not a fatal check, since googletest allows those only in functions that return void. The
  // function returns -1 instead, which no end of a scroll range in these tests can equal, so the
  // caller's comparison fails as well.
  EXPECT_TRUE(heading.has_value());
  if (!heading) return -1;
  // The wheel goes to what lies under the pointer, so the pointer is first put over the list: the
  // middle of the 500 px width and 200 px below the title.
  sim.move_to({250, heading->at.y + 200});
  // Far more than any list here is high, so the offset reported is the limit the list stops at and
  // not the distance asked for.
  sim.wheel(0, -1e7f);
  const auto sent = sim.messages<MembersMessage>();
  EXPECT_EQ(sent.size(), 1u);
  // get_if gives null for any other kind of message, so an unexpected one ends in -1 rather than
  // in a wrong offset being read.
  const auto* scrolled = sent.empty() ? nullptr : sent.back().get_if<members::ListScrolled>();
  return scrolled != nullptr ? scrolled->offset : -1;
}

TEST(MembersDialogList, TheScrollRangeIsThatOfEveryRowLaidOutWhereverTheListStands) {
  Appearance light{false};
  auto state = crowded(600, 60);
  const auto options = members_modal::role_options(state.roles);
  // The reference for the scroll range: the same rows in a plain column in which every row is
  // built. Its spacing of 4, the gaps of 12 and 4 round the heading and the heading's font must
  // match the dialog's list, or the two heights drift apart.
  auto all = column().spacing(4).width(Fill);
  for (const auto& entry : state.members) all.push(members_modal::member_row(entry, state, options));
  all.push(space(Shrink, fixed(12)));
  all.push(label("PENDING INVITES", 12, Color::black(), figtree(700)));
  all.push(space(Shrink, fixed(4)));
  for (const auto& invitation : state.pending_invitations) all.push(members_modal::invitation_row(invitation, state));
  // The height of 100000 gives the column more room than its 660 rows take, so the measured height
  // is that of the content and not of the window.
  auto whole = Simulator{Element{std::move(all)}, {452, 100000}, test::font()};
  // A scroll range is the content's height less the visible height, here 300. Content 1000 high,
  // for example, could be scrolled by 700.
  const float expected_end = whole.layout().bounds.height - 300;
  // At the top, in the middle and at the end different rows are near the view. The range must come
  // out the same at all three, or the end of the list would shift while scrolling.
  for (const float offset : {0.0f, expected_end / 2, expected_end}) {
    state.list_offset = offset;
    EXPECT_NEAR(reported_end(state), expected_end, 0.5f) << offset;
  }
}

// With 2,000 members and 200 invitations only the rows near the view are built: at the top the first member, and
// after a wheel far down (the state keeps the offset the list reports) the last invitation but not the first
// member. A list that has since shrunk below the offset shows its end.
TEST(MembersDialogList, OnlyRowsNearTheViewAreBuilt) {
  Appearance light{false};
  auto state = crowded(2000, 200);
  auto sim = members_sim(state);
  const auto first = drawn(sim);
  EXPECT_TRUE(first.has("Person 0"));
  EXPECT_FALSE(first.has("new199@example.com"));
  // Each of the 2,000 members has at least an e-mail, so building all the rows would give
  // thousands of texts. The bound leaves room for the rows in view and some beyond them.
  EXPECT_LT(first.texts.size(), 200u);
  sim.move_to({250, first.find("Person 0")->at.y + 5});
  sim.wheel(0, -1e7f);
  // The simulator only collects messages and changes no state. Feeding them through update is what
  // puts the reported offset into `state.list_offset`, from which the next view is built;
  // scrolling must not count as closing the dialog.
  for (auto& message : sim.messages<MembersMessage>()) {
    ASSERT_NE(message.get_if<members::ListScrolled>(), nullptr);
    EXPECT_FALSE(state.update(std::move(message), std::nullopt).is_close());
  }
  EXPECT_GT(state.list_offset, 100000);
  // Replaces the elements in the same simulator with ones built from the new offset. Without it
  // the rows built for the top would still be the ones there.
  sim.rebuild(members_modal::view(state));
  const auto end = drawn(sim);
  EXPECT_TRUE(end.has("new199@example.com"));
  EXPECT_FALSE(end.has("Person 0"));
  EXPECT_LT(end.texts.size(), 200u);
  // The offset in the state stays above 100000 while just four rows remain. The view has to cope
  // with an offset past the end, which also happens when members are removed while the list is
  // scrolled down.
  state.pending_invitations.resize(1);
  state.members.resize(3);
  sim.rebuild(members_modal::view(state));
  EXPECT_TRUE(drawn(sim).has("new0@example.com"));
}

TEST(MembersDialog, SendInviteActsOnlyOnANonBlankEmailWhenIdleButEnterAlwaysSends) {
  Appearance light{false};
  struct Case {
    std::string email;
    bool busy;
    bool sends;
  };
  // The cases are an empty text, one of spaces and a tab, a good address while busy, and an
  // address with blanks round it. The last one may be sent, so surrounding blanks do not count
  // against it.
  for (const auto& c : std::vector<Case>{{"", false, false},
                                         {"   \t", false, false},
                                         {"ada@example.com", true, false},
                                         {" ada@example.com ", false, true}}) {
    auto state = members_state(true);
    state.invite_email = c.email;
    state.busy = c.busy;
    // The predicate and the button are both checked, so the two cannot come to disagree unnoticed.
    EXPECT_EQ(members_modal::can_send_invite(state), c.sends) << c.email;
    auto sim = members_sim(state);
    const auto d = drawn(sim);
    sim.click(on(*d.find("Send Invite")));
    // Reading the messages also takes them out. In the last case the click's SendInvite is removed
    // here, which is why the comparison after Enter expects one message and not two.
    EXPECT_EQ(sim.messages<MembersMessage>().size(), c.sends ? 1u : 0u) << c.email;
    // Enter in the field sends whatever the text and the busy flag; the handler decides.
    sim.click({40, 80});
    // The key goes to the field with the focus, which the click at (40, 80) has just given to the
    // e-mail field.
    sim.key_press(keyboard::Named::Enter);
    EXPECT_EQ(sim.messages<MembersMessage>(), std::vector<MembersMessage>{MembersMessage{members::SendInvite{}}}) << c.email;
  }
  // Typing sends the whole text per key.
  auto state = members_state(true);
  auto sim = members_sim(state);
  sim.click({40, 80});
  // The first argument is the key and the last the text it types. The field starts empty, so the
  // whole text sent is "a".
  sim.key_press(std::string{"a"}, {}, "a");
  EXPECT_EQ(sim.messages<MembersMessage>(), std::vector<MembersMessage>{MembersMessage{members::EmailChanged{"a"}}});
}

TEST(MembersDialog, RoleBadgeColoursBySlugInBothAppearances) {
  struct Case {
    std::string_view slug;
    bool dark;
    Color text;
    Color background;
  };
  // Both sides are turned into hex strings, so the comparison is made at the precision of a colour
  // byte and not of a float.
  const auto rgb = [](float r, float g, float b) { return to_hex(Color{r, g, b, 1}); };
  // The slug is matched exactly: "Owner" with a capital gets the same grey as "reviewer", not the
  // owner colours. An empty slug is no error and takes the grey pair of its appearance.
  for (const auto& c : std::vector<Case>{
           {"owner", false, {0.545f, 0.412f, 0.078f, 1}, {0.961f, 0.902f, 0.722f, 1}},
           {"owner", true, {0.9f, 0.75f, 0.35f, 1}, {0.35f, 0.28f, 0.1f, 1}},
           {"member", false, {0.231f, 0.349f, 0.596f, 1}, {0.839f, 0.894f, 1.0f, 1}},
           {"member", true, {0.55f, 0.70f, 0.92f, 1}, {0.15f, 0.22f, 0.38f, 1}},
           {"Owner", false, {0.286f, 0.314f, 0.341f, 1}, {0.914f, 0.925f, 0.937f, 1}},
           {"", true, {0.70f, 0.72f, 0.75f, 1}, {0.22f, 0.22f, 0.25f, 1}},
           {"reviewer", false, {0.286f, 0.314f, 0.341f, 1}, {0.914f, 0.925f, 0.937f, 1}},
       }) {
    const auto colors = members_modal::role_badge_colors(c.slug, c.dark);
    EXPECT_EQ(to_hex(colors.text), rgb(c.text.r, c.text.g, c.text.b)) << c.slug << c.dark;
    EXPECT_EQ(to_hex(colors.background), rgb(c.background.r, c.background.g, c.background.b)) << c.slug << c.dark;
  }
}

TEST(MembersDialog, AMemberWithoutNameOrEmailShowsTheInitialsOfAQuestionMarkAndAnEmptyLine) {
  Appearance light{false};
  auto state = members_state(false);
  state.members = {member("u-x", "", std::nullopt, "r-mem", "Member", "member"),
                   member("u-y", "", "yan@example.com", "r-mem", "Member", "member")};
  state.pending_invitations.clear();
  auto sim = members_sim(state);
  // The first member has neither name nor e-mail and gets "?" for initials, with no other text but
  // the badge. The second has just an e-mail, which gives both the initial "Y" and the line of
  // text, drawn once and not repeated below.
  EXPECT_EQ(drawn(sim).contents(),
            (std::vector<std::string>{"Members", "?", "Member", "Y", "yan@example.com", "Member"}));
}

// ---- Members tab ----

TEST(MembersTab, ACompactListWithoutAvatarsOrBadges) {
  Appearance light{false};
  auto state = members_state(true);
  // Everything that can be absent at once: no name, no e-mail and a role id that is not in the
  // list. The row shows "?" and the slug "ghost"; the stored role name "Gone" is not used.
  state.members.push_back(member("u-q", "", std::nullopt, "r-gone", "Gone", "ghost"));
  state.action_error = "HTTP 409";
  Simulator sim{management_panel_modal::members_tab(state), {480, 500}, test::font()};
  const auto d = drawn(sim);
  EXPECT_EQ(d.contents(), (std::vector<std::string>{"Email address...", "Invite", "HTTP 409", "Olga Owner", "Owner",
                                                    "Bob Stone", "Member", "Cy Young", "Reviewer", "?", "ghost",
                                                    "new@example.com", "(pending)"}));
  EXPECT_EQ(d.find("Member")->color, muted);
  EXPECT_EQ(d.find("new@example.com")->color, muted);
  // The crosses at 12: Bob, Cy, the member without a name, then the invitation; none on Olga's row.
  const auto crosses = d.icons_of(12);
  // The count is fatal so that a missing or extra cross is reported as such, rather than as a
  // confusing list of messages further down.
  ASSERT_EQ(crosses.size(), 4u);
  for (const auto& cross : crosses) sim.click(centre(cross));
  EXPECT_EQ(sim.messages<MembersMessage>(),
            (std::vector<MembersMessage>{MembersMessage{members::RemoveMember{"u-bob"}},
                                         MembersMessage{members::RemoveMember{"u-cy"}},
                                         MembersMessage{members::RemoveMember{"u-q"}},
                                         MembersMessage{members::RevokeInvite{"i-1"}}}));
}

TEST(MembersTab, WhatOthersSeeTheEmptyListAndTheLoadError) {
  Appearance light{false};
  struct Case {
    bool owner;
    bool empty;
    std::optional<std::string> action_error;
    std::optional<std::string> load_error;
    std::vector<std::string> texts;
  };
  // An action error stands above the list and leaves it in place, for callers who are not owners
  // too. A load error replaces the whole tab, including the invitation controls and an action
  // error set at the same time, as the last case shows.
  for (const auto& c : std::vector<Case>{
           {false, false, "HTTP 409", std::nullopt,
            {"HTTP 409", "Olga Owner", "Owner", "Bob Stone", "Member", "Cy Young", "Reviewer", "new@example.com", "(pending)"}},
           {false, true, std::nullopt, std::nullopt, {"No members yet"}},
           {true, true, std::nullopt, std::nullopt, {"Email address...", "Invite", "No members yet"}},
           {true, false, "HTTP 409", "HTTP 500", {"HTTP 500"}},
       }) {
    auto state = members_state(c.owner);
    if (c.empty) {
      // Both lists are emptied, since a remaining invitation would still draw its own row.
      state.members.clear();
      state.pending_invitations.clear();
    }
    state.action_error = c.action_error;
    state.load_error = c.load_error;
    Simulator sim{management_panel_modal::members_tab(state), {480, 500}, test::font()};
    const auto d = drawn(sim);
    EXPECT_EQ(d.contents(), c.texts);
    if (!c.owner) {
      EXPECT_TRUE(d.icons_of(12).empty());
    }
  }
}

TEST(MembersTab, InviteActsOnlyOnANonBlankEmailWhenIdle) {
  Appearance light{false};
  for (const auto& [email, busy, sends] : std::vector<std::tuple<std::string, bool, bool>>{
           {"  ", false, false}, {"a@b.c", true, false}, {"a@b.c", false, true}}) {
    auto state = members_state(true);
    state.invite_email = email;
    state.busy = busy;
    Simulator sim{management_panel_modal::members_tab(state), {480, 500}, test::font()};
    sim.click(on(*drawn(sim).find("Invite")));
    // Takes out the message of the click, if there was one, so that the check after Enter sees
    // only what Enter sent.
    EXPECT_EQ(sim.messages<MembersMessage>().size(), sends ? 1u : 0u) << email;
    sim.click({20, 15});
    // The click at (20, 15) focuses the e-mail field, which is at the very top because the tab has
    // no header. Enter then sends in all three cases, blank or busy, as in the dialog.
    sim.key_press(keyboard::Named::Enter);
    EXPECT_EQ(sim.messages<MembersMessage>(), std::vector<MembersMessage>{MembersMessage{members::SendInvite{}}});
  }
}

// ---- Preferences ----

PreferencesModalState preferences_state(bool owner) {
  auto state = PreferencesModalState::open("w1");
  state.loading = false;
  state.caller_is_owner = owner;
  state.default_role_id = "r-mem";
  // The number is the count of members and the flag marks a built-in role. Counts of 1, 12 and 0
  // show that the text is not adapted to the singular: the first reads "1 members".
  state.roles = {{"r-own", "Owner", "owner", 1, true}, {"r-mem", "Member", "member", 12, true},
                 {"r-rev", "Reviewer", "reviewer", 0, false}};
  return state;
}

// The width of 560 is used again in the click on the default role's pick list, so the two have to
// change together.
Simulator preferences_sim(const PreferencesModalState& state) {
  return Simulator{preferences_modal::view(state), {560, 640}, test::font()};
}

TEST(PreferencesDialog, OwnersGetTheDefaultRoleCreateAndEditOthersOnlyTheList) {
  Appearance light{false};
  {
    auto sim = preferences_sim(preferences_state(true));
    const auto d = drawn(sim);
    EXPECT_EQ(d.contents(),
              (std::vector<std::string>{"Preferences", "Default role for new members", "Member", "Roles", "Create Role",
                                        "Owner", "built-in", "1 members", "Edit", "Member", "built-in", "12 members",
                                        "Edit", "Reviewer", "0 members", "Edit"}));
    EXPECT_EQ(d.find("built-in")->color, muted);
    sim.click(on(*d.find("Create Role")));
    // The positions come from a single drawing made before the first click. They stay valid
    // because no message is applied to the state, so nothing in the dialog moves.
    for (const auto& t : d.texts) {
      if (t.content == "Edit") sim.click(on(t));
    }
    EXPECT_EQ(sim.messages<RolesMessage>(),
              (std::vector<RolesMessage>{RolesMessage{roles::CreateRole{}}, RolesMessage{roles::EditRole{"r-own"}},
                                         RolesMessage{roles::EditRole{"r-mem"}}, RolesMessage{roles::EditRole{"r-rev"}}}));
  }
  auto sim = preferences_sim(preferences_state(false));
  EXPECT_EQ(drawn(sim).contents(),
            (std::vector<std::string>{"Preferences", "Roles", "Owner", "built-in", "1 members", "Member", "built-in",
                                      "12 members", "Reviewer", "0 members"}));
}

TEST(PreferencesDialog, AnUnmatchedDefaultLeavesTheFieldEmptyAndAChoiceStillSendsSetDefaultRole) {
  Appearance light{false};
  auto state = preferences_state(true);
  state.default_role_id = "r-gone";
  auto sim = preferences_sim(state);
  auto d = drawn(sim);
  // Fatal, because the texts after it are read by index and the click below takes its height from
  // this label. An unmatched role still draws an empty text, which keeps "Roles" at index 3.
  ASSERT_EQ(d.texts[1].content, "Default role for new members");
  EXPECT_EQ(d.texts[2].content, "");  // no name in the field
  EXPECT_EQ(d.texts[3].content, "Roles");
  // Counted before the menu opens, so that its entries can be told apart. The click below lands at
  // x = 560 - 24 - 80 = 456: the width, less the right margin, less half of the 160 px pick list.
  const std::size_t before = d.texts.size();
  // The pick list is the last 160 px of the row.
  sim.click({560 - 24 - 80, d.texts[1].at.y + 8});
  d = drawn(sim);
  EXPECT_EQ(texts_after(d, before), (std::vector<std::string>{"Owner", "Member", "Reviewer"}));
  // The third entry of the menu, "Reviewer". A default that matches no role does not keep the
  // owner from choosing a new one.
  sim.click(on(d.texts[before + 2]));
  EXPECT_EQ(sim.messages<RolesMessage>(), std::vector<RolesMessage>{RolesMessage{roles::SetDefaultRole{"r-rev"}}});
}

TEST(PreferencesDialog, LoadingTheErrorWithRetryAndTheActionError) {
  Appearance light{false};
  auto loading = preferences_state(true);
  loading.loading = true;
  // Set together with the loading flag, to show that loading hides the error as it does in the
  // members dialog.
  loading.load_error = "HTTP 500";
  auto sim = preferences_sim(loading);
  EXPECT_EQ(drawn(sim).contents(), (std::vector<std::string>{"Preferences", "Loading preferences..."}));

  auto failed = preferences_state(true);
  failed.load_error = "HTTP 500";
  auto failed_sim = preferences_sim(failed);
  const auto d = drawn(failed_sim);
  EXPECT_EQ(d.contents(), (std::vector<std::string>{"Preferences", "HTTP 500", "Retry"}));
  failed_sim.click(on(*d.find("Retry")));
  failed_sim.click(centre(d.icons_of(14).front()));
  // Retry and the header's cross send the same message, so two equal ones are expected.
  EXPECT_EQ(failed_sim.messages<RolesMessage>(),
            (std::vector<RolesMessage>{RolesMessage{roles::ClosePreferences{}}, RolesMessage{roles::ClosePreferences{}}}));

  for (const bool owner : {true, false}) {
    auto state = preferences_state(owner);
    state.action_error = "HTTP 403";
    auto action_sim = preferences_sim(state);
    // For an owner the title, the row's label and its chosen role come first, so the error is text
    // 3. Other callers have no such row, and it is text 1, directly after the title.
    const auto texts = drawn(action_sim).contents();
    // Under the default-role row for the owner, else right under the header.
    EXPECT_EQ(texts[owner ? 3 : 1], "HTTP 403");
    EXPECT_EQ(drawn(action_sim).find("HTTP 403")->color, error_red);
  }
}

TEST(RolesTab, TheListWithoutCardRetryOrScrollArea) {
  Appearance light{false};
  auto loading = preferences_state(true);
  loading.loading = true;
  Simulator loading_sim{management_panel_modal::roles_tab(loading), {520, 400}, test::font()};
  EXPECT_EQ(drawn(loading_sim).contents(), std::vector<std::string>{"Loading..."});

  auto failed = preferences_state(true);
  failed.load_error = "HTTP 500";
  Simulator failed_sim{management_panel_modal::roles_tab(failed), {520, 400}, test::font()};
  EXPECT_EQ(drawn(failed_sim).contents(), std::vector<std::string>{"HTTP 500"});

  // 40 roles: every row is laid out, the last one below what a 300 high area would show.
  auto many = preferences_state(false);
  many.roles.clear();
  // No role here is built in, and the names carry the index, so finding "Role 39" means that the
  // last row was drawn.
  for (int i = 0; i < 40; ++i) many.roles.push_back({fmt::format("r{}", i), fmt::format("Role {}", i), "x", i, false});
  // 2400 is high enough for all 40 rows, so a row that is not drawn cannot be blamed on the
  // window's edge.
  Simulator tab_sim{management_panel_modal::roles_tab(many), {520, 2400}, test::font()};
  const auto tab = drawn(tab_sim);
  ASSERT_TRUE(tab.has("Role 39"));
  // "Roles" sits at the top (16 below nothing), the first row 8 below the title's line.
  EXPECT_NEAR(tab.find("Roles")->at.y, 16, 0.5);
  EXPECT_GT(tab.find("Role 39")->at.y, 1000);
  // The same roles in the dialog: its list scrolls, so the last row is out of view until someone
  // scrolls down. The tab above lays its rows out in full instead.
  auto dialog_sim = preferences_sim(many);
  EXPECT_FALSE(drawn(dialog_sim).has("Role 39"));
}

// ---- Role editor ----

PreferencesModalState editing(bool built_in) {
  // An editor as it stands once loaded: the typed name equals the loaded one, so Save is not
  // offered until a test changes it. The `built_in` argument affects only the editor; the entry in
  // the list of roles keeps its own flag.
  auto state = preferences_state(true);
  state.selected_role_id = "r-rev";
  state::RoleEditor editor;
  editor.role_id = "r-rev";
  editor.loaded_name = "Reviewer";
  editor.name_input = "Reviewer";
  editor.loaded_slug = "reviewer";
  editor.built_in = built_in;
  // The order here is id, e-mail, name, whereas member() takes id, name, e-mail. Mixing them up
  // compiles, since the e-mail is optional and accepts a string.
  editor.members = {{"u-bob", "bob@example.com", "Bob Stone", std::nullopt}, {"u-cy", std::nullopt, "Cy Young", std::nullopt}};
  state.role_editor = std::move(editor);
  return state;
}

Simulator editor_sim(const PreferencesModalState& state) {
  return Simulator{preferences_modal::role_editor(state), {560, 720}, test::font()};
}

TEST(RoleEditor, WithoutTheSubStateOnlyTheHeaderAndLoadingRoleData) {
  Appearance light{false};
  auto state = preferences_state(true);
  // A role is selected but `role_editor` stays empty, the state between opening a role and having
  // its data. Both ways out must work already: back to the roles and closing the dialog.
  state.selected_role_id = "r-rev";
  auto sim = editor_sim(state);
  const auto d = drawn(sim);
  EXPECT_EQ(d.contents(), (std::vector<std::string>{"\u2190 Back", "Loading role data..."}));
  sim.click(on(*d.find("\u2190 Back")));
  sim.click(centre(d.icons_of(14).front()));
  EXPECT_EQ(sim.messages<RolesMessage>(),
            (std::vector<RolesMessage>{RolesMessage{roles::BackToRoles{}}, RolesMessage{roles::ClosePreferences{}}}));
}

TEST(RoleEditor, SaveShowsOnAByteDifferenceOfTheNameOfARoleThatIsNotBuiltIn) {
  Appearance light{false};
  struct Case {
    std::string input;
    bool built_in;
    bool save;
  };
  // The typed name is compared exactly with the loaded one: a trailing space, another case or an
  // empty text each count as a change. Save is thus offered for an empty name too; the button does
  // not judge whether the name is valid. A built-in role gets no Save even when the texts differ.
  for (const auto& c : std::vector<Case>{{"Reviewer", false, false},
                                         {"Reviewer ", false, true},
                                         {"reviewer", false, true},
                                         {"", false, true},
                                         {"Reviewers", true, false}}) {
    auto state = editing(c.built_in);
    state.role_editor->name_input = c.input;
    auto sim = editor_sim(state);
    const auto d = drawn(sim);
    EXPECT_EQ(d.has("Save"), c.save) << c.input;
    if (c.save) {
      sim.click(on(*d.find("Save")));
      EXPECT_EQ(sim.messages<RolesMessage>(), std::vector<RolesMessage>{RolesMessage{roles::SaveRoleName{}}});
    }
  }
}

TEST(RoleEditor, ABuiltInRoleTakesNoTypingOrDeletionYetSearchesAddsAndRemoves) {
  Appearance light{false};
  for (const bool built_in : {false, true}) {
    auto state = editing(built_in);
    // The single letter serves as the label by which the search field is found below, as find
    // looks for a whole text and not a part of one.
    state.role_editor->member_search_text = "a";
    state.role_editor->candidates = {member("u-ada", "Ada", "ada@example.com", "r-mem", "Member", "member"),
                                     member("u-al", "Al", std::nullopt, "r-mem", "Member", "member")};
    auto sim = editor_sim(state);
    const auto d = drawn(sim);
    EXPECT_EQ(d.has("Delete Role"), !built_in);
    // Typing into the name field.
    ASSERT_TRUE(d.has("Reviewer"));
    sim.click(on(*d.find("Reviewer")));
    // A click may set the cursor anywhere in the word. End moves it behind the last letter, so
    // that typing "s" gives "Reviewers" and not a letter in the middle.
    sim.key_press(keyboard::Named::End);
    sim.key_press(std::string{"s"}, {}, "s");
    sim.key_press(keyboard::Named::Enter);
    // Typing into the search field; Enter sends nothing there either.
    sim.click(on(*d.find("a")));
    sim.key_press(keyboard::Named::End);
    sim.key_press(std::string{"d"}, {}, "d");
    sim.key_press(keyboard::Named::Enter);
    for (const auto& t : d.texts) {
      if (t.content == "Add") sim.click(on(t));
    }
    // The crosses at 12 belong to the role's members, Bob and then Cy. The header's cross is drawn
    // at 14 and is not among them.
    for (const auto& cross : d.icons_of(12)) sim.click(centre(cross));
    std::vector<RolesMessage> expected;
    // The one difference a built-in role makes to the messages: typing in its name field sends
    // nothing. No SaveRoleName is expected in either case, although Enter was pressed in the name
    // field.
    if (!built_in) expected.push_back(RolesMessage{roles::RoleNameChanged{"Reviewers"}});
    for (RolesMessage m : {RolesMessage{roles::MemberSearchChanged{"ad"}}, RolesMessage{roles::AddRoleMember{"u-ada"}},
                           RolesMessage{roles::AddRoleMember{"u-al"}}, RolesMessage{roles::RemoveRoleMember{"u-bob"}},
                           RolesMessage{roles::RemoveRoleMember{"u-cy"}}}) {
      expected.push_back(m);
    }
    EXPECT_EQ(sim.messages<RolesMessage>(), expected) << built_in;
  }
}

TEST(RoleEditor, TheMemberAreaResultCardsAndErrors) {
  Appearance light{false};
  struct Case {
    const char* what;
    bool loading;
    bool no_members;
    std::vector<std::string> tail;  // the texts after the search field
  };
  // The loading case keeps both members in the state, so their absence from the expected texts
  // shows that loading hides them. Both errors are set in each case, which fixes their places: the
  // name error under the field, the action error between the member area and the delete button.
  for (const auto& c : std::vector<Case>{
           {"loading", true, false, {"Loading members...", "HTTP 502", "Delete Role"}},
           {"empty", false, true, {"No members assigned to this role", "HTTP 502", "Delete Role"}},
           // Cy has no e-mail: an empty line, so the card keeps its height.
           {"members", false, false, {"Bob Stone", "bob@example.com", "Cy Young", "HTTP 502", "Delete Role"}},
       }) {
    auto state = editing(false);
    state.role_editor->loading_members = c.loading;
    if (c.no_members) state.role_editor->members.clear();
    state.role_editor->action_error = "HTTP 502";
    state.role_editor->name_error = "Name cannot be empty";
    auto sim = editor_sim(state);
    auto texts = drawn(sim).contents();
    // The texts shared by the cases come first and the case's own are appended, so the comparison
    // covers the whole editor and would also catch a text in the wrong place.
    std::vector<std::string> head{"\u2190 Back", "Role Name", "Reviewer", "Name cannot be empty", "Members",
                                  "Search members to add..."};
    head.insert(head.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(texts, head) << c.what;
  }
}

TEST(RoleEditor, TheDeleteConfirmationAndItsCancel) {
  Appearance light{false};
  auto state = editing(false);
  auto sim = editor_sim(state);
  sim.click(on(*drawn(sim).find("Delete Role")));
  EXPECT_EQ(sim.messages<RolesMessage>(), std::vector<RolesMessage>{RolesMessage{roles::RequestDeleteRole{}}});
  // The request alone changes nothing on screen, as the simulator does not apply messages. The
  // test sets the flag by hand and builds a new view from it.
  state.role_editor->confirming_deletion = true;
  auto confirm = editor_sim(state);
  const auto d = drawn(confirm);
  EXPECT_FALSE(d.has("Delete Role"));
  const auto question =
      d.find("Are you sure you want to delete this role? Members will be reassigned to the default role.");
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(question->color, to_hex(Color{0.6f, 0.3f, 0.1f, 1}));
  EXPECT_EQ(d.find("Cancel")->color, "#000000ff");
  confirm.click(on(*d.find("Cancel")));
  // find matches whole texts, so "Delete" is the confirming button and cannot be "Delete Role". It
  // can still be clicked after Cancel because the view is not rebuilt in between.
  confirm.click(on(*d.find("Delete")));
  EXPECT_EQ(confirm.messages<RolesMessage>(),
            (std::vector<RolesMessage>{RolesMessage{roles::CancelDeleteRole{}}, RolesMessage{roles::ConfirmDeleteRole{}}}));
}

// ---- Reference images ----

TEST(MembersDialogsReferenceImages, BothAppearances) {
  // Has to come before the rendering below, which asks for "Figtree" by name; with another font in
  // its place the images would not match.
  test::register_bundled_fonts();
  for (const bool dark : {false, true}) {
    Appearance appearance{dark};
    // A changed name and an open confirmation in one state, so a single picture shows the Save
    // button as well as the question before deletion.
    auto confirming = editing(false);
    confirming.role_editor->confirming_deletion = true;
    confirming.role_editor->name_input = "Reviewers";
    struct Scene {
      const char* name;
      Element element;
      Size size;
    };
    std::vector<Scene> scenes;
    // The view functions take no appearance as an argument, so the scenes are built anew in each
    // round, while the `appearance` object above is in force.
    scenes.push_back({"members_manager", members_modal::view(members_state(true)), {560, 600}});
    scenes.push_back({"preferences", preferences_modal::view(preferences_state(true)), {620, 560}});
    scenes.push_back({"role_editor_confirm", preferences_modal::role_editor(confirming), {620, 720}});
    for (auto& scene : scenes) {
      // The element is moved out of the scene, so a scene can be rendered just once.
      Simulator sim{main_view::modal_overlay(std::move(scene.element), 0, 1), scene.size, Font{"Figtree"}};
      // The toolkit's theme is set separately from the appearance that the views were built under,
      // and both must follow `dark`. A dark "preferences" scene is then compared with
      // "preferences_dark.png".
      sim.set_theme(dark ? Theme::dark() : Theme::light());
      test::expect_matches_reference(sim.render(), std::string{scene.name} + (dark ? "_dark.png" : "_light.png"),
                                     "app/tests/reference");
    }
  }
}

}  // namespace
}  // namespace app::ui
