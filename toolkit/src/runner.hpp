// The loop of one program: state updates, view, widget tree, subscriptions, timers. Platform-free: the Qt window
// and the test harness both drive it through `turn`. Main thread only, except `Inbox::post`.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.hpp"
#include "toolkit/program.hpp"
#include "toolkit/user_interface.hpp"

namespace toolkit::detail {

// Messages finished off the main thread wait here for the next turn.
class Inbox {
 public:
  explicit Inbox(std::function<void()> wake) : wake_(std::move(wake)) {}
  void post(std::any message, Task::Mapper mapper);
  std::vector<std::pair<std::any, Task::Mapper>> take();
  bool empty() const;
  // The owner is going away: later posts are dropped and wake nobody.
  void close();

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::any, Task::Mapper>> items_;
  std::function<void()> wake_;
  bool closed_ = false;
};

class RunnerHost {
 public:
  virtual ~RunnerHost() = default;
  // Called from any thread when a message arrived for a later turn.
  virtual void wake() = 0;
  virtual void window_action(const window::Action& action) = 0;
  virtual Clipboard& clipboard() = 0;
};

class Runner {
 public:
  Runner(ProgramHooks hooks, RunnerHost& host, Executor& executor, const base::Clock& clock, Renderer& measurer,
         Size window);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Boot: the first state and task, the first view and subscription.
  void start();
  void queue_event(Event event);
  // A message for `update` in the next turn, behind those already queued.
  void queue_message(std::any message) { queue_.push_back(std::move(message)); }
  void set_cursor(Cursor cursor) { cursor_ = cursor; }
  Cursor cursor() const { return cursor_; }

  // One turn (README.md, "The loop"). True when the window needs drawing.
  bool turn();
  void draw(Renderer& renderer);
  Interaction mouse_interaction();
  const InputMethod& input_method() const { return input_method_; }

  // When the next timer or requested redraw falls due.
  std::optional<Instant> next_deadline() const;
  // Messages or events are waiting for a turn.
  bool has_pending_work() const;
  bool is_close_requested() const { return close_requested_; }
  Size window_size() const { return window_; }

  std::size_t view_count() const { return view_count_; }
  std::size_t running_subscriptions() const { return running_.size(); }
  const UserInterface& user_interface() const { return *ui_; }
  // The events of the last turn that had any, with what the widgets made of them.
  const std::vector<std::pair<Event, Status>>& last_statuses() const { return last_statuses_; }

 private:
  struct Running;
  void run_task(Task task);
  void update_subscriptions();
  void rebuild();
  void fire_due_timers();
  bool run_turn();
  void run_queued();
  void absorb(const UserInterface::Outcome& outcome, bool was_frame, Instant now);

  ProgramHooks hooks_;
  RunnerHost& host_;
  Executor& executor_;
  const base::Clock& clock_;
  Renderer& measurer_;
  Size window_;
  Cursor cursor_ = Cursor::unavailable();
  // Where the pointer was before the first event waiting for a turn (`cursor_` is where the last one left it).
  std::optional<Cursor> events_cursor_;
  std::shared_ptr<Inbox> inbox_;
  std::vector<std::any> queue_;
  std::vector<Event> events_;
  std::vector<std::shared_ptr<Operation>> operations_;
  std::vector<Task::Mapper> operation_mappers_;
  std::vector<std::unique_ptr<Running>> running_;
  std::optional<UserInterface> ui_;
  Theme theme_ = Theme::light();
  InputMethod input_method_;
  std::optional<Instant> redraw_at_;
  bool redraw_requested_ = false;
  bool close_requested_ = false;
  std::size_t view_count_ = 0;
  std::vector<std::pair<Event, Status>> last_statuses_;
};

}  // namespace toolkit::detail
