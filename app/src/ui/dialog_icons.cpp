/*
 * Finds a dialog icon by a linear search through a small constant table. The list of names is
 * computed from that same table at compile time, so the two cannot disagree on spelling or order.
 */
#include "ui/dialog_icons.hpp"

#include <array>

#include "ui/icons.hpp"

namespace app::ui {

namespace {

using app::resources::Icon;

struct NamedIcon {
  std::string_view name;
  Icon icon;
};

constexpr std::array<NamedIcon, 8> dialog_icons{{
    {"x", Icon::XMark},
    {"edit", Icon::Edit},
    {"lock", Icon::Lock},
    {"folder", Icon::FolderOpen},
    {"paper-clip", Icon::PaperClip},
    {"trash-2", Icon::Trash},
    {"check-circle", Icon::CircleCheck},
    {"user-plus", Icon::UserPlus},
}};

// The size is written here and at the table; both must change when an icon is added.
constexpr std::array<std::string_view, 8> names = [] {
  std::array<std::string_view, 8> out{};
  for (std::size_t i = 0; i < dialog_icons.size(); ++i) out[i] = dialog_icons[i].name;
  return out;
}();

}  // namespace

toolkit::SvgHandle dialog_icon_svg(std::string_view name) {
  for (const auto& entry : dialog_icons) {
    if (entry.name == name) return icon_handle(entry.icon);
  }
  return icon_handle(Icon::Blank);
}

std::span<const std::string_view> dialog_icon_names() { return names; }

}  // namespace app::ui
