/*
 * Checks JSON grammar in one forward pass over the text, keeping a position and a string of open
 * brackets in place of a call stack. value_text drives the scan: it reads a scalar or opens a
 * container, then closes containers or moves on after a comma until none is open. The helpers
 * advance the position past what they accept; after most failures it is left wherever the scan
 * stopped, because a false result ends the whole check.
 */
#include "json_syntax.hpp"

#include <cstdint>
#include <string>

namespace crdt {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool value_text() {
    skip_space();
    while (true) {
      if (at_end()) return false;
      const char c = text_[at_];
      if (c == '{' || c == '[') {
        ++at_;
        skip_space();
        // An empty container counts as a finished value and is not pushed. A closing bracket is
        // accepted here or after a value, but not after a comma, so `[1,]` fails in scalar().
        if (peek(c == '{' ? '}' : ']')) {
          ++at_;
        } else {
          open_.push_back(c);
          if (c == '{' && !member_key()) return false;
          continue;  // the container's first value
        }
      } else if (!scalar()) {
        return false;
      }
      // After a value: close containers, or go on after a comma.
      while (true) {
        skip_space();
        // The outermost value is complete; anything but white space after it makes the text
        // invalid.
        if (open_.empty()) return at_end();
        if (at_end()) return false;
        const char next = text_[at_++];
        const char open = open_.back();
        if (next == ',') {
          skip_space();
          if (open == '{' && !member_key()) return false;
          break;
        }
        if ((next == ']' && open == '[') || (next == '}' && open == '{')) {
          open_.pop_back();
          continue;
        }
        return false;
      }
    }
  }

 private:
  bool at_end() const { return at_ == text_.size(); }
  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool scalar() {
    const char c = text_[at_];
    if (c == '"') return string();
    if (c == '-' || is_digit(c)) return number();
    // No word boundary is checked here: in `truex` the literal matches, and value_text then
    // refuses the `x`.
    return literal("true") || literal("false") || literal("null");
  }

  bool member_key() {
    if (!peek('"') || !string()) return false;
    skip_space();
    if (!peek(':')) return false;
    ++at_;
    skip_space();
    return true;
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool number() {
    if (peek('-')) ++at_;
    // A leading zero ends the integer part, so `01` leaves the `1` unread and value_text refuses
    // it.
    if (peek('0')) {
      ++at_;
    } else if (at_ < text_.size() && is_digit(text_[at_])) {
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    } else {
      return false;
    }
    if (peek('.')) {
      ++at_;
      if (at_ >= text_.size() || !is_digit(text_[at_])) return false;
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    if (peek('e') || peek('E')) {
      ++at_;
      if (peek('+') || peek('-')) ++at_;
      if (at_ >= text_.size() || !is_digit(text_[at_])) return false;
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    return true;
  }

  // Four hex digits after "\u"; -1 when they are not.
  int hex_unit() {
    // The position never passes the end of the text, so this unsigned subtraction cannot wrap.
    if (text_.size() - at_ < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return -1;
      }
      // For `00e9` the unit goes 0, 0, 14, then 14 * 16 + 9 = 233.
      unit = unit * 16 + digit;
    }
    return unit;
  }

  bool string() {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      // Without the cast, bytes of 0x80 and up would be negative where char is signed, and be
      // refused as control characters.
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (at_end()) return false;
      const char escape = text_[at_++];
      if (escape == 'u') {
        const int unit = hex_unit();
        if (unit < 0 || (unit >= 0xdc00 && unit <= 0xdfff)) return false;
        if (unit >= 0xd800 && unit <= 0xdbff) {
          if (!literal("\\u")) return false;
          const int low = hex_unit();
          // The -1 for bad hex digits is below 0xdc00, so it is refused here as well.
          if (low < 0xdc00 || low > 0xdfff) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string open_;  // the containers still open, innermost last
};

}  // namespace

bool is_json_text(std::string_view text) { return Scanner(text).value_text(); }

}  // namespace crdt
