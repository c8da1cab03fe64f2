// The frames of an animated GIF, ready to draw, with how long each stays on screen. Callers test the bytes with
// is_gif first and decode only when it answers yes; a GIF of one frame is not animated.
// Pure functions, callable from any thread.
#pragma once

#include <base/clock.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "toolkit/image.hpp"

namespace ui_extensions::animated_image {

struct AnimatedFrame {
  toolkit::ImageHandle image;  // the whole canvas after this frame, straight RGBA, an identity of its own
  std::chrono::nanoseconds delay;
};

struct AnimatedFrames {
  std::vector<AnimatedFrame> frames;  // at least two, in file order
  std::chrono::steady_clock::time_point started;  // when they were decoded
  std::size_t current = 0;  // the frame shown
};

// At least six bytes beginning "GIF89a" or "GIF87a".
bool is_gif(std::span<const std::uint8_t> bytes);

// Every frame of a GIF of two frames or more; nothing for anything else, including a GIF whose data breaks off
// after some frames decoded. Delays under 20 ms (the GIF's centiseconds times ten) become 20 ms.
std::optional<AnimatedFrames> decode_frames(std::span<const std::uint8_t> bytes,
                                            const base::Clock& clock = base::real_clock());

}  // namespace ui_extensions::animated_image
