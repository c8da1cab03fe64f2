/*
 * Checks how work on a coroutine runtime meets a toolkit program. A coroutine's result, or each
 * item of a stream, is mapped to a Message, and the harness passes it to update on the thread that
 * runs the test. Each test builds a runtime with one worker and a small Program, then lets the
 * harness turn its loop until the expected state appears or ten seconds pass. Work that posts no
 * message signals its end through a promise instead, since the harness has nothing to notice.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "runtime/time.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

using namespace std::chrono_literals;

// The mapping in boot leaves delivered_on empty; update fills it in, so it names the thread that
// update ran on, not the one that computed the value.
struct Answer {
  int value;
  std::thread::id delivered_on;
};

// The sleep makes the coroutine suspend and resume, so the result isn't simply ready at the first
// step.
runtime::Task<int> compute() {
  co_await runtime::sleep(1ms);
  co_return 42;
}

TEST(RuntimeTasks, AFutureOnTheRuntimeBecomesAMessageOnTheMainThread) {
  runtime::Runtime rt{{.worker_threads = 1}};
  // Declared after the runtime and before the harness, so destruction runs harness, executor,
  // runtime and nothing outlives what it points to.
  RuntimeExecutor executor{rt.handle()};
  struct State {
    std::optional<Answer> answer;
    std::optional<int> blocking;
  };
  using Message = std::variant<Answer, int>;
  Program<State, Message> program;
  program.boot = [&] {
    auto handle = rt.handle();
    // Two routes in one batch: a coroutine on the runtime's handle, and a plain function given to
    // Task::perform.
    return std::pair{State{}, Task::batch({perform(handle, compute(), [](int v) { return Message{Answer{v, {}}}; }),
                                           Task::perform([] { return Message{7}; })})};
  };
  program.update = [](State& state, Message m) {
    if (auto* a = std::get_if<Answer>(&m)) state.answer = Answer{a->value, std::this_thread::get_id()};
    if (auto* n = std::get_if<int>(&m)) state.blocking = *n;
    return Task::none();
  };
  program.view = [](const State&) { return Element{space(Fill, Fill)}; };
  testing::Harness harness{program, {100, 100}, &executor};
  // The two answers may arrive in either order, so the wait needs both. The assertion also guards
  // the dereferences below from an empty optional.
  ASSERT_TRUE(harness.wait_until([&] { return harness.state().answer && harness.state().blocking; }, 10s));
  EXPECT_EQ(harness.state().answer->value, 42);
  EXPECT_EQ(harness.state().answer->delivered_on, std::this_thread::get_id());
  EXPECT_EQ(harness.state().blocking, 7);
}

// Its end posts no message, so the test waits on `ended` rather than on the harness.
struct Counting {
  // Shared because the subscription builds a new Counting at each evaluation. set_value throws on
  // a second call, so the stream has to end just once.
  std::shared_ptr<std::promise<void>> ended;
  runtime::Task<void> operator()(Emitter emitter) const {
    // Stopping is cooperative: the flag is looked at before each send, so the coroutine ends after
    // the current sleep at the latest.
    for (int i = 1; !emitter.is_stopped(); ++i) {
      emitter.send(i);
      co_await runtime::sleep(1ms);
    }
    ended->set_value();
  }
};

TEST(RuntimeTasks, AStreamOnTheRuntimeDeliversUntilItLeavesTheSubscription) {
  runtime::Runtime rt{{.worker_threads = 1}};
  auto ended = std::make_shared<std::promise<void>>();
  auto stream_ended = ended->get_future();
  struct State {
    std::vector<int> items;
    bool subscribed = true;
    std::vector<std::thread::id> threads;
  };
  using Message = std::variant<int>;
  Program<State, Message> program;
  program.boot = [] { return std::pair{State{}, Task::none()}; };
  program.update = [](State& state, Message m) {
    state.threads.push_back(std::this_thread::get_id());
    if (auto* n = std::get_if<int>(&m)) state.items.push_back(*n);
    return Task::none();
  };
  program.view = [](const State&) { return Element{space(Fill, Fill)}; };
  program.subscription = [&](const State& state) {
    if (!state.subscribed) return Subscription::none();
    // Evaluated again as the state changes, yet it must keep the running stream: a restart would
    // send 1 again and break the 1, 2, 3 checked below.
    return stream(rt.handle(), Counting{ended}).map([](int v) { return Message{v}; });
  };
  testing::Harness harness{program, {100, 100}};
  ASSERT_TRUE(harness.wait_until([&] { return harness.state().items.size() >= 3; }, 10s));
  // More than three items may have come in by now, so only the first three are compared.
  EXPECT_EQ((std::vector<int>{harness.state().items.begin(), harness.state().items.begin() + 3}),
            (std::vector<int>{1, 2, 3}));
  for (auto thread : harness.state().threads) EXPECT_EQ(thread, std::this_thread::get_id());

  // The update of the next item re-evaluates the subscription, which no longer holds the stream.
  harness.state().subscribed = false;
  ASSERT_TRUE(harness.wait_until([&] { return harness.running_subscriptions() == 0; }, 10s));
  ASSERT_EQ(stream_ended.wait_for(10s), std::future_status::ready);
  // The coroutine has ended, so nothing new can be sent. An item sent earlier might still be
  // waiting, and the idle run shows that none reaches update after the stream has left.
  auto seen = harness.state().items.size();
  harness.run_until_idle();
  EXPECT_EQ(harness.state().items.size(), seen);
}

TEST(RuntimeTasks, UpdateAndBootMaySpawnOnTheProgramsRuntime) {
  runtime::Runtime rt{{.worker_threads = 1}};
  RuntimeExecutor executor{rt.handle()};
  // The spawned tasks post no message either: the second to run fulfils `both_ran`.
  auto ran = std::make_shared<std::atomic<int>>(0);
  auto both_ran = std::make_shared<std::promise<void>>();
  auto both_ran_future = both_ran->get_future();
  // Captures nothing and takes both pointers by value, so the coroutine keeps them alive itself.
  // fetch_add returns the old count: the first run gets 0 + 1 = 1, the second 1 + 1 = 2 and
  // fulfils the promise, once only.
  auto bump = [](std::shared_ptr<std::atomic<int>> counter,
                 std::shared_ptr<std::promise<void>> done) -> runtime::Task<void> {
    if (counter->fetch_add(1) + 1 == 2) done->set_value();
    co_return;
  };
  struct State {
    std::vector<bool> spawned;
  };
  using Message = std::variant<int>;
  Program<State, Message> program;
  program.boot = [&] {
    State state;
    // try_spawn reports whether a runtime was current, and the test keeps that answer: first from
    // boot, then from update.
    state.spawned.push_back(runtime::try_spawn(bump(ran, both_ran)));
    return std::pair{std::move(state), Task::none()};
  };
  program.update = [&](State& state, Message) {
    // What a handler does with background work it does not wait for.
    state.spawned.push_back(runtime::try_spawn(bump(ran, both_ran)));
    return Task::none();
  };
  program.view = [](const State&) { return Element{space(Fill, Fill)}; };
  {
    // The inner scope ends the harness before the last check, which looks at the main thread on
    // its own.
    testing::Harness harness{program, {100, 100}, &executor};
    harness.deliver(Message{1});
    EXPECT_EQ(harness.state().spawned, (std::vector<bool>{true, true}));
    ASSERT_EQ(both_ran_future.wait_for(10s), std::future_status::ready);
  }
  // Outside the loop's turns the main thread has no runtime.
  EXPECT_FALSE(runtime::Handle::current().has_value());
}

}  // namespace
}  // namespace toolkit
