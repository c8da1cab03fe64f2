// Where the recording renderer of the toolkit's test harness drew things: its calls read back as positions.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "toolkit/geometry.hpp"

namespace app_test {

// The "x,y" right after `prefix` of every call that starts with it, in drawing order.
inline std::vector<toolkit::Point> call_positions(const std::vector<std::string>& calls, std::string_view prefix) {
  std::vector<toolkit::Point> positions;
  for (const auto& call : calls) {
    float x = 0, y = 0;
    if (call.starts_with(prefix) && std::sscanf(call.c_str() + prefix.size(), "%f,%f", &x, &y) == 2) {
      positions.push_back({x, y});
    }
  }
  return positions;
}

// Every place the text is drawn, whole.
inline std::vector<toolkit::Point> text_positions(const std::vector<std::string>& calls, std::string_view content) {
  return call_positions(calls, fmt::format("text \"{}\" at ", content));
}

// Where the text is first drawn.
inline std::optional<toolkit::Point> text_position(const std::vector<std::string>& calls, std::string_view content) {
  const auto positions = text_positions(calls, content);
  if (positions.empty()) return std::nullopt;
  return positions.front();
}

// Where the first call that starts with `prefix` (and ends with `suffix`) shows in the window: the "x,y" right after
// the prefix moved by the translations of the transformations it is drawn in (recorded calls keep the coordinates
// of the content they draw).
inline std::optional<toolkit::Point> shown_position(const std::vector<std::string>& calls, std::string_view prefix,
                                                    std::string_view suffix = {}) {
  std::vector<std::pair<float, float>> shifts;
  for (const auto& call : calls) {
    float x = 0, y = 0;
    if (std::sscanf(call.c_str(), "transform %f,%f", &x, &y) == 2) {
      shifts.emplace_back(x, y);
    } else if (call == "end transform") {
      if (!shifts.empty()) shifts.pop_back();
    } else if (call.starts_with(prefix) && call.ends_with(suffix) &&
               std::sscanf(call.c_str() + prefix.size(), "%f,%f", &x, &y) == 2) {
      for (const auto& [dx, dy] : shifts) {
        x += dx;
        y += dy;
      }
      return toolkit::Point{x, y};
    }
  }
  return std::nullopt;
}

}  // namespace app_test
