/*
 * Runs small programs through a headless harness and checks when messages, views, tasks and
 * subscriptions take effect relative to each other. A test builds a Program over the shared App
 * state: listeners turn input events into Msg values, the update function changes App or returns a
 * Task, and the view is made from App. Tasks, timers and streams feed their results back as
 * further messages. Assertions then read App, the draw calls or the platform side from the
 * harness, whose clock is moved by hand where frames and timers are concerned.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "fixture.hpp"
#include "probe.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

using namespace std::chrono_literals;

// Carries text that update functions append to App::log, so an expected order of delivery can be
// written as a list of strings.
struct Named {
  std::string name;
};
struct Key {};
struct Tick {};
struct Item {
  int value;
};
struct Toggle {};
// Holds the id of the thread that built the message, which shows where a task's work really ran.
struct Worked {
  std::thread::id worker;
};
using Msg = std::variant<Named, Key, Tick, Item, Toggle, Worked>;

// Every key press becomes a message, so that tests can drive updates from outside.
std::optional<Msg> keys(const Event& event, Status, window::Id) {
  // An event of another kind gives a null pointer, and a key event other than a press fails the
  // second test. Both end in nullopt, so no message is made.
  auto* k = std::get_if<keyboard::Event>(&event);
  if (k != nullptr && std::holds_alternative<keyboard::KeyPressed>(*k)) return Msg{Key{}};
  return std::nullopt;
}

struct App {
  std::vector<std::string> log;
  int updates = 0;
  int ticks = 0;
  std::vector<int> items;
  // True from boot, so the first Toggle leaves the timer or stream and the second joins it again.
  bool subscribed = true;
  bool show_field = false;
  // Gains one id per update call, added by program_with before the test's own update function
  // runs.
  std::vector<std::thread::id> update_threads;
  // Empty until a Worked message has been handled, which is the condition the executor test waits
  // for.
  std::optional<std::thread::id> worker;
};

// Builds a program whose update does the common bookkeeping and then calls the test's own
// function. The subscription may be left empty and is passed on as it is. Boot returns no task
// here; a test that needs one replaces p.boot before it makes its Harness.
Program<App, Msg> program_with(std::function<Task(App&, Msg)> update, std::function<Subscription(const App&)> subscription = {},
                               std::function<Element(const App&)> view = {}) {
  Program<App, Msg> p;
  p.boot = [] { return std::pair{App{}, Task::none()}; };
  // The function is captured by value because the program is used after program_with has returned.
  p.update = [update](App& app, Msg m) {
    ++app.updates;
    app.update_threads.push_back(std::this_thread::get_id());
    return update(app, std::move(m));
  };
  // Calling an empty std::function throws, so a test without a view gets a blank space that fills
  // the window.
  p.view = view ? view : [](const App&) { return Element{space(Fill, Fill)}; };
  p.subscription = subscription;
  return p;
}

// X and A are queued at boot. Handling X returns a task for B that is ready at once, yet B must
// not overtake A, and a view must be made before B is handled.
TEST(Loop, AReadyTaskWaitsBehindQueuedMessagesWithAViewInBetween) {
  // Shared because the update and view lambdas each hold a copy of the pointer and must see the
  // same count.
  auto views = std::make_shared<int>(0);
  Program<App, Msg> p = program_with(
      [views](App& app, Msg m) {
        auto& named = std::get<Named>(m);
        app.log.push_back(fmt::format("{} after {} views", named.name, *views));
        if (named.name == "X") return Task::done(Msg{Named{"B"}});
        return Task::none();
      },
      {}, [views](const App&) {
        ++*views;
        return Element{space(Fill, Fill)};
      });
  p.boot = [] { return std::pair{App{}, Task::batch({Task::done(Msg{Named{"X"}}), Task::done(Msg{Named{"A"}})})}; };
  testing::Harness h{p, {100, 100}};
  // X and A are both handled after the boot's single view, so they read 1. The view made after
  // them raises the count to 2, which B reads.
  EXPECT_EQ(h.state().log, (std::vector<std::string>{"X after 1 views", "A after 1 views", "B after 2 views"}));
}

// Input that reaches a busy loop before it has settled still goes to the view of every message made so far: the
// press below lands on the area a ready task (still waiting from the key's turn) puts there.
TEST(Loop, InputWaitsForTheViewOfMessagesAlreadyReady) {
  Program<App, Msg> p = program_with(
      [](App& app, Msg m) {
        // The key does not change the view itself. It only returns a ready task, and the Toggle
        // from that task is what brings in the pressable area.
        if (std::holds_alternative<Key>(m)) return Task::done(Msg{Toggle{}});
        if (std::holds_alternative<Toggle>(m)) app.show_field = true;
        if (auto* n = std::get_if<Named>(&m)) app.log.push_back(n->name);
        return Task::none();
      },
      [](const App&) { return Subscription::listen_with(+keys); },
      [](const App& app) {
        // A press that met this earlier view would find nothing to press, and the log would stay
        // empty.
        if (!app.show_field) return Element{space(fixed(50), fixed(50))};
        return Element{mouse_area(Element{space(fixed(50), fixed(50))}).on_press(Msg{Named{"pressed"}})};
      });
  testing::Harness h{p, {100, 100}};
  // The button event carries no position, so the pointer has to be over the area beforehand.
  h.move_to({10, 10});
  h.send_in_one_turn(keyboard::Event{keyboard::KeyPressed{keyboard::Named::Enter, keyboard::Named::Enter, {}, {}, false}});
  EXPECT_FALSE(h.state().show_field) << "the key's message waits for a later turn";
  // Sent while Toggle is still outstanding. run_until_idle then lets the remaining messages
  // through, and "pressed" in the log proves that the press met the newer view.
  h.send_in_one_turn(mouse::Event{mouse::ButtonPressed{mouse::Button::Left}});
  h.run_until_idle();
  EXPECT_EQ(h.state().log, (std::vector<std::string>{"pressed"}));
}

// The update reveals the boxes and returns the focus task in one step, so "field" exists only in
// the view made after that update. A task run against the old view would find no such widget.
TEST(Loop, AFocusTaskReachesTheInputItsUpdateCreated) {
  Program<App, Msg> p = program_with(
      [](App& app, Msg) {
        app.show_field = true;
        return Task::operate(operation::focus(Id{"field"}));
      },
      [](const App&) { return Subscription::listen_with(+keys); },
      [](const App& app) {
        if (!app.show_field) return Element{space(fixed(10), fixed(10))};
        return Element{column(test::FocusBox{"other"}, test::FocusBox{"field"})};
      });
  testing::Harness h{p, {100, 100}};
  h.key_press(keyboard::Named::Enter);
  // The boxes are 10 high and stacked, so the quad at 0,10 is "field". Its colour differs from
  // that of "other" at 0,0, which shows that the focus reached the right box.
  EXPECT_EQ(h.draw_calls(), (std::vector<std::string>{"clear #f7f7f7ff", "quad 0,0 10x10 #808080ff",
                                                      "quad 0,10 10x10 #00ff00ff"}));
}

TEST(Loop, IsFocusedAnswersForTheWidgetWithTheId) {
  Program<App, Msg> p = program_with(
      [](App& app, Msg m) {
        // Named messages are the answers and are only logged. Without this early return each
        // answer would ask all the questions again, without end.
        if (auto* n = std::get_if<Named>(&m)) {
          app.log.push_back(n->name);
          return Task::none();
        }
        // The id is captured by value in the callback, since the answer arrives after ask has
        // returned.
        auto ask = [](std::string id) {
          return Task::operate(operation::is_focused(Id{id}, [id](bool focused) {
            return std::any{Msg{Named{fmt::format("{} {}", id, focused ? "focused" : "not focused")}}};
          }));
        };
        // Focus stands first in the batch, so the questions behind it already see "field" focused.
        // The id "absent" belongs to no widget and is still answered, with false.
        return Task::batch({Task::operate(operation::focus(Id{"field"})), ask("field"), ask("other"), ask("absent")});
      },
      [](const App&) { return Subscription::listen_with(+keys); },
      [](const App&) { return Element{column(test::FocusBox{"other"}, test::FocusBox{"field"})}; });
  testing::Harness h{p, {100, 100}};
  h.key_press(keyboard::Named::Enter);
  EXPECT_EQ(h.state().log, (std::vector<std::string>{"field focused", "other not focused", "absent not focused"}));
}

TEST(Loop, PerformRunsOnTheExecutorAndDeliversOnTheMainThread) {
  // Declared before the harness, which gets a pointer to it, so the pool is destroyed after the
  // harness.
  ThreadPoolExecutor pool{2};
  Program<App, Msg> p = program_with([](App& app, Msg m) {
    app.worker = std::get<Worked>(m).worker;
    return Task::none();
  });
  p.boot = [] { return std::pair{App{}, Task::perform([] { return Msg{Worked{std::this_thread::get_id()}}; })}; };
  testing::Harness h{p, {100, 100}, &pool};
  // The work runs on a real thread, so this waits up to five seconds of real time. ASSERT ends the
  // test on a timeout, before the next line would dereference an empty optional.
  ASSERT_TRUE(h.wait_until([&] { return h.state().worker.has_value(); }, 5s));
  EXPECT_NE(*h.state().worker, std::this_thread::get_id());
  // The task ran elsewhere, but its message was handled on the thread that drives the harness.
  EXPECT_EQ(h.state().update_threads.back(), std::this_thread::get_id());
}

TEST(Loop, TaskMapAndBatchKeepOrder) {
  Program<App, Msg> p = program_with([](App& app, Msg m) {
    if (auto* n = std::get_if<Named>(&m)) app.log.push_back(n->name);
    return Task::none();
  });
  p.boot = [] {
    // Mixes ready values with performed work: 3 comes from a function that has to run first and
    // must still arrive behind 1 and 2.
    auto inner = Task::batch({Task::done(1), Task::done(2), Task::perform([] { return 3; })});
    // The tasks yield int, which is no Msg. Mapping the batch as a whole converts each of the
    // three results, for example 2 into Named "2".
    return std::pair{App{}, std::move(inner).map([](int v) { return Msg{Named{std::to_string(v)}}; })};
  };
  testing::Harness h{p, {100, 100}};
  EXPECT_EQ(h.state().log, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(Loop, FindBoundsYieldsTheBoundsOfTheWidgetWithTheId) {
  Program<App, Msg> p = program_with(
      [](App& app, Msg m) {
        // Answers are logged and end here; the key message falls through and asks for the bounds.
        if (auto* n = std::get_if<Named>(&m)) {
          app.log.push_back(n->name);
          return Task::none();
        }
        // Receives an empty optional when no widget has the id, which is reported as "none" so
        // that a failed search also leaves an entry in the log.
        auto report = [](std::optional<Rectangle> r) {
          return std::any{Msg{Named{r ? fmt::format("{},{} {}x{}", r->x, r->y, r->width, r->height) : "none"}}};
        };
        return Task::batch({Task::operate(operation::find_bounds(Id{"target"}, report)),
                            Task::operate(operation::find_bounds(Id{"absent"}, report))});
      },
      [](const App&) { return Subscription::listen_with(+keys); },
      [](const App&) {
        // The 30 high space pushes the container down to y 30, and its content makes it 40x20,
        // hence "0,30 40x20".
        return Element{column(space(fixed(10), fixed(30)), container(space(fixed(40), fixed(20))).id(Id{"target"}))};
      });
  testing::Harness h{p, {100, 100}};
  h.key_press(keyboard::Named::Enter);
  EXPECT_EQ(h.state().log, (std::vector<std::string>{"0,30 40x20", "none"}));
}

// Asks for the input method at its own place on every frame while it is shown.
class ImeBox final : public Widget {
 public:
  Lengths size() const override { return {fixed(30), fixed(10)}; }
  // Has to agree with size(), because the expected input method rectangle is taken from this node.
  Node layout(Tree&, Renderer&, const Limits&) override { return Node{Size{30, 10}}; }
  void draw(const Tree&, Renderer&, const Theme&, const Style&, const Layout&, Cursor, const Rectangle&) const override {}
  void update(Tree&, const Event& event, const Layout& layout, Cursor, Renderer&, Clipboard&, Shell& shell,
              const Rectangle&) override {
    // The request is repeated for each announced frame and uses that frame's bounds. Once the box
    // has left the view nobody asks, which is how the input method becomes disabled again.
    if (auto* w = std::get_if<window::Event>(&event); w && std::holds_alternative<window::RedrawRequested>(*w)) {
      shell.request_input_method(InputMethod{true, layout.bounds(), InputMethod::Purpose::Secure, std::nullopt});
    }
    // The cursor is not checked, so the test's click at 1,1, above the box, also brings about a
    // frame.
    if (auto* m = std::get_if<mouse::Event>(&event); m && std::holds_alternative<mouse::ButtonPressed>(*m)) {
      shell.request_redraw();
    }
  }
};

TEST(Loop, TheInputMethodRequestOfTheLastFrameReachesThePlatform) {
  Program<App, Msg> p = program_with(
      [](App& app, Msg) {
        // Any message flips the flag, so the first key press shows the box and the second removes
        // it.
        app.show_field = !app.show_field;
        return Task::none();
      },
      [](const App&) { return Subscription::listen_with(+keys); },
      [](const App& app) {
        if (!app.show_field) return Element{space(fixed(10), fixed(10))};
        // The 5 high space puts the box at 0,5, so the request must carry the rectangle 0,5 30x10
        // rather than one at the origin.
        return Element{column(space(fixed(10), fixed(5)), ImeBox{})};
      });
  testing::Harness h{p, {100, 100}};
  EXPECT_FALSE(h.input_method().enabled);
  h.key_press(keyboard::Named::Enter);
  // The press makes the visible box ask for a redraw, and in that frame it requests the input
  // method.
  h.click({1, 1});
  EXPECT_EQ(h.input_method(), (InputMethod{true, {0, 5, 30, 10}, InputMethod::Purpose::Secure, std::nullopt}));
  h.key_press(keyboard::Named::Enter);  // the box goes away: the next frame asks for nothing
  h.click({1, 1});
  EXPECT_FALSE(h.input_method().enabled);
}

// Turns resizes and close requests into log text. Other window events, and events of other kinds,
// yield no message.
std::optional<Msg> window_events(const Event& event, Status, window::Id) {
  auto* w = std::get_if<window::Event>(&event);
  if (w == nullptr) return std::nullopt;
  if (auto* r = std::get_if<window::Resized>(w)) return Msg{Named{fmt::format("resized {}x{}", r->size.width, r->size.height)}};
  if (std::holds_alternative<window::CloseRequested>(*w)) return Msg{Named{"close requested"}};
  return std::nullopt;
}

TEST(Loop, AResizeLaysOutAgainAndReachesListeners) {
  Program<App, Msg> p = program_with(
      [](App& app, Msg m) {
        app.log.push_back(std::get<Named>(m).name);
        return Task::none();
      },
      [](const App&) { return Subscription::listen_with(+window_events); },
      [](const App&) {
        // The container fills the window and paints it, so the size of its quad tells which window
        // size the layout used.
        return Element{container(space(Fill, Fill)).style([](const Theme&) {
          BoxStyle b;
          b.background = Background{Color::black()};
          return b;
        })};
      });
  testing::Harness h{p, {100, 100}};
  h.send(window::Event{window::Resized{{200, 50}}});
  h.send(window::Event{window::CloseRequested{}});
  EXPECT_EQ(h.state().log, (std::vector<std::string>{"resized 200x50", "close requested"}));
  // Entry 0 is the clear, so entry 1 is the first quad. It shows the new size although the window
  // began at 100x100.
  EXPECT_EQ(h.draw_calls()[1], "quad 0,0 200x50 #000000ff");
  EXPECT_EQ(h.render().width, 200);
}

TEST(Loop, WindowAndClipboardTasksReachThePlatform) {
  Program<App, Msg> p = program_with([](App&, Msg) {
    // Neither task yields a message of interest; their effects are read from the harness's
    // clipboard and its list of window actions.
    return Task::batch({Task::clipboard_write("copied"), Task::window(window::Action{window::main_id, window::ActionKind::Close})});
  }, [](const App&) { return Subscription::listen_with(+keys); });
  testing::Harness h{p, {100, 100}};
  h.key_press(keyboard::Named::Enter);
  EXPECT_EQ(h.clipboard().read(Clipboard::Kind::Standard), "copied");
  // ASSERT, since the next line indexes the list and must not run when it is empty.
  ASSERT_EQ(h.window_actions().size(), 1u);
  EXPECT_EQ(h.window_actions()[0].kind, window::ActionKind::Close);
}

// Asks for another frame whenever one is announced, as an animation does; counts the frames.
class Animation final : public Widget {
 public:
  // The view makes a new widget each time, so the frame times live in a shared vector that the
  // test reads as well.
  explicit Animation(std::shared_ptr<std::vector<Instant>> frames) : frames_(std::move(frames)) {}
  Lengths size() const override { return {fixed(10), fixed(10)}; }
  Node layout(Tree&, Renderer&, const Limits&) override { return Node{Size{10, 10}}; }
  void draw(const Tree&, Renderer&, const Theme&, const Style&, const Layout&, Cursor, const Rectangle&) const override {}
  void update(Tree&, const Event& event, const Layout&, Cursor, Renderer&, Clipboard&, Shell& shell,
              const Rectangle&) override {
    if (auto* w = std::get_if<window::Event>(&event); w && std::holds_alternative<window::RedrawRequested>(*w)) {
      // Stores the time that the event carries, not the system clock, so the differences between
      // frames can be compared exactly.
      frames_->push_back(std::get<window::RedrawRequested>(*w).now);
      // Each frame asks for the next one, so the requests never stop by themselves. The loop can
      // only come to rest if it puts the next frame off until it is due.
      shell.request_redraw();
    }
  }

 private:
  std::shared_ptr<std::vector<Instant>> frames_;
};

TEST(Loop, AnAnimationGetsOneFrameEverySixteenMillisecondsAndLetsTheLoopRest) {
  auto frames = std::make_shared<std::vector<Instant>>();
  Program<App, Msg> p = program_with([](App&, Msg) { return Task::none(); }, {},
                                     [frames](const App&) { return Element{Animation{frames}}; });
  testing::Harness h{p, {100, 100}};  // settles: the next frame is due later, not at once
  ASSERT_EQ(frames->size(), 1u);
  // One millisecond short of the next frame. The following step completes the 16 and must bring
  // exactly one more.
  h.advance(15ms);
  EXPECT_EQ(frames->size(), 1u);
  h.advance(1ms);
  ASSERT_EQ(frames->size(), 2u);
  EXPECT_EQ((*frames)[1] - (*frames)[0], 16ms);
  h.advance(16ms);
  EXPECT_EQ(frames->size(), 3u);
}

TEST(Subscriptions, ATimerKeepsItsPhaseAcrossUpdatesAndStopsWhenLeft) {
  Program<App, Msg> p = program_with(
      [](App& app, Msg m) {
        if (std::holds_alternative<Tick>(m)) ++app.ticks;
        if (std::holds_alternative<Toggle>(m)) app.subscribed = !app.subscribed;
        return Task::none();
      },
      [](const App& app) {
        std::vector<Subscription> all;
        all.push_back(Subscription::listen_with(+keys));
        // The unary plus turns the captureless lambda into a plain function pointer, the same form
        // in which keys is passed.
        all.push_back(Subscription::listen_with(+[](const Event& e, Status, window::Id) -> std::optional<Msg> {
          auto* m = std::get_if<mouse::Event>(&e);
          if (m && std::holds_alternative<mouse::ButtonPressed>(*m)) return Msg{Toggle{}};
          return std::nullopt;
        }));
        // The list is built anew from App, and the timer is left out while subscribed is false.
        // The Instant is dropped, as Tick only needs to be counted.
        if (app.subscribed) all.push_back(Subscription::every(100ms).map([](Instant) { return Msg{Tick{}}; }));
        return Subscription::batch(std::move(all));
      });
  testing::Harness h{p, {100, 100}};
  h.advance(60ms);
  // Ten updates at 60 ms, each of which describes the timer again. If that restarted it, the first
  // tick would be due at 160 ms and not at 100 ms as checked below.
  for (int i = 0; i < 10; ++i) h.key_press(keyboard::Named::Enter);
  EXPECT_EQ(h.state().ticks, 0);
  h.advance(40ms);
  EXPECT_EQ(h.state().ticks, 1);
  // Ticks missed while nothing ran are skipped, not caught up.
  h.advance(350ms);
  // The clock goes from 100 to 450 ms, past the ticks due at 200, 300 and 400. Only one is
  // delivered, so the count is 2 and not 4.
  EXPECT_EQ(h.state().ticks, 2);
  h.press();  // leaves the subscription
  h.advance(1s);
  EXPECT_EQ(h.state().ticks, 2);
  // The clock stands at 1450 ms, so the new timer is first due at 1550: 99 ms are not enough, and
  // one more brings the third tick.
  h.press();  // back: a new timer, first tick a whole period later
  h.advance(99ms);
  EXPECT_EQ(h.state().ticks, 2);
  h.advance(1ms);
  EXPECT_EQ(h.state().ticks, 3);
  for (auto thread : h.state().update_threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

// A stream whose producer the test drives: it hands out the emitter and counts starts and stops.
struct Source {
  // Guards the list of emitters, and the start count that is raised together with it.
  std::mutex mutex;
  std::vector<Emitter> emitters;
  int starts = 0;
  int stops = 0;
  // Returns a copy, so that the lock is not held while the caller sends. At least one start must
  // have happened, because back() on an empty vector is undefined.
  Emitter latest() {
    std::lock_guard lock{mutex};
    return emitters.back();
  }
};

struct SourceStream {
  std::shared_ptr<Source> source;
  // Runs when the stream is started. The emitter is kept for the test to use after this call has
  // returned, and the returned function is the stop hook, which holds its own reference to the
  // source.
  std::function<void()> operator()(Emitter emitter) const {
    std::lock_guard lock{source->mutex};
    ++source->starts;
    source->emitters.push_back(emitter);
    return [s = source] { ++s->stops; };
  }
};

// Makes a program around one stream: its values collect in App::items, a mouse press leaves or
// rejoins it, and a key press only causes an update. When extra is given, its subscription joins
// the batch whether or not App::subscribed is set.
Program<App, Msg> stream_program(std::shared_ptr<Source> source, std::function<Subscription(const App&)> extra = {}) {
  return program_with(
      [](App& app, Msg m) {
        if (auto* item = std::get_if<Item>(&m)) app.items.push_back(item->value);
        if (std::holds_alternative<Toggle>(m)) app.subscribed = !app.subscribed;
        return Task::none();
      },
      [source, extra](const App& app) {
        std::vector<Subscription> all;
        all.push_back(Subscription::listen_with(+keys));
        all.push_back(Subscription::listen_with(+[](const Event& e, Status, window::Id) -> std::optional<Msg> {
          auto* m = std::get_if<mouse::Event>(&e);
          if (m && std::holds_alternative<mouse::ButtonPressed>(*m)) return Msg{Toggle{}};
          return std::nullopt;
        }));
        if (app.subscribed) {
          // The two-way mapping test passes the same callable type and the same 42, so there only
          // the mapping tells the entries apart.
          all.push_back(Subscription::run(SourceStream{source}, 42).map([](int v) { return Msg{Item{v}}; }));
        }
        if (extra) all.push_back(extra(app));
        return Subscription::batch(std::move(all));
      });
}

TEST(Subscriptions, AStreamSurvivesUpdatesStopsWhenLeftAndDeliversOnTheMainThread) {
  auto source = std::make_shared<Source>();
  testing::Harness h{stream_program(source), {100, 100}};
  for (int i = 0; i < 10; ++i) h.key_press(keyboard::Named::Enter);
  // Ten updates listed the stream again each time, and it was neither restarted nor stopped.
  EXPECT_EQ(source->starts, 1);
  EXPECT_EQ(source->stops, 0);

  // The emitter is fetched before the thread starts, so the thread uses only its own copy.
  std::thread producer{[e = source->latest()] {
    e.send(1);
    e.send(2);
  }};
  producer.join();
  // Both values were sent before the join returned, but they reach App only when the harness runs
  // the loop again.
  ASSERT_TRUE(h.wait_until([&] { return h.state().items.size() == 2; }, 5s));
  EXPECT_EQ(h.state().items, (std::vector<int>{1, 2}));
  EXPECT_EQ(h.state().update_threads.back(), std::this_thread::get_id());

  h.press();  // leaves the subscription
  EXPECT_EQ(source->stops, 1);
  EXPECT_TRUE(source->latest().is_stopped());
  // The emitter outlives its subscription, and a value sent through it after the stop must not
  // reach App.
  source->latest().send(3);
  h.run_until_idle();
  EXPECT_EQ(h.state().items, (std::vector<int>{1, 2}));
}

TEST(Subscriptions, AnEndedStreamStartsAgainOnlyAfterItsIdentityWasAbsent) {
  auto source = std::make_shared<Source>();
  testing::Harness h{stream_program(source), {100, 100}};
  source->latest().end();
  // These updates still list the ended stream. Being listed is not enough to start it again.
  for (int i = 0; i < 3; ++i) h.key_press(keyboard::Named::Enter);
  EXPECT_EQ(source->starts, 1);
  source->latest().send(9);  // after its end: dropped
  h.run_until_idle();
  EXPECT_TRUE(h.state().items.empty());
  // The first press makes an update without the stream, which forgets its identity; the second
  // lists it anew and causes the second start.
  h.press();
  h.press();
  EXPECT_EQ(source->starts, 2);
}

// A named type, so that two mappings made from it have the same type, whereas two lambda
// expressions never do. The added 100 shows which mapping a value went through.
struct PlusHundred {
  Msg operator()(int v) const { return Msg{Item{v + 100}}; }
};

TEST(Subscriptions, OneStreamMappedTwoWaysIsTwoEntriesAndTheSameTwiceIsOne) {
  auto source = std::make_shared<Source>();
  auto extra = [source](const App&) {
    return Subscription::batch({Subscription::run(SourceStream{source}, 42).map(PlusHundred{}),
                                Subscription::run(SourceStream{source}, 42).map(PlusHundred{})});
  };
  testing::Harness h{stream_program(source, extra), {100, 100}};
  // The program's own mapping and PlusHundred: two entries; PlusHundred twice is one.
  EXPECT_EQ(source->starts, 2);
  // An update describes the same entries again, so neither the number running nor the number of
  // starts may change.
  std::size_t before = h.running_subscriptions();
  h.key_press(keyboard::Named::Enter);
  EXPECT_EQ(h.running_subscriptions(), before);
  EXPECT_EQ(source->starts, 2);
  // The extra subscription stands behind the program's own in the batch, so emitter 1 belongs to
  // it. The value 1 arrives as 101; through the first entry it would have been 1.
  source->emitters[1].send(1);
  h.run_until_idle();
  EXPECT_EQ(h.state().items, std::vector<int>{101});
}

// Kept in the widget tree and not in the widget, which the view makes anew each time.
struct RedrawCount {
  int frames = 0;
};

// Asks for a frame when pressed and counts the frames it is shown.
class Redrawer final : public Widget {
 public:
  Lengths size() const override { return {fixed(10), fixed(10)}; }
  Node layout(Tree&, Renderer&, const Limits&) override { return Node{Size{10, 10}}; }
  void draw(const Tree& tree, Renderer& renderer, const Theme&, const Style&, const Layout& layout, Cursor,
            const Rectangle&) const override {
    // The count becomes the red channel, so a draw call reveals it: no frames give #000000ff. The
    // cast wraps at 256, far above what the test needs.
    auto frames = static_cast<std::uint8_t>(tree.state.get<RedrawCount>().frames);
    renderer.fill_quad(Quad{layout.bounds()}, Background{Color::from_rgb8(frames, 0, 0)});
  }
  // Names the same type that state() creates, and draw and update rely on finding that type in the
  // tree.
  Tag tag() const override { return Tag::of<RedrawCount>(); }
  State state() const override { return State::of(RedrawCount{}); }
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer&, Clipboard&,
              Shell& shell, const Rectangle&) override {
    if (auto* w = std::get_if<window::Event>(&event); w && std::holds_alternative<window::RedrawRequested>(*w)) {
      ++tree.state.get<RedrawCount>().frames;
    }
    // Only a press inside the bounds is taken. Capturing it is what lets listeners see the status
    // Captured.
    if (auto* m = std::get_if<mouse::Event>(&event);
        m && std::holds_alternative<mouse::ButtonPressed>(*m) && cursor.is_over(layout.bounds())) {
      shell.request_redraw();
      shell.capture_event();
    }
  }
};

// Would also answer a redraw request, so that one reaching a listener would show up in the log as
// "redraw".
std::optional<Msg> statuses(const Event& event, Status status, window::Id) {
  if (auto* w = std::get_if<window::Event>(&event); w && std::holds_alternative<window::RedrawRequested>(*w)) {
    return Msg{Named{"redraw"}};
  }
  if (auto* m = std::get_if<mouse::Event>(&event); m && std::holds_alternative<mouse::ButtonPressed>(*m)) {
    return Msg{Named{status == Status::Captured ? "captured" : "ignored"}};
  }
  return std::nullopt;
}

TEST(Subscriptions, ListenersSeeTheFinalStatusButNeverRedrawRequests) {
  Program<App, Msg> p = program_with(
      [](App& app, Msg m) {
        app.log.push_back(std::get<Named>(m).name);
        return Task::none();
      },
      [](const App&) { return Subscription::listen_with(+statuses); },
      [](const App&) { return Element{row(Redrawer{}, space(fixed(10), fixed(10)))}; });
  testing::Harness h{p, {100, 100}};
  // The row puts the widget at x 0 to 10 and the space at 10 to 20, so this click is captured and
  // the next, at 15, is not.
  h.click({5, 5});
  h.click({15, 5});
  EXPECT_EQ(h.state().log, (std::vector<std::string>{"captured", "ignored"}));
  // The widget had frames; they did not rebuild the view (the boot's view and one per update only).
  EXPECT_NE(h.draw_calls()[1], "quad 0,0 10x10 #000000ff");
  // One view at boot and one for each of the two messages.
  EXPECT_EQ(h.view_count(), 3u);
}

std::optional<Msg> buttons(const Event& event, Status, window::Id) {
  const auto* m = std::get_if<mouse::Event>(&event);
  if (m != nullptr && std::holds_alternative<mouse::ButtonPressed>(*m)) return Msg{Named{"down"}};
  if (m != nullptr && std::holds_alternative<mouse::ButtonReleased>(*m)) return Msg{Named{"up"}};
  return std::nullopt;
}

// A busy loop gets a whole drag in one turn: the press still lands where the pointer was when it was pressed, not
// where the later moves left it, and the messages come in the order of their events, the widget's before the
// listener's.
TEST(Subscriptions, EventsOfOneTurnMeetThePointerAndTheListenersInTheirOrder) {
  Program<App, Msg> p = program_with(
      [](App& app, Msg m) {
        app.log.push_back(std::get<Named>(m).name);
        return Task::none();
      },
      [](const App&) { return Subscription::listen_with(+buttons); },
      [](const App&) {
        // The pressable area covers x 0 to 50 and the space 50 to 100, so x alone decides whether
        // a press hits it.
        return Element{row(mouse_area(Element{space(fixed(50), fixed(50))}).on_press(Msg{Named{"pressed"}}),
                           space(fixed(50), fixed(50)))};
      });
  testing::Harness h{p, {100, 100}};
  // Starts outside the area, so the first press can hit it only if the move before it in the same
  // turn is applied.
  h.move_to({75, 10});
  // The press at 10,10 gives "pressed" from the area and then "down" from the listener. After the
  // move to 75,10 the release gives "up", and the second press misses the area and gives only
  // "down".
  h.send_together({mouse::Event{mouse::CursorMoved{{10, 10}}}, mouse::Event{mouse::ButtonPressed{mouse::Button::Left}},
                   mouse::Event{mouse::CursorMoved{{75, 10}}}, mouse::Event{mouse::ButtonReleased{mouse::Button::Left}},
                   mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}});
  EXPECT_EQ(h.state().log, (std::vector<std::string>{"pressed", "down", "up", "down"}));
}

}  // namespace
}  // namespace toolkit
