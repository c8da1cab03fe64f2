// Where the recording renderer of the toolkit's test harness drew things: its calls read back as positions.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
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

}  // namespace app_test
