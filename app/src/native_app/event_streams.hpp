// The long-lived streams of the application subscription and their message adapters: the appearance watcher, the
// sync change stream, the chat event stream and the Escape listener. The streams run on the application runtime
// and see nothing of NativeApp but what their builder was handed.
#pragma once

#include <memory>
#include <optional>

#include "llm_chat/chat_event.hpp"
#include "native_app/app_message.hpp"
#include "platform/appearance.hpp"
#include "platform/shared_slot.hpp"
#include "runtime/task.hpp"
#include "sync_lib/sync_client.hpp"
#include "toolkit/event.hpp"
#include "toolkit/subscription.hpp"

namespace app::native_app {

// How often the appearance watcher asks the desktop.
inline constexpr std::chrono::seconds kAppearancePoll{2};

// Yields the appearance each time it differs from the last one known (`dark` at first), asking every 2 s; never
// ends. A change undone between two polls is not seen. Items: bool. Identity: the builder and `dark`.
toolkit::Subscription appearance_watcher(std::shared_ptr<const platform::AppearanceSource> source, bool dark);

// Every change notification of the merged channel in order, from a receiver of its own that starts where
// `keepalive` is; ends when the channel closes. Items: sync_lib::SyncEvent. Identity: the builder only.
toolkit::Subscription sync_change_stream(const sync_lib::ChangeKeepalive& keepalive);

// The chat engine's events: waits until the slot holds the receiver of a running service; when that channel
// closes, yields the error event "Chat event channel closed" once and goes back to the slot, so a service started
// later is heard. Items: llm_chat::ChatEvent. Identity: the builder only.
toolkit::Subscription chat_event_stream(platform::SharedSlotPtr<llm_chat::ChatEvent> slot);

// The stream bodies, for tests that drive them without the loop.
runtime::Task<void> run_appearance_watcher(std::shared_ptr<const platform::AppearanceSource> source, bool dark,
                                           toolkit::Emitter emitter);
runtime::Task<void> run_chat_event_stream(platform::SharedSlotPtr<llm_chat::ChatEvent> slot, toolkit::Emitter emitter);

// Escape pressed (whether or not a widget took it) closes the search pop-up.
std::optional<AppMessage> escape_filter(const toolkit::Event& event, toolkit::Status status, toolkit::window::Id id);
// While the search pop-up is open and no editor carries the window's keys (no document open): Enter opens the
// selected hit, ArrowDown and ArrowUp move the selection, as the open editor's keys do through the note handler.
std::optional<AppMessage> search_popup_key_filter(const toolkit::Event& event, toolkit::Status status,
                                                  toolkit::window::Id id);

}  // namespace app::native_app
