/*
 * Builds the buttons, menu rows and tooltips of a formatting toolbar, and the colours they draw
 * with. A caller picks one of two constant palettes and passes it to a builder, which returns an
 * element carrying a command to publish on press. The style callbacks run later, once per status
 * the toolkit asks about, and read the palette through a reference. Icon buttons and list rows
 * share one style function, while heading rows carry a smaller one of their own. Nothing here
 * changes state.
 */
#include "ui/document_pane/pane_controls.hpp"

#include <array>
#include <utility>

#include "toolkit/tooltip.hpp"
#include "ui/icons.hpp"
#include "ui/view_colors.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::document_pane {

using namespace toolkit;

namespace pane_controls_detail {

// Maps 0 to 255 channels onto 0 to 1, fully opaque: 0x20 is 32, giving about 0.125. The float
// divisor matters, as an integer one would turn every channel below 255 into 0.
constexpr Color rgb(int r, int g, int b) { return Color{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

const PanePalette kLight{
    .ink = rgb(0x20, 0x20, 0x24),
    .muted = rgb(0x88, 0x88, 0x8E),
    .hover_fill = rgb(0xEC, 0xEC, 0xEE),
    .bar_fill = rgb(0xFF, 0xFF, 0xFF),
    .shadow = Color{0, 0, 0, 0.07f},
    .menu_fill = rgb(0xF4, 0xF4, 0xF6),
    .menu_border = rgb(0xD4, 0xD4, 0xD8),
};
const PanePalette kDark{
    .ink = rgb(0xD2, 0xDA, 0xE2),
    .muted = rgb(0x78, 0x8C, 0x9E),
    .hover_fill = rgb(0x32, 0x32, 0x37),
    .bar_fill = rgb(0x1E, 0x1E, 0x20),
    .shadow = Color{0, 0, 0, 0.4f},
    .menu_fill = rgb(0x30, 0x30, 0x34),
    .menu_border = rgb(0x3E, 0x3E, 0x44),
};

// Kept outside the palettes, so a tip looks the same in the light and the dark appearance.
constexpr Color kTooltipBox = rgb(0x32, 0x32, 0x36);

// The icon and the label of a menu row, 10 apart and centred on each other.
Element row_content(Icon shape, Color ink, std::string text) {
  return Element{row(icon(shape, 14, ink), label(std::move(text), 14, ink, figtree())).spacing(10).align_items(
      Alignment::Center)};
}

}  // namespace pane_controls_detail

// Returns a reference to a table with static lifetime, never a copy; the style callbacks below
// depend on that address staying valid.
const PanePalette& PanePalette::of(bool dark) { return dark ? pane_controls_detail::kDark : pane_controls_detail::kLight; }

// The flag is read at the call. An element built earlier keeps the palette it was given until it
// is built again.
const PanePalette& PanePalette::current() { return of(ui_extensions::is_dark_mode()); }

Icon toolbar_icon(std::string_view name) {
  // The count must match the entries: one entry too many does not compile, and a count set too
  // high leaves pairs with an empty name that an empty `name` would match.
  static constexpr std::array<std::pair<std::string_view, Icon>, 8> kIcons{{
      {"bold", Icon::Bold},
      {"italic", Icon::Italic},
      {"highlight", Icon::MarkerPen},
      {"link", Icon::Link},
      {"list-check", Icon::Checklist},
      {"table", Icon::TableOutline},
      {"image", Icon::Image},
      {"ellipsis", Icon::EllipsisVertical},
  }};
  for (const auto& [known, shape] : kIcons) {
    if (known == name) return shape;
  }
  return Icon::Bold;
}

Button::Appearance toolbar_button_style(const PanePalette& palette, bool disabled, bool active, Button::Status status) {
  Button::Appearance appearance;
  // Tested before the status, because a disabled list row still has a press handler and can be
  // reported as hovered; returning here keeps the hover fill off it.
  if (disabled) {
    appearance.text_color = palette.muted;
    return appearance;
  }
  switch (status) {
    // `Status::Active` is the toolkit's resting state, while the `active` argument says the
    // formatting is on. Only here does `active` make a difference.
    case Button::Status::Active:
      if (active) appearance.background = Background{palette.hover_fill};
      appearance.text_color = palette.ink;
      appearance.border = Border::rounded(4);
      break;
    case Button::Status::Hovered:
      appearance.background = Background{palette.hover_fill};
      appearance.text_color = palette.ink;
      appearance.border = Border::rounded(4);
      break;
    case Button::Status::Pressed:
    case Button::Status::Disabled:
      appearance.text_color = Color::black();
      break;
  }
  return appearance;
}

Element with_tooltip(Element control, std::string tip) {
  BoxStyle tip_box;
  tip_box.background = Background{pane_controls_detail::kTooltipBox};
  tip_box.border = Border::rounded(4);
  return Element{tooltip(std::move(control), Element{label(std::move(tip), 12, Color::white(), figtree())},
                         Tooltip::Position::Bottom)
                     .gap(0)
                     .padding(5)
                     .snap_within_viewport(true)
                     .style(box(tip_box))};
}

Element icon_button(const PanePalette& palette, std::string_view icon_name, std::string tooltip, ToolbarCommand command,
                    bool active, bool menu_open) {
  Element button_element{button(Element{icon(toolbar_icon(icon_name), 16, palette.ink)})
                             .padding(Padding{6})
                             .on_press(command)
                             .style([&palette, active](const Theme&, Button::Status status) {
                               return toolbar_button_style(palette, false, active, status);
                             })};
  // The tip would open below the button, where the toolbar menus also open, so it is left out and
  // `tooltip` goes unused.
  if (menu_open) return button_element;
  return with_tooltip(std::move(button_element), std::move(tooltip));
}

Element heading_row(const PanePalette& palette, Icon shape, std::string text, std::uint8_t level) {
  return Element{button(pane_controls_detail::row_content(shape, palette.ink, std::move(text)))
                     .padding(Padding{5, 10})
                     .width(Fill)
                     .on_press(toolbar_command(kSetHeadingCommand, level))
                     .style([&palette](const Theme&, Button::Status status) {
                       // There is no active or disabled look here: every status but hovered gives
                       // plain ink, pressed included.
                       Button::Appearance appearance;
                       appearance.text_color = palette.ink;
                       if (status == Button::Status::Hovered) {
                         appearance.background = Background{palette.hover_fill};
                         appearance.border = Border::rounded(4);
                       }
                       return appearance;
                     })};
}

// A disabled row remains a pressable button and only its command is swapped: command 12 goes out
// as 12 when enabled and as 21 when disabled.
Element list_row(const PanePalette& palette, Icon shape, std::string text, std::uint8_t command, bool active,
                 bool disabled) {
  return Element{button(pane_controls_detail::row_content(shape, disabled ? palette.muted : palette.ink,
                                                          std::move(text)))
                     .padding(Padding{5, 10})
                     .width(Fill)
                     .on_press(toolbar_command(disabled ? kNoCommand : command))
                     .style([&palette, active, disabled](const Theme&, Button::Status status) {
                       return toolbar_button_style(palette, disabled, active, status);
                     })};
}

Element format_row(const PanePalette& palette, Icon shape, std::string text, std::uint8_t command, bool active) {
  return list_row(palette, shape, std::move(text), command, active, false);
}

}  // namespace app::ui::document_pane
