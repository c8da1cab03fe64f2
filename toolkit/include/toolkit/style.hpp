// Style records the widgets draw with, their statuses, and the theme's default style for each. A widget takes a
// style function of (theme) or (theme, status) and calls it whenever it draws; the defaults below are what it
// calls when it was given none (README.md, "Default styles"). Value types.
#pragma once

#include <cstdint>
#include <optional>

#include "toolkit/renderer.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {

// A box: background, border and shadow, and the text colour handed down to its content.
struct BoxStyle {
  std::optional<Color> text_color;
  std::optional<Background> background;
  Border border;
  Shadow shadow;
  bool snap = false;
  friend bool operator==(const BoxStyle&, const BoxStyle&) = default;
};

// Text: its colour; none takes the colour its parent hands down.
struct TextStyle {
  std::optional<Color> color;
};
TextStyle default_text_style(const Theme& theme);

// A rule: a line of the rule's thickness in this colour.
struct RuleStyle {
  Color color;
  float radius = 0;
};
RuleStyle default_rule_style(const Theme& theme);

// Statuses of a text input: focused also says whether the pointer is over it.
struct InputStatus {
  enum class Kind : std::uint8_t { Active, Hovered, Focused, Disabled };
  Kind kind = Kind::Active;
  bool is_hovered = false;  // Focused only

  static constexpr InputStatus active() { return {Kind::Active, false}; }
  static constexpr InputStatus hovered() { return {Kind::Hovered, false}; }
  static constexpr InputStatus focused(bool hovered) { return {Kind::Focused, hovered}; }
  static constexpr InputStatus disabled() { return {Kind::Disabled, false}; }
  friend constexpr bool operator==(InputStatus, InputStatus) = default;
};

struct TextInputStyle {
  Background background = Color::transparent();
  Border border;
  Color icon_color;
  Color placeholder_color;
  Color value_color;
  Color selection_color;
  std::optional<Color> caret_color;  // none: the value colour
  float caret_width = 1;
  friend bool operator==(const TextInputStyle&, const TextInputStyle&) = default;
};
TextInputStyle default_text_input_style(const Theme& theme, InputStatus status);

enum class PickListStatus : std::uint8_t { Active, Hovered, Opened };

struct PickListStyle {
  Background background = Color::transparent();
  Color text_color;
  Color placeholder_color;
  Color handle_color;
  Border border;
  friend bool operator==(const PickListStyle&, const PickListStyle&) = default;
};
PickListStyle default_pick_list_style(const Theme& theme, PickListStatus status);

// The menu a pick list opens: its box, and the option text; the option under the pointer (or, before the pointer
// moves over the menu, the selected one) is drawn in the selected colours.
struct MenuStyle {
  Background background = Color::transparent();
  Border border;
  Color text_color;
  Color selected_text_color;
  Background selected_background = Color::transparent();
  Shadow shadow;
  friend bool operator==(const MenuStyle&, const MenuStyle&) = default;
};
MenuStyle default_menu_style(const Theme& theme);

enum class IconStatus : std::uint8_t { Idle, Hovered };

// A vector icon's tint; none draws the icon in its own colours.
struct IconStyle {
  std::optional<Color> color;
  friend bool operator==(const IconStyle&, const IconStyle&) = default;
};
IconStyle default_icon_style(const Theme& theme, IconStatus status);

// Statuses of a scrollable: whether the pointer is over it (and over which scrollbar), or a scroller is dragged.
struct ScrollableStatus {
  enum class Kind : std::uint8_t { Active, Hovered, Dragged };
  Kind kind = Kind::Active;
  bool is_horizontal_scrollbar = false;  // hovered or dragged, by kind
  bool is_vertical_scrollbar = false;

  static constexpr ScrollableStatus active() { return {}; }
  static constexpr ScrollableStatus hovered(bool horizontal, bool vertical) { return {Kind::Hovered, horizontal, vertical}; }
  static constexpr ScrollableStatus dragged(bool horizontal, bool vertical) { return {Kind::Dragged, horizontal, vertical}; }
  friend constexpr bool operator==(ScrollableStatus, ScrollableStatus) = default;
};

struct ScrollerStyle {
  Color color;
  Border border;
  friend bool operator==(const ScrollerStyle&, const ScrollerStyle&) = default;
};

// The track a scroller moves in.
struct RailStyle {
  std::optional<Background> background;
  Border border;
  ScrollerStyle scroller;
  friend bool operator==(const RailStyle&, const RailStyle&) = default;
};

struct ScrollableStyle {
  BoxStyle container;
  RailStyle vertical_rail;
  RailStyle horizontal_rail;
};
ScrollableStyle default_scrollable_style(const Theme& theme, ScrollableStatus status);

}  // namespace toolkit
