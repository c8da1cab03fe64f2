/*
 * Turns raw key presses and input method events into what an editor can use: a shortcut letter, a
 * typed character, text without control characters, or the current composition. The text helpers
 * step through UTF-8 by the length its lead byte announces and decode only as much as the control
 * test needs.
 */
#include "toolkit/text_editing.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace toolkit::text_editing {

namespace {

// Judges by the lead byte alone and does not validate, so callers cap the result at the bytes that
// remain.
std::size_t sequence_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// Every control character is below U+00A0: one byte, or two bytes for C1.
char32_t leading_code_point(std::string_view text, std::size_t at, std::size_t length) {
  auto lead = static_cast<unsigned char>(text[at]);
  // The bytes C2 85 give (2 << 6) | 5 = 0x85, a control. For longer sequences the lead itself is
  // returned; at 0xE0 or more it never tests as one.
  if (length == 2) return static_cast<char32_t>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[at + 1]) & 0x3F));
  return lead;
}

}  // namespace

// The key's own ASCII character wins. Other characters below U+0370, such as "é", give no
// shortcut; beyond that, as with Cyrillic, the physical key decides.
std::optional<char> shortcut_letter(const keyboard::KeyPressed& press) {
  auto letter_of = [](const keyboard::Key& key) -> std::optional<std::string> {
    if (auto* s = std::get_if<std::string>(&key)) return *s;
    return std::nullopt;
  };
  auto own = letter_of(press.key);
  if (own && base::utf8::count_code_points(*own) == 1) {
    auto lead = static_cast<unsigned char>((*own)[0]);
    // Below U+0370: one byte, or two bytes with a lead below 0xCD.
    if (lead < 0x80) return static_cast<char>(lead);
    if (lead < 0xCD) return std::nullopt;
  }
  auto physical = letter_of(press.physical_key);
  if (physical && physical->size() == 1) return (*physical)[0];
  return std::nullopt;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string without_controls(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = std::min(sequence_length(static_cast<unsigned char>(text[at])), text.size() - at);
    char32_t c = leading_code_point(text, at, length);
    // Only ASCII controls can be kept, as `keep` is searched byte by byte.
    if (!is_control(c) || (c < 0x80 && keep.find(static_cast<char>(c)) != std::string_view::npos)) {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

// The text must not be empty, since its first byte is read unchecked.
std::pair<std::string, bool> first_character(std::string_view text) {
  std::size_t length = std::min(sequence_length(static_cast<unsigned char>(text[0])), text.size());
  return {std::string{text.substr(0, length)}, is_control(leading_code_point(text, 0, length))};
}

std::optional<std::string> typed_character(const keyboard::KeyPressed& press, keyboard::Modifiers modifiers) {
  if (!press.text || press.text->empty()) return std::nullopt;
  // Logo held without Alt types nothing; with Alt the text still counts.
  if (modifiers.logo && !modifiers.alt) return std::nullopt;
  auto [character, is_control_character] = first_character(*press.text);
  if (is_control_character) return std::nullopt;
  return character;
}

// Returns whether the event was handled. Opening and closing count without focus too, while a
// preedit is ignored then.
bool follow_composition(std::optional<InputMethod::Preedit>& composition, const input_method::Event& event,
                        bool is_focused, float text_size) {
  if (std::holds_alternative<input_method::Opened>(event)) {
    composition = InputMethod::Preedit{"", std::nullopt, text_size};
    return true;
  }
  if (const auto* preedit = std::get_if<input_method::Preedit>(&event); preedit && is_focused) {
    composition = InputMethod::Preedit{preedit->content, preedit->selection, text_size};
    return true;
  }
  if (std::holds_alternative<input_method::Closed>(event)) {
    composition.reset();
    return true;
  }
  return false;
}

}  // namespace toolkit::text_editing
