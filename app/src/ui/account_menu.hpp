// The account button at the foot of the sidebar: the user's avatar with the connection dot, the name and status
// line, and the panel that opens above it with the document font size, Force Resync and Sign out. Elements
// publish `SidebarMessage`. Main thread only.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync_lib/sync_status.hpp"
#include "toolkit/canvas.hpp"
#include "toolkit/image.hpp"
#include "toolkit/widgets.hpp"
#include "ui/sidebar_message.hpp"

namespace app::ui::sidebar {

struct AccountMenuInputs {
  std::optional<std::string> display_name;  // absent shows as "User"
  std::optional<toolkit::ImageHandle> avatar;
  sync_lib::SyncStatus status = sync_lib::SyncStatus::Disconnected;
  bool account_menu_open = false;
  float font_size = 16;  // the open document's
};

struct FontSizeEntry {
  std::string_view label;
  std::string_view sample;
  float size;
};
inline constexpr std::array<FontSizeEntry, 3> font_size_entries{{
    {"Small", "S", 15},
    {"Medium", "M", 16},
    {"Large", "L", 18},
}};

toolkit::Element account_menu(const AccountMenuInputs& inputs);

// One font size entry: marked with "✓" and drawn in `selected` while `current_size` is within half a point of
// `size`, else in `unselected`; a press sends `SetFontSize` with `size`.
toolkit::Element font_size_option(std::string label, std::string sample, float size, float current_size,
                                  toolkit::Color selected, toolkit::Color unselected);

// Paints `background` over the corners of its box outside the inscribed circle, laid over a square picture to
// make it round (what the mask of `avatar_mask_svg` does, which the SVG renderer cannot draw).
struct AvatarCorners {
  toolkit::Color background;
  std::vector<toolkit::drawing::Geometry> draw(const std::monostate&, toolkit::Renderer&, const toolkit::Theme&,
                                               const toolkit::Rectangle& bounds, toolkit::Cursor) const;
};

// The 36 × 36 avatar with the status dot on its lower right corner.
toolkit::Element avatar(const AccountMenuInputs& inputs);

}  // namespace app::ui::sidebar
