// What a simulated frame drew, read back from the simulator's draw calls: the texts with their places and
// colours, the icons' rectangles and the quads, and points to press on them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/testing.hpp"

namespace app_test {

using toolkit::Point;
using toolkit::Rectangle;

struct DrawnText {
  std::string content;
  Point at;
  std::string color;
};

struct Drawn {
  std::vector<std::string> calls;
  std::vector<DrawnText> texts;
  std::vector<Rectangle> icons;
  std::vector<std::string> quads;

  bool has(std::string_view content) const {
    return std::ranges::any_of(texts, [&](const DrawnText& t) { return t.content == content; });
  }
  std::optional<DrawnText> find(std::string_view content) const {
    const auto found = std::ranges::find(texts, content, &DrawnText::content);
    if (found == texts.end()) return std::nullopt;
    return *found;
  }
  // The icons `size` wide (the choosers' handles are drawn as icons too).
  std::vector<Rectangle> icons_of(float size) const {
    std::vector<Rectangle> out;
    for (const auto& r : icons) {
      if (r.width == size) out.push_back(r);
    }
    return out;
  }
  // The contents in drawing order.
  std::vector<std::string> contents() const {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t.content);
    return out;
  }
};

inline Drawn drawn(toolkit::testing::Simulator& sim) {
  Drawn out;
  out.calls = sim.draw_calls();
  for (const auto& call : out.calls) {
    if (call.starts_with("text \"")) {
      const auto end = call.rfind("\" at ");
      DrawnText t;
      t.content = call.substr(6, end - 6);
      std::sscanf(call.c_str() + end + 5, "%f,%f", &t.at.x, &t.at.y);
      t.color = call.substr(call.rfind(' ') + 1);
      out.texts.push_back(std::move(t));
    } else if (call.starts_with("svg ")) {
      Rectangle r;
      std::sscanf(call.c_str() + call.find(" in ") + 4, "%f,%f %fx%f", &r.x, &r.y, &r.width, &r.height);
      out.icons.push_back(r);
    } else if (call.starts_with("quad ")) {
      out.quads.push_back(call);
    }
  }
  return out;
}

inline Point centre(const Rectangle& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
// A point inside a drawn text.
inline Point on(const DrawnText& t) { return {t.at.x + 3, t.at.y + 5}; }

}  // namespace app_test
