// Runs a toolkit task as the program's loop would: starts every action, collects the message each yields in
// arrival order (after its mapper), and counts the actions that operate on widgets and the other ones (window and
// clipboard actions).
#pragma once

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/task.hpp"

namespace app_test {

struct TaskRun {
  std::vector<std::any> messages;
  std::size_t operations = 0;
  std::size_t others = 0;
  // Whether every action that yields a message had yielded it within the limit.
  bool complete = false;
  std::size_t expected = 0;
};

inline TaskRun run_task_actions(toolkit::Task task, std::chrono::milliseconds limit) {
  TaskRun run;
  std::mutex mutex;
  std::condition_variable arrived;
  for (auto& action : task.actions()) {
    auto deliver = [&, mapper = action.mapper](std::any message) {
      if (mapper) message = mapper(std::move(message));
      std::lock_guard lock(mutex);
      run.messages.push_back(std::move(message));
      arrived.notify_all();
    };
    if (auto* perform = std::get_if<toolkit::Task::Perform>(&action.kind)) {
      ++run.expected;
      perform->start(deliver);
    } else if (auto* ready = std::get_if<toolkit::Task::Message>(&action.kind)) {
      ++run.expected;
      deliver(ready->value);
    } else if (std::holds_alternative<toolkit::Task::Operate>(action.kind)) {
      ++run.operations;
    } else {
      ++run.others;
    }
  }
  std::unique_lock lock(mutex);
  run.complete = arrived.wait_for(lock, limit, [&] { return run.messages.size() == run.expected; });
  return run;
}

}  // namespace app_test
