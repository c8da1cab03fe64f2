// Tasks: what `update` asks the toolkit to do after it returns. Every message a task yields is delivered to
// `update` on the main thread in a later turn, behind the messages already queued. Build tasks on the main thread;
// a `perform` job runs on the executor and may finish on any thread.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "toolkit/event.hpp"
#include "toolkit/widget.hpp"

namespace toolkit {

// Where background work runs. The application adapts its asynchronous runtime to this; tests run jobs inline.
// `spawn` may be called from the main thread only; the work may run on any thread.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void spawn(std::function<void()> work) = 0;
  // Runs `body` on the calling (main) thread with what the executor's work needs made current there: one backed
  // by the asynchronous runtime makes that runtime current, so that `update` may spawn on it directly.
  virtual void enter(const std::function<void()>& body) { body(); }
};

// Hands a finished job's message to the main thread. Safe to call from any thread, once.
using Deliver = std::function<void(std::any message)>;

namespace window {

inline constexpr Id main_id = 1;

enum class ActionKind : std::uint8_t { Close, Drag, Minimize, ToggleMaximize };
struct Action {
  Id id = main_id;
  ActionKind kind;
  friend bool operator==(Action, Action) = default;
};

}  // namespace window

class Task {
 public:
  using Mapper = std::function<std::any(std::any)>;

  struct Message {
    std::any value;
  };
  struct Perform {
    std::function<void(Deliver)> start;
  };
  struct Operate {
    std::shared_ptr<Operation> operation;
  };
  struct WindowAction {
    window::Action action;
  };
  struct ClipboardWrite {
    Clipboard::Kind kind;
    std::string contents;
  };
  using Kind = std::variant<Message, Perform, Operate, WindowAction, ClipboardWrite>;
  struct Action {
    Kind kind;
    Mapper mapper;  // applied to whatever message the action yields; empty = unchanged
  };

  Task() = default;
  static Task none() { return {}; }
  // A ready task: the message is handled in a later turn.
  template <class M>
  static Task done(M message) {
    return Task{Action{Message{std::any{std::move(message)}}, {}}};
  }
  // Run `job` on the executor; its return value is the message.
  template <class F>
  static Task perform(F job) {
    return Task{Action{Perform{[job = std::move(job)](Deliver deliver) mutable { deliver(std::any{job()}); }}, {}}};
  }
  // Start work that finishes later (on any thread) by calling `deliver` once with its message.
  static Task perform_async(std::function<void(Deliver)> start) { return Task{Action{Perform{std::move(start)}, {}}}; }
  // Run an operation over the widget tree built after the update that returned this task.
  static Task operate(std::shared_ptr<Operation> operation) { return Task{Action{Operate{std::move(operation)}, {}}}; }
  static Task window(window::Action action) { return Task{Action{WindowAction{action}, {}}}; }
  static Task clipboard_write(std::string contents, Clipboard::Kind kind = Clipboard::Kind::Standard) {
    return Task{Action{ClipboardWrite{kind, std::move(contents)}, {}}};
  }
  // Every task in order.
  static Task batch(std::vector<Task> tasks);

  // Change the type of every message the task yields (window and clipboard actions pass through).
  template <class F>
  Task map(F f) && {
    using Arg = typename arg_of<decltype(&F::operator())>::type;
    return std::move(*this).map_any([f = std::move(f)](std::any message) -> std::any {
      auto* inner = std::any_cast<Arg>(&message);
      if (inner == nullptr) Element::bad_message(typeid(Arg), message.type());
      return std::any{f(std::move(*inner))};
    });
  }
  Task map_any(Mapper f) &&;

  bool is_none() const { return actions_.empty(); }
  std::vector<Action>& actions() { return actions_; }

 private:
  explicit Task(Action a) { actions_.push_back(std::move(a)); }
  template <class T>
  struct arg_of;
  template <class C, class R, class A>
  struct arg_of<R (C::*)(A) const> {
    using type = std::remove_cvref_t<A>;
  };
  template <class C, class R, class A>
  struct arg_of<R (C::*)(A)> {
    using type = std::remove_cvref_t<A>;
  };
  std::vector<Action> actions_;
};

// Operations the application asks for by id.
namespace operation {
// Focus the widget with `id` and unfocus every other.
std::shared_ptr<Operation> focus(Id id);
std::shared_ptr<Operation> unfocus();
// Scroll the scrollable with `id` to an absolute offset.
std::shared_ptr<Operation> scroll_to(Id id, Vector offset);
// Yields `f(bounds)` for the widget with `id` (its layout bounds in the window, before any scrolling), or
// `f(nullopt)` when none has it.
std::shared_ptr<Operation> find_bounds(Id id, std::function<std::any(std::optional<Rectangle>)> f);
// The same inside the scrollable with id `scrollable`, in its content's coordinates (0 at the content's start,
// whatever the offset): what a scroll_to of that scrollable needs. Nothing when the widget is not inside it.
std::shared_ptr<Operation> find_bounds(Id id, Id scrollable, std::function<std::any(std::optional<Rectangle>)> f);
// Caret and selection of the text input with `id`; positions count characters.
std::shared_ptr<Operation> move_cursor_to_front(Id id);
std::shared_ptr<Operation> move_cursor_to_end(Id id);
std::shared_ptr<Operation> move_cursor_to(Id id, std::size_t position);
std::shared_ptr<Operation> select_all(Id id);
std::shared_ptr<Operation> select_range(Id id, std::size_t start, std::size_t end);
// Yields `f(text)` of the text input with `id`, or `f(nullopt)` when none has it.
std::shared_ptr<Operation> read_text(Id id, std::function<std::any(std::optional<std::string>)> f);
// Yields `f(true)` when the widget with `id` has the focus.
std::shared_ptr<Operation> is_focused(Id id, std::function<std::any(bool)> f);
}  // namespace operation

}  // namespace toolkit
