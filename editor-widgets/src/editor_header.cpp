#include "editor_widgets/editor_header.hpp"

#include <cstdint>

#include <fmt/format.h>

#include <base/time_text.hpp>
#include <base/unicode.hpp>
#include <base/utf8.hpp>

namespace editor_widgets::editor {

std::string relative_time(std::chrono::system_clock::time_point updated, const base::Clock& clock) {
  if (auto age = base::time_text::short_age(updated, clock)) return *std::move(age);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.system_now() - updated).count();
  return fmt::format("{}w ago", seconds / 604800);
}

std::string avatar_initials(std::string_view name) {
  std::string firsts;
  int words = 0;
  bool in_word = false;
  for (const char32_t code_point : base::utf8::to_code_points(base::utf8::decode_lossy(name))) {
    if (base::unicode::is_white_space(code_point)) {
      in_word = false;
      continue;
    }
    if (in_word) continue;
    in_word = true;
    base::utf8::append(firsts, code_point);
    if (++words == 2) break;
  }
  return base::unicode::to_upper(firsts);
}

std::size_t avatar_color_index(std::string_view name) {
  std::uint32_t hash = 0;
  for (const char byte : name) hash = hash * 31u + static_cast<std::uint8_t>(byte);
  return hash % AVATAR_COLORS.light.size();
}

}  // namespace editor_widgets::editor
