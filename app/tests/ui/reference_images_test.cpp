// The access dialog's choosers and the table-rename field drawn with their styles, at rest and in use, in both
// appearances, against reference images.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "toolkit/pick_list.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/database_view/table_palette.hpp"
#include "ui/database_view/table_pieces.hpp"
#include "ui/checkbox_canvas.hpp"
#include "ui/dialog_style.hpp"
#include "ui/ellipsis_text.hpp"
#include "ui/invite_dialog.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"
#include "ui_extensions/spinner.hpp"

namespace app::ui {
namespace {

using namespace toolkit;
using ui_extensions::AppPalette;

constexpr const char* reference_folder = "app/tests/reference";
// Room below the choosers for the level menu to open downwards.
constexpr Size window{320, 200};
// The mark colour handed to both check boxes in custom_widgets, in either appearance.
constexpr Color hex_white{1, 1, 1, 1};

// The level chooser ("Viewer" chosen) and an empty role chooser showing its placeholder above the rename field,
// on the dialog's card colour.
Element scene(const AppPalette& palette, Color card) {
  // One style value serves both choosers, so it is copied into the first and used again for the
  // second.
  auto pick_style = dialog_pick_list_style(invite_dialog::pick_list_colors(palette), invite_dialog::pick_list_radius);
  // Raises the first letter by ASCII arithmetic, so a level must be non-empty and start with a
  // lower-case a to z: for "viewer", 'v' is 118, and 118 - 97 + 65 = 86 is 'V'. The three levels
  // below meet this.
  auto capitalized = [](const std::string& level) {
    std::string shown = level;
    shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
    return shown;
  };
  // The role chooser fills what the others leave: 320 less the card's padding of 12 on both sides
  // is 296, and less the gap of 8 and the level chooser's 110 it is 178. The level chooser
  // therefore spans x 198 to 308, which the test's pointer position relies on.
  auto choosers = row(pick_list(std::vector<invite_dialog::RoleOption>{{"r-1", "Reviewers"}},
                                std::optional<invite_dialog::RoleOption>{}, invite_dialog::role_chosen,
                                [](const invite_dialog::RoleOption& role) { return role.second; })
                          .placeholder("Select role...")
                          .width(Fill)
                          .padding(8)
                          .font(test::font())
                          .text_size(14)
                          .style(pick_style),
                      space(fixed(8), Shrink),
                      pick_list(std::vector<std::string>{"owner", "editor", "viewer"},
                                std::optional<std::string>{"viewer"}, invite_dialog::level_chosen, capitalized)
                          .width(fixed(110))
                          .padding(8)
                          .font(test::font())
                          .text_size(14)
                          .style(pick_style))
                      .width(Fill);
  auto rename = ui_extensions::clipped_text_input::clipped_text_input("Table name", "Projects")
                    .id(Id{"table-rename-input"})
                    .on_input(database_view::rename_input_changed)
                    .width(fixed(140))
                    .padding({5, 10, 5, 10})
                    .font(test::font())
                    .size(14)
                    .style(database_view::rename_input_style(palette));
  // The theme argument is ignored, so the card colour comes from the captured value alone. It is
  // captured by copy because the element keeps this function after scene() has returned.
  auto card_style = [card](const Theme&) {
    BoxStyle s;
    s.background = Background{card};
    return s;
  };
  // The padding and spacing of 12 are repeated in the test's pointer positions, so changing them
  // here means changing those too.
  return container(column(std::move(choosers), std::move(rename)).spacing(12).width(Fill))
      .padding(12)
      .width(Fill)
      .height(Fill)
      .style(card_style);
}

// The rows of `image` from `top` (inclusive) to `bottom` (exclusive).
RgbaImage rows_of(const RgbaImage& image, int top, int bottom) {
  // Needs 0 <= top <= bottom <= image.height; nothing here checks it, and other values would give
  // iterators outside the pixel buffer. Equal bounds give an image of no rows.
  RgbaImage out{image.width, bottom - top, {}};
  // Pixels are four bytes each with no gap between rows, so for the 320 wide window a row takes
  // 1280 bytes and row 12 starts at byte 15360.
  const auto row_bytes = static_cast<std::size_t>(image.width) * 4;
  out.pixels.assign(image.pixels.begin() + static_cast<std::ptrdiff_t>(row_bytes * top),
                    image.pixels.begin() + static_cast<std::ptrdiff_t>(row_bytes * bottom));
  return out;
}

// One simulator per appearance goes through rest, hover, open menu, closed menu and focused field.
// Each step starts from the state the step before it left, so their order matters.
TEST(ViewReferenceImages, ChoosersAndTheRenameFieldAtRestAndInUse) {
  test::register_bundled_fonts();
  struct Case {
    const char* name;
    const AppPalette& palette;
    Theme theme;
    Color card;
  };
  // The appearance reaches the drawing by two ways: the palette and card colour are built into the
  // scene, while the theme is set on the simulator. A case has to keep them of the same kind.
  for (const auto& c : {Case{"light", AppPalette::light(), Theme::light(), Color::from_rgb8(0xF9, 0xF9, 0xF9)},
                        Case{"dark", AppPalette::dark(), Theme::dark(), Color::from_rgb8(0x1E, 0x1E, 0x20)}}) {
    toolkit::testing::Simulator sim{scene(c.palette, c.card), window, toolkit::Font{"Figtree"}};
    sim.set_theme(c.theme);
    // Kept as the baseline: it is compared with the reference file, then with the hovered picture,
    // and its top strip with the opened one.
    const RgbaImage at_rest = sim.render();
    test::expect_matches_reference(at_rest, std::string{"view_widgets_"} + c.name + ".png", reference_folder);

    // The choosers look the same whatever their status: hovered, then opened (the menu falls below the row).
    const Point level_field{12 + 296 - 55, 12 + 10};
    // Node bounds are relative to the parent: the column sits inside the card's padding.
    const Rectangle column = sim.layout().children[0].bounds;
    // The first child of the root is the column, and the first child of that is the chooser row,
    // so wrapping either in scene() would change these indices. The cast drops a fraction: a
    // bottom at 49.5 gives 49, which leaves a partly covered pixel row out of the strip.
    const int row_bottom = static_cast<int>(column.y + sim.layout().children[0].children[0].bounds.height);
    // level_field is x 253, the middle of the level chooser's 198 to 308, and y 22, ten below its
    // top edge.
    sim.move_to(level_field);
    EXPECT_EQ(toolkit::testing::differing_pixels(sim.render(), at_rest, 0), 0.0) << c.name << ": hovering changed the look";
    sim.click(level_field);
    // The strip spans the full width, so it also shows that opening the level chooser leaves the
    // role chooser beside it as it was. The rows below are left out because the menu is drawn over
    // them.
    EXPECT_EQ(toolkit::testing::differing_pixels(rows_of(sim.render(), 0, row_bottom), rows_of(at_rest, 0, row_bottom), 0),
              0.0)
        << c.name << ": opening changed the field";
    // This point is in the card's padding, left of x 12 and below y 188, so it meets no widget of
    // the scene. With the menu still open, the focused picture would include it.
    sim.click({5, 195});  // closes the menu

    // The rename field focused, its text selected: the accent selection under the value, the border unchanged.
    const Point rename_field{40, static_cast<float>(row_bottom) + 12 + 10};
    // The point is x 40, inside the field's 12 to 152, and ten below the field's top, which lies
    // one spacing of 12 under the chooser row.
    sim.click(rename_field);
    // Despite its name the constant sets logo, the Command key on a Mac, and that is the modifier
    // the select-all press is sent with.
    constexpr keyboard::Modifiers ctrl{.logo = true};
    // The modifier is announced as an event of its own before the key press, as a real keyboard
    // would do, and also travels with the press itself.
    sim.send(keyboard::Event{keyboard::ModifiersChanged{ctrl}});
    sim.key_press(std::string{"a"}, ctrl);
    // Releases the modifier, so the picture is taken with no key held.
    sim.send(keyboard::Event{keyboard::ModifiersChanged{{}}});
    test::expect_matches_reference(sim.render(), std::string{"view_widgets_"} + c.name + "_focused.png",
                                   reference_folder);
  }
}

// The spinner part way through its first phase, a checked and an unchecked box, and two ellipsis labels (one
// whole, one cut short) on the list's background.
Element custom_widgets(const AppPalette& palette, Color list_background) {
  // Captures by reference, which holds because the lambda is called only inside this function. The
  // checked flag picks the colour as well as the mark: accent when checked, secondary text when
  // not.
  auto box = [&](bool checked) {
    return Element{canvas(CheckboxCanvas{checked ? palette.accent : palette.secondary_text, hex_white, checked})
                       .width(fixed(25))
                       .height(fixed(25))};
  };
  auto labels = column(ellipsis_text::EllipsisText{test::font(), "Roadmap", palette.text, 15},
                       ellipsis_text::EllipsisText{test::font(), "Quarterly planning for every team in the company",
                                                   palette.secondary_text, 13})
                    .spacing(4)
                    .width(fixed(150));
  auto background = [list_background](const Theme&) {
    BoxStyle s;
    s.background = Background{list_background};
    return s;
  };
  // The 300 wide window leaves 276 inside the padding. The two boxes, the labels and three gaps
  // take 25 + 25 + 150 + 36 = 236, so 40 remain for the spinner.
  return container(row(Element{ui_extensions::Spinner{}}, box(true), box(false), std::move(labels))
                       .spacing(12)
                       .align_items(Alignment::Center))
      .padding(12)
      .width(Fill)
      .height(Fill)
      .style(background);
}

TEST(ViewReferenceImages, SpinnerCheckBoxesAndEllipsisLabels) {
  struct Case {
    const char* name;
    const AppPalette& palette;
    Color list_background;
  };
  for (const auto& c : {Case{"light", AppPalette::light(), Color::from_rgb8(0xF9, 0xF9, 0xF9)},
                        Case{"dark", AppPalette::dark(), Color::from_rgb8(0x1E, 0x1E, 0x20)}}) {
    toolkit::testing::Simulator sim{custom_widgets(c.palette, c.list_background), {300, 64}, test::font()};
    const auto start = sim.clock().steady_now();
    // Two frames at chosen times, 300 ms apart on the simulator's own clock, move the animation
    // on. The picture then does not depend on how fast the test runs.
    sim.frame(start);
    sim.frame(start + std::chrono::milliseconds{300});
    test::expect_matches_reference(sim.render(), std::string{"custom_widgets_"} + c.name + ".png", reference_folder);
  }
}

// The table's small pieces on the table's background: option chips (one of an unreadable colour), avatars (one of
// accented initials, one of a blank name), two menu entries (the first opening a sub-menu), and a header and a body
// row with resize handles under both edge shadows, the body row's cells an icon with a text, a chip and an avatar.
Element table_pieces_scene() {
  namespace db = database_view;
  // Read when the scene is built, so the appearance must be set before this function is called.
  const auto& palette = db::TablePalette::current();
  auto chips = row(db::option_chip("Default", "#e3e3e1", 13), db::option_chip("Done", "#bfe0c4", 13),
                   db::option_chip("Blocked", "#f0c0c0", 13), db::option_chip("Odd", "#zz", 13))
                   .spacing(4);
  // The names cover two words, one lower-case word, a first letter that takes two bytes in UTF-8,
  // and only spaces.
  auto avatars = row(db::person_avatar("Ada Lovelace", std::nullopt, 28), db::person_avatar("grace", std::nullopt, 28),
                     db::person_avatar("Émile Zola", std::nullopt, 28), db::person_avatar("  ", std::nullopt, 28))
                     .spacing(6);
  const auto message = db::column_resizing(0, 100);
  // The entries share their message and three colours and differ in icon, label and the sub-menu
  // flag. The card's padding of 4 makes it 208 wide around the 200 wide column.
  auto menu = container(column(db::menu_item("sort-asc", "Sort", true, message, palette[7], palette[9], palette[21]),
                               db::menu_item("trash", "Delete property", false, message, palette[7], palette[9],
                                             palette[21]))
                            .width(fixed(200)))
                  .padding(4)
                  .style(db::popup_card_style(palette[6], palette[20], palette[22]));
  // One spec per cell: the header and the body below must both hold three cells in this order. The
  // widths 130, 110 and 90 add up to 330, within the 340 the window leaves inside its padding.
  const std::vector<db::ColumnSpec> specs{{130, 80, 750, true}, {110, 80, 750, true}, {90, 80, 750, true}};
  const db::ResizeMessage live = [](std::size_t column, float width) { return db::column_resizing(column, width); };
  std::vector<Element> header, body;
  for (const auto& [icon, label] : std::initializer_list<std::pair<const char*, const char*>>{
           {"letter-case", "Name"}, {"focus-line", "Status"}, {"user", "Owner"}}) {
    header.emplace_back(row(db::tinted_icon(icon, palette[9], 14),
                            text(label).font(db::table_font()).size(12).line_height(db::table_line_height).color(palette[9]))
                            .spacing(6)
                            .padding({0, 8, 0, 8})
                            .align_items(Alignment::Center));
  }
  body.emplace_back(row(db::small_icon("layout-right-2-line", palette[9]),
                        text("Launch plan").font(db::table_font()).size(15).color(palette[7]))
                        .spacing(6)
                        .padding({0, 8, 0, 8})
                        .align_items(Alignment::Center));
  body.emplace_back(container(db::option_chip("In progress", "#f5e0a0", 13)).padding({0, 8, 0, 8}));
  body.emplace_back(container(db::person_avatar("Grace Hopper", std::nullopt, 24)).padding({0, 8, 0, 8}));
  // Both rows take the same specs, which keeps header and body columns in line. The cell lists are
  // moved from and must not be used afterwards. The space adds 10 under the last row.
  auto rows = column(db::table_row(std::move(header), specs, palette[20], live, live, 36),
                     db::table_row(std::move(body), specs, palette[20], live, live, 40), space(Fill, fixed(10)))
                  .width(Fill);
  auto table = db::with_edge_shadows(Element{std::move(rows)}, true, true, palette[22]);
  return container(column(std::move(chips), std::move(avatars), std::move(menu), std::move(table)).spacing(10))
      .padding(10)
      .width(Fill)
      .height(Fill)
      .style(db::plain_background_style(palette[4]));
}

TEST(ViewReferenceImages, TableChipsAvatarsMenuEntriesAndRows) {
  test::register_bundled_fonts();
  // The appearance flag is shared beyond this test, so its value is kept here and put back after
  // the loop for tests that run later.
  const bool was_dark = ui_extensions::is_dark_mode();
  for (const bool dark : {false, true}) {
    // Has to come before table_pieces_scene(), which reads the current palette while it builds.
    ui_extensions::set_dark_mode(dark);
    toolkit::testing::Simulator sim{table_pieces_scene(), {360, 300}, test::font()};
    sim.set_theme(dark ? Theme::dark() : Theme::light());
    test::expect_matches_reference(sim.render(), std::string{"table_pieces_"} + (dark ? "dark" : "light") + ".png",
                                   reference_folder);
  }
  ui_extensions::set_dark_mode(was_dark);
}

}  // namespace
}  // namespace app::ui
