// The runtime helpers as message handlers use them: inside `update`, on the main thread of a running program.
#include "platform/rt.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <variant>

#include "runtime/runtime.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace std::chrono_literals;
namespace rt = app::platform::rt;

struct BlockOnSleep {};
struct SpawnTicker {};
using RtMessage = std::variant<BlockOnSleep, SpawnTicker>;

struct RtState {
  int block_on_result = 0;
  // Shared with the ticker, which goes on counting after the update call that started it has
  // returned.
  std::shared_ptr<std::atomic<int>> ticks = std::make_shared<std::atomic<int>>(0);
  // Stays -1 until a BlockOnSleep was handled, so a block that never ran is not mistaken for one
  // without ticks.
  int ticks_during_block = -1;
};

runtime::Task<void> tick(std::shared_ptr<std::atomic<int>> ticks, int count) {
  for (int i = 0; i < count; ++i) {
    co_await rt::sleep(1ms);
    ticks->fetch_add(1);
  }
}

runtime::Task<int> answer_after(std::chrono::milliseconds pause) {
  co_await rt::sleep(pause);
  co_return 42;
}

toolkit::Program<RtState, RtMessage> rt_program() {
  toolkit::Program<RtState, RtMessage> program;
  program.boot = [] { return std::pair{RtState{}, toolkit::Task::none()}; };
  program.update = [](RtState& state, RtMessage message) {
    if (std::holds_alternative<SpawnTicker>(message)) {
      // Nobody keeps the work: the empty task is all the handler returns.
      rt::spawn(tick(state.ticks, 10));
      return toolkit::Task::none();
    }
    // Only the ticks that fall within the block count, so the value before it is taken off: 2
    // before and 9 after give 7.
    const int before = state.ticks->load();
    state.block_on_result = rt::block_on(answer_after(20ms));
    state.ticks_during_block = state.ticks->load() - before;
    return toolkit::Task::none();
  };
  program.view = [](const RtState&) { return toolkit::Element{toolkit::text("rt")}; };
  return program;
}

class RuntimeHelpers : public ::testing::Test {
 protected:
  // The order of these members matters: the helpers and the executor use the runtime and the
  // harness uses the executor, so each is built after what it needs and destroyed before it.
  runtime::Runtime runtime_{runtime::RuntimeOptions{.worker_threads = 2}};
  rt::InstalledRuntime installed_{runtime_};
  toolkit::RuntimeExecutor executor_{runtime_.handle()};
  toolkit::testing::Harness<RtState, RtMessage> harness_{rt_program(), {200, 100}, &executor_};
};

TEST_F(RuntimeHelpers, SpawnedWorkOutlivesTheHandlersEmptyTask) {
  harness_.deliver(SpawnTicker{});
  auto ticks = harness_.state().ticks;
  // Polling up to a deadline ends as soon as the tenth tick is in, and a lost ticker fails the
  // check below instead of hanging.
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (ticks->load() < 10 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ticks->load(), 10);
}

TEST_F(RuntimeHelpers, BlockOnInsideUpdateCompletesWhileTimersRun) {
  harness_.deliver(SpawnTicker{});
  harness_.deliver(BlockOnSleep{});
  EXPECT_EQ(harness_.state().block_on_result, 42);
  // The ticker's timers fired on the workers while the main thread waited.
  EXPECT_GT(harness_.state().ticks_during_block, 0);
}

TEST(RuntimeHelpersDeathTest, BlockOnInsideARuntimeTaskEndsTheProcess) {
  // The statement runs in a child process and the text is matched against its error output. The
  // runtime is built inside it because threads of the parent do not carry over a fork.
  EXPECT_DEATH(
      {
        runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 1}};
        rt::InstalledRuntime installed{runtime};
        runtime.block_on([]() -> runtime::Task<void> {
          rt::block_on(answer_after(1ms));
          co_return;
        }());
      },
      "block_on inside a task of a runtime");
}

TEST(RuntimeHelpersDeathTest, SpawnWithoutARuntimeEndsTheProcess) {
  // No InstalledRuntime exists in this test, so spawn has nowhere to put the task and must end the
  // process.
  EXPECT_DEATH(rt::spawn(tick(std::make_shared<std::atomic<int>>(0), 1)), "spawn without a running application runtime");
}

}  // namespace
