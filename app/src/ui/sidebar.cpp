/*
 * Supplies the styles, small elements and pure rules from which the sidebar's column is put
 * together. The style functions return closures that the widgets call later with their current
 * status; most carry colours settled when the row was built, while `nav_button_style` asks for the
 * appearance on each call. The avatar rules form a chain from name to hash to palette index to
 * colour, so equal names get equal discs.
 */
#include "ui/sidebar.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "editor_widgets/editor_header.hpp"
#include "toolkit/rgb_hex.hpp"
#include "ui/icons.hpp"
#include "ui/sidebar_styles.hpp"
#include "ui/view_colors.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/avatar_mask.hpp"

namespace app::ui::sidebar {

using namespace toolkit;

namespace {

// Bytes of the UTF-8 sequence a lead byte opens; 1 for a byte that cannot lead one.
std::size_t sequence_length(unsigned char lead) {
  // The thresholds are tested from the highest down: 0xE2 fails the first and passes the second,
  // giving 3. ASCII and the continuation bytes 0x80 to 0xBF fall through to 1.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

Button::StyleFn hover_only_style(Color hover, float radius, Color text_color) {
  // The colours are copied into the closure, so it needs no palette later, but it also keeps the
  // old colours until the button is built again.
  return [hover, radius, text_color](const Theme&, Button::Status status) {
    Button::Appearance appearance;
    if (status == Button::Status::Hovered) appearance.background = Background{hover};
    appearance.text_color = text_color;
    appearance.border = Border::rounded(radius);
    return appearance;
  };
}

BoxStyle menu_panel_style(const ViewColors& colors, Vector offset, float blur) {
  BoxStyle style;
  style.background = Background{colors.panel};
  style.border = Border{colors.border, 1, {8, 8, 8, 8}};
  style.shadow = Shadow{colors.menu_shadow, offset, blur};
  return style;
}

Element menu_entry(Icon shape, std::string text, SidebarMessage message, Length width, const ViewColors& colors,
                   float text_size, Font font, Padding padding) {
  auto content = row(icon(shape, 14, colors.muted_icon), label(std::move(text), text_size, colors.text, std::move(font)))
                     .spacing(8)
                     .align_items(Alignment::Center);
  return button(std::move(content))
      .width(width)
      .padding(padding)
      .style(hover_only_style(colors.hover_fill, 4, colors.text))
      .on_press(std::move(message));
}

Button::StyleFn nav_button_style(bool is_current) {
  return [is_current](const Theme&, Button::Status status) {
    const bool dark = ui_extensions::is_dark_mode();
    Button::Appearance appearance;
    if (is_current) {
      appearance.background = Background{dark ? Color{0.16412f, 0.20333f, 0.25039f, 1} : Color{1, 1, 1, 1}};
    } else if (status == Button::Status::Hovered) {
      appearance.background = Background{dark ? Color{0.13412f, 0.17333f, 0.22039f, 1}
                                              : Color{0.98510f, 0.98510f, 0.98510f, 1}};
    }
    appearance.text_color = ui_extensions::AppPalette::of(dark).text;
    appearance.border = Border::rounded(6);
    appearance.snap = true;
    return appearance;
  };
}

// 99 gives "99" and 100 gives "99+", so the text has at most three characters. Zero gives "0";
// leaving out an empty badge is up to the caller.
std::string count_badge_text(std::uint64_t count) { return count < 100 ? std::to_string(count) : "99+"; }

Element count_badge(std::uint64_t count) {
  return container(text(count_badge_text(count))
                       .font(figtree(700))
                       .size(11)
                       .line_height(LineHeight::relative(1.3f))
                       .color(Color::white()))
      .padding(Padding{1, 5, 1, 5})
      .style([](const Theme&) {
        BoxStyle style;
        style.background = Background{rgb_hex(0xED4242)};
        style.border = Border::rounded(8);
        return style;
      });
}

Element nested_item_row(std::string label, bool is_selected, state::ParentView scope) {
  // The style closure below keeps a reference to this palette, so the object returned by
  // `current()` has to outlive the row.
  const ViewColors& colors = ViewColors::current();
  const Color ink = is_selected ? colors.accent : colors.text;
  const Color icon_tint = is_selected ? colors.accent : colors.muted_icon;
  auto content = row(icon(Icon::CornerDownRight, 16, icon_tint),
                     text(label).font(figtree()).size(15).line_height(LineHeight::relative(1.3f)).color(ink))
                     .spacing(6)
                     .align_items(Alignment::Center);
  // The label and the scope are moved into the message here, so the visible text has to be made
  // from `label` beforehand, as it is above.
  return button(std::move(content))
      .padding(Padding{6, 6, 6, 12})
      .width(Fill)
      .on_press(SidebarMessage{SidebarMessage::SelectPinnedTag{std::move(label), std::move(scope)}})
      .style([is_selected, &colors](const Theme&, Button::Status status) {
        Button::Appearance appearance;
        if (is_selected) {
          appearance.background = Background{colors.sidebar_selected};
        } else if (status == Button::Status::Hovered) {
          appearance.background = Background{colors.sidebar_hover};
        }
        appearance.text_color = is_selected ? colors.accent : colors.text;
        appearance.border = Border::rounded(6);
        return appearance;
      });
}

Element divider() {
  // The appearance is sampled once per build and the closure keeps the resulting colour, so the
  // rule changes with the next build of the view.
  const bool dark = ui_extensions::is_dark_mode();
  const Color color = dark ? rgb_hex(0x26303C) : rgb_hex(0xE0E0E0);
  return container(horizontal_rule(1).style([color](const Theme&) { return RuleStyle{color, 0}; }))
      .width(Fill)
      .padding(Padding{8, 12});
}

// The result points into the caller's string and must not outlive it. A name that is present but
// empty stays empty here, and `avatar_initial` then turns it into "U".
std::string_view shown_name(const std::optional<std::string>& display_name) {
  return display_name ? std::string_view{*display_name} : std::string_view{"User"};
}

std::string avatar_initial(std::string_view name) {
  if (name.empty()) return "U";
  // Declared outside the block because `name` may be pointed at it and is still read after the
  // block ends.
  std::string repaired;
  // Invalid text is repaired before the cut, so that the bytes announced by the lead byte are
  // really there. "élan" starts with 0xC3, so two bytes are taken and upper-cased together.
  if (!base::utf8::is_valid(name)) {
    repaired = base::utf8::decode_lossy(name);
    name = repaired;
  }
  return base::unicode::to_upper(name.substr(0, sequence_length(static_cast<unsigned char>(name.front()))));
}

std::uint32_t name_hash(std::string_view name) { return ui_extensions::avatar_name_hash(name); }

// The light palette's size serves both appearances, so the dark palette must have as many entries.
// By the documented hash rule "a" gives 97, which among ten colours takes entry 7.
std::size_t avatar_palette_index(std::string_view name) {
  return name_hash(name) % editor_widgets::editor::AVATAR_COLORS.light.size();
}

// The same discs as the editor's header and the table's person cells.
Color avatar_color(std::string_view name, bool dark) {
  return editor_widgets::editor::AVATAR_COLORS.of(dark)[avatar_palette_index(name)];
}

std::string avatar_mask_svg(Color background, int size) { return ui_extensions::avatar_mask_svg(background, size); }

// The two offline statuses leave the switch and share the final return, which also catches a value
// outside the enumeration. The texts are literals, so the returned view stays valid.
ConnectionStatus connection_status(sync_lib::SyncStatus status) {
  switch (status) {
    case sync_lib::SyncStatus::Connecting:
      return {"Connecting", rgb_hex(0x00B2B2)};
    case sync_lib::SyncStatus::Syncing:
      return {"Syncing", rgb_hex(0xFF8000)};
    case sync_lib::SyncStatus::Connected:
      return {"Online", rgb_hex(0x00CC00)};
    case sync_lib::SyncStatus::Disconnected:
    case sync_lib::SyncStatus::Error:
      break;
  }
  return {"Offline", rgb_hex(0x808080)};
}

// The strict bound keeps two entries a whole point apart from both being marked: 14.4 marks 14,
// and 14.5 marks neither 14 nor 15.
bool is_font_size_selected(float current_size, float entry_size) {
  return std::fabs(current_size - entry_size) < 0.5f;
}

}  // namespace app::ui::sidebar
