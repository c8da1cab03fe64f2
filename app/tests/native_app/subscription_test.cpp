// The application subscription's entries for each state, and the streams it describes driven by the toolkit's
// harness on a runtime whose time only the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "editor_core/model/selection.hpp"
#include "editor_core_test/builders.hpp"
#include "llm_chat/chat_event.hpp"
#include "menu/menu_action.hpp"
#include "menu/menu_events.hpp"
#include "native_app/event_streams.hpp"
#include "native_app/native_app.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/runtime.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/text_editor.hpp"
#include "toolkit/widgets.hpp"
#include "support/offline_editor.hpp"

namespace app::native_app {
namespace {

using namespace std::chrono_literals;
using AuthState = state::AuthState;
using Identity = toolkit::SubscriptionIdentity;

// An appearance the test switches by hand. The flag is atomic because a stream on the runtime's
// worker thread may read it while the test writes it.
class FakeAppearance final : public platform::AppearanceSource {
 public:
  bool is_dark() const override { return dark.load(); }
  std::atomic<bool> dark{false};
};

// A menu that ignores building and item states but still offers an event stream, so that the
// menu's entry appears in the application's subscription as it would with a real backend.
class SilentMenu final : public platform::MenuBackend {
 public:
  void build() override {}
  void set_item_states(platform::MenuItemStates) override {}
  std::optional<toolkit::Subscription> subscription() const override { return menu::menu_events(slot); }
  // Nothing is put into this slot, so the menu stream has no channel to read from.
  menu::ActionSlot slot = std::make_shared<platform::SharedSlot<menu::MenuAction>>();
};

// The application's subscription sorted by kind. Identities keep the order of the recipes, so two
// results can be compared position by position.
struct Entries {
  std::vector<Identity> identities;
  std::vector<std::chrono::nanoseconds> timers;
  int streams = 0;
  int listeners = 0;
};

// Builds the subscription and inspects its recipes without starting them, so no runtime is needed.
// A recipe of another kind than these three would still show up in the identities.
Entries entries_of(const NativeApp& app) {
  Entries entries;
  auto all = subscription(app);
  for (auto& recipe : all.recipes()) {
    entries.identities.push_back(recipe.identity);
    if (auto* timer = std::get_if<toolkit::Subscription::Timer>(&recipe.kind)) entries.timers.push_back(timer->period);
    if (std::holds_alternative<toolkit::Subscription::Stream>(recipe.kind)) ++entries.streams;
    if (std::holds_alternative<toolkit::Subscription::Listener>(recipe.kind)) ++entries.listeners;
  }
  return entries;
}

class SubscriptionTest : public ::testing::Test {
 protected:
  SubscriptionTest() {
    app.clock = &clock;
    app.menu_backend = std::make_shared<SilentMenu>();
    app.appearance = std::make_shared<FakeAppearance>();
    auto [sender, receiver] = runtime::broadcast::channel<sync_lib::SyncEvent>(100);
    change_sender.emplace(std::move(sender));
    // The app state keeps the inactive form of a receiver; tests copy it into change_rx. The
    // sender is held next to it for as long as the fixture lives.
    keepalive.emplace(std::move(receiver).deactivate());
  }

  base::ManualClock clock;
  NativeApp app;
  std::optional<runtime::broadcast::Sender<sync_lib::SyncEvent>> change_sender;
  std::optional<sync_lib::ChangeKeepalive> keepalive;
};

TEST_F(SubscriptionTest, TheSignInStateChoosesAtMostOneTimer) {
  struct Case {
    const char* name;
    AuthState state;
    std::optional<std::chrono::milliseconds> started_ago;
    std::uint64_t poll_interval;
    std::vector<std::chrono::nanoseconds> timers;
  };
  // The idle timer runs while less than 10 s have passed: 9900 ms still has it, exactly 10000 ms
  // does not, and a start in the future counts as recent. While awaiting the user the period is
  // the interval in seconds plus 500 ms, with 0 treated as 1, hence 1500 ms for 0 and 5500 ms for
  // 5.
  const Case cases[] = {
      {"idle, started 9.9 s ago", state::auth_state::Idle{}, 9900ms, 5, {10s}},
      {"idle, started 10.0 s ago", state::auth_state::Idle{}, 10000ms, 5, {}},
      {"idle, started in the future", state::auth_state::Idle{}, -1000ms, 5, {10s}},
      {"idle, never started", state::auth_state::Idle{}, std::nullopt, 5, {}},
      {"awaiting the user, n = 0", state::auth_state::AwaitingUser{}, std::nullopt, 0, {1500ms}},
      {"awaiting the user, n = 5", state::auth_state::AwaitingUser{}, std::nullopt, 5, {5500ms}},
      {"signed in", state::auth_state::Authenticated{}, std::nullopt, 5, {300s}},
      {"failed", state::auth_state::Error{}, 1000ms, 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.auth.state = c.state;
    app.auth.poll_interval = c.poll_interval;
    // The app is shared by all cases, so a start time left by an earlier one has to be removed
    // before "never started" means anything.
    app.auth.sign_in_started.reset();
    // The clock stands still between this line and the check, which makes the 10 s boundary exact.
    // A negative value puts the start ahead of the clock.
    if (c.started_ago) app.auth.sign_in_started = clock.steady_now() - *c.started_ago;
    // Comparing the whole list also fails when a second timer appears beside the expected one.
    EXPECT_EQ(entries_of(app).timers, c.timers);
  }
}

TEST_F(SubscriptionTest, SignedInAddsTheSyncAndChatStreamsAndTheFlushTick) {
  // Gives the app a change channel to follow; the cases below then differ in sign-in state,
  // streaming and pop-up alone.
  app.app_state.change_rx = *keepalive;
  struct Case {
    const char* name;
    AuthState state;
    bool streaming;
    bool search_popup;
    int streams;  // menu stream and appearance watcher, plus sync and chat while signed in
    int listeners;  // resize, window events and menu shortcuts, plus Escape and (no editor open) Enter and the
                    // arrows while the pop-up is open
    std::size_t timers;
  };
  // Signing in raises the streams from 2 to 4, and the pop-up raises the listeners from 3 to 5.
  // The second case has streaming set but is not signed in, so its one timer is the sign-in poll
  // and not the flush tick.
  const Case cases[] = {
      {"signed out", state::auth_state::Idle{}, false, false, 2, 3, 0},
      {"awaiting the user, pop-up open", state::auth_state::AwaitingUser{}, true, true, 2, 5, 1},
      {"signed in", state::auth_state::Authenticated{}, false, false, 4, 3, 1},
      {"signed in, a reply streaming", state::auth_state::Authenticated{}, true, false, 4, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.auth.state = c.state;
    app.app_state.chat_state.streaming = c.streaming;
    app.search_popup.open = c.search_popup;
    const auto entries = entries_of(app);
    EXPECT_EQ(entries.streams, c.streams);
    EXPECT_EQ(entries.listeners, c.listeners);
    EXPECT_EQ(entries.timers.size(), c.timers);
    // The periods are stored in nanoseconds; chrono compares them with 50ms by value.
    const bool has_flush_tick = std::ranges::find(entries.timers, 50ms) != entries.timers.end();
    EXPECT_EQ(has_flush_tick, c.streaming && std::holds_alternative<state::auth_state::Authenticated>(c.state));
  }
}

// The toolkit goes by an entry's identity to tell whether it is already running. An identity that
// changed without need would restart its stream, so replacing the channels must leave the whole
// list equal.
TEST_F(SubscriptionTest, OnlyANewDarkFlagChangesAnIdentity) {
  app.auth.state = state::auth_state::Authenticated{};
  app.app_state.change_rx = *keepalive;
  const auto before = entries_of(app).identities;

  // Another receiver of another channel: the running sync stream is kept.
  auto [other_sender, other_receiver] = runtime::broadcast::channel<sync_lib::SyncEvent>(100);
  app.app_state.change_rx = std::move(other_receiver).deactivate();
  // The chat events' slot is replaced as well, so neither of the two signed-in streams may take
  // its channel into its identity.
  app.chat_events = std::make_shared<platform::SharedSlot<llm_chat::ChatEvent>>();
  EXPECT_EQ(entries_of(app).identities, before);

  // The appearance watcher is given the current flag to compare against, so a new flag has to
  // produce a new watcher.
  app.app_state.is_dark_mode = true;
  const auto after = entries_of(app).identities;
  // An assertion, because the loop below indexes both lists with the same position.
  ASSERT_EQ(after.size(), before.size());
  int changed = 0;
  for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] == before[i] ? 0 : 1;
  EXPECT_EQ(changed, 1);
}

// ---- Streams, through the harness on a runtime with paused time ----

struct Collected {
  std::vector<AppMessage> messages;
};

// Runs one subscription in a small program that records each message it receives. Call start()
// first: the other helpers reach into the harness it creates.
class StreamTest : public ::testing::Test {
 protected:
  // Takes a function instead of a finished subscription because the program asks for its
  // subscription again as it runs, and each call has to describe it afresh.
  void start(std::function<toolkit::Subscription()> describe) {
    toolkit::Program<Collected, AppMessage> program;
    program.boot = [] { return std::pair{Collected{}, toolkit::Task::none()}; };
    program.update = [](Collected& state, AppMessage message) {
      state.messages.push_back(std::move(message));
      return toolkit::Task::none();
    };
    program.view = [](const Collected&) { return toolkit::Element{toolkit::text("")}; };
    program.subscription = [describe = std::move(describe)](const Collected&) { return describe(); };
    // The executor puts the streams on the fixture's paused runtime, so their waits end when
    // advance() moves its time.
    harness.emplace(program, toolkit::Size{200, 100}, &executor);
    harness->run_until_idle();
  }

  // Moves the runtime's time in steps of the slot's retry, letting each step's work reach the program.
  void advance(std::chrono::milliseconds by) {
    // Time moves in whole steps, so a length that is no multiple of 50 ms is rounded up: 120 ms
    // would move it by 150 ms. Settling after each step lets a stream start its next wait before
    // time moves on; one big jump would not give it that chance.
    for (auto done = 0ms; done < by; done += 50ms) {
      runtime.handle().advance(50ms);
      settle();
    }
  }
  // The condition is never true, so this waits out its full 30 ms while work already due on the
  // worker thread gets through. It does not move the runtime's time.
  void settle() { harness->wait_until([] { return false; }, 30ms); }

  // Waits for messages already on their way, up to 5 s, without moving the runtime's time. A
  // message that still needs a timer has to be brought on with advance() first.
  bool wait_for(std::size_t count) {
    return harness->wait_until([&] { return messages().size() >= count; }, 5000ms);
  }

  std::vector<AppMessage>& messages() { return harness->state().messages; }

  // With auto_advance off, an idle runtime does not skip ahead to its next timer. The runtime is
  // declared before the executor and the harness, so it is destroyed after them.
  runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 1, .start_paused = true, .auto_advance = false}};
  toolkit::RuntimeExecutor executor{runtime.handle()};
  std::optional<toolkit::testing::Harness<Collected, AppMessage>> harness;
};

// Empty for any message other than SetDarkMode, which keeps "no such message" apart from a flag of
// false.
std::optional<bool> dark_flag(const AppMessage& message) {
  const auto* state = message.get_if<app_message::State>();
  if (state == nullptr) return std::nullopt;
  const auto* set = state->message.get_if<state::state_message::SetDarkMode>();
  if (set == nullptr) return std::nullopt;
  return set->dark;
}

TEST_F(StreamTest, AnAppearanceUndoneWithinOnePollIsNotSeen) {
  auto source = std::make_shared<FakeAppearance>();
  start([source] {
    // The watcher is told the appearance is light to begin with, so a poll that sees light has
    // nothing to report.
    return appearance_watcher(source, false).map([](bool dark) {
      return AppMessage{app_message::State{state::StateMessage{state::state_message::SetDarkMode{dark}}}};
    });
  });
  // Changes are made at 0.5, 1.5 and 2.5 s, between the polls at 2 s and 4 s, so none of them
  // coincides with a poll.
  advance(500ms);
  source->dark = true;
  advance(1000ms);
  source->dark = false;
  advance(1000ms);  // the poll at 2 s sees light again
  source->dark = true;
  advance(2000ms);  // the poll at 4 s sees dark
  ASSERT_TRUE(wait_for(1));
  // Moves from 4.5 s to 6.5 s, past another poll that sees dark again: an unchanged appearance
  // sends no second message.
  advance(2000ms);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(dark_flag(messages()[0]), true);
}

// Picks out the menu messages' numbers in order of arrival and passes over other messages.
std::vector<int> menu_numbers(const std::vector<AppMessage>& messages) {
  std::vector<int> numbers;
  for (const auto& message : messages) {
    if (const auto* menu = message.get_if<app_message::Menu>()) numbers.push_back(menu->action);
  }
  return numbers;
}

// The application's Menu message carries the action as a number, so the typed action is cast here.
// The numbers expected below are the values of the MenuAction enumerators.
toolkit::Subscription as_menu_messages(toolkit::Subscription inner) {
  return std::move(inner).map([](menu::MenuAction action) {
    return AppMessage{app_message::Menu{static_cast<std::uint8_t>(action)}};
  });
}

TEST_F(StreamTest, AClosedMenuChannelIsReportedOnceAndTheStreamFallsSilent) {
  auto slot = std::make_shared<platform::SharedSlot<menu::MenuAction>>();
  auto [sender, receiver] = runtime::mpsc::unbounded<menu::MenuAction>();
  start([slot] { return as_menu_messages(menu::menu_action_stream(slot)); });
  advance(150ms);  // waits on the empty slot
  // The stream is already running and keeps looking into the slot, so it finds the receiver at a
  // later retry. The two actions sent next wait in the unbounded channel until then.
  slot->put(std::move(receiver));
  ASSERT_TRUE(sender.try_send(menu::MenuAction::Redo));
  ASSERT_TRUE(sender.try_send(menu::MenuAction::Find));
  advance(100ms);
  ASSERT_TRUE(wait_for(2));
  { auto gone = std::move(sender); }
  // Destroying the last sender closes the channel; the third message is the stream's report of
  // that.
  ASSERT_TRUE(wait_for(3));
  advance(500ms);
  // Redo is 4, Find is 10, and 14 is the report of the closed channel. It appears once even after
  // another 500 ms.
  EXPECT_EQ(menu_numbers(messages()), (std::vector<int>{4, 10, 14}));
}

TEST_F(StreamTest, ALaterStartUpCannotReplaceTheFirstSender) {
  // This call has to come before the next one: the test is about a channel created when another
  // has already been set up.
  auto first = menu::create_menu_channel();
  auto second = menu::create_menu_channel();
  start([second] { return as_menu_messages(menu::menu_action_stream(second)); });
  advance(100ms);
  ASSERT_TRUE(wait_for(1));
  advance(500ms);
  // The second channel's stream receives nothing but the closing report, which shows that no
  // sender was kept for it.
  EXPECT_EQ(menu_numbers(messages()), (std::vector<int>{14}));
}

// Renders text deltas and errors as lines; other chat events are passed over, so they would not
// show in the comparison.
std::vector<std::string> chat_lines(const std::vector<AppMessage>& messages) {
  std::vector<std::string> lines;
  for (const auto& message : messages) {
    const auto* chat = message.get_if<app_message::Chat>();
    if (chat == nullptr) continue;
    if (const auto* delta = std::get_if<llm_chat::ChatEvent::TextDelta>(&chat->event->value)) {
      lines.push_back("text " + delta->text);
    } else if (const auto* error = std::get_if<llm_chat::ChatEvent::Error>(&chat->event->value)) {
      lines.push_back("error " + error->message);
    }
  }
  return lines;
}

TEST_F(StreamTest, TheChatStreamWaitsForAServiceAndHearsOneStartedAfterAClosedOne) {
  auto slot = std::make_shared<platform::SharedSlot<llm_chat::ChatEvent>>();
  start([slot] {
    return chat_event_stream(slot).map([](llm_chat::ChatEvent event) {
      return AppMessage{app_message::Chat{std::make_shared<llm_chat::ChatEvent>(std::move(event))}};
    });
  });
  advance(500ms);
  // Ten retries on an empty slot produce neither text nor an error: a service that has not started
  // yet is not a closed one.
  EXPECT_TRUE(messages().empty());

  // The sender belongs to one round of the loop and is destroyed at its end, which closes that
  // round's channel. The second round then fills the same slot again, as a restarted service
  // would.
  for (const char* text : {"first", "second"}) {
    auto [sender, receiver] = runtime::mpsc::unbounded<llm_chat::ChatEvent>();
    slot->put(std::move(receiver));
    ASSERT_TRUE(sender.try_send(llm_chat::ChatEvent{llm_chat::ChatEvent::TextDelta{"c-1", text}}));
    advance(100ms);
  }
  ASSERT_TRUE(wait_for(3));
  advance(500ms);
  // Each channel yields its text and then one error. Unlike the menu's stream, this one goes back
  // to the slot after a closed channel, otherwise "second" would be missing.
  EXPECT_EQ(chat_lines(messages()), (std::vector<std::string>{"text first", "error Chat event channel closed",
                                                              "text second", "error Chat event channel closed"}));
}

// ---- The open editor: the window's events reach it, and the menu's keys act once ----

// What the program's listeners make of one window event, as the toolkit delivers it to each of them.
std::vector<AppMessage> heard(const NativeApp& app, const toolkit::Event& event) {
  std::vector<AppMessage> messages;
  auto all = subscription(app);
  for (auto& recipe : all.recipes()) {
    const auto* listener = std::get_if<toolkit::Subscription::Listener>(&recipe.kind);
    if (listener == nullptr) continue;
    // The status Ignored stands for an event no widget has taken, so listeners that give way to
    // widgets answer here as well.
    auto message = listener->filter(event, toolkit::Status::Ignored, toolkit::window::Id{});
    if (!message) continue;
    // The filter returns the listener's own message type; the recipe's mapper, where there is one,
    // turns it into the application's. The any_cast below throws if the result is something else.
    if (recipe.mapper) message = recipe.mapper(std::move(*message));
    messages.push_back(std::any_cast<AppMessage>(std::move(*message)));
  }
  return messages;
}

// Reduces a message to a short word. Notes are split further, because an editor receiving typed
// text, a key press or nothing to act on must be told apart.
std::string described(const AppMessage& message) {
  if (const auto* menu = std::get_if<app_message::Menu>(&message.value)) return "menu " + std::to_string(menu->action);
  if (std::holds_alternative<app_message::SearchPopup>(message.value)) return "pop-up";
  if (const auto* note = std::get_if<app_message::Note>(&message.value)) {
    if (const auto* editor = std::get_if<state::NoteMessage::Editor>(&note->message.value)) {
      if (std::holds_alternative<editor_widgets::EditorMessage::TextInput>(editor->message.value)) return "typed";
      if (std::holds_alternative<editor_widgets::EditorMessage::KeyPressed>(editor->message.value)) return "key";
      return "editor";
    }
    return "note";
  }
  return "other";
}

TEST_F(SubscriptionTest, TheOpenEditorHearsTheWindowAndLeavesTheMenuKeysToTheMenu) {
  app.auth.state = state::auth_state::Authenticated{};
  const auto without_editor = entries_of(app);
  using namespace editor_core::test;
  app.note_state.editor = app_test::offline_editor_over(doc(title(text("T")), p(text("body"))),
                                                        editor_core::model::Selection::text(5, 5));
  ASSERT_NE(app.note_state.editor, nullptr);
  // Compared with the count taken before, so the check does not depend on how many listeners a
  // signed-in app has otherwise.
  EXPECT_EQ(entries_of(app).listeners, without_editor.listeners + 1);

  using toolkit::keyboard::KeyPressed;
  using toolkit::keyboard::Modifiers;
  // Returns what all listeners together make of one key press. One entry in the list means the key
  // acts once, however many listeners heard it.
  const auto press = [&](std::string key, Modifiers modifiers, std::optional<std::string> text) {
    std::vector<std::string> kinds;
    for (const auto& message : heard(app, toolkit::keyboard::Event{KeyPressed{key, {}, modifiers, text}})) {
      if (const auto kind = described(message); kind != "note") kinds.push_back(kind);  // a dropped key is a no-op
    }
    return kinds;
  };
  EXPECT_EQ(press("a", {}, "a"), (std::vector<std::string>{"typed"}));
  EXPECT_EQ(press("b", {.logo = true}, std::nullopt), (std::vector<std::string>{"key"}));  // bold: no menu item
  // Each of these has a menu item. The editor's listener hears them too, but its answer is a plain
  // "note" that press() leaves out, so an editor acting on the key as well would show up as a
  // second entry.
  for (const char* key : {"z", "x", "c", "v", "a", "p", "f"}) {
    SCOPED_TRACE(key);
    const auto kinds = press(key, {.logo = true}, std::nullopt);
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_TRUE(kinds[0].starts_with("menu "));
  }
  // Shift turns the key into Redo, action 4.
  EXPECT_EQ(press("z", {.shift = true, .logo = true}, std::nullopt), (std::vector<std::string>{"menu 4"}));
}

TEST_F(SubscriptionTest, ThePopUpHearsEnterAndTheArrowsOnceWithOrWithoutAnOpenEditor) {
  app.auth.state = state::auth_state::Authenticated{};
  app.search_popup.open = true;
  using toolkit::keyboard::Named;
  // Unlike the helper in the test above, this one keeps "note" entries, so even a dropped key
  // would be listed.
  const auto press = [&](Named key) {
    std::vector<std::string> kinds;
    for (const auto& message : heard(app, toolkit::keyboard::Event{toolkit::keyboard::KeyPressed{key, {}, {}, {}}})) {
      kinds.push_back(described(message));
    }
    return kinds;
  };
  // A collection shown, no document open: the window's keys reach the pop-up.
  for (const Named key : {Named::Enter, Named::ArrowDown, Named::ArrowUp, Named::Escape}) {
    EXPECT_EQ(press(key), (std::vector<std::string>{"pop-up"}));
  }
  // Left is no key of the pop-up: with no editor open, nothing listens for it.
  EXPECT_EQ(press(Named::ArrowLeft), (std::vector<std::string>{}));

  // A document open: its editor carries the key, which the note handler gives the pop-up; Escape closes it as well.
  using namespace editor_core::test;
  app.note_state.editor = app_test::offline_editor_over(doc(title(text("T")), p(text("body"))),
                                                        editor_core::model::Selection::text(5, 5));
  for (const Named key : {Named::Enter, Named::ArrowDown, Named::ArrowUp}) {
    // With an editor open, the pop-up's own listeners for these keys are gone; if they stayed, the
    // list would hold "pop-up" beside "key" and one press would move the selection twice.
    EXPECT_EQ(press(key), (std::vector<std::string>{"key"}));
  }
  // Escape is heard by both. The order in the list is that of the subscription's recipes, not of
  // importance.
  EXPECT_EQ(press(Named::Escape), (std::vector<std::string>{"pop-up", "key"}));
}

// ---- Shortcuts: keys no widget took reach the menu ----

struct Field {
  toolkit::text_editing::Content content;
  std::vector<int> actions;
};
using FieldMessage = std::variant<toolkit::text_editing::Action, menu::MenuAction>;

// Uses a program of its own with one text field, to show that the same key goes to the menu or to
// the field depending on focus. Both kinds of message end up in Field, where the test can compare
// them.
TEST(MenuShortcuts, KeysReachTheirItemsUnlessAFocusedFieldTakesThem) {
  toolkit::Program<Field, FieldMessage> program;
  program.boot = [] { return std::pair{Field{}, toolkit::Task::none()}; };
  program.update = [](Field& field, FieldMessage message) {
    if (auto* action = std::get_if<toolkit::text_editing::Action>(&message)) field.content.perform(*action);
    if (auto* menu = std::get_if<menu::MenuAction>(&message)) field.actions.push_back(static_cast<int>(*menu));
    return toolkit::Task::none();
  };
  program.view = [](const Field& field) {
    return toolkit::Element{toolkit::text_editor(field.content).on_action([](toolkit::text_editing::Action action) {
      return FieldMessage{std::move(action)};
    })};
  };
  program.subscription = [](const Field&) {
    // The shortcut function is passed as a plain pointer and returns an action or nothing, so keys
    // without an item send no message.
    return toolkit::Subscription::listen_with(&menu::shortcut_action).map([](menu::MenuAction action) {
      return FieldMessage{action};
    });
  };
  toolkit::testing::Harness<Field, FieldMessage> harness(program, {300, 200});
  harness.run_until_idle();
  using toolkit::keyboard::Modifiers;
  const Modifiers command{.logo = true};
  const Modifiers command_shift{.shift = true, .logo = true};

  harness.key_press(std::string{"z"}, command_shift);
  harness.key_press(std::string{"f"}, command);
  harness.key_press(std::string{"z"}, Modifiers{.control = true});  // Super+Z stands for no item
  harness.key_press(std::string{"v"}, command);                     // nothing focused: the item's
  // Four presses give three actions: Redo 4, Find 10 and Paste 7. Control+Z adds none.
  EXPECT_EQ(harness.state().actions, (std::vector<int>{4, 10, 7}));

  harness.clipboard().write(toolkit::Clipboard::Kind::Standard, "pasted");
  // The click gives the text field the focus, which is the one thing that changes before the same
  // key is pressed again.
  harness.click({20, 10});
  harness.key_press(std::string{"v"}, command);
  EXPECT_EQ(harness.state().content.text(), "pasted");
  // The list is as before: the field took the key, so the text is pasted once and no second 7 is
  // recorded.
  EXPECT_EQ(harness.state().actions, (std::vector<int>{4, 10, 7}));
}

}  // namespace
}  // namespace app::native_app
