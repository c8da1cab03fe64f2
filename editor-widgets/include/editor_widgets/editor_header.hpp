// Pieces of the document header that depend on no widget: the age of the last edit, a person's initials and the
// colour of their avatar disc.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <base/clock.hpp>

#include "toolkit/geometry.hpp"

namespace editor_widgets::editor {

// The avatar disc colours of a person without a picture, by appearance.
struct AvatarColors {
  std::array<toolkit::Color, 10> light;
  std::array<toolkit::Color, 10> dark;
  const std::array<toolkit::Color, 10>& of(bool dark_mode) const { return dark_mode ? dark : light; }
};

inline constexpr AvatarColors AVATAR_COLORS{
    .light = {{{0.698f, 0.565f, 0.859f, 1.0f},
               {0.529f, 0.749f, 0.859f, 1.0f},
               {0.529f, 0.859f, 0.686f, 1.0f},
               {0.859f, 0.749f, 0.529f, 1.0f},
               {0.859f, 0.529f, 0.529f, 1.0f},
               {0.859f, 0.529f, 0.749f, 1.0f},
               {0.529f, 0.859f, 0.859f, 1.0f},
               {0.749f, 0.859f, 0.529f, 1.0f},
               {0.859f, 0.859f, 0.529f, 1.0f},
               {0.639f, 0.639f, 0.859f, 1.0f}}},
    .dark = {{{0.478f, 0.345f, 0.639f, 1.0f},
              {0.310f, 0.529f, 0.639f, 1.0f},
              {0.310f, 0.639f, 0.467f, 1.0f},
              {0.639f, 0.529f, 0.310f, 1.0f},
              {0.639f, 0.310f, 0.310f, 1.0f},
              {0.639f, 0.310f, 0.529f, 1.0f},
              {0.310f, 0.639f, 0.639f, 1.0f},
              {0.529f, 0.639f, 0.310f, 1.0f},
              {0.639f, 0.639f, 0.310f, 1.0f},
              {0.420f, 0.420f, 0.639f, 1.0f}}},
};

// "just now", "5m ago", "3h ago", "2d ago" or "1w ago": whole seconds since `updated` by the clock's wall time,
// a time in the future counting as just now.
std::string relative_time(std::chrono::system_clock::time_point updated, const base::Clock& clock);

// The first character of each of the first two whitespace-separated words, upper-cased with the full mapping
// ("ß" gives "SS"): "ada lovelace" gives "AL", a single word one letter, a blank name nothing.
std::string avatar_initials(std::string_view name);

// Which of the ten avatar colours a name gets: a fold of its bytes (h × 31 + byte, wrapping at 32 bits), so a
// person keeps their colour everywhere; an empty name takes the first.
std::size_t avatar_color_index(std::string_view name);

}  // namespace editor_widgets::editor
