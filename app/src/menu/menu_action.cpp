#include "menu/menu_action.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace app::menu {

namespace {

// Written once at start-up and read without a lock afterwards: the pointer is published with release order.
std::atomic<runtime::mpsc::Sender<MenuAction>*> sender_cell{nullptr};

bool offer_sender(runtime::mpsc::Sender<MenuAction> sender) {
  static std::once_flag once;
  bool installed = false;
  std::call_once(once, [&] {
    // Kept for the life of the process, like the items that send through it.
    sender_cell.store(new runtime::mpsc::Sender<MenuAction>(std::move(sender)), std::memory_order_release);
    installed = true;
  });
  return installed;
}

}  // namespace

ActionSlot create_menu_channel() {
  auto [sender, receiver] = runtime::mpsc::unbounded<MenuAction>();
  // A sender that finds the cell already set goes out of scope here, which closes its channel.
  offer_sender(std::move(sender));
  auto slot = std::make_shared<platform::SharedSlot<MenuAction>>();
  slot->put(std::move(receiver));
  return slot;
}

void send_action(MenuAction action) {
  auto* sender = sender_cell.load(std::memory_order_acquire);
  if (sender == nullptr) return;
  (void)sender->try_send(action);
}

}  // namespace app::menu
