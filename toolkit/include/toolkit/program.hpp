// A program: boot, update, view, subscription and theme, and `run`, which opens the window and drives the loop
// until the window closes. `run` must be called on the main thread.
#pragma once

#include <any>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "toolkit/subscription.hpp"
#include "toolkit/task.hpp"
#include "toolkit/theme.hpp"
#include "toolkit/widget.hpp"

namespace toolkit {

struct Settings {
  std::string title;
  Size size{1024, 768};
  bool resizable = true;
  bool decorated = true;
  Font default_font;
  float default_text_size = toolkit::default_text_size;
  bool antialiasing = true;
  // OpenType files registered before the first frame.
  std::vector<std::vector<std::byte>> fonts;
};

struct RunError {
  enum class Kind { Executor, Window, Graphics };
  Kind kind;
  std::string message;
  std::string text() const;
};

// The program with its state and message types erased; what the loop drives.
struct ProgramHooks {
  std::function<Task()> boot;
  std::function<Task(std::any)> update;
  std::function<Element()> view;
  std::function<Subscription()> subscription;
  std::function<Theme()> theme;
};

template <class State, class Message>
struct Program {
  std::function<std::pair<State, Task>()> boot;
  std::function<Task(State&, Message)> update;
  std::function<Element(const State&)> view;
  std::function<Subscription(const State&)> subscription;
  std::function<Theme(const State&)> theme;

  // The hooks share the state with `holder`, through which tests read it.
  ProgramHooks erase(std::shared_ptr<std::optional<State>> holder) const {
    ProgramHooks hooks;
    hooks.boot = [holder, boot = boot]() {
      auto [state, task] = boot();
      holder->emplace(std::move(state));
      return std::move(task);
    };
    hooks.update = [holder, update = update](std::any message) {
      auto* typed = std::any_cast<Message>(&message);
      if (typed == nullptr) Element::bad_message(typeid(Message), message.type());
      return update(**holder, std::move(*typed));
    };
    hooks.view = [holder, view = view]() { return view(**holder); };
    hooks.subscription = [holder, subscription = subscription]() {
      return subscription ? subscription(**holder) : Subscription::none();
    };
    hooks.theme = [holder, theme = theme]() { return theme ? theme(**holder) : Theme::light(); };
    return hooks;
  }
};

// Opens the window and runs the loop until the window closes; background jobs go to `executor`.
std::expected<void, RunError> run(const Settings& settings, ProgramHooks hooks, Executor& executor);

template <class State, class Message>
std::expected<void, RunError> run(const Settings& settings, const Program<State, Message>& program,
                                  Executor& executor) {
  return run(settings, program.erase(std::make_shared<std::optional<State>>()), executor);
}

// Runs each job on a small pool of worker threads; joins them when destroyed.
class ThreadPoolExecutor final : public Executor {
 public:
  explicit ThreadPoolExecutor(unsigned threads = 2);
  ~ThreadPoolExecutor() override;
  void spawn(std::function<void()> work) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Registers an embedded OpenType font; returns its family name. Call on the main thread before the first frame.
std::expected<std::string, std::string> register_font(const std::vector<std::byte>& data);
// The same for font data that lives as long as the process (compiled in): each address is registered once, and
// asking again is a lookup, so code that may run before every render can call it freely. Any thread, once the
// first call (which creates the GUI application when none exists) was made on the main thread.
std::expected<std::string, std::string> register_static_font(std::span<const std::byte> data);

}  // namespace toolkit
