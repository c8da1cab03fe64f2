// The menu's actions as numbers, and the one process-wide channel they travel on: an item (or its shortcut) puts
// its number into the channel, the menu event stream reads it on the application runtime and the dispatch
// receives it as AppMessage::Menu.
//
// Thread-safety: `send_action` from any thread; `create_menu_channel` on the main thread at start-up.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/shared_slot.hpp"
#include "runtime/mpsc.hpp"

namespace app::menu {

enum class MenuAction : std::uint8_t {
  About = 0,
  Hide = 1,
  Quit = 2,
  Undo = 3,
  Redo = 4,
  Cut = 5,
  Copy = 6,
  Paste = 7,
  SelectAll = 8,
  ToggleSidebar = 9,
  Find = 10,
  FindInWorkspace = 11,
  Minimize = 12,
  Zoom = 13,
  // Never sent by an item: the stream's marker for a channel whose senders are all gone.
  ChannelClosed = 14,
};

using ActionSlot = platform::SharedSlotPtr<MenuAction>;

// Start-up: a new unbounded channel whose sender is offered to the process-wide cell and whose receiver waits in
// the returned slot. The cell is set once per process; a later channel's sender is dropped, so that channel is
// closed from the start.
ActionSlot create_menu_channel();

// What an item does: puts `action` into the process-wide channel. Nothing happens while the cell is empty, and a
// send into a closed channel is dropped. Never blocks.
void send_action(MenuAction action);

}  // namespace app::menu
