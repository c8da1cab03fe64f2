// What a modal screen's update asks the modal dispatch to do next.
//
// Main thread only, like the screens.
#pragma once

#include <variant>

#include "state/access_role.hpp"
#include "toolkit/task.hpp"

namespace app::state {

namespace modal_action {
// Open the access dialog for the target, or retarget it when it is open.
struct OpenAccess {
  ResourceTarget target;
};
// Hand the task (possibly empty) to the runtime; its messages are StateMessages.
struct Run {
  toolkit::Task task;
};
// Close the modal that answered.
struct Close {};
// Close the access dialog and show the management panel again.
struct Back {};
}  // namespace modal_action

struct ModalAction {
  std::variant<modal_action::Run, modal_action::OpenAccess, modal_action::Close, modal_action::Back> value;

  static ModalAction none() { return {modal_action::Run{toolkit::Task::none()}}; }
  static ModalAction run(toolkit::Task task) { return {modal_action::Run{std::move(task)}}; }
  static ModalAction close() { return {modal_action::Close{}}; }

  bool is_close() const { return std::holds_alternative<modal_action::Close>(value); }
  // The task to run; none for the other actions.
  toolkit::Task take_task() {
    auto* run = std::get_if<modal_action::Run>(&value);
    return run == nullptr ? toolkit::Task::none() : std::move(run->task);
  }
};

}  // namespace app::state
