/*
 * Runs three long-lived event sources as toolkit subscriptions and turns key presses into search
 * pop-up messages. Each builder packs its inputs into a small callable and hands it to
 * `runtime_stream`; the call, given an emitter, yields the coroutine that waits on the source and
 * sends what arrives. The loops look at `is_stopped` after a wait returns, so a stopped stream
 * goes away at its next wake-up and drops the item it woke for.
 */
#include "native_app/event_streams.hpp"

#include <utility>
#include <variant>

#include "platform/rt.hpp"
#include "platform/runtime_stream.hpp"

namespace app::native_app {

namespace {

struct AppearanceWatcher {
  std::shared_ptr<const platform::AppearanceSource> source;
  bool dark;
  runtime::Task<void> operator()(toolkit::Emitter emitter) const { return run_appearance_watcher(source, dark, emitter); }
};

struct SyncChangeStream {
  sync_lib::ChangeKeepalive keepalive;
  runtime::Task<void> operator()(toolkit::Emitter emitter) const {
    // Active from here on, so the channel keeps what arrives for this reader until it has read it.
    auto receiver = keepalive.activate_cloned();
    // The receiver moves into the coroutine's own parameter, so the running stream does not refer
    // back to this object.
    return run(std::move(receiver), std::move(emitter));
  }
  static runtime::Task<void> run(runtime::broadcast::Receiver<sync_lib::SyncEvent> receiver, toolkit::Emitter emitter) {
    while (auto event = co_await receiver.recv()) {
      if (emitter.is_stopped()) co_return;
      emitter.send(std::move(*event));
    }
    // Reached only when `recv` yields nothing more; a stopped emitter leaves through the return
    // above without `end`.
    emitter.end();
  }
};

struct ChatEventStream {
  platform::SharedSlotPtr<llm_chat::ChatEvent> slot;
  runtime::Task<void> operator()(toolkit::Emitter emitter) const { return run_chat_event_stream(slot, emitter); }
};

}  // namespace

runtime::Task<void> run_appearance_watcher(std::shared_ptr<const platform::AppearanceSource> source, bool dark,
                                           toolkit::Emitter emitter) {
  for (;;) {
    // The wait comes first: the starting value is already known, so the first question goes out
    // one interval after the start.
    co_await platform::rt::sleep(kAppearancePoll);
    if (emitter.is_stopped()) co_return;
    // The portal may take a moment to answer: asked on the blocking pool, not on a worker.
    bool now_dark = false;
    if (auto handle = runtime::Handle::current()) {
      // The frame keeps the source alive; the job holds a plain pointer, so nothing counted rides in the
      // temporary of the awaited call.
      const platform::AppearanceSource* asked = source.get();
      now_dark = co_await handle->spawn_blocking([asked] { return asked->is_dark(); });
    } else {
      // With no current runtime there is no blocking pool, so the question holds up this thread
      // until it is answered.
      now_dark = source->is_dark();
    }
    // Asked again because the stream may have been stopped while the answer was pending.
    if (emitter.is_stopped()) co_return;
    if (now_dark == dark) continue;
    // Remembered so that only changes are sent: from false, the answers true, true, false send
    // true and then false.
    dark = now_dark;
    emitter.send(dark);
  }
}

runtime::Task<void> run_chat_event_stream(platform::SharedSlotPtr<llm_chat::ChatEvent> slot, toolkit::Emitter emitter) {
  for (;;) {
    auto receiver = co_await platform::wait_for_receiver(slot, emitter);
    // No receiver ends the stream without an event; the error below is sent only after a receiver
    // was held and its channel closed.
    if (!receiver) co_return;
    while (auto event = co_await receiver->recv()) {
      if (emitter.is_stopped()) co_return;
      emitter.send(std::move(*event));
    }
    if (emitter.is_stopped()) co_return;
    emitter.send(llm_chat::ChatEvent{llm_chat::ChatEvent::Error{"", "Chat event channel closed"}});
  }
}

toolkit::Subscription appearance_watcher(std::shared_ptr<const platform::AppearanceSource> source, bool dark) {
  // The 1 or 0 puts `dark` into the identity, so watchers built for different starting values
  // count as different subscriptions.
  return platform::runtime_stream(AppearanceWatcher{std::move(source), dark}, dark ? 1 : 0);
}

toolkit::Subscription sync_change_stream(const sync_lib::ChangeKeepalive& keepalive) {
  return platform::runtime_stream(SyncChangeStream{keepalive});
}

toolkit::Subscription chat_event_stream(platform::SharedSlotPtr<llm_chat::ChatEvent> slot) {
  return platform::runtime_stream(ChatEventStream{std::move(slot)});
}

namespace {

// The named key of a key press (Escape, Enter, an arrow, ...); nothing for other events and character keys.
std::optional<toolkit::keyboard::Named> pressed_named_key(const toolkit::Event& event) {
  const auto* keyboard = std::get_if<toolkit::keyboard::Event>(&event);
  if (keyboard == nullptr) return std::nullopt;
  const auto* press = std::get_if<toolkit::keyboard::KeyPressed>(keyboard);
  if (press == nullptr) return std::nullopt;
  const auto* named = std::get_if<toolkit::keyboard::Named>(&press->key);
  if (named == nullptr) return std::nullopt;
  return *named;
}

}  // namespace

std::optional<AppMessage> escape_filter(const toolkit::Event& event, toolkit::Status, toolkit::window::Id) {
  // An empty optional compares unequal to Escape, so events that are no named key press leave here
  // too.
  if (pressed_named_key(event) != toolkit::keyboard::Named::Escape) return std::nullopt;
  return AppMessage{app_message::SearchPopup{SearchPopupMessage{search_popup_message::CloseSearchPopup{}}}};
}

std::optional<AppMessage> search_popup_key_filter(const toolkit::Event& event, toolkit::Status, toolkit::window::Id) {
  const auto named = pressed_named_key(event);
  if (!named) return std::nullopt;
  const auto popup = [](SearchPopupMessage message) { return AppMessage{app_message::SearchPopup{std::move(message)}}; };
  switch (*named) {
    case toolkit::keyboard::Named::Enter: return popup({search_popup_message::OpenSelectedResult{}});
    case toolkit::keyboard::Named::ArrowDown: return popup({search_popup_message::SelectNext{}});
    case toolkit::keyboard::Named::ArrowUp: return popup({search_popup_message::SelectPrevious{}});
    // Escape ends up here as well and is left to `escape_filter`.
    default: return std::nullopt;
  }
}

}  // namespace app::native_app
