/*
 * Turns a theme, and for interactive widgets a status, into plain style values. The functions keep
 * no state and take their colours from the theme passed in, so a new theme shows once the styles
 * are asked for again. Text inputs and pick lists get their border from `field_border`, which
 * keeps the two alike. Text and icon styles are left at their defaults, whatever the theme.
 */
#include "toolkit/style.hpp"

namespace toolkit {

namespace {

// Fields and pick lists share one look: a light field with a thin rounded border that darkens under the pointer
// and takes the primary colour while the field has the user's attention.
Border field_border(const Theme& theme, bool is_hovered, bool is_attended) {
  const auto& e = theme.extended();
  // The tests run from weakest to strongest: with both flags set, the attended colour overwrites
  // the hovered one.
  Color color = e.background.strong.color;
  if (is_hovered) color = theme.palette().text.with_alpha(0.5f);
  if (is_attended) color = e.primary.strong.color;
  return Border{color, 1, {2, 2, 2, 2}};
}

}  // namespace

TextStyle default_text_style(const Theme&) { return TextStyle{}; }

RuleStyle default_rule_style(const Theme& theme) { return RuleStyle{theme.extended().background.strong.color, 0}; }

TextInputStyle default_text_input_style(const Theme& theme, InputStatus status) {
  const auto& e = theme.extended();
  using Kind = InputStatus::Kind;
  TextInputStyle style;
  style.background = Background{e.background.base.color};
  style.border = field_border(theme, status.kind == Kind::Hovered, status.kind == Kind::Focused);
  style.icon_color = e.background.strong.color;
  style.placeholder_color = e.background.strong.color;
  style.value_color = theme.palette().text;
  style.selection_color = e.primary.weak.color;
  // Must follow the assignments above, since it replaces two of them. The value takes the
  // placeholder's colour, so both look equally faint in a disabled field.
  if (status.kind == Kind::Disabled) {
    style.background = Background{e.background.weak.color};
    style.value_color = style.placeholder_color;
  }
  return style;
}

PickListStyle default_pick_list_style(const Theme& theme, PickListStatus status) {
  const auto& e = theme.extended();
  PickListStyle style;
  style.background = Background{e.background.base.color};
  style.text_color = theme.palette().text;
  style.placeholder_color = e.background.strong.color;
  style.handle_color = theme.palette().text;
  style.border = field_border(theme, status == PickListStatus::Hovered, status == PickListStatus::Opened);
  return style;
}

MenuStyle default_menu_style(const Theme& theme) {
  const auto& e = theme.extended();
  MenuStyle style;
  style.background = Background{e.background.base.color};
  style.border = Border{e.background.strong.color, 1, {0, 0, 0, 0}};
  style.text_color = theme.palette().text;
  style.selected_text_color = e.primary.base.text;
  style.selected_background = Background{e.primary.base.color};
  return style;
}

IconStyle default_icon_style(const Theme&, IconStatus) { return IconStyle{}; }

ScrollableStyle default_scrollable_style(const Theme& theme, ScrollableStatus status) {
  const auto& e = theme.extended();
  Color scroller = e.background.strong.color;
  bool horizontal = status.is_horizontal_scrollbar, vertical = status.is_vertical_scrollbar;
  if (status.kind == ScrollableStatus::Kind::Dragged) {
    scroller = e.primary.base.color;
  } else if (status.kind == ScrollableStatus::Kind::Hovered && (horizontal || vertical)) {
    scroller = scroller.mix(theme.palette().text, 0.3f);
  }
  // A bar stands out only if the status names that very bar. Hovering the vertical one mixes 0.3
  // of the text colour into its scroller, while the horizontal one keeps the plain strong colour;
  // Hovered with neither flag set leaves both plain.
  auto rail = [&](bool is_this_bar) {
    bool engaged = status.kind != ScrollableStatus::Kind::Active && is_this_bar;
    return RailStyle{std::nullopt, Border{},
                     ScrollerStyle{engaged ? scroller : e.background.strong.color, Border::rounded(2)}};
  };
  return ScrollableStyle{BoxStyle{}, rail(vertical), rail(horizontal)};
}

}  // namespace toolkit
