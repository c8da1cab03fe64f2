/*
 * Joins two sources of menu actions into one subscription: numbers arriving through the channel,
 * and key presses that no widget captured. The channel side is a coroutine that reads one receiver
 * until its channel closes and then goes quiet. The keyboard side keeps no state: it narrows an
 * event down to a key press and looks that up in a fixed table.
 */
#include "menu/menu_events.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/runtime_stream.hpp"

namespace app::menu {

namespace {

// Binds the slot to the coroutine, so that only the emitter is left to supply. The coroutine gets
// its own copy of the slot pointer, and replacing it there leaves this one as it was.
struct MenuActionStream {
  ActionSlot slot;
  runtime::Task<void> operator()(toolkit::Emitter emitter) const { return run_menu_action_stream(slot, emitter); }
};

struct Shortcut {
  std::string_view key;
  bool shift;
  MenuAction action;
};

// The items' keys, Ctrl standing for the command key. Full screen (F11) belongs to the window, not to a number.
constexpr Shortcut kShortcuts[] = {
    {"h", false, MenuAction::Hide},      {"q", false, MenuAction::Quit},  {"z", false, MenuAction::Undo},
    {"z", true, MenuAction::Redo},       {"x", false, MenuAction::Cut},   {"c", false, MenuAction::Copy},
    {"v", false, MenuAction::Paste},     {"a", false, MenuAction::SelectAll}, {"f", false, MenuAction::Find},
    {"p", false, MenuAction::FindInWorkspace}, {"m", false, MenuAction::Minimize},
};

}  // namespace

runtime::Task<void> run_menu_action_stream(ActionSlot slot, toolkit::Emitter emitter) {
  for (;;) {
    auto receiver = co_await platform::wait_for_receiver(slot, emitter);
    if (!receiver) co_return;
    while (auto action = co_await receiver->recv()) {
      // The emitter may have stopped while the wait was pending; an action that arrives then is
      // dropped.
      if (emitter.is_stopped()) co_return;
      emitter.send(*action);
    }
    if (emitter.is_stopped()) co_return;
    emitter.send(MenuAction::ChannelClosed);
    // Nobody fills the new slot: the stream stays silent from here on.
    slot = std::make_shared<platform::SharedSlot<MenuAction>>();
  }
}

toolkit::Subscription menu_action_stream(const ActionSlot& slot) {
  return platform::runtime_stream(MenuActionStream{slot});
}

std::optional<MenuAction> shortcut_action(const toolkit::Event& event, toolkit::Status status, toolkit::window::Id) {
  if (status == toolkit::Status::Captured) return std::nullopt;
  const auto* keyboard = std::get_if<toolkit::keyboard::Event>(&event);
  if (keyboard == nullptr) return std::nullopt;
  const auto* press = std::get_if<toolkit::keyboard::KeyPressed>(keyboard);
  if (press == nullptr) return std::nullopt;
  return shortcut_for(press->key, press->modifiers);
}

std::optional<MenuAction> shortcut_for(const toolkit::keyboard::Key& key, const toolkit::keyboard::Modifiers& modifiers) {
  if (!modifiers.logo || modifiers.alt || modifiers.control) return std::nullopt;
  const auto* character = std::get_if<std::string>(&key);
  if (character == nullptr) return std::nullopt;
  for (const auto& shortcut : kShortcuts) {
    // Shift has to match the entry exactly: z without it is Undo, z with it is Redo, and q with it
    // is nothing.
    if (shortcut.key == *character && shortcut.shift == modifiers.shift) return shortcut.action;
  }
  return std::nullopt;
}

toolkit::Subscription menu_events(const ActionSlot& slot) {
  std::vector<toolkit::Subscription> entries;
  entries.push_back(menu_action_stream(slot));
  entries.push_back(toolkit::Subscription::listen_with(&shortcut_action));
  return toolkit::Subscription::batch(std::move(entries));
}

}  // namespace app::menu
