// Pick lists and tooltips: the two widgets that float part of themselves in the overlay layer.
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "toolkit/pick_list.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/tooltip.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

const std::vector<std::string> roles{"Owner", "Editor", "Viewer"};

// The roles of a shared document, by index; the lists offer 0, 1 and 3 only.
std::string role_label(int role) {
  static const char* labels[] = {"Owner", "Editor", "Commenter", "Viewer"};
  return labels[role];
}

// The draw calls that show text, and their order.
std::vector<std::string> texts(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const auto& call : calls) {
    if (call.starts_with("text ")) out.push_back(call);
  }
  return out;
}

bool draws_text(const std::vector<std::string>& calls, const std::string& content) {
  for (const auto& call : calls) {
    if (call.starts_with("text \"" + content + "\"")) return true;
  }
  return false;
}

// The y at which `content` is drawn (the first time), or -1.
float text_y(const std::vector<std::string>& calls, const std::string& content) {
  for (const auto& call : calls) {
    if (!call.starts_with("text \"" + content + "\"")) continue;
    auto at = call.find(" at ");
    auto comma = call.find(',', at);
    return std::stof(call.substr(comma + 1));
  }
  return -1;
}

// A pick list of the roles 110 wide at `top` in a 300 × `height` window; the field is 8 + 20.8 + 8 high.
struct Fixture {
  explicit Fixture(float top = 10, float height = 300, std::optional<std::string> selected = std::nullopt)
      : sim{column(space(Fill, fixed(top)),
                   row(space(fixed(20), Shrink),
                       pick_list(roles, selected, [](std::string role) { return role; })
                           .width(fixed(110))
                           .padding(8)
                           .placeholder("Select role...")
                           .font(test::font())
                           .text_size(16)))
                .width(Fill),
            {300, height}, test::font()} {}

  Point field() const { return {60, top_of_field() + 10}; }
  float top_of_field() const { return sim.layout().children[1].bounds.y; }
  static constexpr float row_height = 8 + 20.8f + 8;

  testing::Simulator sim;
};

TEST(PickList, AChoicePublishesItsOptionAndClosesTheMenu) {
  Fixture f;
  EXPECT_EQ(f.sim.click(f.field()), Status::Captured);
  auto open = f.sim.draw_calls();
  ASSERT_TRUE(draws_text(open, "Editor"));
  // The menu opens right below the field.
  const float field_bottom = f.top_of_field() + Fixture::row_height;
  EXPECT_GT(text_y(open, "Owner"), field_bottom);
  EXPECT_LT(text_y(open, "Owner"), field_bottom + Fixture::row_height);

  f.sim.click({60, field_bottom + 1.5f * Fixture::row_height});
  EXPECT_EQ(f.sim.messages<std::string>(), std::vector<std::string>{"Editor"});
  EXPECT_FALSE(draws_text(f.sim.draw_calls(), "Owner"));
}

TEST(PickList, APressOutsideClosesTheMenuWithoutAMessageAndReachesNothingBeneath) {
  Fixture f;
  f.sim.click(f.field());
  EXPECT_EQ(f.sim.click({280, 280}), Status::Captured);
  EXPECT_TRUE(f.sim.take_messages().empty());
  EXPECT_FALSE(draws_text(f.sim.draw_calls(), "Owner"));
  // The field opens again on the next press, and a press on it while open only closes.
  f.sim.click(f.field());
  EXPECT_TRUE(draws_text(f.sim.draw_calls(), "Owner"));
  f.sim.click(f.field());
  EXPECT_TRUE(f.sim.take_messages().empty());
  EXPECT_FALSE(draws_text(f.sim.draw_calls(), "Owner"));
}

TEST(PickList, HoveringMarksTheOptionUnderThePointer) {
  Fixture f{10, 300, "Viewer"};
  f.sim.set_theme(Theme::light());
  f.sim.click(f.field());
  const MenuStyle look = default_menu_style(Theme::light());
  const std::string marked = to_hex(look.selected_text_color), plain = to_hex(look.text_color);
  // The colour of the option in the menu (below the field, where the field's own "Viewer" is not).
  auto colour_of = [&](const std::string& option) {
    for (const auto& call : texts(f.sim.draw_calls())) {
      float x = 0, y = 0;
      if (!call.starts_with("text \"" + option + "\"")) continue;
      std::sscanf(call.c_str() + call.find(" at "), " at %f,%f", &x, &y);
      if (y > f.top_of_field() + Fixture::row_height) return call.substr(call.rfind(' ') + 1);
    }
    return std::string{"none"};
  };
  // Before the pointer moves over the menu, the selected option is the marked one.
  EXPECT_EQ(colour_of("Viewer"), marked);
  EXPECT_EQ(colour_of("Owner"), plain);
  f.sim.move_to({60, f.top_of_field() + Fixture::row_height + 0.5f * Fixture::row_height});
  EXPECT_EQ(colour_of("Owner"), marked);
  EXPECT_EQ(colour_of("Viewer"), plain);
  EXPECT_EQ(f.sim.mouse_interaction(), Interaction::Pointer);
}

TEST(PickList, AFieldNearTheWindowsBottomOpensItsMenuAbove) {
  Fixture f{250, 300};
  f.sim.click(f.field());
  auto calls = f.sim.draw_calls();
  EXPECT_LT(text_y(calls, "Viewer"), f.top_of_field());
  EXPECT_GT(text_y(calls, "Owner"), f.top_of_field() - 3 * Fixture::row_height);
  // The option drawn just above the field is the last one.
  f.sim.click({60, f.top_of_field() - 0.5f * Fixture::row_height});
  EXPECT_EQ(f.sim.messages<std::string>(), std::vector<std::string>{"Viewer"});
}

TEST(PickList, AMenuTallerThanTheWindowScrolls) {
  std::vector<int> numbers;
  for (int i = 0; i < 40; ++i) numbers.push_back(i);
  testing::Simulator sim{pick_list(numbers, std::optional<int>{}, [](int n) { return n; }).font(test::font()),
                         {200, 150}, test::font()};
  sim.click({20, 10});
  EXPECT_FALSE(draws_text(sim.draw_calls(), "39"));
  sim.move_to({20, 100});
  sim.wheel(0, -100000);
  EXPECT_TRUE(draws_text(sim.draw_calls(), "39"));
  sim.click({20, 148});
  EXPECT_EQ(sim.messages<int>(), std::vector<int>{39});
}

TEST(PickList, ASelectedValueOutsideTheOptionsShowsItsOwnLabel) {
  struct Case {
    std::optional<int> selected;
    std::string shown;
  };
  for (const auto& c : std::vector<Case>{{2, "Commenter"}, {3, "Viewer"}, {std::nullopt, "Select role..."}}) {
    testing::Simulator sim{pick_list(std::vector<int>{0, 1, 3}, c.selected, [](int role) { return role; }, role_label)
                               .placeholder("Select role...")
                               .font(test::font()),
                           {200, 100}, test::font()};
    auto shown = texts(sim.draw_calls());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("text \"" + c.shown + "\"")) << shown[0];
    // "Commenter" is shown but not offered.
    sim.click({20, 10});
    EXPECT_EQ(texts(sim.draw_calls()).size(), 4u);
  }
}

// The dialogs' pick-list look: the same field in every status, and a card-coloured menu.
struct DialogColours {
  Color field, border, text, muted, icon, card, hover;
};

TEST(PickList, TheDialogStyleMatchesItsReferenceImages) {
  const DialogColours light{Color::from_rgb8(0xff, 0xff, 0xff), Color::from_rgb8(0xd4, 0xd4, 0xd8),
                            Color::from_rgb8(0x20, 0x20, 0x24), Color::from_rgb8(0x88, 0x88, 0x8e),
                            Color::from_rgb8(0x80, 0x80, 0x86), Color::from_rgb8(0xf9, 0xf9, 0xf9),
                            Color::from_rgb8(0xec, 0xec, 0xee)};
  const DialogColours dark{Color::from_rgb8(0x30, 0x30, 0x34), Color::from_rgb8(0x3e, 0x3e, 0x44),
                           Color::from_rgb8(0xd2, 0xda, 0xe2), Color::from_rgb8(0x78, 0x8c, 0x9e),
                           Color::from_rgb8(0x82, 0x96, 0xa8), Color::from_rgb8(0x1e, 0x1e, 0x20),
                           Color::from_rgb8(0x32, 0x32, 0x37)};
  struct Case {
    DialogColours colours;
    Theme theme;
    const char* reference;
  };
  for (const auto& c : std::vector<Case>{{light, Theme::light(), "pick_list_dialog_light.png"},
                                         {dark, Theme::dark(), "pick_list_dialog_dark.png"}}) {
    const DialogColours k = c.colours;
    auto field = [k](const Theme&, PickListStatus) {
      PickListStyle s;
      s.background = Background{k.field};
      s.border = Border{k.border, 1, {8, 8, 8, 8}};
      s.text_color = k.text;
      s.placeholder_color = k.muted;
      s.handle_color = k.icon;
      return s;
    };
    auto menu = [k](const Theme&) {
      MenuStyle s;
      s.background = Background{k.card};
      s.border = Border{k.border, 1, {8, 8, 8, 8}};
      s.text_color = k.text;
      s.selected_text_color = k.text;
      s.selected_background = Background{k.hover};
      s.shadow = Shadow{Color::black().with_alpha(0.08f), {0, 2}, 8};
      return s;
    };
    auto card = [k](const Theme&) {
      BoxStyle s;
      s.background = Background{k.card};
      return s;
    };
    testing::Simulator sim{container(pick_list(roles, std::optional<std::string>{"Editor"},
                                               [](std::string role) { return role; })
                                         .width(fixed(160))
                                         .padding(8)
                                         .font(test::font())
                                         .style(field)
                                         .menu_style(menu))
                               .padding(12)
                               .width(Fill)
                               .height(Fill)
                               .style(card),
                           {200, 170}, test::font()};
    sim.set_theme(c.theme);
    sim.click({40, 25});
    sim.move_to({40, 12 + 37 + 37 * 2.5f});  // over "Viewer", the third row below the field
    test::expect_matches_reference(sim.render(), c.reference);
  }
}

// The toolbar's icon buttons: a tip below (gap 0, padding 5) on a #323236 box with radius 4, white text of 12.
Element icon_button_with_tip(const char* tip) {
  auto tip_style = [](const Theme&) {
    BoxStyle s;
    s.background = Background{Color::from_rgb8(0x32, 0x32, 0x36)};
    s.border = Border::rounded(4);
    return s;
  };
  return tooltip(button(space(fixed(16), fixed(16))).on_press(1).padding(6),
                 text(tip).size(12).line_height(LineHeight::relative(1.3f)).color(Color::white()).font(test::font()),
                 Tooltip::Position::Bottom)
      .gap(0)
      .padding(5)
      .style(tip_style);
}

TEST(Tooltip, ShowsBelowOnEnterStaysInsideTheWindowAndGoesOnExit) {
  // The button sits at the window's right edge: centred below it the tip would stick out.
  testing::Simulator sim{row(horizontal_space(), icon_button_with_tip("More formatting")).width(Fill), {200, 100},
                         test::font()};
  auto tip_quad = [&]() -> std::optional<std::string> {
    for (const auto& call : sim.draw_calls()) {
      if (call.find("#323236ff radius=4,4,4,4") != std::string::npos) return call;
    }
    return std::nullopt;
  };
  EXPECT_FALSE(tip_quad());
  sim.move_to({190, 10});
  auto shown = tip_quad();
  ASSERT_TRUE(shown);
  // "quad x,y wxh ...": right edge inside the window, top at the button's bottom (28).
  float x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(shown->c_str(), "quad %f,%f %fx%f", &x, &y, &w, &h), 4) << *shown;
  EXPECT_LE(x + w, 200.0f);
  EXPECT_GT(x + w, 199.0f);
  EXPECT_FLOAT_EQ(y, 28);
  EXPECT_NEAR(h, 12 * 1.3f + 10, 0.01);
  EXPECT_TRUE(draws_text(sim.draw_calls(), "More formatting"));
  // The tip does not take the pointer: the button underneath stays hovered and pressable.
  EXPECT_EQ(sim.mouse_interaction(), Interaction::Pointer);
  sim.move_to({20, 80});
  EXPECT_FALSE(tip_quad());
  // A press puts the tip away while the pointer stays, also when it moves within the button; it comes back only
  // after the pointer has left.
  sim.move_to({190, 10});
  ASSERT_TRUE(tip_quad());
  sim.press();
  sim.release();
  EXPECT_FALSE(tip_quad());
  sim.move_to({191, 11});
  EXPECT_FALSE(tip_quad());
  sim.move_to({20, 80});
  sim.move_to({190, 10});
  EXPECT_TRUE(tip_quad());
}

}  // namespace
}  // namespace toolkit
