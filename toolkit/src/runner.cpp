#include "runner.hpp"

#include <algorithm>

#include "channel.hpp"

namespace toolkit::detail {

void Inbox::post(std::any message, Task::Mapper mapper) {
  // Waking under the lock makes close() a barrier: once it returns no thread is still inside wake().
  std::lock_guard lock{mutex_};
  if (closed_) return;
  items_.emplace_back(std::move(message), std::move(mapper));
  if (wake_) wake_();
}

std::vector<std::pair<std::any, Task::Mapper>> Inbox::take() {
  std::lock_guard lock{mutex_};
  return std::exchange(items_, {});
}

bool Inbox::empty() const {
  std::lock_guard lock{mutex_};
  return items_.empty();
}

void Inbox::close() {
  std::lock_guard lock{mutex_};
  closed_ = true;
  items_.clear();
  wake_ = nullptr;
}

struct Runner::Running {
  SubscriptionIdentity identity;
  Task::Mapper mapper;
  bool is_seen = true;
  // Timer
  std::chrono::nanoseconds period{0};
  Instant next_due{};
  // Listener
  Subscription::Filter filter;
  // Stream
  std::shared_ptr<Emitter::Channel> channel;
  std::function<void()> stop;

  bool is_timer() const { return period.count() > 0; }
  void halt() {
    if (channel) channel->stopped.store(true);
    if (stop) std::exchange(stop, nullptr)();
  }
};

namespace {

std::any mapped(const Task::Mapper& mapper, std::any message) {
  return mapper ? mapper(std::move(message)) : std::move(message);
}

bool is_redraw_request(const Event& event) {
  auto* w = std::get_if<window::Event>(&event);
  return w != nullptr && std::holds_alternative<window::RedrawRequested>(*w);
}

// A redraw asked while a frame is being announced (an animation) is due one frame later, so that animations run
// at the display's pace instead of keeping the loop busy.
constexpr std::chrono::milliseconds frame_interval{16};

}  // namespace

Runner::Runner(ProgramHooks hooks, RunnerHost& host, Executor& executor, const base::Clock& clock, Renderer& measurer,
               Size window)
    : hooks_(std::move(hooks)),
      host_(host),
      executor_(executor),
      clock_(clock),
      measurer_(measurer),
      window_(window),
      inbox_(std::make_shared<Inbox>([&host] { host.wake(); })) {}

Runner::~Runner() {
  inbox_->close();
  for (auto& r : running_) r->halt();
}

void Runner::start() {
  executor_.enter([&] {
    run_task(hooks_.boot());
    update_subscriptions();
    rebuild();
  });
  redraw_requested_ = true;  // the first frame
}

void Runner::queue_event(Event event) {
  if (!events_cursor_) events_cursor_ = cursor_;
  if (auto* m = std::get_if<mouse::Event>(&event)) {
    if (auto* moved = std::get_if<mouse::CursorMoved>(m)) cursor_ = Cursor::available(moved->position);
    if (std::holds_alternative<mouse::CursorLeft>(*m)) cursor_ = Cursor::unavailable();
  }
  events_.push_back(std::move(event));
}

void Runner::run_task(Task task) {
  for (auto& action : task.actions()) {
    std::visit(
        [&](auto& kind) {
          using K = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<K, Task::Message>) {
            // A ready message waits behind everything already queued, for a later turn.
            queue_.push_back(mapped(action.mapper, std::move(kind.value)));
          } else if constexpr (std::is_same_v<K, Task::Perform>) {
            executor_.spawn([start = std::move(kind.start), inbox = inbox_, mapper = action.mapper]() mutable {
              start([inbox, mapper](std::any message) { inbox->post(std::move(message), mapper); });
            });
          } else if constexpr (std::is_same_v<K, Task::Operate>) {
            operations_.push_back(std::move(kind.operation));
            operation_mappers_.push_back(action.mapper);
          } else if constexpr (std::is_same_v<K, Task::WindowAction>) {
            host_.window_action(kind.action);
          } else if constexpr (std::is_same_v<K, Task::ClipboardWrite>) {
            host_.clipboard().write(kind.kind, std::move(kind.contents));
          }
        },
        action.kind);
  }
}

void Runner::update_subscriptions() {
  Subscription subscription = hooks_.subscription();
  for (auto& r : running_) r->is_seen = false;
  std::vector<std::unique_ptr<Running>> started;
  for (auto& recipe : subscription.recipes()) {
    auto same = [&](const auto& r) { return r->identity == recipe.identity; };
    auto found = std::find_if(running_.begin(), running_.end(), same);
    if (found != running_.end()) {
      (*found)->is_seen = true;
      continue;
    }
    // The same identity twice in one description is one entry.
    if (std::find_if(started.begin(), started.end(), same) != started.end()) continue;
    auto entry = std::make_unique<Running>();
    entry->identity = recipe.identity;
    entry->mapper = recipe.mapper;
    std::visit(
        [&](auto& kind) {
          using K = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<K, Subscription::Timer>) {
            entry->period = kind.period;
            entry->next_due = clock_.steady_now() + kind.period;
          } else if constexpr (std::is_same_v<K, Subscription::Listener>) {
            entry->filter = std::move(kind.filter);
          } else {
            entry->channel = std::make_shared<Emitter::Channel>();
            entry->channel->inbox = inbox_;
            entry->channel->mapper = recipe.mapper;
            entry->stop = kind.builder(Emitter{entry->channel});
          }
        },
        recipe.kind);
    started.push_back(std::move(entry));
  }
  for (auto& r : running_) {
    if (!r->is_seen) r->halt();
  }
  std::erase_if(running_, [](const auto& r) { return !r->is_seen; });
  for (auto& s : started) running_.push_back(std::move(s));
}

void Runner::fire_due_timers() {
  const Instant now = clock_.steady_now();
  for (auto& r : running_) {
    if (!r->is_timer() || now < r->next_due) continue;
    queue_.push_back(mapped(r->mapper, std::any{now}));
    // Ticks missed while the loop was busy are skipped; the phase is kept.
    auto behind = (now - r->next_due) / r->period;
    r->next_due += r->period * (behind + 1);
  }
}

void Runner::rebuild() {
  Element root = hooks_.view();
  ++view_count_;
  theme_ = hooks_.theme();
  Tree cache = ui_ ? std::move(*ui_).into_cache() : Tree{};
  ui_.reset();
  ui_.emplace(std::move(root), window_, std::move(cache), measurer_);
  auto operations = std::exchange(operations_, {});
  auto mappers = std::exchange(operation_mappers_, {});
  for (std::size_t i = 0; i < operations.size(); ++i) {
    operations[i]->set_now(clock_.steady_now());
    ui_->operate(measurer_, *operations[i]);
    if (auto message = operations[i]->finish()) queue_.push_back(mapped(mappers[i], std::move(*message)));
  }
}

// The messages queued so far, then a view of the state they leave; what their updates make ready waits in the
// queue.
void Runner::run_queued() {
  auto batch = std::exchange(queue_, {});
  for (auto& message : batch) {
    run_task(hooks_.update(std::move(message)));
    update_subscriptions();
  }
  rebuild();
}

bool Runner::turn() {
  // The program's update may start work on the executor's runtime directly: it is current for the whole turn.
  bool needs_redraw = false;
  executor_.enter([&] { needs_redraw = run_turn(); });
  return needs_redraw;
}

bool Runner::run_turn() {
  bool needs_redraw = std::exchange(redraw_requested_, false);
  for (auto& [message, mapper] : inbox_->take()) queue_.push_back(mapped(mapper, std::move(message)));
  fire_due_timers();
  const Instant now = clock_.steady_now();
  bool frame_announced = false;
  if (needs_redraw || (redraw_at_ && now >= *redraw_at_)) {
    redraw_at_.reset();
    events_.push_back(window::Event{window::RedrawRequested{now}});
    frame_announced = true;
  }

  // Input reaches a view of everything the program has been told so far. Messages left from an earlier turn (a
  // ready task waits for a later turn) are applied, and the view rebuilt, before this turn's events go to the
  // widgets: otherwise a key arriving before the loop has settled edits the text of a view older than the keys
  // typed before it, and those are lost. A chain of ready tasks is followed a few rounds, never forever.
  constexpr int settling_rounds = 8;
  for (int round = 0; round < settling_rounds && !events_.empty() && !queue_.empty(); ++round) run_queued();

  if (!events_.empty()) {
    auto events = std::exchange(events_, {});
    for (const auto& event : events) {
      auto* w = std::get_if<window::Event>(&event);
      if (w == nullptr) continue;
      if (auto* resized = std::get_if<window::Resized>(w)) {
        window_ = resized->size;
        ui_->relayout(window_, measurer_);
      }
    }
    std::vector<std::any> published;
    const Cursor first_cursor = events_cursor_.value_or(cursor_);
    events_cursor_.reset();
    auto outcome = ui_->update(events, now, first_cursor, measurer_, host_.clipboard(), published);
    last_statuses_.clear();
    for (std::size_t i = 0; i < events.size(); ++i) last_statuses_.emplace_back(events[i], outcome.statuses[i]);
    // In the order of the events: what the widgets made of one event, then what the listeners made of it, before
    // the next event's (a press's message before the release a listener reports, when both came in one turn).
    std::size_t taken = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      for (; taken < outcome.published_after[i]; ++taken) queue_.push_back(std::move(published[taken]));
      if (is_redraw_request(events[i])) continue;
      for (auto& r : running_) {
        if (!r->filter) continue;
        if (auto m = r->filter(events[i], outcome.statuses[i], window::main_id)) {
          queue_.push_back(mapped(r->mapper, std::move(*m)));
        }
      }
      if (auto* w = std::get_if<window::Event>(&events[i]); w && std::holds_alternative<window::CloseRequested>(*w)) {
        close_requested_ = true;
      }
    }
    absorb(outcome, frame_announced, now);
    needs_redraw = true;
  }

  if (!queue_.empty()) {
    run_queued();
    needs_redraw = true;
  }
  // Every frame drawn is announced to the widgets first: animations advance and inputs renew their input-method
  // request for what will show.
  if (needs_redraw && !frame_announced) {
    std::vector<std::any> published;
    Event frame{window::Event{window::RedrawRequested{now}}};
    auto outcome =
        ui_->update(std::span<const Event>{&frame, 1}, now, cursor_, measurer_, host_.clipboard(), published);
    for (auto& m : published) queue_.push_back(std::move(m));
    absorb(outcome, true, now);
  }
  return needs_redraw;
}

void Runner::absorb(const UserInterface::Outcome& outcome, bool was_frame, Instant now) {
  std::optional<Instant> at = outcome.redraw_at;
  if (outcome.redraw_now) {
    if (was_frame) {
      if (!at || now + frame_interval < *at) at = now + frame_interval;
    } else {
      redraw_requested_ = true;
    }
  }
  if (at && (!redraw_at_ || *at < *redraw_at_)) redraw_at_ = at;
  // What the input method should do follows the frame, not every event between frames.
  if (was_frame) input_method_ = outcome.input_method;
}

namespace {

// The platform draws nothing of a composition for a window that draws itself: the text being composed shows in a
// small box at the caret, the segment being converted underlined in the primary colour, the rest thinly.
void draw_preedit(Renderer& renderer, const Theme& theme, const InputMethod& request, Size window) {
  if (!request.enabled || !request.preedit || request.preedit->content.empty()) return;
  const auto& preedit = *request.preedit;
  TextSpec spec;
  spec.content = preedit.content;
  spec.size = preedit.text_size;
  spec.wrapping = Wrapping::None;
  auto paragraph = renderer.make_paragraph(spec);
  const Size text = paragraph->min_bounds();
  const Padding padding{2, 4};
  Rectangle box{request.cursor.x, request.cursor.y, text.width + padding.horizontal(), text.height + padding.vertical()};
  box.x = std::max(std::min(box.x, window.width - box.width), 0.0f);
  box.y = std::max(std::min(box.y, window.height - box.height), 0.0f);
  const auto& e = theme.extended();
  renderer.fill_quad(Quad{box, Border{e.background.strong.color, 1, {2, 2, 2, 2}}}, Background{e.background.base.color});
  const Point at{box.x + padding.left, box.y + padding.top};
  renderer.fill_paragraph(*paragraph, at, theme.palette().text, box);
  const float baseline = at.y + text.height - 2;
  renderer.fill_quad(Quad{{at.x, baseline, text.width, 1}}, Background{theme.palette().text});
  if (preedit.selection && preedit.selection->first < preedit.selection->second) {
    float left = paragraph->caret_position(0, preedit.selection->first).x;
    float right = paragraph->caret_position(0, preedit.selection->second).x;
    renderer.fill_quad(Quad{{at.x + left, baseline - 1, right - left, 2}}, Background{e.primary.base.color});
  }
}

}  // namespace

void Runner::draw(Renderer& renderer) {
  renderer.clear(theme_.palette().background);
  ui_->draw(renderer, theme_, Style{theme_.palette().text}, cursor_);
  draw_preedit(renderer, theme_, input_method_, window_);
}

Interaction Runner::mouse_interaction() { return ui_->mouse_interaction(cursor_, measurer_); }

std::optional<Instant> Runner::next_deadline() const {
  std::optional<Instant> earliest = redraw_at_;
  for (const auto& r : running_) {
    if (r->is_timer() && (!earliest || r->next_due < *earliest)) earliest = r->next_due;
  }
  return earliest;
}

bool Runner::has_pending_work() const {
  return !queue_.empty() || !events_.empty() || redraw_requested_ || !inbox_->empty();
}

}  // namespace toolkit::detail
