// The message functions of the views' widgets, alone and wired to the real widgets that call them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "toolkit/pick_list.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/invite_dialog.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::ui {
namespace {

using namespace toolkit;
using database_view::DatabaseMessage;
using invite_dialog::InviteDialogMessage;

// Only the horizontal values vary between cases. The distance that can be scrolled sideways is
// content_width − visible_width, so 1000 of content in 400 visible leaves 600.
Viewport viewport_of(Viewport::Offset x, float content_width, float visible_width) {
  Viewport v;
  v.x = x;
  v.y = {Viewport::Offset::Kind::Absolute, 123};  // never read
  v.bounds = {10, 20, visible_width, 300};
  v.content_bounds = {10, 20, content_width, 900};
  return v;
}

TEST(TableMessages, AHorizontalScrollCarriesTheAbsoluteOffsetAndTheVisibleWidth) {
  using Kind = Viewport::Offset::Kind;
  // `x` is the offset as the scroll area would report it, and `expected` is the absolute offset
  // the message must carry for a visible width of 400.
  struct Case {
    Viewport::Offset x;
    float content;
    float expected;
  };
  // A relative offset is a fraction of the scrollable distance: 0.5 × (1000 − 400) = 300. An
  // absolute one is held to that distance, so 900 becomes 600 while 250 stays. Content of 300 or
  // 400 leaves nothing to scroll, and the result must be 0 rather than negative.
  for (const auto& c : std::vector<Case>{{{Kind::Relative, 0.5f}, 1000, 300},
                                         {{Kind::Relative, 0.5f}, 300, 0},
                                         {{Kind::Relative, 1.0f}, 1000, 600},
                                         {{Kind::Relative, 0.0f}, 1000, 0},
                                         {{Kind::Absolute, 900}, 1000, 600},
                                         {{Kind::Absolute, 250}, 1000, 250},
                                         {{Kind::Absolute, 250}, 300, 0},
                                         {{Kind::Absolute, 0}, 400, 0}}) {
    // The whole message is compared, so the visible width has to arrive together with the offset.
    EXPECT_EQ(database_view::horizontal_scrolled(viewport_of(c.x, c.content, 400)),
              (DatabaseMessage{DatabaseMessage::TableScrolled{c.expected, 400}}))
        << (c.x.kind == Kind::Relative ? "relative " : "absolute ") << c.x.value << " of " << c.content;
  }
}

TEST(TableMessages, TheTablesScrollAreaReportsThroughIt) {
  // The row is 1000 wide in a 400 wide area, which leaves 600 to scroll. The window is wider than
  // the area, so a visible width of 400 can't be the window's.
  toolkit::testing::Simulator sim{scrollable(row(space(fixed(1000), fixed(40))))
                             .direction(ScrollArea::Direction::Horizontal)
                             .width(fixed(400))
                             .on_scroll(database_view::horizontal_scrolled),
                         {500, 100}};
  // The pointer is put over the row first, because the wheel acts on what lies under it.
  sim.move_to({50, 20});
  sim.wheel(-100, 0);
  sim.wheel(-5000, 0);  // past the end: held at content − visible
  // Each wheel step sends one message with the resulting offset, not the step: 0 + 100 = 100, then
  // 100 + 5000 held at 600.
  EXPECT_EQ(sim.messages<DatabaseMessage>(),
            (std::vector<DatabaseMessage>{DatabaseMessage{DatabaseMessage::TableScrolled{100, 400}},
                                          DatabaseMessage{DatabaseMessage::TableScrolled{600, 400}}}));
}

TEST(TableMessages, ResizeAndRenameCarryTheirValues) {
  EXPECT_EQ(database_view::column_resizing(7, 212.5f), (DatabaseMessage{DatabaseMessage::ColumnResizing{7, 212.5f}}));
  // The largest 64-bit id must come through unchanged; a detour through a narrower type or a float
  // would alter it.
  EXPECT_EQ(database_view::column_resizing(UINT64_MAX, 60),
            (DatabaseMessage{DatabaseMessage::ColumnResizing{UINT64_MAX, 60}}));

  // The rename field publishes its whole text after every edit.
  auto field = ui_extensions::clipped_text_input::clipped_text_input("Table name", "Tasks")
                   .id(Id{"table-rename-input"})
                   .on_input(database_view::rename_input_changed);
  toolkit::testing::Simulator sim{std::move(field), {300, 40}, test::font()};
  // The click focuses the field, without which the key presses would not reach it.
  sim.click({150, 15});
  // Whatever the click sent is dropped here, so the comparison below sees only what the keys
  // cause.
  sim.take_messages();
  // The click may have left the caret inside the text; End puts it after "Tasks", so that the "!"
  // is appended.
  sim.key_press(keyboard::Named::End);
  sim.key_press(std::string{"!"}, {}, std::string{"!"});
  EXPECT_EQ(sim.messages<DatabaseMessage>(),
            std::vector<DatabaseMessage>{DatabaseMessage{DatabaseMessage::TableNameChanged{"Tasks!"}}});
}

// The roles tab's two choosers, as the dialog lays them out: the role chooser (Fill) beside the level chooser
// (110), in a 400 wide dialog.
Element choosers(const std::optional<std::string>& selected_role) {
  // Each option is a pair of the role's id and the name shown for it.
  const std::vector<invite_dialog::RoleOption> roles{{"r-1", "Reviewers"}, {"r-2", "Writers"}};
  std::optional<invite_dialog::RoleOption> selected;
  // The selection is matched by id. With nullopt or an id not in the list, `selected` stays empty
  // and the placeholder is shown.
  for (const auto& role : roles) {
    if (role.first == selected_role) selected = role;
  }
  auto by_name = [](const invite_dialog::RoleOption& role) { return role.second; };
  // Fill takes what the fixed parts leave: 400 − 8 − 110 = 282, so the level chooser begins at x =
  // 290.
  return row(pick_list(roles, selected, invite_dialog::role_chosen, by_name)
                 .placeholder("Select role...")
                 .width(Fill)
                 .padding(8)
                 .font(test::font()),
             space(fixed(8), Shrink),
             pick_list(std::vector<std::string>{"owner", "editor", "viewer"}, std::optional<std::string>{"viewer"},
                       invite_dialog::level_chosen)
                 .width(fixed(110))
                 .padding(8)
                 .font(test::font()))
      .width(Fill);
}

TEST(AccessDialogMessages, TheChoosersSendTheRolesIdAndTheLevelText) {
  toolkit::testing::Simulator sim{choosers(std::nullopt), {400, 300}, test::font()};
  // The height is measured while both menus are closed, so the click positions follow the font
  // instead of fixed numbers.
  const float row_height = sim.layout().bounds.height;
  // The role chooser: its second option.
  sim.click({50, row_height / 2});
  // The open menu hangs below the chooser with options as tall as the chooser itself, so the
  // second one's middle lies 1.5 heights under its bottom edge.
  sim.click({50, row_height + 1.5f * row_height});
  // The level chooser: its first option.
  sim.click({340, row_height / 2});
  // x = 340 falls within the level chooser's 290 to 400, and half a height below its edge is the
  // middle of "owner".
  sim.click({340, row_height + 0.5f * row_height});
  EXPECT_EQ(sim.messages<InviteDialogMessage>(),
            (std::vector<InviteDialogMessage>{InviteDialogMessage{InviteDialogMessage::SelectRole{"r-2"}},
                                              InviteDialogMessage{InviteDialogMessage::SetRoleLevel{"owner"}}}));
  // The pair's second string is for showing only.
  EXPECT_EQ(invite_dialog::role_chosen({"r-9", "Everyone else"}),
            InviteDialogMessage{InviteDialogMessage::SelectRole{"r-9"}});
  EXPECT_EQ(invite_dialog::level_chosen("editor"), InviteDialogMessage{InviteDialogMessage::SetRoleLevel{"editor"}});
}

}  // namespace
}  // namespace app::ui
