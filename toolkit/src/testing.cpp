/*
 * Drives widget trees and whole programs without a window. The simulator holds one tree and feeds
 * it events singly; the harness runs a program through a `Runner`, with `Impl` as its host.
 * Harness calls that bring in events, messages or time run turns until no work is pending, except
 * `send_in_one_turn`, which stops after one. Timers follow the harness's own clock, moved by
 * `advance`, while `wait_until` waits in real time.
 */
#include "toolkit/testing.hpp"

#include <QtGui/QImage>

#include <cstdio>
#include <cstdlib>

#include "qt/image_data.hpp"
#include "runner.hpp"

namespace toolkit::testing {

// Takes jobs from the front until none is left, so those added by a running job are run and
// counted too. Each job leaves the queue before it runs, so it stays valid while the queue
// changes.
std::size_t ManualExecutor::run_all() {
  std::size_t count = 0;
  while (!jobs_.empty()) {
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    job();
    ++count;
  }
  return count;
}

Simulator::Simulator(Element root, Size size, Font default_font, float default_size)
    : size_(size), default_font_(default_font), default_size_(default_size), measurer_(default_font, default_size) {
  ensure_gui_application();
  ui_.emplace(std::move(root), size_, Tree{}, measurer_);
}

Simulator::~Simulator() = default;

void Simulator::rebuild(Element root) {
  // What the widgets remember passes to the new interface through this tree. It has to be taken
  // out before `reset` destroys the old one.
  Tree cache = std::move(*ui_).into_cache();
  ui_.reset();
  ui_.emplace(std::move(root), size_, std::move(cache), measurer_);
}

Status Simulator::send(Event event) {
  // The cursor is brought up to date first, so widgets see a pointer position that agrees with the
  // event.
  if (auto* m = std::get_if<mouse::Event>(&event)) {
    if (auto* moved = std::get_if<mouse::CursorMoved>(m)) cursor_ = Cursor::available(moved->position);
    if (std::holds_alternative<mouse::CursorLeft>(*m)) cursor_ = Cursor::unavailable();
  }
  outcome_ =
      ui_->update(std::span<const Event>{&event, 1}, clock_.steady_now(), cursor_, measurer_, clipboard_, messages_);
  return outcome_.statuses.front();
}

Interaction Simulator::mouse_interaction() { return ui_->mouse_interaction(cursor_, measurer_); }

void Simulator::operate(Operation& operation) {
  operation.set_now(clock_.steady_now());
  ui_->operate(measurer_, operation);
}

std::vector<std::string> Simulator::draw_calls() {
  RecordingRenderer recorder{default_font_, default_size_};
  ui_->draw(recorder, theme_, Style{theme_.palette().text}, cursor_);
  return recorder.calls();
}

RgbaImage Simulator::render(float scale) {
  OffscreenCanvas canvas{size_, scale, theme_.palette().background, default_font_, default_size_};
  ui_->draw(canvas.renderer(), theme_, Style{theme_.palette().text}, cursor_);
  return canvas.finish();
}

struct HarnessCore::Impl final : detail::RunnerHost {
  // A null `executor` picks the inline one. The runner is given `this->executor`, because the
  // plain name means the parameter, which may still be null.
  Impl(ProgramHooks hooks, Size size, Executor* executor, const base::Clock& clock, Font font, float text_size)
      : default_font(font),
        default_size(text_size),
        measurer(font, text_size),
        executor(executor != nullptr ? executor : &inline_executor),
        runner(std::move(hooks), *this, *this->executor, clock, measurer, size) {}

  // May be called on any thread. The flag, set under the lock, preserves a wake that arrives
  // before `wait_until` begins to wait.
  void wake() override {
    std::lock_guard lock{mutex};
    woken = true;
    condition.notify_all();
  }
  void window_action(const window::Action& action) override { actions.push_back(action); }
  Clipboard& clipboard() override { return memory_clipboard; }

  Font default_font;
  float default_size;
  RecordingRenderer measurer;
  InlineExecutor inline_executor;
  Executor* executor;
  MemoryClipboard memory_clipboard;
  std::vector<window::Action> actions;
  std::mutex mutex;
  std::condition_variable condition;
  bool woken = false;
  detail::Runner runner;  // last: stopped first, before what its streams may reach
};

HarnessCore::HarnessCore(ProgramHooks hooks, Size size, Executor* executor, Font default_font, float default_size) {
  ensure_gui_application();
  impl_ = std::make_unique<Impl>(std::move(hooks), size, executor, clock_, std::move(default_font), default_size);
  impl_->runner.start();
  run_until_idle();
}

HarnessCore::~HarnessCore() = default;

void HarnessCore::run_until_idle() {
  // A program that keeps queueing work forever is a fault the test should see, not a hang.
  for (int turns = 0; turns < 1000; ++turns) {
    // The turn comes before the test, so a moved clock gets its turn even when nothing is queued.
    impl_->runner.turn();
    if (!impl_->runner.has_pending_work()) return;
  }
  std::fprintf(stderr, "toolkit::testing: the program did not settle within 1000 turns\n");
  std::abort();
}

Status HarnessCore::send(Event event) {
  Status status = send_in_one_turn(std::move(event));
  run_until_idle();
  return status;
}

Status HarnessCore::send_in_one_turn(Event event) {
  // Kept for the comparison below, since the event itself is moved into the queue. Among equal
  // entries the last one's status is returned, and without a match the result is Ignored.
  Event sent = event;
  impl_->runner.queue_event(std::move(event));
  impl_->runner.turn();
  Status status = Status::Ignored;
  for (const auto& [e, s] : impl_->runner.last_statuses()) {
    if (e == sent) status = s;
  }
  return status;
}

void HarnessCore::send_together(std::vector<Event> events) {
  // All events are queued before the turn runs, whereas repeated `send` calls give each its own
  // turn.
  for (auto& event : events) impl_->runner.queue_event(std::move(event));
  impl_->runner.turn();
  run_until_idle();
}

void HarnessCore::deliver_any(std::any message) {
  impl_->runner.queue_message(std::move(message));
  run_until_idle();
}

void HarnessCore::advance(std::chrono::nanoseconds by) {
  // The clock moves in one jump: turns see the final time, not the moments in between.
  clock_.advance(by);
  run_until_idle();
}

bool HarnessCore::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    run_until_idle();
    if (done()) return true;
    // Locked only after the turns, since `wake` takes the same mutex and would deadlock if called
    // on this thread during one. On timeout `done` is asked once more, without another turn.
    std::unique_lock lock{impl_->mutex};
    if (!impl_->condition.wait_until(lock, deadline, [&] { return impl_->woken; })) return done();
    impl_->woken = false;
  }
}

MemoryClipboard& HarnessCore::clipboard() { return impl_->memory_clipboard; }
const std::vector<window::Action>& HarnessCore::window_actions() const { return impl_->actions; }
std::size_t HarnessCore::view_count() const { return impl_->runner.view_count(); }
std::size_t HarnessCore::running_subscriptions() const { return impl_->runner.running_subscriptions(); }
Interaction HarnessCore::mouse_interaction() { return impl_->runner.mouse_interaction(); }
const InputMethod& HarnessCore::input_method() const { return impl_->runner.input_method(); }

std::vector<std::string> HarnessCore::draw_calls() {
  RecordingRenderer recorder{impl_->default_font, impl_->default_size};
  impl_->runner.draw(recorder);
  return recorder.calls();
}

RgbaImage HarnessCore::render(float scale) {
  OffscreenCanvas canvas{impl_->runner.window_size(), scale, Color::transparent(), impl_->default_font,
                         impl_->default_size};
  draw(canvas.renderer());
  return canvas.finish();
}

void HarnessCore::draw(Renderer& renderer) { impl_->runner.draw(renderer); }

// Gives the share of pixels, from 0 to 1, that have a channel off by more than the tolerance. At
// tolerance 2, 10 against 13 counts and 10 against 12 does not; one such pixel in a 2 by 2 image
// gives 0.25. Images of different sizes give 1, two empty ones 0.
double differing_pixels(const RgbaImage& a, const RgbaImage& b, int channel_tolerance) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 1.0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    for (std::size_t c = 0; c < 4; ++c) {
      if (std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}) > channel_tolerance) {
        ++differing;
        break;
      }
    }
  }
  std::size_t total = a.pixels.size() / 4;
  return total == 0 ? 0.0 : static_cast<double>(differing) / static_cast<double>(total);
}

bool save_png(const RgbaImage& image, const std::string& path) {
  // The QImage borrows the pixels without copying them, so `image` must outlive it. Rows are taken
  // to follow each other without padding, four bytes to a pixel.
  QImage q(image.pixels.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888);
  return q.save(QString::fromStdString(path), "PNG");
}

std::optional<RgbaImage> load_png(const std::string& path) {
  QImage q;
  if (!q.load(QString::fromStdString(path), "PNG")) return std::nullopt;
  return to_rgba_image(q);
}

}  // namespace toolkit::testing
