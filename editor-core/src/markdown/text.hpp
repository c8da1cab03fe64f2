// Line helpers that the markdown readers share. White space is Unicode White_Space.
#pragma once

#include <editor_core/model/node.hpp>

#include <cstddef>
#include <string_view>

namespace editor_core::markdown {

inline constexpr std::string_view kZeroWidthSpace = "\u200B";

inline std::string_view trim(std::string_view text) { return model::trim_white_space(text); }

// The number of bytes of white space the text begins with.
inline std::size_t leading_white_space(std::string_view text) {
  std::string_view trimmed = trim(text);
  return trimmed.empty() ? text.size() : static_cast<std::size_t>(trimmed.data() - text.data());
}

inline std::string_view trim_end(std::string_view text) {
  std::string_view trimmed = trim(text);
  return trimmed.empty() ? std::string_view() : text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

inline bool is_blank(std::string_view text) { return trim(text).empty(); }

// Whether the text, trimmed, is one or more zero-width spaces and nothing else.
inline bool is_zero_width_only(std::string_view text) {
  std::string_view rest = trim(text);
  if (rest.empty()) return false;
  while (rest.starts_with(kZeroWidthSpace)) rest.remove_prefix(kZeroWidthSpace.size());
  return rest.empty();
}

}  // namespace editor_core::markdown
