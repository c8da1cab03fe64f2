// The management panel (header, tabs, offline notice, loading, the inline role editor), its structure tab and the
// share dialog, drawn from their states: which controls each caller gets, the texts in each state, the messages
// each control sends through the toolkit's simulator; and reference images in both appearances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fixture.hpp"
#include "python_oracle.hpp"
#include "state/management_panel_state.hpp"
#include "support/appearance_scope.hpp"
#include "support/drawn_calls.hpp"
#include "toolkit/testing.hpp"
#include "ui/management_panel_modal.hpp"
#include "ui/modal_overlay.hpp"
#include "ui/share_dialog.hpp"

namespace app::ui::panel_view_test {
namespace {

using namespace toolkit;
using app_test::Appearance;
using app_test::centre;
using app_test::Drawn;
using app_test::drawn;
using app_test::on;
using state::ManagementPanelMessage;
using state::ManagementPanelState;
using state::RolesMessage;
using state::WorkspaceRole;
using toolkit::testing::Simulator;
namespace panel = state::panel_message;
namespace roles = state::roles_message;
namespace share = share_dialog::share_message;
using share_dialog::ShareDialogMessage;
using share_dialog::ShareEntry;

// These are the texts' colours in the light appearance, spelled as the drawing recorder reports
// them, with alpha last. A test that compares against them therefore holds an Appearance
// light{false} first.
constexpr const char* ink = "#202024ff";
constexpr const char* muted = "#88888eff";
constexpr const char* error_red = "#cc3333ff";
constexpr Size panel_size{600, 680};

// Counts texts whose whole content equals the argument, not those that merely contain it, so
// "Remove" would not match a longer sentence with that word in it.
std::size_t count_of(const Drawn& d, std::string_view content) {
  return static_cast<std::size_t>(std::ranges::count(d.texts, content, &app_test::DrawnText::content));
}

// The spinner is the only widget here that strokes an arc.
bool has_spinner(const Drawn& d) {
  return std::ranges::any_of(d.calls, [](const std::string& call) { return call.starts_with("stroke"); });
}

// Builds one space row. The 0 is the document count, which the loop below replaces with a sum, and
// the 4 is the member count, the same for each space made here.
state::StructureSpaceRow space_of(std::string id, std::string name, std::vector<state::StructureCollectionRow> collections,
                                  bool read_only = false) {
  state::StructureSpaceRow row{std::move(id), std::move(name), std::move(collections), 0, 4, read_only};
  // The total is derived from the row's own collections, so the two can't disagree: Design gets 3
  // + 1 = 4 documents and Ops, with no collections, stays at 0. The loop reads row.collections
  // because the parameter has already been moved from.
  for (const auto& collection : row.collections) row.document_count += collection.document_count;
  return row;
}

// Two spaces: Design (Specs with 3 documents, Drafts read-only with 1) and Ops (no collections).
ManagementPanelState panel_state(WorkspaceRole role) {
  // The baseline most panel tests start from and then change in a field or two. Expected ids, icon
  // counts and text lists below depend on these exact rows, so a new row or role here shifts many
  // of them.
  ManagementPanelState state;
  state.workspace_id = "w1";
  state.workspace_name = "Acme";
  state.caller_role = role;
  state.connected = true;
  const bool member = role == WorkspaceRole::Member;
  // Drafts is read-only for everyone but an owner, while the other rows are read-only only for a
  // member. That gives the editor a mixed list, with one locked row among three editable ones.
  state.structure = {space_of("s1", "Design", {{"c1", "Specs", 3, 2, member}, {"c2", "Drafts", 1, 7, role != WorkspaceRole::Owner}}, member),
                     space_of("s2", "Ops", {}, member)};
  state.members_tab = state::MembersModalState::open("w1", "Acme");
  // The loading flag has to be off in both embedded tab states, or the Members and Settings pages
  // would draw a spinner instead of their contents.
  state.members_tab.loading = false;
  state.members_tab.caller_is_owner = role == WorkspaceRole::Owner;
  // Bob is the only member. His id "u-bob" is what the removal message must carry, and his role is
  // the same "r-mem" that the roles list below marks as built-in and as the default.
  state.members_tab.members = {{"u-bob", "Bob Stone", "bob@example.com", std::nullopt, "r-mem", "Member", "member"}};
  state.roles_tab = state::PreferencesModalState::open("w1");
  state.roles_tab.loading = false;
  state.roles_tab.caller_is_owner = role == WorkspaceRole::Owner;
  state.roles_tab.roles = {{"r-mem", "Member", "member", 1, true}, {"r-rev", "Reviewer", "reviewer", 0, false}};
  state.roles_tab.default_role_id = "r-mem";
  return state;
}

// The simulator gets a view built once from the state as it is now. Clicks only collect messages:
// to see a change, a test must pass them to the state's update and call rebuild with a fresh view.
Simulator panel_sim(const ManagementPanelState& state) {
  return Simulator{management_panel_modal::view(state), panel_size, test::font()};
}

// ---- Header and tabs ----

TEST(ManagementPanelHeader, TheNameCutAgreesWithPython) {
  // The names sit around two limits: up to 64 bytes a name stays whole, and a longer one keeps at
  // most 61 bytes plus "...". The multi-byte cases place a character before, across and after byte
  // 61, since a cut must not leave half a character behind.
  const std::vector<std::string> names{
      std::string(64, 'a'),                                   // whole
      std::string(65, 'b'),                                   // 61 bytes and "..."
      std::string(60, 'c') + "\u00e9" + "tail",               // a 2-byte character across the cut
      std::string(59, 'd') + "\u20ac" + "tail",               // a 3-byte one, its last byte at 61
      std::string(60, 'e') + "\u20ac" + "tail",               // a 3-byte one from byte 60
      std::string(58, 'f') + "\U0001F600" + "tail",           // a 4-byte one ending at the cut
      std::string(59, 'g') + "\U0001F600" + "tail",           // a 4-byte one across the cut
      std::string(61, 'h') + "\U0001F600",                    // a character right after the cut
      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
      "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",  // 66 bytes of 2-byte ones
      "",
  };
  // Each name goes to Python as one line of hex, so quoting and encoding can't alter its bytes,
  // and the empty name becomes an empty line. The loop variable is unsigned because a signed byte
  // such as 0xc3 would be formatted as a negative number.
  std::string input;
  for (const auto& name : names) {
    for (const unsigned char byte : name) input += fmt::format("{:02x}", byte);
    input += '\n';
  }
  // Slicing off the last piece of the split drops only what follows the final newline, so the
  // empty name's blank line survives. Decoding with "ignore" discards an incomplete character at
  // the cut: 60 times 'c' and a 2-byte character leave one stray byte at 61, which goes, giving 60
  // + 3 = 63 bytes.
  const std::string script = R"(import sys
for line in open(sys.argv[1]).read().split("\n")[:-1]:
    s = bytes.fromhex(line).decode()
    out = s if len(s.encode()) <= 64 else s.encode()[:61].decode("utf-8", "ignore") + "..."
    print(out.encode().hex())
)";
  const std::string answers = test_peers::run_python(script, input);
  std::vector<std::string> expected;
  // Splits the answers at each newline and turns the hex pairs back into bytes. A blank line
  // yields an empty string, because the inner loop's condition fails at once. A lone character
  // after the last pair, such as a carriage return, is skipped by the same condition.
  for (std::size_t start = 0, end; (end = answers.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string bytes;
    for (std::size_t i = start; i + 1 < end; i += 2) bytes += static_cast<char>(std::stoi(answers.substr(i, 2), nullptr, 16));
    expected.push_back(bytes);
  }
  // This must stop the test on a mismatch, since the loop below indexes expected with the
  // positions of names.
  ASSERT_EQ(expected.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(management_panel_modal::shortened_name(names[i]), expected[i]) << i;
  }
  // 61 kept bytes plus the three dots make 64, so a cut name is never longer than the longest name
  // that is left whole.
  EXPECT_EQ(management_panel_modal::shortened_name(names[1]).size(), 64u);
  // The header draws the cut name in bold text colour.
  Appearance light{false};
  auto state = panel_state(WorkspaceRole::Owner);
  // This name has a 4-byte character in bytes 59 to 62, across the cut, so the header must show 59
  // letters and "..." with no remnant of the character.
  state.workspace_name = names[6];
  auto sim = panel_sim(state);
  const auto d = drawn(sim);
  ASSERT_TRUE(d.has(expected[6]));
  EXPECT_EQ(d.find(expected[6])->color, ink);
}

TEST(ManagementPanelHeader, TheRoleBadgeAndTheTabsByRole) {
  Appearance light{false};
  // One row per role: the badge's text, and whether the Settings tab is offered, which is so for
  // the owner alone.
  struct Case {
    WorkspaceRole role;
    std::string badge;
    bool settings;
  };
  for (const auto& c : std::vector<Case>{{WorkspaceRole::Owner, "Owner", true},
                                         {WorkspaceRole::Editor, "Editor", false},
                                         {WorkspaceRole::Member, "Member", false}}) {
    auto sim = panel_sim(panel_state(c.role));
    const auto d = drawn(sim);
    // The lookups by index rely on the drawing order: workspace name, badge, then the tabs. The
    // count is asserted first so that a missing text fails the test instead of reading past the
    // end.
    ASSERT_GE(d.texts.size(), 4u);
    EXPECT_EQ(d.texts[1].content, c.badge);
    EXPECT_EQ(d.texts[1].color, muted);
    EXPECT_EQ(d.texts[2].content, "Structure");
    EXPECT_EQ(d.texts[3].content, "Members");
    EXPECT_EQ(d.has("Settings"), c.settings) << c.badge;
    // The selected tab in the text colour, the others muted.
    EXPECT_EQ(d.texts[2].color, ink);
    EXPECT_EQ(d.texts[3].color, muted);
    // The view is not rebuilt between the clicks, so the positions recorded in d stay valid.
    // Structure also remains the selected tab throughout, and the click on it below shows that a
    // selected tab still sends its message.
    sim.click(on(d.texts[3]));
    if (c.settings) sim.click(on(*d.find("Settings")));
    sim.click(on(d.texts[2]));
    // The close cross: the first 14-wide icon, in the header.
    sim.click(centre(d.icons_of(14).front()));
    // The expected messages follow the order of the clicks: Members, Settings for an owner only,
    // Structure, then the close cross.
    std::vector<ManagementPanelMessage> expected{ManagementPanelMessage{panel::SelectTab{ManagementPanelState::kMembersTab}}};
    if (c.settings) expected.push_back(ManagementPanelMessage{panel::SelectTab{ManagementPanelState::kSettingsTab}});
    expected.push_back(ManagementPanelMessage{panel::SelectTab{ManagementPanelState::kStructureTab}});
    expected.push_back(ManagementPanelMessage{panel::Close{}});
    EXPECT_EQ(sim.messages<ManagementPanelMessage>(), expected) << c.badge;
  }
}

TEST(ManagementPanel, TheOfflineNoticeOnlyOnMembersAndSettings) {
  Appearance light{false};
  const std::string notice = "You're offline. Member and role changes are disabled until you reconnect.";
  for (const std::uint8_t tab : {ManagementPanelState::kStructureTab, ManagementPanelState::kMembersTab,
                                 ManagementPanelState::kSettingsTab}) {
    // Three tabs by two connection states give six drawings, of which just two show the notice:
    // Members and Settings while offline.
    for (const bool online : {true, false}) {
      auto state = panel_state(WorkspaceRole::Owner);
      state.tab = tab;
      state.connected = online;
      auto sim = panel_sim(state);
      const auto d = drawn(sim);
      EXPECT_EQ(d.has(notice), !online && tab != ManagementPanelState::kStructureTab) << int{tab} << online;
      // The colour is looked up only where the notice was drawn, because find has nothing to point
      // to otherwise.
      if (d.has(notice)) {
        EXPECT_EQ(d.find(notice)->color, muted);
      }
    }
  }
}

TEST(ManagementPanel, EachTabsPageItsSpinnerWhileLoadingAndNothingWithoutState) {
  Appearance light{false};
  struct Case {
    const char* what;
    std::uint8_t tab;
    WorkspaceRole role;
    bool loading;
    bool spinner;
    std::vector<std::string> page;  // the texts after the tab bar
  };
  for (const auto& c : std::vector<Case>{
           {"members", ManagementPanelState::kMembersTab, WorkspaceRole::Owner, false, false,
            {"Email address...", "Invite", "Bob Stone", "member"}},
           {"members loading", ManagementPanelState::kMembersTab, WorkspaceRole::Owner, true, true, {}},
           {"roles", ManagementPanelState::kSettingsTab, WorkspaceRole::Owner, false, false,
            {"Default role for new members", "Member", "Roles", "Create Role", "Member", "built-in", "1 members", "Edit",
             "Reviewer", "0 members", "Edit"}},
           {"roles loading", ManagementPanelState::kSettingsTab, WorkspaceRole::Owner, true, true, {}},
           // A caller who is not an owner has no roles state: nothing.
           {"roles of an editor", ManagementPanelState::kSettingsTab, WorkspaceRole::Editor, false, false, {}},
           {"structure loading", ManagementPanelState::kStructureTab, WorkspaceRole::Owner, true, true, {}},
       }) {
    // panel_state fills in the roles list for the editor as well, so the empty page in that case
    // comes from the caller not being an owner and not from an empty list.
    auto state = panel_state(c.role);
    state.tab = c.tab;
    // All three loading flags are set together; the selected tab decides which of them matters, so
    // one table serves all the pages.
    state.members_tab.loading = c.loading;
    state.roles_tab.loading = c.loading;
    state.structure_loading = c.loading;
    auto sim = panel_sim(state);
    const auto d = drawn(sim);
    const auto texts = d.contents();
    // The texts before the page are the workspace name, the badge and the tabs: 2 + 3 = 5 for an
    // owner, and 4 for the others, who have no Settings tab.
    const std::size_t bar = c.role == WorkspaceRole::Owner ? 5 : 4;
    // The rest of the texts is compared as a whole, so an extra or reordered text fails too, and
    // an empty expected page proves that nothing but the header and tab bar was drawn.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(bar), texts.end()), c.page) << c.what;
    EXPECT_EQ(has_spinner(d), c.spinner) << c.what;
  }
}

// Each embedded tab sends its own message type, and the panel wraps it in Roles or Members. The
// test clicks one control on each page and expects the inner message unchanged inside the wrapper.
TEST(ManagementPanel, TheTabsMessagesTravelInsideMembersAndRoles) {
  Appearance light{false};
  auto state = panel_state(WorkspaceRole::Owner);
  state.tab = ManagementPanelState::kSettingsTab;
  auto sim = panel_sim(state);
  auto d = drawn(sim);
  sim.click(on(*d.find("Create Role")));
  state.tab = ManagementPanelState::kMembersTab;
  // Rebuilding swaps the view but keeps the messages collected so far, which is why both clicks
  // show up in the one comparison at the end. The positions must be read again afterwards, since
  // the page is now a different one.
  sim.rebuild(management_panel_modal::view(state));
  d = drawn(sim);
  sim.click(centre(d.icons_of(12).front()));  // Bob's cross
  EXPECT_EQ(sim.messages<ManagementPanelMessage>(),
            (std::vector<ManagementPanelMessage>{
                ManagementPanelMessage{panel::Roles{RolesMessage{roles::CreateRole{}}}},
                ManagementPanelMessage{panel::Members{state::MembersMessage{state::members_message::RemoveMember{"u-bob"}}}}}));
}

// ---- Inline role editor ----

ManagementPanelState editing_role(bool built_in) {
  // Opens the Settings tab on the editor for "r-rev". Two parts of the state work together:
  // selected_role_id makes the page an editor instead of the list, and role_editor supplies what
  // the editor contains.
  auto state = panel_state(WorkspaceRole::Owner);
  state.tab = ManagementPanelState::kSettingsTab;
  state.roles_tab.selected_role_id = "r-rev";
  state::RoleEditor editor;
  editor.role_id = "r-rev";
  editor.loaded_name = "Reviewer";
  editor.name_input = "Reviewer";
  editor.built_in = built_in;
  // The three members cover the fallback for the shown name: Bob has one, "u-cy" has an empty name
  // and so shows the e-mail, and "u-q" has neither and so shows "?".
  editor.members = {{"u-bob", "bob@example.com", "Bob Stone", std::nullopt},
                    {"u-cy", "cy@example.com", "", std::nullopt},
                    {"u-q", std::nullopt, "", std::nullopt}};
  state.roles_tab.role_editor = std::move(editor);
  return state;
}

std::vector<std::string> page_texts(const Drawn& d) {
  // Skips the workspace name, the badge and an owner's three tabs. It works only for a drawing
  // made for an owner, since other callers have one tab fewer, and it needs at least five texts to
  // be there.
  const auto texts = d.contents();
  return {texts.begin() + 5, texts.end()};
}

TEST(InlineRoleEditor, TheLayoutMembersByNameElseEmailElseQuestionMarkAndTheirRemoval) {
  Appearance light{false};
  auto state = editing_role(false);
  // Both errors are set, but only this one may appear. The exact list below would fail if "HTTP
  // 502" were drawn anywhere on the page.
  state.roles_tab.role_editor->name_error = "Name cannot be empty";
  state.roles_tab.role_editor->action_error = "HTTP 502";  // not shown here
  auto sim = panel_sim(state);
  const auto d = drawn(sim);
  EXPECT_EQ(page_texts(d), (std::vector<std::string>{"\u2190 Back to roles", "Role Name", "Reviewer", "Save",
                                                     "Name cannot be empty", "Members", "Bob Stone", "Remove",
                                                     "cy@example.com", "Remove", "?", "Remove", "Delete Role"}));
  EXPECT_EQ(d.find("Name cannot be empty")->color, error_red);
  EXPECT_EQ(d.find("Remove")->color, error_red);
  EXPECT_EQ(d.find("Delete Role")->color, error_red);
  // Going back is clicked first, yet the editor's other controls are still there for the next
  // clicks, because the message is only collected and not applied to the state.
  sim.click(on(*d.find("\u2190 Back to roles")));
  // "Remove" occurs once per member, so the loop clicks each occurrence in drawing order. The ids
  // in the messages then show that each button belongs to its own row.
  for (const auto& t : d.texts) {
    if (t.content == "Remove") sim.click(on(t));
  }
  sim.click(on(*d.find("Delete Role")));
  std::vector<ManagementPanelMessage> expected;
  for (RolesMessage m : {RolesMessage{roles::BackToRoles{}}, RolesMessage{roles::RemoveRoleMember{"u-bob"}},
                         RolesMessage{roles::RemoveRoleMember{"u-cy"}}, RolesMessage{roles::RemoveRoleMember{"u-q"}},
                         RolesMessage{roles::RequestDeleteRole{}}}) {
    expected.push_back(ManagementPanelMessage{panel::Roles{std::move(m)}});
  }
  EXPECT_EQ(sim.messages<ManagementPanelMessage>(), expected);
  // Without the editor's state: only the way back.
  state.roles_tab.role_editor.reset();
  // selected_role_id is still set at this point, so the page remains in its editor form and does
  // not fall back to the list of roles.
  auto bare = panel_sim(state);
  EXPECT_EQ(page_texts(drawn(bare)), std::vector<std::string>{"\u2190 Back to roles"});
}

TEST(InlineRoleEditor, SaveActsOnANonBlankNameWhenIdleAndEnterSendsNothing) {
  Appearance light{false};
  // saves holds only where the name has something besides blanks and no save is running. An
  // unchanged name counts as well: "Reviewer" equals the loaded name and is still expected to be
  // sent.
  struct Case {
    std::string name;
    bool saving;
    bool saves;
  };
  for (const auto& c : std::vector<Case>{{"", false, false}, {" \t ", false, false}, {"Reviewer", true, false},
                                         {"Reviewer", false, true}, {" x ", false, true}}) {
    // The save rule and the typing are checked for built-in roles too. Only the "Delete Role"
    // button depends on the flag.
    for (const bool built_in : {false, true}) {
      auto state = editing_role(built_in);
      state.roles_tab.role_editor->name_input = c.name;
      state.roles_tab.role_editor->saving = c.saving;
      auto sim = panel_sim(state);
      const auto d = drawn(sim);
      sim.click(on(*d.find("Save")));
      // Typing into the name field, built-in or not, then Enter.
      sim.click({60, d.find("Save")->at.y + 5});
      // End puts the caret behind the last character, so the typed letter is appended: " x "
      // becomes " x s". The message must carry the text as typed, without trimming.
      sim.key_press(keyboard::Named::End);
      sim.key_press(std::string{"s"}, {}, "s");
      sim.key_press(keyboard::Named::Enter);
      std::vector<ManagementPanelMessage> expected;
      // The Save click comes before the typing, so its message is first when it exists at all. The
      // list ends with the name change, which is how it shows that Enter added nothing.
      if (c.saves) expected.push_back(ManagementPanelMessage{panel::Roles{RolesMessage{roles::SaveRoleName{}}}});
      expected.push_back(ManagementPanelMessage{panel::Roles{RolesMessage{roles::RoleNameChanged{c.name + "s"}}}});
      EXPECT_EQ(sim.messages<ManagementPanelMessage>(), expected) << '"' << c.name << '"' << c.saving << built_in;
      EXPECT_EQ(d.has("Delete Role"), !built_in);
    }
  }
}

// A successful rename leaves the busy flag set, so "Save" stays disabled until the editor is entered again.
TEST(InlineRoleEditor, SaveStaysDisabledAfterASuccessfulRenameUntilTheEditorIsEnteredAgain) {
  Appearance light{false};
  auto state = editing_role(false);
  // Builds a new view from the current state on each call and returns how many messages the click
  // produced: 1 when the button is enabled, 0 when it is not. The state is captured by reference,
  // so the updates between the calls take effect.
  const auto press_save = [&] {
    auto sim = panel_sim(state);
    sim.click(on(*drawn(sim).find("Save")));
    return sim.messages<ManagementPanelMessage>().size();
  };
  // Establishes that the button works at first; without this, the 0 expected after the rename
  // would prove nothing.
  ASSERT_EQ(press_save(), 1u);
  (void)state.update(ManagementPanelMessage{panel::Roles{RolesMessage{roles::SaveRoleName{}}}}, std::nullopt);
  (void)state.roles_tab.apply_role_change(std::nullopt, std::nullopt);
  EXPECT_EQ(press_save(), 0u);
  // A failure clears it.
  (void)state.roles_tab.apply_role_change("HTTP 500", std::nullopt);
  EXPECT_EQ(press_save(), 1u);
  (void)state.update(ManagementPanelMessage{panel::Roles{RolesMessage{roles::SaveRoleName{}}}}, std::nullopt);
  (void)state.roles_tab.apply_role_change(std::nullopt, std::nullopt);
  (void)state.update(ManagementPanelMessage{panel::Roles{RolesMessage{roles::BackToRoles{}}}}, std::nullopt);
  (void)state.update(ManagementPanelMessage{panel::Roles{RolesMessage{roles::EditRole{"r-rev"}}}}, std::nullopt);
  // One message here means that the editor, after being left and opened again, has no busy flag
  // and holds a name that is not blank, as "Save" requires both.
  EXPECT_EQ(press_save(), 1u);
}

TEST(InlineRoleEditor, TheConfirmationRowAndOfflineDeletionKeepingTheButton) {
  Appearance light{false};
  auto state = editing_role(false);
  // The flag is set directly in the state, so this half tests only the drawing. The step from the
  // button to the confirmation goes through update, and is exercised in the offline half below.
  state.roles_tab.role_editor->confirming_deletion = true;
  auto sim = panel_sim(state);
  const auto d = drawn(sim);
  const auto page = page_texts(d);
  // The confirmation is the last thing on the page, in the place of "Delete Role", so the final
  // three texts are enough to identify it.
  EXPECT_EQ(std::vector<std::string>(page.end() - 3, page.end()),
            (std::vector<std::string>{"Are you sure?", "Yes, delete", "Cancel"}));
  EXPECT_FALSE(d.has("Delete Role"));
  EXPECT_EQ(d.find("Are you sure?")->color, error_red);
  EXPECT_EQ(d.find("Cancel")->color, "#000000ff");
  EXPECT_EQ(d.find("Yes, delete")->color, "#ffffffff");
  sim.click(on(*d.find("Yes, delete")));
  sim.click(on(*d.find("Cancel")));
  EXPECT_EQ(sim.messages<ManagementPanelMessage>(),
            (std::vector<ManagementPanelMessage>{ManagementPanelMessage{panel::Roles{RolesMessage{roles::ConfirmDeleteRole{}}}},
                                                 ManagementPanelMessage{panel::Roles{RolesMessage{roles::CancelDeleteRole{}}}}}));

  // Offline the request is refused before the confirmation: the button stays and the refusal is not shown here.
  auto offline = editing_role(false);
  offline.connected = false;
  auto offline_sim = panel_sim(offline);
  offline_sim.click(on(*drawn(offline_sim).find("Delete Role")));
  // Feeds the collected click through the panel's own update, so the refusal comes from the
  // state's logic and not from the view, where the button can still be clicked while offline.
  for (auto& message : offline_sim.messages<ManagementPanelMessage>()) (void)offline.update(std::move(message), std::nullopt);
  offline_sim.rebuild(management_panel_modal::view(offline));
  const auto after = drawn(offline_sim);
  EXPECT_TRUE(after.has("Delete Role"));
  EXPECT_FALSE(after.has("Are you sure?"));
  // The refusal's text must be absent, just as action_error is in the layout test above: this
  // editor draws the error of the name field only.
  EXPECT_FALSE(after.has("You're offline. Reconnect to manage roles."));
}

// ---- Structure tab ----

Simulator structure_sim(const ManagementPanelState& state, Size size = {472, 420}) {
  // Draws the tab alone, without header or tab bar, so the first text in these tests is the first
  // row of the list and indexes need no offset.
  return Simulator{management_panel_modal::structure_tab(state), size, test::font()};
}

TEST(StructureTab, WhatOwnersEditorsAndMembersSee) {
  Appearance light{false};
  // Locks and trash add up to the four rows of panel_state, since each row has either a lock or
  // the two edit controls. For the editor that makes 2 folders + 1 lock + 2 * 3 icons = 9.
  struct Case {
    WorkspaceRole role;
    std::vector<std::string> texts;
    std::size_t locks;       // read-only rows
    std::size_t trash;       // rows with rename and delete
  };
  const std::string lock_footer = "Items marked with a lock are managed by their space admin.";
  const std::string member_footer = "You're a member of this workspace. Contact an admin to make structural changes.";
  for (const auto& c : std::vector<Case>{
           {WorkspaceRole::Owner,
            {"Design", "4", "Specs", "2", "Drafts", "7", "+ Add collection", "Ops", "4", "+ Add collection", "+ Add space", lock_footer},
            0, 4},
           // The editor's role on Drafts does not let it change it.
           {WorkspaceRole::Editor,
            {"Design", "4", "Specs", "2", "Drafts", "7", "+ Add collection", "Ops", "4", "+ Add collection", "+ Add space", lock_footer},
            1, 3},
           {WorkspaceRole::Member, {"Design", "4", "Specs", "2", "Drafts", "7", "Ops", "4", member_footer}, 4, 0},
       }) {
    const auto state = panel_state(c.role);
    auto sim = structure_sim(state);
    const auto d = drawn(sim);
    EXPECT_EQ(d.contents(), c.texts);
    EXPECT_EQ(d.find(c.texts.back())->color, muted);
    // A read-only row's name is muted, an editable one's in the text colour.
    const bool member = c.role == WorkspaceRole::Member;
    EXPECT_EQ(d.find("Design")->color, member ? muted : ink);
    EXPECT_EQ(d.find("Specs")->color, member ? muted : ink);
    EXPECT_EQ(d.find("Drafts")->color, c.role == WorkspaceRole::Owner ? ink : muted);
    // 14-wide icons: the folders, then per row its lock, or its edit and trash icons.
    EXPECT_EQ(d.icons_of(14).size(), 2 + c.locks + 2 * c.trash) << c.texts.back();
    // The member-count buttons work for everyone.
    sim.click(on(d.texts[1]));
    // "7" occurs once and can be looked up by its text, while "4" is drawn for both spaces, so
    // Design's button is taken by its index just above. Both send the id of their own row, also
    // for a member whose rows are all locked.
    sim.click(on(*d.find("7")));
    EXPECT_EQ(sim.messages<ManagementPanelMessage>(),
              (std::vector<ManagementPanelMessage>{ManagementPanelMessage{panel::OpenSpaceAccess{"s1"}},
                                                   ManagementPanelMessage{panel::OpenCollectionAccess{"c2"}}}));
  }
}

// Clicks each editing control of an owner's list once and compares ids and order, which would
// expose a row wired to its neighbour's id or a rename swapped with a delete.
TEST(StructureTab, EachRowsEditAndTrashSendTheirIdsAndTheAddButtonsTheirs) {
  Appearance light{false};
  const auto state = panel_state(WorkspaceRole::Owner);
  auto sim = structure_sim(state);
  const auto d = drawn(sim);
  // 14-wide icons in order: Design's folder, edit, trash; Specs' edit, trash; Drafts' edit, trash; Ops' folder,
  // edit, trash.
  const auto icons = d.icons_of(14);
  // Two folders and two icons for each of the four rows make 10. The indexes below are meaningful
  // only with exactly this count.
  ASSERT_EQ(icons.size(), 10u);
  // 0 and 7 are left out because they are the folders of Design and Ops.
  for (const std::size_t i : {1, 2, 3, 4, 5, 6, 8, 9}) sim.click(centre(icons[i]));
  for (const auto& t : d.texts) {
    if (t.content.starts_with("+ Add")) sim.click(on(t));
  }
  EXPECT_EQ(sim.messages<ManagementPanelMessage>(),
            (std::vector<ManagementPanelMessage>{
                ManagementPanelMessage{panel::StartRenameSpace{"s1"}}, ManagementPanelMessage{panel::AskDeleteSpace{"s1"}},
                ManagementPanelMessage{panel::StartRenameCollection{"c1"}},
                ManagementPanelMessage{panel::AskDeleteCollection{"c1"}},
                ManagementPanelMessage{panel::StartRenameCollection{"c2"}},
                ManagementPanelMessage{panel::AskDeleteCollection{"c2"}}, ManagementPanelMessage{panel::StartRenameSpace{"s2"}},
                ManagementPanelMessage{panel::AskDeleteSpace{"s2"}}, ManagementPanelMessage{panel::StartAddCollection{"s1"}},
                ManagementPanelMessage{panel::StartAddCollection{"s2"}}, ManagementPanelMessage{panel::StartAddSpace{}}}));
}

TEST(StructureTab, ARenameRowOrDeleteQuestionTakesItsRowsPlace) {
  Appearance light{false};
  // Each case gives the form and the pending deletion that replace a row, with all the texts the
  // tab must then show. Cases without a deletion end after the comparison of the texts.
  struct Case {
    const char* what;
    state::PanelForm form;
    std::string buffer;
    std::optional<state::PendingDeletion> deletion;
    std::vector<std::string> texts;
  };
  using Kind = state::PendingDeletion::Kind;
  // The cases change something inside Design only, so the texts from Ops down to the footer are
  // the same each time and are appended by with_ops.
  const std::vector<std::string> ops{"Ops", "4", "+ Add collection", "+ Add space",
                                     "Items marked with a lock are managed by their space admin."};
  const auto with_ops = [&](std::vector<std::string> head) {
    head.insert(head.end(), ops.begin(), ops.end());
    return head;
  };
  // The number in each question comes from the PendingDeletion and covers the three wordings: 3
  // gives "3 documents", 1 gives "1 document", and 0 leaves out the second sentence altogether.
  for (const auto& c : std::vector<Case>{
           // The space's collections and its "+ Add collection" go while its row is replaced.
           {"rename space", state::panel_form::RenamingSpace{"s1"}, "Design", std::nullopt, with_ops({"Design"})},
           {"rename collection", state::panel_form::RenamingCollection{"c2"}, "Drafts", std::nullopt,
            with_ops({"Design", "4", "Specs", "2", "Drafts", "+ Add collection"})},
           {"delete space", state::panel_form::None{}, "", state::PendingDeletion{"s1", "Design", 4, Kind::Space},
            with_ops({"Delete \"Design\" (space)? This will remove 4 documents.", "Cancel", "Delete"})},
           {"delete 3", state::panel_form::None{}, "", state::PendingDeletion{"c1", "Specs", 3, Kind::Collection},
            with_ops({"Design", "4", "Delete \"Specs\" (collection)? This will remove 3 documents.", "Cancel", "Delete",
                      "Drafts", "7", "+ Add collection"})},
           {"delete 1", state::panel_form::None{}, "", state::PendingDeletion{"c2", "Drafts", 1, Kind::Collection},
            with_ops({"Design", "4", "Specs", "2", "Delete \"Drafts\" (collection)? This will remove 1 document.", "Cancel",
                      "Delete", "+ Add collection"})},
           {"delete 0", state::panel_form::None{}, "", state::PendingDeletion{"c2", "Drafts", 0, Kind::Collection},
            with_ops({"Design", "4", "Specs", "2", "Delete \"Drafts\" (collection)?", "Cancel", "Delete", "+ Add collection"})},
       }) {
    auto state = panel_state(WorkspaceRole::Owner);
    state.form = c.form;
    state.pending_deletion = c.deletion;
    state.name_buffer = c.buffer;
    auto sim = structure_sim(state);
    const auto d = drawn(sim);
    EXPECT_EQ(d.contents(), c.texts) << c.what;
    if (c.deletion) {
      // The prefix includes the opening quote, so the search finds the question and not the
      // button, whose text is just "Delete".
      const auto question = std::ranges::find_if(d.texts, [](const auto& t) { return t.content.starts_with("Delete \""); });
      ASSERT_NE(question, d.texts.end());
      // The expected colour goes through to_hex, so the fractions are turned into hex digits by
      // the toolkit's own conversion instead of by hand.
      EXPECT_EQ(question->color, to_hex(Color{0.6f, 0.3f, 0.1f, 1})) << c.what;
      EXPECT_EQ(d.find("Cancel")->color, "#000000ff");
      sim.click(on(*d.find("Cancel")));
      sim.click(on(*d.find("Delete")));
      EXPECT_EQ(sim.messages<ManagementPanelMessage>(),
                (std::vector<ManagementPanelMessage>{ManagementPanelMessage{panel::CancelDelete{}},
                                                     ManagementPanelMessage{panel::ConfirmDelete{}}}));
    }
  }
}

// Asking to delete a space, through the panel's update, counts the documents of all its collections.
TEST(StructureTab, ASpacesQuestionCountsTheDocumentsOfAllItsCollections) {
  Appearance light{false};
  // The rows come from schema objects this time, through refresh_structure, so the test covers the
  // whole path from stored counts to the wording of the question.
  std::vector<op_schema::Space> spaces(1);
  spaces[0].id = "s1";
  spaces[0].org_id = "w1";
  spaces[0].name = "Design";
  std::vector<op_schema::Collection> collections(3);
  for (std::size_t i = 0; i < collections.size(); ++i) {
    collections[i].id = fmt::format("c{}", i);
    collections[i].org_id = "w1";
    collections[i].space_id = "s1";
    collections[i].name = fmt::format("Part {}", i);
    // The counts are 1, 2 and -5. The question must say 3, so a negative count adds nothing; a
    // plain sum would give -2.
    collections[i].document_count = i == 2 ? -5 : static_cast<std::int32_t>(i + 1);  // 1, 2 and a negative one
  }
  auto state = panel_state(WorkspaceRole::Owner);
  // Replaces the rows panel_state had put in. The ids match on purpose: org_id equals the panel's
  // workspace id "w1" and space_id ties each collection to the space.
  state.refresh_structure(spaces, collections);
  auto sim = structure_sim(state);
  sim.click(centre(drawn(sim).icons_of(14).at(2)));  // the space's trash icon, after its folder and edit icons
  // The click only yields a message; applying it is what sets the pending deletion and its count,
  // and the rebuild then shows the question where the space's row was.
  for (auto& message : sim.messages<ManagementPanelMessage>()) (void)state.update(std::move(message), std::nullopt);
  sim.rebuild(management_panel_modal::structure_tab(state));
  EXPECT_EQ(drawn(sim).texts.front().content, "Delete \"Design\" (space)? This will remove 3 documents.");
}

// The rename and add rows: their placeholders, the confirm button acting only from 2 bytes (trimmed) while Enter
// always commits, each key's message, the cancel, and the inline error under the input.
TEST(StructureTab, TheRenameAndAddRows) {
  Appearance light{false};
  // Each case names the commit and cancel messages of its form, because renaming and adding use
  // different ones although their rows offer the same controls.
  struct Case {
    const char* what;
    state::PanelForm form;
    std::string placeholder;
    ManagementPanelMessage commit;
    ManagementPanelMessage cancel;
    bool is_rename;
    std::size_t add_buttons;  // left of the three: the edited space's "+ Add collection" and an add row's own go
  };
  for (const auto& c : std::vector<Case>{
           {"rename space", state::panel_form::RenamingSpace{"s2"}, "Name...", ManagementPanelMessage{panel::CommitRename{}},
            ManagementPanelMessage{panel::CancelRename{}}, true, 2},
           {"rename collection", state::panel_form::RenamingCollection{"c1"}, "Name...",
            ManagementPanelMessage{panel::CommitRename{}}, ManagementPanelMessage{panel::CancelRename{}}, true, 3},
           {"add space", state::panel_form::CreatingSpace{}, "New space name...", ManagementPanelMessage{panel::CommitAdd{}},
            ManagementPanelMessage{panel::CancelAdd{}}, false, 2},
           {"add collection", state::panel_form::CreatingCollection{"s2"}, "New collection name...",
            ManagementPanelMessage{panel::CommitAdd{}}, ManagementPanelMessage{panel::CancelAdd{}}, false, 2},
       }) {
    for (const std::string buffer : {"", " a ", "ab"}) {
      // The buffers test the two-byte rule on the trimmed text: "" has 0 bytes, " a " has 3 but
      // only 1 after trimming, and "ab" has exactly 2. Only the last one enables the confirm
      // button.
      auto state = panel_state(WorkspaceRole::Owner);
      state.form = c.form;
      state.name_buffer = buffer;
      // The error is set for each buffer, also for "ab", which shows that the row draws whatever
      // error the state holds and does not judge the name itself.
      state.form_error = "Name must be at least 2 characters";
      auto sim = structure_sim(state);
      const auto d = drawn(sim);
      // An empty input shows its placeholder, so that is the text to look for and later to click
      // on to focus the field.
      const auto shown = d.find(buffer.empty() ? c.placeholder : buffer);
      ASSERT_TRUE(shown.has_value()) << c.what << buffer;
      EXPECT_EQ(shown->color, buffer.empty() ? muted : ink);
      EXPECT_EQ(count_of(d, "+ Add collection") + count_of(d, "+ Add space"), c.add_buttons) << c.what;
      const auto error = d.find("Name must be at least 2 characters");
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->color, error_red);
      EXPECT_GT(error->at.y, shown->at.y);
      // The confirm icon (16) and the cancel cross, the only 14-wide icon on the input's line.
      const auto confirm = d.icons_of(16);
      // Exactly one 16-wide icon means that one form row is open, and its position then serves to
      // find the cross beside it.
      ASSERT_EQ(confirm.size(), 1u);
      const auto crosses = d.icons_of(14);
      // The other rows' folder, edit and trash icons are 14 wide as well, so the cross is picked
      // by height. Centred on the same line as the 16-high confirm icon, a 14-high one starts (16
      // - 14) / 2 = 1 lower; the 3 leaves room for rounding.
      const auto cancel = std::ranges::find_if(crosses, [&](const Rectangle& r) { return std::abs(r.y - confirm[0].y - 1) < 3; });
      ASSERT_NE(cancel, crosses.end());
      sim.click(centre(confirm[0]));
      sim.click(centre(*cancel));
      sim.click(on(*shown));
      sim.key_press(keyboard::Named::End);
      sim.key_press(std::string{"z"}, {}, "z");
      sim.key_press(keyboard::Named::Enter);
      std::vector<ManagementPanelMessage> expected;
      // Only "ab" gets a commit from the button. The commit at the end of the list is the one from
      // Enter, expected for all three buffers.
      if (buffer == "ab") expected.push_back(c.commit);
      expected.push_back(c.cancel);
      // The typed letter is appended to the untrimmed buffer, so " a " is reported as " a z".
      // Trimming matters only for enabling the button.
      expected.push_back(c.is_rename ? ManagementPanelMessage{panel::RenameTextChanged{buffer + "z"}}
                                     : ManagementPanelMessage{panel::NewNameChanged{buffer + "z"}});
      expected.push_back(c.commit);
      EXPECT_EQ(sim.messages<ManagementPanelMessage>(), expected) << c.what << '"' << buffer << '"';
    }
  }
}

TEST(StructureTab, TheStructureErrorAnEmptyWorkspaceAndTheSpinner) {
  Appearance light{false};
  auto state = panel_state(WorkspaceRole::Owner);
  state.structure_error = "Failed to delete space: HTTP 500";
  auto sim = structure_sim(state);
  auto d = drawn(sim);
  ASSERT_GE(d.texts.size(), 2u);
  // The footer is the last text of the tab, so the error is expected directly before it.
  EXPECT_EQ(d.texts[d.texts.size() - 2].content, "Failed to delete space: HTTP 500");
  EXPECT_EQ(d.texts[d.texts.size() - 2].color, error_red);

  for (const auto role : {WorkspaceRole::Owner, WorkspaceRole::Member}) {
    auto empty = panel_state(role);
    empty.structure.clear();
    auto empty_sim = structure_sim(empty);
    // An owner of an empty workspace still sees "+ Add space" and the footer, which makes 2 texts.
    // A member has no such button, so only the footer remains.
    EXPECT_EQ(drawn(empty_sim).contents().size(), role == WorkspaceRole::Owner ? 2u : 1u);
    empty.structure_loading = true;
    auto loading_sim = structure_sim(empty);
    const auto loading = drawn(loading_sim);
    // While the structure loads, the spinner stands alone: even the footer and the add button are
    // left out.
    EXPECT_TRUE(loading.texts.empty());
    EXPECT_TRUE(has_spinner(loading));
  }
}

// A long list scrolls in its area while the footer stays at the bottom of the 420-high page; only the rows near
// the offset the list reports (kept in the state) are built.
TEST(StructureTab, ALongListScrollsAboveTheFooterBuildingOnlyTheRowsNearTheView) {
  Appearance light{false};
  auto state = panel_state(WorkspaceRole::Owner);
  state.structure.clear();
  // 300 spaces with a collection each would draw at least a space name, a member count and a
  // collection name apiece, so 900 texts or more if all were built. The limit of 200 below
  // therefore shows that only a part is.
  for (int i = 0; i < 300; ++i) {
    state.structure.push_back(space_of(fmt::format("s{}", i), fmt::format("Space {}", i), {{fmt::format("c{}", i), "Notes", 1, 0, false}}));
  }
  auto sim = structure_sim(state);
  const auto d = drawn(sim);
  const std::string footer_text = "Items marked with a lock are managed by their space admin.";
  const auto footer = d.find(footer_text);
  ASSERT_TRUE(footer.has_value());
  EXPECT_GT(footer->at.y, 380);
  EXPECT_LT(footer->at.y, 420);
  EXPECT_FALSE(d.has("Space 299"));
  EXPECT_LT(d.texts.size(), 200u);
  // The pointer has to be over the list before the wheel turns, since the scrolling goes to what
  // lies under it.
  sim.move_to({200, 100});
  // The distance is far beyond the content's height, so the list stops at its end whatever the
  // exact heights are.
  sim.wheel(0, -1e7f);
  for (auto& message : sim.messages<ManagementPanelMessage>()) {
    // Nothing but scroll reports may come from the wheel. Passing them to update stores the offset
    // from which the next view decides which rows to build.
    ASSERT_NE(message.get_if<panel::StructureScrolled>(), nullptr);
    (void)state.update(std::move(message), std::nullopt);
  }
  EXPECT_GT(state.structure_offset, 10000);
  // Without this rebuild the view would still hold the rows chosen for the old offset, and the
  // last space would not be among them.
  sim.rebuild(management_panel_modal::structure_tab(state));
  const auto end = drawn(sim);
  EXPECT_TRUE(end.has("Space 299"));
  EXPECT_TRUE(end.has("+ Add space"));
  EXPECT_FALSE(end.has("Space 0"));
  EXPECT_LT(end.texts.size(), 200u);
  // The footer must be where it was before the scrolling, which shows that it lies outside the
  // scrolled area.
  EXPECT_NEAR(end.find(footer_text)->at.y, footer->at.y, 0.5);
}

// The heights the list plans with are those its entries are laid out at: the end of the scroll range it reports
// is that of the planned heights, whatever entries the list holds.
TEST(StructureTab, EveryEntryIsAsHighAsPlanned) {
  Appearance light{false};
  using Kind = state::PendingDeletion::Kind;
  // The cases cover the different kinds of entry: editable and locked rows, an input row with and
  // without an error under it, both delete questions, and the structure error. A new kind of entry
  // needs its own case here to have its height checked.
  struct Case {
    const char* what;
    WorkspaceRole role;
    state::PanelForm form;
    std::optional<state::PendingDeletion> deletion;
    std::optional<std::string> form_error;
    std::optional<std::string> structure_error;
  };
  for (const auto& c : std::vector<Case>{
           {"owner", WorkspaceRole::Owner, state::panel_form::None{}, std::nullopt, std::nullopt, std::nullopt},
           {"editor", WorkspaceRole::Editor, state::panel_form::None{}, std::nullopt, std::nullopt, "HTTP 500"},
           {"member", WorkspaceRole::Member, state::panel_form::None{}, std::nullopt, std::nullopt, std::nullopt},
           {"rename space", WorkspaceRole::Owner, state::panel_form::RenamingSpace{"s1"}, std::nullopt, std::nullopt, std::nullopt},
           {"rename collection refused", WorkspaceRole::Owner, state::panel_form::RenamingCollection{"c1"}, std::nullopt,
            "This name is already taken", std::nullopt},
           {"add collection", WorkspaceRole::Owner, state::panel_form::CreatingCollection{"s1"}, std::nullopt, std::nullopt, std::nullopt},
           {"add space refused", WorkspaceRole::Owner, state::panel_form::CreatingSpace{}, std::nullopt, "Too short", "HTTP 500"},
           {"delete space", WorkspaceRole::Owner, state::panel_form::None{}, state::PendingDeletion{"s1", "Design", 4, Kind::Space},
            std::nullopt, std::nullopt},
           {"delete collection", WorkspaceRole::Owner, state::panel_form::None{},
            state::PendingDeletion{"c2", "Drafts", 1, Kind::Collection}, std::nullopt, std::nullopt},
       }) {
    auto state = panel_state(c.role);
    // Twelve more spaces make the list taller than the page in each case. If it fitted, there
    // would be no scroll range, and the wheel would have no end offset to report.
    for (int i = 0; i < 12; ++i) {
      state.structure.push_back(space_of(fmt::format("x{}", i), fmt::format("Extra {}", i), {}, c.role == WorkspaceRole::Member));
    }
    state.form = c.form;
    state.name_buffer = "Name";
    state.pending_deletion = c.deletion;
    state.form_error = c.form_error;
    state.structure_error = c.structure_error;
    auto sim = structure_sim(state, {472, 420});
    const auto d = drawn(sim);
    const auto footer = std::ranges::find_if(d.texts, [](const auto& t) { return t.content.starts_with("Items") || t.content.starts_with("You're"); });
    ASSERT_NE(footer, d.texts.end());
    sim.move_to({200, 100});
    sim.wheel(0, -1e7f);
    const auto sent = sim.messages<ManagementPanelMessage>();
    ASSERT_EQ(sent.size(), 1u) << c.what;
    // The planned heights are taken from the same state the view was built from, so the sum
    // describes the same entries as the drawn list.
    const auto heights = management_panel_modal::structure_entry_heights(state);
    double planned = 0;
    for (const float height : heights) planned += height;
    // The view is the page less the footer line and its 8 above.
    const double view = 420 - (8 + 11 * 1.3);
    // At the end of the range the offset is the content's real height less the visible 420 - 22.3
    // = 397.7. An entry laid out higher or lower than planned moves that offset, and a difference
    // above 0.5 fails the case.
    EXPECT_NEAR(sent[0].get_if<panel::StructureScrolled>()->offset, planned - view, 0.5) << c.what;
  }
}

// ---- Share dialog ----

const std::vector<ShareEntry> people{{"u-olga", "olga@example.com", "Olga Owner", "owner"},
                                     {"u-cy", "cy@example.com", "", "commenter"},
                                     {"u-7", "", "", "guest"}};

// Opens the dialog with an empty address and Viewer as the role for a new person. Without a
// collection name, the row for the collection's members is not drawn.
Simulator share_sim(const std::vector<ShareEntry>& entries, std::string_view viewer_role,
                    std::optional<std::string> collection = std::nullopt) {
  return Simulator{share_dialog::view(entries, "", share_dialog::kViewerRole, viewer_role, collection), {500, 600},
                   test::font()};
}

TEST(ShareDialog, WhatEachViewerRoleSees) {
  Appearance light{false};
  // Three layouts come out of five roles: viewer, commenter and admin get the plain list, an
  // editor gets the form above the same plain list, and only an owner can change or remove people.
  struct Case {
    std::string viewer_role;
    std::vector<std::string> texts;
  };
  const std::vector<std::string> form{"Share with others", "Enter email address", "Viewer", "Add"};
  const auto with = [](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The people cover the fallbacks for the name: Olga's name, the e-mail of "u-cy" whose name is
  // empty, and the bare id "u-7" where both are empty. Roles appear here as stored, so "guest" is
  // shown as it is, while the owner's pick list shows it as "Viewer".
  const std::vector<std::string> plain_people{"People with access", "Olga Owner", "owner", "cy@example.com", "commenter",
                                              "u-7", "guest", "Done"};
  for (const auto& c : std::vector<Case>{
           {"viewer", with({"Share Document"}, plain_people)},
           {"commenter", with({"Share Document"}, plain_people)},
           {"admin", with({"Share Document"}, plain_people)},
           {"editor", with(with({"Share Document"}, form), plain_people)},
           // Pick lists with the person's role, "Commenter" too though it is not offered, and "Remove" for all but
           // the owner.
           {"owner", with(with({"Share Document"}, form), {"People with access", "Olga Owner", "Owner", "cy@example.com",
                                                           "Commenter", "Remove", "u-7", "Viewer", "Remove", "Done"})},
       }) {
    auto sim = share_sim(people, c.viewer_role);
    const auto d = drawn(sim);
    EXPECT_EQ(d.contents(), c.texts) << c.viewer_role;
    if (c.viewer_role == "viewer") {
      EXPECT_EQ(d.find("owner")->color, to_hex(Color{0.4f, 0.4f, 0.4f, 1}));
    }
  }
  auto empty = share_sim({}, "viewer");
  EXPECT_EQ(drawn(empty).contents(),
            (std::vector<std::string>{"Share Document", "People with access", "No one else has access", "Done"}));
}

TEST(ShareDialog, AnyoneInTheCollectionOnlyWithItsName) {
  Appearance light{false};
  auto without = share_sim({}, "viewer");
  EXPECT_FALSE(std::ranges::any_of(drawn(without).texts, [](const auto& t) { return t.content.starts_with("Anyone in"); }));
  auto with = share_sim({}, "viewer", "Roadmap");
  // The row for the collection is not counted as a person, so "No one else has access" still
  // appears below it when the list of people is empty.
  const auto d = drawn(with);
  EXPECT_EQ(d.contents(), (std::vector<std::string>{"Share Document", "People with access", "Anyone in #Roadmap",
                                                    "Collection member", "No one else has access", "Done"}));
  EXPECT_EQ(d.find("Collection member")->color, to_hex(Color{0.5f, 0.5f, 0.5f, 1}));
  // A recorded quad is one string with its colour and other properties, so the row's light blue
  // background is searched for as a part of it.
  EXPECT_TRUE(std::ranges::any_of(d.quads, [](const std::string& q) { return q.contains(to_hex(Color{0.95f, 0.97f, 1.0f, 1})); }));
}

TEST(ShareDialog, AnOwnersCardKeepsTheRemoveSlotSoThePickListsLineUp) {
  Appearance light{false};
  auto sim = share_sim({{"u-a", "", "Ann", "owner"}, {"u-b", "", "Ben", "editor"}}, "owner");
  const auto d = drawn(sim);
  // Below the form: Ben's "Remove" starts 120 - 8 + 8 + 10 right of his pick list's text; Ann's pick list, with an
  // empty slot in place of the button, ends where his button ends.
  const auto below_form = [&](std::string_view content) {
    // The form above also draws a pick list, and the limit on y restricts the search to the
    // people's cards. The result is dereferenced directly, so the text must exist there.
    return *std::ranges::find_if(d.texts, [&](const auto& t) { return t.content == content && t.at.y > 150; });
  };
  EXPECT_EQ(count_of(d, "Remove"), 1u);
  const auto ann = below_form("Owner");
  const auto ben = below_form("Editor");
  const auto remove = below_form("Remove");
  // The first card's button is absent, so the comparison needs Ben's row to fix the distance: the
  // text of "Remove" starts 130 to the right of the text of his pick list.
  EXPECT_NEAR(remove.at.x, ben.at.x + 130, 1);
  EXPECT_GT(ann.at.x, ben.at.x + 40);
}

TEST(ShareDialog, EachControlsMessage) {
  Appearance light{false};
  auto sim = share_sim(people, "owner");
  auto d = drawn(sim);
  // The e-mail field.
  sim.click(on(*d.find("Enter email address")));
  sim.key_press(std::string{"a"}, {}, "a");
  // The form's pick list: "Viewer"; its menu lists Owner, Editor, Viewer.
  const std::size_t before = d.texts.size();
  sim.click(on(*d.find("Viewer")));
  d = drawn(sim);
  ASSERT_EQ(d.texts.size(), before + 3);
  EXPECT_EQ(d.texts[before + 1].content, "Editor");
  sim.click(on(d.texts[before + 1]));
  // Choosing an option closes the menu, so the drawing is read again before the next control is
  // looked up.
  d = drawn(sim);
  // The view was built with an empty address and is not rebuilt after the typing, so this also
  // shows that "Add" sends its message without checking the field.
  sim.click(on(*d.find("Add")));
  // Cy's pick list ("Commenter"), then "Owner" in its menu.
  const std::size_t before_cy = d.texts.size();
  sim.click(on(*d.find("Commenter")));
  d = drawn(sim);
  ASSERT_EQ(d.texts.size(), before_cy + 3);
  // The first option is "Owner". The message must pair it with "u-cy", the person whose list was
  // opened, and carry the lower-case role value instead of the label.
  sim.click(on(d.texts[before_cy]));
  d = drawn(sim);
  // Olga, the owner, has no such button, so the clicks reach only "u-cy" and "u-7", in that order.
  for (const auto& t : d.texts) {
    if (t.content == "Remove") sim.click(on(t));
  }
  sim.click(on(*d.find("Done")));
  EXPECT_EQ(sim.messages<ShareDialogMessage>(),
            (std::vector<ShareDialogMessage>{ShareDialogMessage{share::ShareEmailChanged{"a"}},
                                             ShareDialogMessage{share::NewShareRoleSelected{"editor"}},
                                             ShareDialogMessage{share::AddShareClicked{}},
                                             ShareDialogMessage{share::ChangePersonRole{"u-cy", "owner"}},
                                             ShareDialogMessage{share::RemovePerson{"u-cy"}},
                                             ShareDialogMessage{share::RemovePerson{"u-7"}}, ShareDialogMessage{share::ShareDone{}}}));
}

TEST(ShareDialog, TheCardStaysWhiteWithDarkTextsInTheDarkAppearance) {
  for (const bool dark : {false, true}) {
    // The scope is a named variable so that it lasts to the end of the loop's body and covers both
    // building and drawing the dialog.
    Appearance appearance{dark};
    auto sim = share_sim(people, "viewer", "Roadmap");
    const auto d = drawn(sim);
    // The same literal colours are expected in both passes, so a text or card that began to follow
    // the appearance would fail in the dark one.
    EXPECT_EQ(d.find("Share Document")->color, "#333333ff") << dark;
    EXPECT_EQ(d.find("Done")->color, "#333333ff") << dark;
    EXPECT_TRUE(std::ranges::any_of(d.quads, [](const std::string& q) { return q.contains("#ffffffff radius=12"); })) << dark;
  }
}

// ---- Reference images ----

TEST(ManagementDialogsReferenceImages, BothAppearances) {
  // The scenes below are rendered with the "Figtree" font by name, so the bundled fonts have to be
  // registered before the first rendering.
  test::register_bundled_fonts();
  for (const bool dark : {false, true}) {
    Appearance appearance{dark};
    struct Scene {
      std::string name;
      Element element;
      Size size;
    };
    // The scenes are collected inside the loop over the appearances, so each view is built anew
    // while the appearance it will be compared in is set.
    std::vector<Scene> scenes;
    for (const auto& [tab, name] : std::vector<std::pair<std::uint8_t, std::string>>{
             {ManagementPanelState::kStructureTab, "panel_structure"},
             {ManagementPanelState::kMembersTab, "panel_members"},
             {ManagementPanelState::kSettingsTab, "panel_settings"}}) {
      auto state = panel_state(WorkspaceRole::Owner);
      state.tab = tab;
      // Only the Members scene is offline, which puts the notice into one image while the other
      // two tabs show their connected state.
      state.connected = tab != ManagementPanelState::kMembersTab;
      scenes.push_back({name, management_panel_modal::view(state), {640, 640}});
    }
    auto editing = panel_state(WorkspaceRole::Owner);
    // A rename in Ops and a delete question in Design are independent parts of the state, so one
    // image can show both replacements at once.
    editing.form = state::panel_form::RenamingSpace{"s2"};
    editing.name_buffer = "Operations";
    editing.pending_deletion = state::PendingDeletion{"c2", "Drafts", 1, state::PendingDeletion::Kind::Collection};
    scenes.push_back({"panel_structure_editing", management_panel_modal::view(editing), {640, 640}});
    scenes.push_back({"share_dialog", share_dialog::view(people, "", share_dialog::kViewerRole, "owner", "Roadmap"), {600, 640}});
    for (auto& scene : scenes) {
      // The element is moved out of the scene, which is why the loop takes scenes by non-const
      // reference and uses each of them once. The overlay around it makes the image show the
      // dialog as it appears on top of the window.
      Simulator sim{main_view::modal_overlay(std::move(scene.element), 0, 1), scene.size, Font{"Figtree"}};
      // The toolkit's theme is set separately from the appearance scope above, and the two have to
      // agree for an image to be wholly light or wholly dark.
      sim.set_theme(dark ? Theme::dark() : Theme::light());
      // Scene name and appearance together form the file name, for example
      // "share_dialog_dark.png". Five scenes in two appearances need ten reference images, and a
      // renamed scene needs its images renamed as well.
      test::expect_matches_reference(sim.render(), scene.name + (dark ? "_dark.png" : "_light.png"), "app/tests/reference");
    }
  }
}

}  // namespace
}  // namespace app::ui::panel_view_test
