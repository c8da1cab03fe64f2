// A headless harness for tests: run one element (Simulator) or a whole program (Harness) at a given size with
// the offscreen platform, send synthetic events, collect messages, render to an image or to recorded draw calls.
// Main thread only (the executors and emitters the program uses may run elsewhere).
#pragma once

#include <any>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/clock.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/user_interface.hpp"

namespace toolkit::testing {

// Runs each job at once on the calling thread (its message still waits for a later turn).
class InlineExecutor final : public Executor {
 public:
  void spawn(std::function<void()> work) override { work(); }
};

// Holds jobs until `run_all` (for tests that decide when background work finishes).
class ManualExecutor final : public Executor {
 public:
  void spawn(std::function<void()> work) override { jobs_.push_back(std::move(work)); }
  std::size_t run_all();

 private:
  std::deque<std::function<void()>> jobs_;
};

// Sends the usual input sequences; shared by Simulator and Harness.
class Input {
 public:
  virtual ~Input() = default;
  virtual Status send(Event event) = 0;
  Status move_to(Point p) { return send(mouse::Event{mouse::CursorMoved{p}}); }
  Status press(mouse::Button b = mouse::Button::Left) { return send(mouse::Event{mouse::ButtonPressed{b}}); }
  Status release(mouse::Button b = mouse::Button::Left) { return send(mouse::Event{mouse::ButtonReleased{b}}); }
  // Move, press and release at `p`; the press's status.
  Status click(Point p, mouse::Button b = mouse::Button::Left) {
    move_to(p);
    Status s = press(b);
    release(b);
    return s;
  }
  Status wheel(float x, float y, mouse::WheelScrolled::Unit unit = mouse::WheelScrolled::Unit::Pixels) {
    return send(mouse::Event{mouse::WheelScrolled{unit, x, y}});
  }
  Status key_press(keyboard::Key key, keyboard::Modifiers modifiers = {}, std::optional<std::string> text = {}) {
    return send(keyboard::Event{keyboard::KeyPressed{key, key, modifiers, std::move(text), false}});
  }
};

class Simulator final : public Input {
 public:
  Simulator(Element root, Size size, Font default_font = {}, float default_size = default_text_size);
  ~Simulator() override;

  // The next frame: a new element reconciled with the current widget tree.
  void rebuild(Element root);
  Status send(Event event) override;
  // Announce a frame at `now`, as the loop does before drawing (animations, caret blinks, input-method requests).
  Status frame(Instant now) { return send(window::Event{window::RedrawRequested{now}}); }
  Status frame() { return frame(clock_.steady_now()); }
  // The instant events are sent at (what widgets read as the turn's instant) moves only when told to.
  void advance(std::chrono::nanoseconds by) { clock_.advance(by); }
  base::ManualClock& clock() { return clock_; }

  std::vector<std::any> take_messages() { return std::exchange(messages_, {}); }
  template <class M>
  std::vector<M> messages() {
    std::vector<M> typed;
    for (auto& m : take_messages()) {
      auto* value = std::any_cast<M>(&m);
      if (value == nullptr) Element::bad_message(typeid(M), m.type());
      typed.push_back(std::move(*value));
    }
    return typed;
  }

  Interaction mouse_interaction();
  // Run an operation over the current tree, as the loop does after an update (what it yields is not delivered).
  void operate(Operation& operation);
  std::vector<std::string> draw_calls();
  RgbaImage render(float scale = 1);
  void set_theme(Theme theme) { theme_ = std::move(theme); }

  const Tree& tree() const { return ui_->tree(); }
  const Node& layout() const { return ui_->base_layout(); }
  const UserInterface::Outcome& last_outcome() const { return outcome_; }
  MemoryClipboard& clipboard() { return clipboard_; }

 private:
  Size size_;
  Font default_font_;
  float default_size_;
  base::ManualClock clock_;
  RecordingRenderer measurer_;
  MemoryClipboard clipboard_;
  std::optional<UserInterface> ui_;
  Cursor cursor_ = Cursor::unavailable();
  std::vector<std::any> messages_;
  Theme theme_ = Theme::light();
  UserInterface::Outcome outcome_;
};

// The program-independent part of Harness.
class HarnessCore : public Input {
 public:
  HarnessCore(ProgramHooks hooks, Size size, Executor* executor, Font default_font, float default_size);
  ~HarnessCore() override;

  // Queue the event and run turns until nothing is left to do; the event's status.
  Status send(Event event) override;
  // Queue the event and run one turn only: what that turn left to do (a ready task's message, a redraw) still
  // waits, as when the next input reaches a busy loop before it has settled. The event's status.
  Status send_in_one_turn(Event event);
  // Queue the events and hand them to the program in one turn, as a loop busy while they came does; then run turns
  // until idle.
  void send_together(std::vector<Event> events);
  // Run turns until no message, event or redraw waits (bounded, to catch a program that never settles).
  void run_until_idle();
  // Move the manual clock forward and let due timers fire (and frames that fell due: one at most per call).
  void advance(std::chrono::nanoseconds by);
  // Hand `message` to the program as if a task had yielded it, and run turns until idle.
  void deliver_any(std::any message);
  // Run turns as messages arrive from other threads until `done` holds or `timeout` passes.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  base::ManualClock& clock() { return clock_; }
  MemoryClipboard& clipboard();
  const std::vector<window::Action>& window_actions() const;
  std::size_t view_count() const;
  std::size_t running_subscriptions() const;
  Interaction mouse_interaction();
  const InputMethod& input_method() const;
  std::vector<std::string> draw_calls();
  RgbaImage render(float scale = 1);
  // Draw the current frame onto `renderer`, as the window's paint does: for a target kept from frame to frame.
  void draw(Renderer& renderer);

 private:
  struct Impl;
  base::ManualClock clock_;
  std::unique_ptr<Impl> impl_;
};

template <class State, class Message>
class Harness final : public HarnessCore {
 public:
  // `executor`: where `Task::perform` jobs run; inline when null.
  Harness(const Program<State, Message>& program, Size size, Executor* executor = nullptr, Font default_font = {},
          float default_size = default_text_size)
      : Harness(std::make_shared<std::optional<State>>(), program, size, executor, std::move(default_font),
                default_size) {}

  State& state() { return **state_; }
  void deliver(Message message) { deliver_any(std::any{std::move(message)}); }

 private:
  Harness(std::shared_ptr<std::optional<State>> holder, const Program<State, Message>& program, Size size,
          Executor* executor, Font default_font, float default_size)
      : HarnessCore(program.erase(holder), size, executor, std::move(default_font), default_size),
        state_(std::move(holder)) {}
  std::shared_ptr<std::optional<State>> state_;
};

// Compares two images channel by channel: the share of pixels that differ by more than `channel_tolerance` in
// any channel. Images of different sizes differ entirely (1.0).
double differing_pixels(const RgbaImage& a, const RgbaImage& b, int channel_tolerance);
bool save_png(const RgbaImage& image, const std::string& path);
std::optional<RgbaImage> load_png(const std::string& path);

}  // namespace toolkit::testing
