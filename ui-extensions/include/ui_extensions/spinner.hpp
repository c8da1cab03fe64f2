// The indeterminate progress indicator: a faint full circle (the track) and a coloured arc (the bar) that grows
// for one phase and shrinks for the next while it turns. It animates by asking for the next frame on every
// frame, for as long as it stays on screen. Main thread only, like every widget.
#pragma once

#include <chrono>
#include <optional>

#include "toolkit/event.hpp"
#include "toolkit/path.hpp"
#include "toolkit/widget.hpp"

namespace ui_extensions {

class Spinner final : public toolkit::Widget {
 public:
  enum class Phase : std::uint8_t { Expanding, Contracting };

  // Kept in the widget tree while the spinner keeps its place. Widgets see time only in frames, so a phase
  // starts at the first frame and drawing reads the instant of the last one.
  struct SpinnerState {
    Phase phase = Phase::Expanding;
    float rotation = 0;  // whole turns
    std::optional<toolkit::Instant> phase_start;
    toolkit::Instant last_frame{};
    toolkit::drawing::Cache cache;
  };

  Spinner() = default;
  Spinner&& cycle_duration(std::chrono::nanoseconds value) && { cycle_duration_ = value; return std::move(*this); }
  Spinner&& track_color(toolkit::Color value) && { track_color_ = value; return std::move(*this); }
  Spinner&& bar_color(toolkit::Color value) && { bar_color_ = value; return std::move(*this); }
  Spinner&& size(float value) && { size_ = value; return std::move(*this); }
  Spinner&& bar_width(float value) && { bar_width_ = value; return std::move(*this); }

  toolkit::Lengths size() const override;
  toolkit::Node layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) override;
  void draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
            const toolkit::Rectangle& viewport) const override;
  toolkit::Tag tag() const override;
  toolkit::State state() const override;
  void update(toolkit::Tree& tree, const toolkit::Event& event, const toolkit::Layout& layout, toolkit::Cursor cursor,
              toolkit::Renderer& renderer, toolkit::Clipboard& clipboard, toolkit::Shell& shell,
              const toolkit::Rectangle& viewport) override;

 private:
  std::chrono::nanoseconds cycle_duration_ = std::chrono::milliseconds{600};
  toolkit::Color track_color_{0, 0, 0, 0.1f};
  toolkit::Color bar_color_ = toolkit::Color::from_rgb8(0x5E, 0x82, 0xF5);
  float size_ = 28;
  float bar_width_ = 3;
};

}  // namespace ui_extensions
