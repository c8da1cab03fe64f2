/*
 * Turns icon names, stored colour texts and people's names into styled widgets for the table and
 * its pop-ups. A chip's colour text goes from `option_chip` through `option_chip_colors` and
 * `parse_option_color`, and the resulting pair is drawn by `label_chip`; icons go through
 * `tinted_icon` to `icon_svg`, which searches a table fixed at compile time. Unknown type keys,
 * icon names and colour texts fall back to something drawable instead of failing. The style
 * functions ignore the theme and capture their colours by value, because they run after the
 * builder has returned. Colours that depend on the dark flag are therefore settled at build time,
 * and a change of appearance shows only once the widgets are built again.
 */
#include "ui/database_view/cell_renderer.hpp"

#include <array>
#include <utility>

#include "base/unicode.hpp"
#include "editor_widgets/editor_header.hpp"
#include "ui/database_view/table_palette.hpp"
#include "ui/icons.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/avatar_mask.hpp"

namespace app::ui::database_view {

using namespace toolkit;
using app::resources::Icon;

namespace {

struct NamedIcon {
  std::string_view name;
  Icon icon;
};

// Grouped by the length of the name, so that the lookup compares bytes only where the lengths agree.
constexpr std::array<NamedIcon, 32> named_icons{{
    {"url", Icon::ChainLink},
    {"link", Icon::LinkSolid},
    {"plus", Icon::Plus},
    {"user", Icon::User},
    {"trash", Icon::Trash},
    {"shield", Icon::Shield},
    {"hashtag", Icon::HashtagWide},
    {"arrow-up", Icon::ArrowUp},
    {"sort-asc", Icon::SortAscending},
    {"sort-desc", Icon::SortDescending},
    {"user-plus", Icon::UserPlus},
    {"align-left", Icon::AlignLeft},
    {"arrow-down", Icon::ArrowDown},
    {"ellipsis-v", Icon::EllipsisVertical},
    {"focus-line", Icon::FocusRing},
    {"letter-case", Icon::LetterCase},
    {"lock-closed", Icon::LockClosed},
    {"swap-2-line", Icon::Swap},
    {"check-circle", Icon::CircleCheck},
    {"chevron-down", Icon::ChevronDown},
    {"circle-minus", Icon::CircleMinus},
    {"calendar-line", Icon::Calendar},
    {"checkbox-fill", Icon::CheckboxFilled},
    {"chevron-right", Icon::ChevronRight},
    {"file-copy-line", Icon::FileCopy},
    {"list-unordered", Icon::UnorderedList},
    {"layout-grid-line", Icon::FourSquaresOutline},
    {"arrow-up-down-fill", Icon::ArrowsUpDown},
    {"contract-left-line", Icon::ContractLeft},
    {"contract-right-line", Icon::ContractRight},
    {"layout-right-2-fill", Icon::PanelRightFilled},
    {"layout-right-2-line", Icon::PanelRightOutline},
}};

// Equal neighbours pass, so the order within one length is free. An array size larger than the
// number of entries is caught too: the left-over entries have empty names, and length 0 after a
// longer name returns false.
constexpr bool grouped_by_length() {
  for (std::size_t i = 1; i < named_icons.size(); ++i) {
    if (named_icons[i].name.size() < named_icons[i - 1].name.size()) return false;
  }
  return true;
}
static_assert(grouped_by_length(), "the lookup stops at the first name longer than the one it looks for");

// A copy of the names alone, in table order, because `icon_names` must hand out a span of
// contiguous string views. It has static storage, so that span stays valid for the whole run. Its
// size has to change together with that of `named_icons`.
constexpr std::array<std::string_view, 32> names_of_icons = [] {
  std::array<std::string_view, 32> out{};
  for (std::size_t i = 0; i < named_icons.size(); ++i) out[i] = named_icons[i].name;
  return out;
}();

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // also every byte of a character outside ASCII
}

constexpr Color default_option_color = Color::from_rgb8(0xe3, 0xe3, 0xe1);
// As bytes this is 58, 42, 42 (58 / 255 = 0.227451, 42 / 255 = 0.164706).
constexpr Color light_chip_text{0.227451f, 0.164706f, 0.164706f, 1};

}  // namespace

// Each name returned here must also be in `named_icons`; the compiler does not check that, and a
// misspelt one would draw as the blank icon.
std::string_view column_type_icon(std::string_view type_key) {
  if (type_key == "number") return "hashtag";
  if (type_key == "select") return "focus-line";
  if (type_key == "multi_select") return "list-unordered";
  if (type_key == "checkbox") return "checkbox-fill";
  if (type_key == "date") return "calendar-line";
  if (type_key == "url") return "url";
  if (type_key == "person") return "user";
  return "align-left";
}

SvgHandle icon_svg(std::string_view name) {
  for (const auto& entry : named_icons) {
    // Relies on the ascending lengths: a search for "gear" passes "url", compares "link", "plus"
    // and "user", and ends at "trash". An entry placed after a longer name would never be found.
    if (entry.name.size() > name.size()) break;
    if (entry.name.size() == name.size() && entry.name == name) return icon_handle(entry.icon);
  }
  return icon_handle(Icon::Blank);
}

std::span<const std::string_view> icon_names() { return names_of_icons; }

Color parse_option_color(std::string_view text) {
  const auto first = text.find_first_not_of('#');
  // An empty text and one made only of "#" both give `npos`, which becomes an empty view and so
  // fails the length check.
  const std::string_view digits = first == std::string_view::npos ? std::string_view{} : text.substr(first);
  // Must come before the loop, which reads indices 0 to 5 unchecked. The short form "#fff" has
  // three digits and ends here.
  if (digits.size() != 6) return default_option_color;
  std::array<std::uint8_t, 3> channels{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit(digits[2 * i]);
    const int low = hex_digit(digits[2 * i + 1]);
    if (high < 0 || low < 0) return default_option_color;
    // Two digits give at most 15 * 16 + 15 = 255, so the cast loses nothing. "##FF8000" gives 255,
    // 128, 0.
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Color::from_rgb8(channels[0], channels[1], channels[2]);
}

Color avatar_color(std::string_view name, bool dark) {
  const auto& colors = editor_widgets::editor::AVATAR_COLORS.of(dark);
  return colors[ui_extensions::avatar_name_hash(name) % colors.size()];
}

ChipColors option_chip_colors(std::string_view color_text) {
  const Color color = parse_option_color(color_text);
  if (!ui_extensions::is_dark_mode()) return {light_chip_text, color};
  // The ground is the same hue at 30 % of each channel: 255, 128, 0 as text stands on about 77,
  // 38, 0.
  return {color, Color{0.3f * color.r, 0.3f * color.g, 0.3f * color.b, 1}};
}

Element label_chip(std::string label, ChipColors colors, float size) {
  const auto [text_color, background] = colors;
  return container(text(std::move(label))
                       .font(table_font())
                       .size(size)
                       .line_height(table_line_height)
                       .wrapping(Wrapping::None)
                       .color(text_color))
      .padding({2, 8, 2, 8})
      .style([background](const Theme&) {
        BoxStyle style;
        style.background = Background{background};
        style.border = Border::rounded(4);
        return style;
      });
}

Element option_chip(std::string label, std::string_view color_text, float size) {
  return label_chip(std::move(label), option_chip_colors(color_text), size);
}

// The style ignores the icon's status, so hovering does not change the colour. An unknown name
// still takes up `size` × `size`, which keeps the layout around it in place.
Svg tinted_icon(std::string_view name, Color color, float size) {
  return svg(icon_svg(name))
      .width(fixed(size))
      .height(fixed(size))
      .content_fit(ContentFit::Contain)
      .opacity(1)
      .style([color](const Theme&, IconStatus) { return IconStyle{color}; });
}

Svg small_icon(std::string_view name, Color color) { return tinted_icon(name, color, 15); }

Element person_avatar(std::string_view name, std::optional<ImageHandle> picture, float size) {
  if (picture) {
    return container(image(std::move(*picture)).width(fixed(size)).height(fixed(size)).content_fit(ContentFit::Contain))
        .width(fixed(size))
        .height(fixed(size));
  }
  // The text scales with the circle: a 20 px avatar has initials of size 9. The fixed size and the
  // clip keep wide initials from stretching the disc or spilling out of it.
  return container(text(editor_widgets::editor::avatar_initials(name))
                       .size(size * 0.45f)
                       .line_height(LineHeight::relative(1.3f))
                       .color(Color::white()))
      .width(fixed(size))
      .height(fixed(size))
      .max_width(size)
      .center()
      .clip(true)
      .style(avatar_circle_style(avatar_color(name, ui_extensions::is_dark_mode()), size));
}

Element menu_item(std::string_view icon_name, std::string label, bool has_sub_menu, DatabaseMessage message,
                  Color label_color, Color icon_color, Color hover_color) {
  auto content = row().spacing(10).align_items(Alignment::Center);
  content.push(small_icon(icon_name, icon_color));
  content.push(text(std::move(label)).font(table_font()).size(13).line_height(table_line_height).color(label_color));
  // Takes the free width, which pushes a chevron to the right edge.
  content.push(horizontal_space());
  if (has_sub_menu) content.push(small_icon("chevron-right", icon_color));
  return button(std::move(content))
      .width(Fill)
      .padding({7, 10, 7, 12})
      .on_press(std::move(message))
      .style(hover_button_style(hover_color));
}

// Works as a cursor: `next` is the caller's own iterator and moves past each option before it is
// tested, so calling again resumes behind the last hit. With "Red", "Green", "Blue" and the search
// "re", the calls return "Red", "Green", then null, and null again from then on. The pointer
// refers to the caller's options and lasts only as long as they do. A search text with capitals A
// to Z matches nothing, since only the label is folded here.
const sync_lib::SelectOption* option_matches_search(std::span<const sync_lib::SelectOption>::iterator& next,
                                                    std::span<const sync_lib::SelectOption>::iterator end,
                                                    std::string_view search) {
  while (next != end) {
    const auto& option = *next++;
    if (search.empty() || base::unicode::to_lower(option.label).find(search) != std::string::npos) return &option;
  }
  return nullptr;
}

ButtonStyleFn transparent_button_style() {
  return [](const Theme&, Button::Status) { return Button::Appearance{}; };
}

// Only `Hovered` is singled out; every other status draws as at rest.
ButtonStyleFn hover_button_style(Color hover) {
  return [hover](const Theme&, Button::Status status) {
    Button::Appearance look;
    look.background = Background{status == Button::Status::Hovered ? hover : Color::transparent()};
    look.border = Border::rounded(4);
    return look;
  };
}

ButtonStyleFn bordered_hover_button_style(Color hover, Color rest, Color border) {
  return [hover, rest, border](const Theme&, Button::Status status) {
    Button::Appearance look;
    look.background = Background{status == Button::Status::Hovered ? hover : rest};
    look.border = Border{border, 1, {10, 10, 10, 10}};
    return look;
  };
}

ButtonStyleFn selectable_hover_button_style(Color selected, Color hover, bool is_selected) {
  return [selected, hover, is_selected](const Theme&, Button::Status status) {
    Button::Appearance look;
    // The selection is tested first, so a selected entry looks the same under the pointer.
    look.background = Background{is_selected                          ? selected
                                 : status == Button::Status::Hovered ? hover
                                                                      : Color::transparent()};
    look.border = Border::rounded(6);
    return look;
  };
}

BoxStyleFn plain_background_style(Color background) {
  return [background](const Theme&) {
    BoxStyle style;
    style.background = Background{background};
    return style;
  };
}

// The input's status is ignored, so focus or hovering leaves the border and background unchanged.
TextInputStyleFn text_field_style(Color background, Color border, Color placeholder, Color value, Color selection) {
  return [=](const Theme&, InputStatus) {
    TextInputStyle style;
    style.background = Background{background};
    style.border = Border{border, 1, {6, 6, 6, 6}};
    style.icon_color = placeholder;
    style.placeholder_color = placeholder;
    style.value_color = value;
    style.selection_color = selection;
    return style;
  };
}

BoxStyleFn popup_card_style(Color background, Color border, Color shadow) {
  return [=](const Theme&) {
    BoxStyle style;
    style.background = Background{background};
    style.border = Border{border, 1, {8, 8, 8, 8}};
    style.shadow = Shadow{shadow, {0, 4}, 16};
    return style;
  };
}

BoxStyleFn avatar_circle_style(Color color, float size) {
  return [color, size](const Theme&) {
    BoxStyle style;
    style.background = Background{color};
    // Half the side makes a circle only if the box really is `size` × `size`; `person_avatar`
    // passes the same value for both.
    style.border = Border::rounded(size / 2);
    return style;
  };
}

std::function<TextStyle(const Theme&)> placeholder_text_style(Color placeholder, Color value, bool is_empty) {
  // The choice is made here, not when the text is drawn, so the style must be built again once the
  // value becomes empty or stops being so.
  return [color = is_empty ? placeholder : value](const Theme&) { return TextStyle{color}; };
}

}  // namespace app::ui::database_view
