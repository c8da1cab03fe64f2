// The examples close their window on Ctrl+Q, so that a script driving them under Xvfb can end them cleanly.
#pragma once

#include <string>
#include <variant>

#include "toolkit/event.hpp"

namespace toolkit::examples {

inline bool is_quit_key(const Event& event) {
  const auto* k = std::get_if<keyboard::Event>(&event);
  const auto* press = k == nullptr ? nullptr : std::get_if<keyboard::KeyPressed>(k);
  if (press == nullptr || !press->modifiers.logo) return false;
  const auto* key = std::get_if<std::string>(&press->key);
  return key != nullptr && *key == "q";
}

}  // namespace toolkit::examples
