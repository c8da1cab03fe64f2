/*
 * Derives the dialogs' colours from the view colours and builds their widget styles and small
 * ready-made elements. Callers take a DialogColors, usually through current(), and pass it to the
 * builders. The style functions returned here capture copies of what they need, so they do not
 * follow a later change of appearance: the styles must be built again with the new colours.
 */
#include "ui/dialog_style.hpp"

#include "ui/dialog_icons.hpp"
#include "ui/view_colors.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui {

using namespace toolkit;

namespace {

// The popup ground is passed in because it does not come from the view colours, and the error red
// is the same in both appearances. Designated initialisers must stay in the order DialogColors
// declares its members.
DialogColors from_view_colors(const ViewColors& view, Color popup) {
  return DialogColors{
      .text = view.text,
      .muted = view.secondary_text,
      .accent = view.accent,
      .icon = view.muted_icon,
      .hover = view.hover_fill,
      .row = view.panel,
      .card = view.page_background,
      .field = view.input_background,
      .popup = popup,
      .border = view.border,
      .selection = view.accent.with_alpha(0.3f),
      .shadow = view.menu_shadow,
      .error = Color{0.8f, 0.2f, 0.2f, 1},
  };
}

}  // namespace

const DialogColors& DialogColors::light() {
  // Built on the first call and kept for the life of the process, so callers may hold the
  // reference. The language guarantees a single initialisation even when threads race to it.
  static const DialogColors colors = from_view_colors(ViewColors::light(), Color::white());
  return colors;
}

const DialogColors& DialogColors::dark() {
  static const DialogColors colors = from_view_colors(ViewColors::dark(), Color::black());
  return colors;
}

const DialogColors& DialogColors::current() { return of(ui_extensions::is_dark_mode()); }

// The style is worked out once and returned for every status, so hovering or opening the list does
// not change the field's look.
PickList::StyleFn dialog_pick_list_style(const PickListColors& colors, float radius) {
  PickListStyle style;
  style.background = Background{colors.background};
  style.border = Border{colors.border, 1, {radius, radius, radius, radius}};
  style.handle_color = colors.handle;
  style.placeholder_color = colors.placeholder;
  style.text_color = colors.text;
  return [style](const Theme&, PickListStatus) { return style; };
}

PickList::MenuStyleFn dialog_menu_style(const DialogColors& colors) {
  MenuStyle style;
  style.background = Background{colors.card};
  style.border = Border{colors.border, 1, {8, 8, 8, 8}};
  style.text_color = colors.text;
  // Selected text has the same colour as the rest; only the background marks the selected row.
  style.selected_text_color = colors.text;
  style.selected_background = Background{colors.hover};
  style.shadow = Shadow{Color::black().with_alpha(0.08f), Vector{0, 2}, 8};
  return [style](const Theme&) { return style; };
}

PickList dialog_pick_list(PickList list, const DialogColors& colors) {
  // Filled by position, so the order must match PickListColors: background, border, handle,
  // placeholder, text.
  const PickListColors field{colors.field, colors.border, colors.icon, colors.muted, colors.text};
  return std::move(list).style(dialog_pick_list_style(field, 8)).menu_style(dialog_menu_style(colors));
}

// Fill, border and radius match those dialog_pick_list() gives its field, so both kinds of field
// look alike side by side.
TextInputStyle dialog_text_input_style(const DialogColors& colors) {
  TextInputStyle style;
  style.background = Background{colors.field};
  style.border = Border{colors.border, 1, {8, 8, 8, 8}};
  style.icon_color = colors.icon;
  style.placeholder_color = colors.muted;
  style.value_color = colors.text;
  style.selection_color = colors.selection;
  return style;
}

namespace {
// Without `pressed_too`, a button falls back to its resting look while it is held down, because
// Pressed is a status of its own and not Hovered.
bool button_lit(Button::Status status, bool pressed_too) {
  return status == Button::Status::Hovered || (pressed_too && status == Button::Status::Pressed);
}
}  // namespace

Button::StyleFn ghost_button_style(Color hover, float radius, bool pressed_too) {
  return [hover, radius, pressed_too](const Theme&, Button::Status status) {
    Button::Appearance look;
    // At rest the background is left as Appearance sets it by default; the hover colour is the
    // only fill given here.
    if (button_lit(status, pressed_too)) look.background = Background{hover};
    look.text_color = Color::black();
    look.border = Border::rounded(radius);
    return look;
  };
}

Button::StyleFn dark_button_style(float radius, bool pressed_too) {
  return [radius, pressed_too](const Theme&, Button::Status status) {
    // These grounds are fixed rather than taken from DialogColors, so the button looks the same in
    // both appearances.
    Color ground{0.2f, 0.2f, 0.25f, 1};
    if (button_lit(status, pressed_too)) ground = Color{0.15f, 0.15f, 0.2f, 1};
    if (status == Button::Status::Disabled) ground = Color{0.6f, 0.6f, 0.65f, 1};
    Button::Appearance look;
    look.background = Background{ground};
    look.text_color = Color::white();
    look.border = Border::rounded(radius);
    return look;
  };
}

Button::StyleFn danger_ghost_button_style() { return ghost_button_style(Color{0.95f, 0.9f, 0.9f, 1}, 4); }

// Only the fill reacts to the pointer; border and text stay the same in every status, Disabled
// included.
Button::StyleFn outlined_button_style(Color rest, Color hover, Color border, bool pressed_too, float radius) {
  return [rest, hover, border, pressed_too, radius](const Theme&, Button::Status status) {
    Button::Appearance look;
    look.background = Background{button_lit(status, pressed_too) ? hover : rest};
    look.text_color = Color::black();
    look.border = Border{border, 1, {radius, radius, radius, radius}};
    return look;
  };
}

Button::StyleFn solid_button_style(Color background, Color text, float radius) {
  Button::Appearance look;
  look.background = Background{background};
  look.text_color = text;
  look.border = Border::rounded(radius);
  // One look for every status: hover, press and disabling do not show, so a caller that needs them
  // to must choose other colours itself.
  return [look](const Theme&, Button::Status) { return look; };
}

BoxStyle rounded_box(Color background, float radius) {
  BoxStyle style;
  style.background = Background{background};
  style.border = Border::rounded(radius);
  return style;
}

BoxStyle dialog_card_style(const DialogColors& colors) {
  // Starts from the plain rounded box, which has no shadow set, and adds one offset 4 px downwards
  // with a blur of 20.
  BoxStyle card = rounded_box(colors.card, 12);
  card.shadow = Shadow{colors.shadow, Vector{0, 4}, 20};
  return card;
}

Element dialog_badge(std::string content, float size, Color text, Color background, Padding padding, float radius) {
  return Element{
      container(label(std::move(content), size, text)).padding(padding).style(box(rounded_box(background, radius)))};
}

Element dialog_notice(std::string content, const DialogColors& colors) {
  BoxStyle style = rounded_box(colors.row, 6);
  // Replaces the whole border that rounded_box() set, so the radius of 6 has to be given again or
  // the corners would lose it.
  style.border = Border{colors.border, 1, {6, 6, 6, 6}};
  return Element{container(label(std::move(content), 13, colors.muted)).width(Fill).padding({8, 12}).style(box(style))};
}

// The icon takes a `size` by `size` square in one colour whatever its status. An unknown name
// draws the blank document but still takes up that square.
Element dialog_icon(std::string_view name, Color color, float size) {
  return Element{svg(dialog_icon_svg(name)).width(fixed(size)).height(fixed(size)).style([color](const Theme&, IconStatus) {
    return IconStyle{color};
  })};
}

// The icon carries its own colour, so the black text colour of the ghost style does not decide how
// it looks. The result is a Button, not an Element, so the caller can go on configuring it.
Button dialog_close_button(const DialogColors& colors) {
  return button(dialog_icon("x", colors.icon, 14)).padding({4, 8}).style(ghost_button_style(colors.hover, 4));
}

}  // namespace app::ui
