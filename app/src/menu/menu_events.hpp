// What the menu sends while the program runs: the menu event stream over the action channel, and the keyboard
// shortcuts of its items. The menu bar shows the shortcuts but leaves the keys to the window, so a widget that
// handles a key (Ctrl+V in a focused text field) keeps it, and a key no widget took reaches the item.
//
// Describe on the main thread; the stream runs on the application runtime.
#pragma once

#include <optional>

#include "menu/menu_action.hpp"
#include "runtime/task.hpp"
#include "toolkit/event.hpp"
#include "toolkit/subscription.hpp"

namespace app::menu {

// The stream over the action channel: waits until the slot holds the receiver, then yields each number; when every
// sender is gone it yields ChannelClosed once and goes on waiting on a new, empty slot, yielding nothing again.
// Identity: the builder only.
toolkit::Subscription menu_action_stream(const ActionSlot& slot);

// The item a key press that no widget handled stands for; Ctrl is the command key.
std::optional<MenuAction> shortcut_action(const toolkit::Event& event, toolkit::Status status, toolkit::window::Id);

// The item whose keys these are, if any.
std::optional<MenuAction> shortcut_for(const toolkit::keyboard::Key& key, const toolkit::keyboard::Modifiers& modifiers);

// The stream and the shortcuts together; every item is a MenuAction.
toolkit::Subscription menu_events(const ActionSlot& slot);

// The stream's body, for tests that drive it without the loop.
runtime::Task<void> run_menu_action_stream(ActionSlot slot, toolkit::Emitter emitter);

}  // namespace app::menu
