// Looks that the dialogs share: their colours, the text-input, pick-list and menu styles, and the button looks.
// Style functions capture their colours and keep no state; main thread only, like the widgets they are handed to.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/geometry.hpp"
#include "toolkit/pick_list.hpp"
#include "toolkit/widgets.hpp"

namespace app::ui {

// The colours of the workspace and sharing dialogs, one table per appearance. Where a dialog colour is one the
// main window's views already draw with, the table takes it from there, so the two never drift apart.
struct DialogColors {
  toolkit::Color text;       // titles, names, field values
  toolkit::Color muted;      // secondary lines, section labels, placeholders, loading texts
  toolkit::Color accent;     // links, notes, role chips, loading arcs
  toolkit::Color icon;       // close and remove icons, field icons, chooser arrows
  toolkit::Color hover;      // hover backgrounds, selected menu entries
  toolkit::Color row;        // backgrounds of list rows
  toolkit::Color card;       // dialog backgrounds, chooser menus
  toolkit::Color field;      // text fields and choosers
  toolkit::Color popup;      // the access dialog's search results
  toolkit::Color border;     // borders of fields, choosers and menus
  toolkit::Color selection;  // selected text in fields
  toolkit::Color shadow;     // dialog shadows
  toolkit::Color error;      // error texts

  static const DialogColors& light();
  static const DialogColors& dark();
  static const DialogColors& of(bool dark) { return dark ? DialogColors::dark() : light(); }
  // The table of the appearance the process-wide dark flag holds now.
  static const DialogColors& current();
};

// The colours of a dialog's pick-list field; each dialog passes its own set.
struct PickListColors {
  toolkit::Color background;
  toolkit::Color border;
  toolkit::Color handle;
  toolkit::Color placeholder;
  toolkit::Color text;
};

// The field of every styled pick list of the dialogs: a 1 px border rounded by `radius`, the same in every status,
// so that a field does not change while its menu is open.
toolkit::PickList::StyleFn dialog_pick_list_style(const PickListColors& colors, float radius);

// The dialogs' pick list: the field in the field colours rounded by 8, and its menu on the card colour with a
// 1 px border rounded by 8, the entry under the pointer on the hover colour, and a soft shadow 2 down.
toolkit::PickList dialog_pick_list(toolkit::PickList list, const DialogColors& colors);
toolkit::PickList::MenuStyleFn dialog_menu_style(const DialogColors& colors);

// The dialogs' text input, the same in every status: the field colour with a 1 px border rounded by 8.
toolkit::TextInputStyle dialog_text_input_style(const DialogColors& colors);

// No background at rest, `hover` while hovered (and, with `pressed_too`, while pressed), no border, corners
// rounded by `radius`. A text without a colour of its own inside is drawn black.
toolkit::Button::StyleFn ghost_button_style(toolkit::Color hover, float radius = 4, bool pressed_too = false);
// The dark button of both appearances: white text on r 0.2, g 0.2, b 0.25; darker while hovered (and, with
// `pressed_too`, while pressed), pale when it has no message.
toolkit::Button::StyleFn dark_button_style(float radius = 6, bool pressed_too = false);
// A ghost button whose hover warns: r 0.95, g 0.9, b 0.9.
toolkit::Button::StyleFn danger_ghost_button_style();
// A button on `rest` with a 1 px border in `border` rounded by `radius`, on `hover` while hovered (and, with
// `pressed_too`, while pressed). A text without a colour of its own inside is drawn black.
toolkit::Button::StyleFn outlined_button_style(toolkit::Color rest, toolkit::Color hover, toolkit::Color border,
                                               bool pressed_too, float radius = 6);

// A button on `background` with `text` as the colour of texts without one of their own, corners rounded by
// `radius`, no border, the same in every status.
toolkit::Button::StyleFn solid_button_style(toolkit::Color background, toolkit::Color text, float radius);

// A ground of one colour with every corner rounded by `radius` and no border.
toolkit::BoxStyle rounded_box(toolkit::Color background, float radius);
// The ground of a dialog: the card colour rounded by 12, with the soft shadow 4 down and blurred by 20.
toolkit::BoxStyle dialog_card_style(const DialogColors& colors);
// A label on a rounded ground: role, "Pending", level and count badges.
toolkit::Element dialog_badge(std::string content, float size, toolkit::Color text, toolkit::Color background,
                              toolkit::Padding padding, float radius);
// A line of `content` at 13 in the muted colour on the row colour, with a 1 px border rounded by 6, padded 8 by 12
// and as wide as it may be: the dialogs' offline notices.
toolkit::Element dialog_notice(std::string content, const DialogColors& colors);
// A dialog icon by name (dialog_icons.hpp), `size` square, tinted `color`.
toolkit::Element dialog_icon(std::string_view name, toolkit::Color color, float size);
// The cross at 14 in the icon colour on a ghost button padded 4 by 8; the caller gives its message.
toolkit::Button dialog_close_button(const DialogColors& colors);

}  // namespace app::ui
