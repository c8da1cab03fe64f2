// The link editor's looks in both appearances (its styles, and the whole panel against reference images), the tag
// field's, and the messages the panel's fields and button give through real inputs. Set VARLO_UPDATE_REFERENCE=1 to
// write new references after a deliberate change, then look at them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "editor_widgets/bubble_menu.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "fixture.hpp"
#include "editor_widgets/link_editor.hpp"
#include "style_checks.hpp"
#include "toolkit/testing.hpp"
#include "ui_extensions/appearance.hpp"

namespace editor_widgets {
namespace {

using namespace toolkit;
using toolkit::test::hex;
using ui_extensions::AppPalette;
using ui_extensions::clipped_text_input::clipped_text_input;

struct Appearance {
  const char* name;
  const AppPalette& palette;
  Theme theme;
};

std::vector<Appearance> appearances() {
  return {{"light", AppPalette::light(), Theme::light()}, {"dark", AppPalette::dark(), Theme::dark()}};
}

TEST(LinkEditor, ThePanelIsARaisedCardInBothAppearances) {
  struct Case {
    const AppPalette& palette;
    Color surface, border, shadow;
  };
  for (const auto& c : {Case{AppPalette::light(), hex(0xF4F4F6), hex(0xD4D4D8), hex(0x000000, 0.07f)},
                        Case{AppPalette::dark(), hex(0x303034), hex(0x3E3E44), hex(0x000000, 0.40f)}}) {
    BoxStyle expected;
    expected.background = Background{c.surface};
    expected.border = Border{c.border, 1, {10, 10, 10, 10}};
    expected.shadow = Shadow{c.shadow, {0, 4}, 12};
    expected.snap = true;
    EXPECT_EQ(link_editor::panel_style(c.palette)(Theme::light()), expected);
  }
}

TEST(LinkEditor, TheInputsKeepTheirBorderInEveryStatusAndFollowTheDefaultOtherwise) {
  const std::vector<InputStatus> statuses{InputStatus::active(), InputStatus::hovered(), InputStatus::focused(false),
                                          InputStatus::focused(true), InputStatus::disabled()};
  struct Case {
    const AppPalette& palette;
    Theme theme;
    Color field, border;
  };
  for (const auto& c : {Case{AppPalette::light(), Theme::light(), hex(0xFFFFFF), hex(0xD4D4D8)},
                        Case{AppPalette::dark(), Theme::dark(), hex(0x303034), hex(0x3E3E44)}}) {
    auto style = link_editor::input_style(c.palette);
    for (auto status : statuses) {
      const TextInputStyle fallback = default_text_input_style(c.theme, status);
      TextInputStyle expected = fallback;
      expected.background = Background{c.field};
      expected.border = Border{c.border, 1, {6, 6, 6, 6}};
      EXPECT_EQ(style(c.theme, status), expected) << static_cast<int>(status.kind);
    }
    // The default itself changes its border with the status; ours must not have inherited that.
    EXPECT_NE(default_text_input_style(c.theme, InputStatus::active()).border,
              default_text_input_style(c.theme, InputStatus::focused(false)).border);
  }
}

TEST(LinkEditor, RemoveLinkFadesItsTextByStatusAndShowsABackgroundOnlyWhileHovered) {
  struct Case {
    Button::Status status;
    float factor;
    bool has_background;
  };
  const std::vector<Case> cases{{Button::Status::Active, 1.0f, false},
                                {Button::Status::Hovered, 0.8f, true},
                                {Button::Status::Pressed, 1.0f, false},
                                {Button::Status::Disabled, 0.5f, false}};
  for (const auto& a : appearances()) {
    auto style = link_editor::remove_button_style(a.palette);
    for (const auto& c : cases) {
      const Color text = a.theme.palette().text;
      Button::Appearance expected;
      expected.text_color = Color{text.r, text.g, text.b, text.a * c.factor};
      if (c.has_background) expected.background = Background{a.palette.raised_surface};
      expected.snap = true;
      EXPECT_EQ(style(a.theme, c.status), expected) << a.name << " " << static_cast<int>(c.status);
    }
  }
  // The alpha scales the theme's own alpha, so a translucent text colour stays translucent.
  const Theme translucent = Theme::custom({hex(0xFFFFFF), hex(0x102030, 0.5f), hex(0x38749C), hex(0x2E8B57),
                                           hex(0xCC3333)},
                                          false);
  EXPECT_FLOAT_EQ(link_editor::remove_button_style(AppPalette::light())(translucent, Button::Status::Disabled)
                      .text_color.a,
                  0.25f);
  // The background is the raised surface of the palette the style was built with (light: #ECECEE, dark: #323237).
  EXPECT_EQ(link_editor::remove_button_style(AppPalette::dark())(Theme::dark(), Button::Status::Hovered).background,
            std::optional<Background>{Background{hex(0x323237)}});
}

TEST(EditorHeader, TheTagFieldIsTransparentAndTheSameInEveryStatus) {
  struct Case {
    const AppPalette& palette;
    Color placeholder, value, selection;
  };
  for (const auto& c : {Case{AppPalette::light(), hex(0x88888E), hex(0x202024), hex(0xC6DAEC)},
                        Case{AppPalette::dark(), hex(0x788C9E), hex(0xD2DAE2), hex(0x284664)}}) {
    TextInputStyle expected;
    expected.background = Background{Color::transparent()};
    expected.border = Border{};
    expected.icon_color = hex(0x347EFF);
    expected.placeholder_color = c.placeholder;
    expected.value_color = c.value;
    expected.selection_color = c.selection;
    auto style = tag_input_style(c.palette);
    for (auto status : {InputStatus::active(), InputStatus::hovered(), InputStatus::focused(true),
                        InputStatus::disabled()}) {
      EXPECT_EQ(style(Theme::light(), status), expected);
      EXPECT_EQ(style(Theme::dark(), status), expected);
    }
  }
}

TEST(LinkEditor, TypingAndPastingIntoTheAddressFieldGiveTheSameMessage) {
  auto field = [](const std::string& value) {
    return clipped_text_input("https://example.com", value)
        .id(Id{"bubble-menu-href-input"})
        .on_input(link_editor::href_changed)
        .on_paste(link_editor::href_changed)
        .style(link_editor::input_style(AppPalette::light()));
  };
  toolkit::testing::Simulator sim{field(""), {300, 40}};
  // Ctrl+V as the window reports it: the modifiers change before the key, and the key is let go.
  auto paste = [&sim] {
    constexpr keyboard::Modifiers ctrl{.logo = true};
    sim.send(keyboard::Event{keyboard::ModifiersChanged{ctrl}});
    sim.key_press(std::string{"v"}, ctrl);
    sim.send(keyboard::Event{keyboard::KeyReleased{std::string{"v"}, std::string{"v"}, ctrl}});
    sim.send(keyboard::Event{keyboard::ModifiersChanged{{}}});
  };
  sim.click({20, 15});
  sim.take_messages();
  // Typing "h" into the empty field, then pasting "h" into a fresh empty field: both publish the whole new text.
  sim.key_press(std::string{"h"}, {}, std::string{"h"});
  const auto typed = sim.messages<EditorMessage>();
  sim.rebuild(field(""));
  sim.clipboard().write(Clipboard::Kind::Standard, "h");
  paste();
  const auto pasted = sim.messages<EditorMessage>();
  const std::vector<EditorMessage> expected{EditorMessage{EditorMessage::LinkHrefChanged{"h"}}};
  EXPECT_EQ(typed, expected);
  EXPECT_EQ(pasted, expected);
  // The message carries the field's whole text, not the inserted piece.
  sim.rebuild(field("https://a"));
  sim.key_press(keyboard::Named::End);
  sim.clipboard().write(Clipboard::Kind::Standard, ".b");
  paste();
  EXPECT_EQ(sim.messages<EditorMessage>(),
            std::vector<EditorMessage>{EditorMessage{EditorMessage::LinkHrefChanged{"https://a.b"}}});
}

// Where each text of the panel was laid out.
class Texts final : public Operation {
 public:
  void text(const Id*, const Rectangle& bounds, const std::string& content) override { found[content] = bounds; }
  std::map<std::string, Rectangle> found;
};

Rectangle bounds_of(toolkit::testing::Simulator& sim, const std::string& content) {
  Texts texts;
  sim.operate(texts);
  const auto found = texts.found.find(content);
  if (found == texts.found.end()) {
    ADD_FAILURE() << content << " was not laid out";
    return {};
  }
  return found->second;
}

TEST(LinkEditorPanel, FieldsButtonAndShortcutsGiveTheirMessages) {
  toolkit::test::register_bundled_fonts();
  toolkit::testing::Simulator sim{editor::link_editor("https://a.example", "a link", EditorPalette::light()),
                                  {360, 260}};
  using Messages = std::vector<EditorMessage>;
  constexpr keyboard::Modifiers mod{.logo = true};
  constexpr keyboard::Modifiers mod_shift{.shift = true, .logo = true};
  const EditorMessage undo{EditorMessage::LinkUndo{}};
  const EditorMessage redo{EditorMessage::LinkRedo{}};

  // The address field sits under its label, the text field under its own.
  const Rectangle address_label = bounds_of(sim, "Page or URL");
  const Rectangle text_label = bounds_of(sim, "Link title");
  const Point address_field{address_label.x + 40, address_label.y + address_label.height + 4 + 12};
  const Point text_field{text_label.x + 40, text_label.y + text_label.height + 4 + 12};

  const EditorMessage focused{EditorMessage::BubbleInputFocused{}};
  const EditorMessage blurred{EditorMessage::BubbleInputBlurred{}};
  sim.click(address_field);
  EXPECT_EQ(sim.messages<EditorMessage>(), Messages{focused});
  sim.click(text_field);
  EXPECT_EQ(sim.messages<EditorMessage>(), (Messages{blurred, focused}));
  struct Field {
    Point at;
    EditorMessage typed_q;  // what typing "q" at its end gives: the text the shortcuts left alone
  };
  for (const Field& field : {Field{address_field, EditorMessage{EditorMessage::LinkHrefChanged{"https://a.exampleq"}}},
                             Field{text_field, EditorMessage{EditorMessage::LinkTextChanged{"a linkq"}}}}) {
    sim.click(field.at);
    sim.key_press(keyboard::Named::End);
    sim.take_messages();
    // The shortcuts become the menu's own undo and redo, once per press, and the field's text stays as it was;
    // typing gives the field's whole new text.
    sim.key_press(std::string{"z"}, mod, std::string{"z"});
    sim.key_press(std::string{"z"}, mod_shift, std::string{"Z"});
    sim.key_press(std::string{"y"}, mod, std::string{"y"});
    EXPECT_EQ(sim.messages<EditorMessage>(), (Messages{undo, redo, redo}));
    sim.key_press(std::string{"q"}, {}, std::string{"q"});
    EXPECT_EQ(sim.messages<EditorMessage>(), Messages{field.typed_q});
  }

  // Leaving the fields for the button: the field blurs, the button removes the link.
  sim.click(bounds_of(sim, "Remove link").center());
  EXPECT_EQ(sim.messages<EditorMessage>(),
            (Messages{EditorMessage{EditorMessage::BubbleInputBlurred{}}, EditorMessage{EditorMessage::RemoveLink{}}}));
}

class LinkEditorImagesTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { toolkit::test::register_bundled_fonts(); }
  void TearDown() override { ui_extensions::set_dark_mode(false); }
};

// The panel with an address and a text, the pointer over "Remove link" so that its hovered look shows: the raised
// ground and the label faded to the button's colour for that status.
TEST_P(LinkEditorImagesTest, MatchTheReference) {
  const bool is_dark = GetParam();
  ui_extensions::set_dark_mode(is_dark);
  auto panel = [&] {
    return container(editor::link_editor("https://example.org/notes", "Meeting notes", EditorPalette::of(is_dark)))
        .padding(Padding{8, 16, 24, 16});
  };
  toolkit::testing::Simulator sim{panel(), {340, 250}, toolkit::Font{"Figtree"}};
  sim.set_theme(is_dark ? Theme::dark() : Theme::light());
  sim.move_to(bounds_of(sim, "Remove link").center());
  sim.rebuild(panel());
  sim.frame();  // the fields take their status from a frame
  toolkit::test::expect_matches_reference(sim.render(), is_dark ? "link_editor_dark.png" : "link_editor_light.png",
                                          "editor-widgets/tests/reference");
}

INSTANTIATE_TEST_SUITE_P(Appearances, LinkEditorImagesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace editor_widgets
