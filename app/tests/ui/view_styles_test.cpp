// The looks the views hand to their widgets, in both appearances: every field of every style function against
// the values the design gives, written out here independently of the palette tables.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "style_checks.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/dialog_style.hpp"
#include "ui/document_list/card_styles.hpp"
#include "ui/invite_dialog.hpp"
#include "ui/sidebar.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui {
namespace {

using namespace toolkit;
using toolkit::test::hex;
using ui_extensions::AppPalette;

// Spreads one radius over all four corners, so the expectations below can give it as a single
// number.
Border border(Color color, float width, float radius) { return Border{color, width, {radius, radius, radius, radius}}; }

// The design's colours, light then dark.
struct Colours {
  // Held by reference, so the palette must outlive the static table that both_appearances() keeps.
  const AppPalette& palette;
  Theme theme;
  Color text, secondary, accent, icon_grey, line, raised, field, base;
};

// Builds the table on the first call and returns the same one afterwards. The colours are
// positional, in the order the struct declares them, and light must stay first because the
// hairline colours of the outline test are matched to it by index.
const std::vector<Colours>& both_appearances() {
  static const std::vector<Colours> colours{
      {AppPalette::light(), Theme::light(), hex(0x202024), hex(0x88888E), hex(0x38749C), hex(0x808086),
       hex(0xD4D4D8), hex(0xECECEE), hex(0xFFFFFF), hex(0xFFFFFF)},
      {AppPalette::dark(), Theme::dark(), hex(0xD2DAE2), hex(0x788C9E), hex(0x50A0E6), hex(0x8296A8),
       hex(0x3E3E44), hex(0x323237), hex(0x303034), hex(0x1E1E20)}};
  return colours;
}

const Button::Status button_statuses[] = {Button::Status::Active, Button::Status::Hovered, Button::Status::Pressed,
                                          Button::Status::Disabled};
// Focus takes a flag, so both of its forms are listed; a style that treated one of them
// differently would show up.
const InputStatus input_statuses[] = {InputStatus::active(), InputStatus::hovered(), InputStatus::focused(false),
                                      InputStatus::focused(true), InputStatus::disabled()};

// ---- The access dialog ----

TEST(AccessDialogStyle, ThePickListFieldIsTheSameInEveryStatus) {
  for (const auto& c : both_appearances()) {
    PickListStyle expected;
    expected.background = Background{c.field};
    expected.border = border(c.line, 1, 8);
    expected.handle_color = c.icon_grey;
    expected.placeholder_color = c.secondary;
    expected.text_color = c.text;
    // The style is built once per appearance and the result is called for each status, so a single
    // expected value has to fit all three.
    auto style = dialog_pick_list_style(invite_dialog::pick_list_colors(c.palette), invite_dialog::pick_list_radius);
    for (auto status : {PickListStatus::Active, PickListStatus::Hovered, PickListStatus::Opened}) {
      EXPECT_EQ(style(c.theme, status), expected);
    }
  }
  // The five colours land in their own fields, and the radius rounds all four corners.
  const PickListColors distinct{hex(0x000001), hex(0x000002), hex(0x000003), hex(0x000004), hex(0x000005)};
  // Values 1 to 5 are placeholders that make a mix-up visible: the struct is filled by position,
  // so the second colour, 2, must come back as the border and the third, 3, as the handle.
  const PickListStyle s = dialog_pick_list_style(distinct, 3)(Theme::light(), PickListStatus::Opened);
  EXPECT_EQ(s.background, Background{hex(0x000001)});
  EXPECT_EQ(s.border, border(hex(0x000002), 1, 3));
  EXPECT_EQ(s.handle_color, hex(0x000003));
  EXPECT_EQ(s.placeholder_color, hex(0x000004));
  EXPECT_EQ(s.text_color, hex(0x000005));
}

// ---- The table view ----

TEST(TableViewStyle, TheCurrentTablesChipIsTinted) {
  for (const auto& c : both_appearances()) {
    for (bool current : {true, false}) {
      BoxStyle expected;
      // A chip that is not current still has a background, a transparent one. That is not the same
      // as leaving the field unset, as the row style below does.
      expected.background = Background{current ? c.accent.with_alpha(0.08f) : Color::transparent()};
      // The width is 0 but the radius is still 4, so the chip's rounding is checked even though no
      // line is expected.
      expected.border = border(Color::transparent(), 0, 4);
      expected.snap = true;
      EXPECT_EQ(database_view::table_chip_style(c.palette, current)(c.theme), expected) << current;
    }
  }
}

TEST(TableViewStyle, TheRenameFieldIsAccentTintedInEveryStatus) {
  for (const auto& c : both_appearances()) {
    TextInputStyle expected;
    expected.background = Background{c.accent.with_alpha(0.08f)};
    expected.border = border(c.accent, 1, 4);
    expected.icon_color = c.secondary;
    expected.placeholder_color = c.secondary;
    expected.value_color = c.text;
    expected.selection_color = c.accent;
    // One style function serves every input status, so hovering, focusing or disabling the field
    // must not change its look.
    auto style = database_view::rename_input_style(c.palette);
    for (auto status : input_statuses) EXPECT_EQ(style(c.theme, status), expected);
  }
}

TEST(TableViewStyle, ARowsBackgroundFollowsSelectionBeforeTheCurrentMatchBeforeAMatch) {
  // The two match colours are fixed and shared by both appearances, while the selected row's tint
  // comes from the accent and so differs between them.
  const Color current_match{1.0f, 0.84f, 0.0f, 0.18f};
  const Color match{1.0f, 1.0f, 0.0f, 0.10f};
  struct Case {
    database_view::RowMarks marks;
    enum { None, Selected, Current, Match } background;
  };
  // The eight rows are every combination of the three marks, in the order selected, current match,
  // match. For example, {false, true, true} is both a match and the current one and must take the
  // current match's colour, while any row with the first mark set takes the selection's.
  const std::vector<Case> cases{
      {{false, false, false}, Case::None},   {{false, false, true}, Case::Match},
      {{false, true, false}, Case::Current}, {{false, true, true}, Case::Current},
      {{true, false, false}, Case::Selected}, {{true, false, true}, Case::Selected},
      {{true, true, false}, Case::Selected}, {{true, true, true}, Case::Selected},
  };
  for (const auto& c : both_appearances()) {
    for (const auto& row : cases) {
      // For a row without marks none of the three conditions below applies, so the background
      // stays unset; only the snap flag is expected.
      BoxStyle expected;
      if (row.background == Case::Selected) expected.background = Background{c.accent.with_alpha(0.18f)};
      if (row.background == Case::Current) expected.background = Background{current_match};
      if (row.background == Case::Match) expected.background = Background{match};
      expected.snap = true;
      EXPECT_EQ(database_view::row_style(c.palette, row.marks)(c.theme), expected)
          << row.marks.is_selected << row.marks.is_current_match << row.marks.is_match;
    }
  }
}

// ---- The document cards ----

TEST(DocumentCardStyle, ThePreviewAndTheDotSitOnThePageColour) {
  for (const auto& c : both_appearances()) {
    BoxStyle preview;
    preview.background = Background{c.base};
    preview.border = border(Color::transparent(), 0, 12);
    preview.shadow = Shadow{hex(0x000000, 0.04f), {0, 2}, 4};
    preview.snap = true;
    EXPECT_EQ(document_list::preview_style(c.palette)(c.theme), preview);

    BoxStyle dot;
    // The red is the same in both appearances; the ring around it takes the page colour and so
    // changes with them.
    dot.background = Background{hex(0xEB4646)};
    dot.border = border(c.base, 2, 5);
    dot.snap = true;
    EXPECT_EQ(document_list::unread_dot_style(c.palette)(c.theme), dot);

    // Only the text colour is set, so the button must add no background, border or shadow in any
    // status. The visible change on hover comes from the outline, tested below.
    Button::Appearance card;
    card.text_color = c.text;
    auto card_style = document_list::card_button_style(c.palette);
    for (auto status : button_statuses) EXPECT_EQ(card_style(c.theme, status), card);

    auto icon = document_list::kind_icon_style(c.palette);
    for (auto status : {IconStatus::Idle, IconStatus::Hovered}) {
      EXPECT_EQ(icon(c.theme, status), IconStyle{c.secondary.with_alpha(0.35f)});
    }
  }
}

TEST(DocumentCardStyle, AMarkedCardIsOutlinedInTheAccent) {
  // Matched by index to both_appearances(): black at 6% for light, white at 10% for dark. A change
  // of order in one needs the same change in the other, which is why the loop counts instead of
  // ranging over the table.
  const Color hairline[] = {hex(0x000000, 0.06f), hex(0xFFFFFF, 0.10f)};
  for (std::size_t i = 0; i < both_appearances().size(); ++i) {
    const auto& c = both_appearances()[i];
    for (bool marked : {true, false}) {
      BoxStyle expected;
      // Marking changes the colour and thickens the line from 1 to 1.5, but the radius stays 12,
      // the same as the preview's own corners.
      expected.border = marked ? border(c.accent, 1.5f, 12) : border(hairline[i], 1, 12);
      expected.snap = true;
      EXPECT_EQ(document_list::preview_outline_style(c.palette, marked)(c.theme), expected) << marked;
    }
  }
}

TEST(DocumentCardStyle, ACardIsMarkedWhenOpenOrHovered) {
  using Id = std::optional<std::string>;
  struct Case {
    Id open, hovered;
    bool marked;
  };
  // The card under test is "d1", and one match is enough: with "d2" open and "d1" hovered it is
  // marked, as it is the other way round. With "d2" open and "d3" hovered it is not, so having
  // some card open or hovered does not count by itself.
  for (const auto& c : std::vector<Case>{{"d1", std::nullopt, true},
                                         {std::nullopt, "d1", true},
                                         {"d2", "d1", true},
                                         {"d1", "d2", true},
                                         {"d2", "d3", false},
                                         {std::nullopt, std::nullopt, false},
                                         {"", "", false}}) {
    // An unset id prints as "-" so that a failure shows which of the two was missing.
    EXPECT_EQ(document_list::is_card_marked("d1", c.open, c.hovered), c.marked)
        << c.open.value_or("-") << " " << c.hovered.value_or("-");
  }
}

TEST(DocumentCardStyle, TheMoreButtonIsRaisedWhileHoveredOrWhileItsMenuIsOpen) {
  for (const auto& c : both_appearances()) {
    Button::Appearance raised;
    raised.background = Background{c.raised};
    raised.text_color = c.icon_grey;
    raised.border = border(c.line, 1, 12);
    raised.shadow = Shadow{hex(0x000000, 0.08f), {0, 1}, 2};
    // The flat look keeps the icon colour of the raised one and has an explicit transparent
    // background, with no border and no shadow.
    Button::Appearance flat;
    flat.background = Background{Color::transparent()};
    flat.text_color = c.icon_grey;
    struct Case {
      Button::Status status;
      bool menu_open;
      bool is_raised;
    };
    // With the menu closed only Hovered raises the button, so pressing it makes it flat again.
    // With the menu open the status no longer matters, and even Disabled is raised.
    for (const auto& k : std::vector<Case>{{Button::Status::Active, false, false},
                                           {Button::Status::Hovered, false, true},
                                           {Button::Status::Pressed, false, false},
                                           {Button::Status::Disabled, false, false},
                                           {Button::Status::Active, true, true},
                                           {Button::Status::Hovered, true, true},
                                           {Button::Status::Pressed, true, true},
                                           {Button::Status::Disabled, true, true}}) {
      EXPECT_EQ(document_list::more_button_style(c.palette, k.menu_open)(c.theme, k.status), k.is_raised ? raised : flat)
          << static_cast<int>(k.status) << " menu open " << k.menu_open;
    }
  }
}

// ---- The sidebar ----

struct DarkModeGuard {
  // The dark mode flag is global, so it has to be put back however the test ends, or later tests
  // would draw in dark. It is set to light, not to the value found at the start.
  ~DarkModeGuard() { ui_extensions::set_dark_mode(false); }
};

TEST(SidebarStyle, TheCurrentEntryKeepsItsBackgroundAndAnotherShowsOneOnlyWhileHovered) {
  DarkModeGuard restore;
  struct Appearance {
    bool dark;
    Color current, hovered, text;
  };
  // The backgrounds are given as fractions because they fall between 8-bit steps: 0.98510 times
  // 255 is about 251.2, which hex() cannot express. In dark, the hovered colour is the current one
  // with 0.03 taken from each channel.
  for (const auto& a : {Appearance{false, Color{1, 1, 1, 1}, Color{0.98510f, 0.98510f, 0.98510f, 1}, hex(0x202024)},
                        Appearance{true, Color{0.16412f, 0.20333f, 0.25039f, 1},
                                   Color{0.13412f, 0.17333f, 0.22039f, 1}, hex(0xD2DAE2)}}) {
    // Must come before the style is called, since the colours are looked up from the flag at that
    // moment.
    ui_extensions::set_dark_mode(a.dark);
    for (bool current : {true, false}) {
      for (auto status : button_statuses) {
        Button::Appearance expected;
        // Being current is decided first, so the current entry keeps its own background while
        // hovered. An entry that is neither current nor hovered has no background at all, not a
        // transparent one.
        if (current) {
          expected.background = Background{a.current};
        } else if (status == Button::Status::Hovered) {
          expected.background = Background{a.hovered};
        }
        expected.text_color = a.text;
        expected.border = border(Color::transparent(), 0, 6);
        expected.snap = true;
        // The theme handed in does not choose the colours: the flag does.
        EXPECT_EQ(sidebar::nav_button_style(current)(Theme::light(), status), expected)
            << a.dark << current << static_cast<int>(status);
        EXPECT_EQ(sidebar::nav_button_style(current)(Theme::dark(), status), expected);
      }
    }
  }
}

TEST(SidebarStyle, AStyleBuiltInOneAppearanceFollowsTheFlagAtTheNextDraw) {
  DarkModeGuard restore;
  ui_extensions::set_dark_mode(false);
  // The same function object is used before and after the switch. If it stored its colours when
  // built, the second text colour would still be the light 0x202024.
  auto style = sidebar::nav_button_style(true);
  EXPECT_EQ(style(Theme::light(), Button::Status::Active).text_color, hex(0x202024));
  ui_extensions::set_dark_mode(true);
  EXPECT_EQ(style(Theme::light(), Button::Status::Active).text_color, hex(0xD2DAE2));
  // The background field is optional, so the expected value is wrapped to compare like with like.
  EXPECT_EQ(style(Theme::light(), Button::Status::Active).background,
            (std::optional<Background>{Background{Color{0.16412f, 0.20333f, 0.25039f, 1}}}));
}

}  // namespace
}  // namespace app::ui
