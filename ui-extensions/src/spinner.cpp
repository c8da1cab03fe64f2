/*
 * Draws a ring with an arc on it that grows and shrinks in turn. The animation state lives in the
 * widget tree: update() advances it on redraw events, clears the cached geometry and requests
 * another frame, and draw() turns the recorded times and phase into angles. Each handled frame
 * thus asks for the next one.
 */
#include "ui_extensions/spinner.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui_extensions {

using namespace toolkit;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The bar's shortest sweep (22.5°) and what it gains over a phase (up to 337.5°).
constexpr float kShortest = kPi / 8;
// In degrees, 22.5 + 315 = 337.5, so kShortest + kGrowth must stay equal to kLongest; otherwise
// the arc's length would jump when the phase changes.
constexpr float kGrowth = 7 * kPi / 4;
constexpr float kLongest = 15 * kPi / 8;

}  // namespace

Lengths Spinner::size() const { return {fixed(size_), fixed(size_)}; }

Node Spinner::layout(Tree&, Renderer&, const Limits& limits) {
  return Node{limits.width(fixed(size_)).height(fixed(size_)).resolve(fixed(size_), fixed(size_), Size{0, 0})};
}

Tag Spinner::tag() const { return Tag::of<SpinnerState>(); }

State Spinner::state() const { return State::of(SpinnerState{}); }

void Spinner::update(Tree& tree, const Event& event, const Layout&, Cursor, Renderer&, Clipboard&, Shell& shell,
                     const Rectangle&) {
  const auto* window_event = std::get_if<window::Event>(&event);
  const auto* frame = window_event != nullptr ? std::get_if<window::RedrawRequested>(window_event) : nullptr;
  if (frame == nullptr) return;
  auto& state = tree.state.get<SpinnerState>();
  // The first frame starts the phase, so its elapsed time is 0.
  if (!state.phase_start) state.phase_start = frame->now;
  state.last_frame = frame->now;
  const auto elapsed = std::max(frame->now - *state.phase_start, Instant::duration::zero());
  // At most one phase change happens per frame. Time beyond the duration is dropped, as the new
  // phase starts at this frame.
  if (elapsed >= cycle_duration_) {
    // The bar's tail catches up with its head while contracting; the extra 0.875 turn keeps the head going on
    // from where it was.
    state.rotation += state.phase == Phase::Expanding ? 0.2f : 1.075f;
    state.phase = state.phase == Phase::Expanding ? Phase::Contracting : Phase::Expanding;
    state.phase_start = frame->now;
  }
  // Without this, draw() would keep showing the arc cached for an earlier frame.
  state.cache.clear();
  shell.request_redraw();
}

void Spinner::draw(const Tree& tree, Renderer& renderer, const Theme&, const Style&, const Layout& layout, Cursor,
                   const Rectangle&) const {
  const auto& state = tree.state.get<SpinnerState>();
  const Rectangle bounds = layout.bounds();
  // Measures up to the frame update() recorded instead of reading a clock. Before the first frame
  // the elapsed time is 0.
  const auto elapsed = state.phase_start ? std::max(state.last_frame - *state.phase_start, Instant::duration::zero())
                                         : Instant::duration::zero();
  // A zero duration counts as a finished phase, which avoids dividing by zero.
  const float t = cycle_duration_ > std::chrono::nanoseconds::zero()
                      ? std::min(std::chrono::duration<float>(elapsed) / std::chrono::duration<float>(cycle_duration_), 1.0f)
                      : 1.0f;
  // Eases in and out: t of 0, 0.25, 0.5 and 1 gives about 0, 0.15, 0.5 and 1.
  const float eased = (1 - std::cos(kPi * t)) / 2;
  const auto geometry = state.cache.draw(bounds.size(), [&](drawing::Frame& frame) {
    const Point center = frame.center();
    // A frame 40 wide with a bar of 4 gives a radius of 16, which leaves room for the stroke's
    // thickness.
    const float radius = frame.width() / 2 - bar_width_;
    const float base = state.rotation * 2 * kPi;
    const bool expanding = state.phase == Phase::Expanding;
    // While expanding, the start stands still and the end moves; while contracting, it is the
    // other way round.
    const float start = expanding ? base : base + eased * kGrowth;
    const float end = expanding ? base + kShortest + eased * kGrowth : base + kLongest;
    frame.stroke(drawing::Path::circle(center, radius), drawing::Stroke{track_color_, bar_width_});
    frame.stroke(drawing::Path::arc(center, radius, start, end), drawing::Stroke{bar_color_, bar_width_});
  });
  renderer.draw_geometry(geometry, bounds.position());
}

}  // namespace ui_extensions
