// The desktop's light or dark appearance. On Linux the desktop portal's colour-scheme setting over the session
// D-Bus ("prefer dark" is dark); light when no session bus is set or nothing answers in time. Tests use a fake.
//
// Thread-safety: `is_dark` from any thread; it may block for up to its time limit.
#pragma once

#include <chrono>
#include <memory>

namespace app::platform {

class AppearanceSource {
 public:
  virtual ~AppearanceSource() = default;
  virtual bool is_dark() const = 0;
};

// The portal's setting, asked afresh on each call; waits at most `limit` for an answer.
std::shared_ptr<AppearanceSource> portal_appearance(std::chrono::milliseconds limit = std::chrono::milliseconds(500));

}  // namespace app::platform
