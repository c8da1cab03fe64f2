// The colours a select or multi-select option can take, in the order the option editor offers them. An option
// stores the colour text itself ("#" and six lower-case hex digits), never the name: the name only labels the
// choice. Constant data: safe on any thread.
#pragma once

#include <array>
#include <string_view>

namespace app::ui::database_view {

struct OptionColor {
  std::string_view name;
  std::string_view color;
};

inline constexpr std::array<OptionColor, 10> OPTION_COLORS{{
    {"Default", "#e3e3e1"},
    {"Gray", "#d4d4d2"},
    {"Brown", "#e0cfc4"},
    {"Orange", "#f5c9a0"},
    {"Yellow", "#f5e0a0"},
    {"Green", "#bfe0c4"},
    {"Blue", "#bcd6f0"},
    {"Purple", "#d4c4ec"},
    {"Pink", "#f0c4dc"},
    {"Red", "#f0c0c0"},
}};

}  // namespace app::ui::database_view
