#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "runtime/time.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

using namespace std::chrono_literals;

struct Answer {
  int value;
  std::thread::id delivered_on;
};

runtime::Task<int> compute() {
  co_await runtime::sleep(1ms);
  co_return 42;
}

TEST(RuntimeTasks, AFutureOnTheRuntimeBecomesAMessageOnTheMainThread) {
  runtime::Runtime rt{{.worker_threads = 1}};
  RuntimeExecutor executor{rt.handle()};
  struct State {
    std::optional<Answer> answer;
    std::optional<int> blocking;
  };
  using Message = std::variant<Answer, int>;
  Program<State, Message> program;
  program.boot = [&] {
    auto handle = rt.handle();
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
  ASSERT_TRUE(harness.wait_until([&] { return harness.state().answer && harness.state().blocking; }, 10s));
  EXPECT_EQ(harness.state().answer->value, 42);
  EXPECT_EQ(harness.state().answer->delivered_on, std::this_thread::get_id());
  EXPECT_EQ(harness.state().blocking, 7);
}

}  // namespace
}  // namespace toolkit
