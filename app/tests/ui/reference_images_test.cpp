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
#include "ui/database_view/database_view.hpp"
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
constexpr Color hex_white{1, 1, 1, 1};

// The level chooser ("Viewer" chosen) and an empty role chooser showing its placeholder above the rename field,
// on the dialog's card colour.
Element scene(const AppPalette& palette, Color card) {
  auto pick_style = dialog_pick_list_style(invite_dialog::pick_list_colors(palette), invite_dialog::pick_list_radius);
  auto capitalized = [](const std::string& level) {
    std::string shown = level;
    shown[0] = static_cast<char>(shown[0] - 'a' + 'A');
    return shown;
  };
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
  auto card_style = [card](const Theme&) {
    BoxStyle s;
    s.background = Background{card};
    return s;
  };
  return container(column(std::move(choosers), std::move(rename)).spacing(12).width(Fill))
      .padding(12)
      .width(Fill)
      .height(Fill)
      .style(card_style);
}

// The rows of `image` from `top` (inclusive) to `bottom` (exclusive).
RgbaImage rows_of(const RgbaImage& image, int top, int bottom) {
  RgbaImage out{image.width, bottom - top, {}};
  const auto row_bytes = static_cast<std::size_t>(image.width) * 4;
  out.pixels.assign(image.pixels.begin() + static_cast<std::ptrdiff_t>(row_bytes * top),
                    image.pixels.begin() + static_cast<std::ptrdiff_t>(row_bytes * bottom));
  return out;
}

TEST(ViewReferenceImages, ChoosersAndTheRenameFieldAtRestAndInUse) {
  struct Case {
    const char* name;
    const AppPalette& palette;
    Theme theme;
    Color card;
  };
  for (const auto& c : {Case{"light", AppPalette::light(), Theme::light(), Color::from_rgb8(0xF9, 0xF9, 0xF9)},
                        Case{"dark", AppPalette::dark(), Theme::dark(), Color::from_rgb8(0x1E, 0x1E, 0x20)}}) {
    toolkit::testing::Simulator sim{scene(c.palette, c.card), window, test::font()};
    sim.set_theme(c.theme);
    const RgbaImage at_rest = sim.render();
    test::expect_matches_reference(at_rest, std::string{"view_widgets_"} + c.name + ".png", reference_folder);

    // The choosers look the same whatever their status: hovered, then opened (the menu falls below the row).
    const Point level_field{12 + 296 - 55, 12 + 10};
    // Node bounds are relative to the parent: the column sits inside the card's padding.
    const Rectangle column = sim.layout().children[0].bounds;
    const int row_bottom = static_cast<int>(column.y + sim.layout().children[0].children[0].bounds.height);
    sim.move_to(level_field);
    EXPECT_EQ(toolkit::testing::differing_pixels(sim.render(), at_rest, 0), 0.0) << c.name << ": hovering changed the look";
    sim.click(level_field);
    EXPECT_EQ(toolkit::testing::differing_pixels(rows_of(sim.render(), 0, row_bottom), rows_of(at_rest, 0, row_bottom), 0),
              0.0)
        << c.name << ": opening changed the field";
    sim.click({5, 195});  // closes the menu

    // The rename field focused, its text selected: the accent selection under the value, the border unchanged.
    const Point rename_field{40, static_cast<float>(row_bottom) + 12 + 10};
    sim.click(rename_field);
    constexpr keyboard::Modifiers ctrl{.logo = true};
    sim.send(keyboard::Event{keyboard::ModifiersChanged{ctrl}});
    sim.key_press(std::string{"a"}, ctrl);
    sim.send(keyboard::Event{keyboard::ModifiersChanged{{}}});
    test::expect_matches_reference(sim.render(), std::string{"view_widgets_"} + c.name + "_focused.png",
                                   reference_folder);
  }
}

// The spinner part way through its first phase, a checked and an unchecked box, and two ellipsis labels (one
// whole, one cut short) on the list's background.
Element custom_widgets(const AppPalette& palette, Color list_background) {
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
    sim.frame(start);
    sim.frame(start + std::chrono::milliseconds{300});
    test::expect_matches_reference(sim.render(), std::string{"custom_widgets_"} + c.name + ".png", reference_folder);
  }
}

}  // namespace
}  // namespace app::ui
