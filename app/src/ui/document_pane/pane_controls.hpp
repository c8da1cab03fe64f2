// The builders behind the document pane's toolbar and its menus: the pane's palette, the icon button with its
// icon set, the three kinds of menu row (heading, list, format) and the toolbar button style they share. Pure
// functions of their arguments; their elements publish `ToolbarCommand` and keep a reference to the palette they
// were given, so it must outlive them (the tables of `PanePalette::of` do). Main thread only, like the widgets; the
// palette and the style function are safe anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app_resources/icons.hpp"
#include "state/note_state.hpp"
#include "toolkit/widgets.hpp"

namespace app::ui::document_pane {

using resources::Icon;

// A formatting command for the note state: its number (0 to 21) and, for 9, the heading level (0: paragraph).
using ToolbarCommand = state::note_message::Toolbar;

inline constexpr std::uint8_t kSetHeadingCommand = 9;
// What a disabled menu row sends: the application drops it, so an open menu stays open.
inline constexpr std::uint8_t kNoCommand = 21;

inline ToolbarCommand toolbar_command(std::uint8_t command, std::uint8_t heading_level = 0) {
  return ToolbarCommand{.command = command, .heading_level = heading_level};
}

// The toolbar's colours, by appearance: shared by the toolbar, its menus and the empty pane.
struct PanePalette {
  toolkit::Color ink;         // icons, labels
  toolkit::Color muted;       // a disabled button's label
  toolkit::Color hover_fill;  // a hovered or active button, a hovered menu row
  toolkit::Color bar_fill;    // the toolbar bar
  toolkit::Color shadow;      // the bar's and the menus' shadow
  toolkit::Color menu_fill;
  toolkit::Color menu_border;

  static const PanePalette& of(bool dark);
  // The palette of the appearance the process-wide flag holds now.
  static const PanePalette& current();
};

// The icon of a toolbar button by its name ("bold", "italic", "highlight", "link", "list-check", "table", "image",
// "ellipsis"), compared exactly; any other name shows the bold glyph.
Icon toolbar_icon(std::string_view name);

// A toolbar button or menu row by its status: with `disabled` muted and bare; else ink on the hover fill while
// hovered or (at rest) active, rounded by 4; pressed (or a disabled status) black and bare.
toolkit::Button::Appearance toolbar_button_style(const PanePalette& palette, bool disabled, bool active,
                                                 toolkit::Button::Status status);

// The tip below a toolbar control: white text at 12 on a dark box, kept inside the window.
toolkit::Element with_tooltip(toolkit::Element control, std::string tip);

// A 16 × 16 icon in a button padded by 6 that sends `command`, styled active or not; with its tooltip while no
// toolbar menu is open (`menu_open` false), bare otherwise.
toolkit::Element icon_button(const PanePalette& palette, std::string_view icon_name, std::string tooltip,
                             ToolbarCommand command, bool active, bool menu_open);

// A row of the Heading menu: the icon (14) and the label (14) in a button sending command 9 with `level`.
toolkit::Element heading_row(const PanePalette& palette, Icon icon, std::string label, std::uint8_t level);
// A row of the Lists & Blocks menu. A disabled row is muted, never hovered, and sends command 21 instead of its own.
toolkit::Element list_row(const PanePalette& palette, Icon icon, std::string label, std::uint8_t command, bool active,
                          bool disabled);
// A row of the More formatting menu.
toolkit::Element format_row(const PanePalette& palette, Icon icon, std::string label, std::uint8_t command,
                            bool active);

}  // namespace app::ui::document_pane
