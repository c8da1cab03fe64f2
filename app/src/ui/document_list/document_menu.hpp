// The small menu of document actions that every document row and tile of the list can open: share, subscribe or
// unsubscribe, mute or unmute notifications, move to the trash, and in the Trash restore. The panel knows nothing
// of the document; it reports which entry was chosen and the row pairs that with the document's id. Its colours are
// the same in both appearances. Main thread only, like the widgets it builds; the pure functions are safe anywhere.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "toolkit/widget.hpp"

namespace app::ui::document_menu {

// One byte; the values are fixed.
enum class DocumentAction : std::uint8_t {
  Share = 0,
  MoveToTrash = 1,
  Restore = 2,
  Subscribe = 3,
  Unsubscribe = 4,
  Mute = 5,
  Unmute = 6,
};

// The entry's label ("Share", "Mute notifications", …).
std::string_view label(DocumentAction action);

// The entries the panel holds, in order. In the Trash only its owner may restore a document; elsewhere Share (only
// where the list offers sharing), the subscription and notification switches, and Move to trash for the owner.
std::vector<DocumentAction> entries(bool in_trash, bool can_share, bool is_owner, bool is_subscribed, bool is_muted);

// The panel: those entries, 180 wide each, in a white rounded box with a light shadow. Publishes DocumentAction.
toolkit::Element view(bool in_trash, bool can_share, bool is_owner, bool is_subscribed, bool is_muted);

}  // namespace app::ui::document_menu
