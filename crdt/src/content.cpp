/*
 * Measures, splits, merges and copies the content variants that items carry. Positions inside
 * content are UTF-16 units while strings are stored as UTF-8, so string operations go through
 * utf8_offset_of_utf16 to find the byte to cut at. The switches use the variant's index, which
 * ties them to the order of its alternatives. Splitting keeps the sum of the lengths, and merging
 * adds them up again.
 */
#include <cassert>

#include "crdt/content.hpp"
#include "base/utf8.hpp"
#include "utf8_walk.hpp"

namespace crdt {

// The number is the alternative's place in the variant plus one: ContentDeleted gives 1 and
// ContentString gives 4. Reordering the variant would change these numbers as well as the switch
// cases below.
std::uint8_t content_ref(const Content& content) { return static_cast<std::uint8_t>(content.index() + 1); }

std::uint64_t content_length(const Content& content) {
  switch (content.index()) {
    case 0: return std::get<ContentDeleted>(content).length;
    case 1: return std::get<ContentJson>(content).values.size();
    case 3: return std::get<ContentString>(content).utf16_length;
    case 7: return std::get<ContentAny>(content).values.size();
    default: return 1;
  }
}

// Content that is not countable still has a length, but takes up no position that a user can see.
bool content_is_countable(const Content& content) {
  return !std::holds_alternative<ContentDeleted>(content) && !std::holds_alternative<ContentFormat>(content);
}

std::uint64_t utf16_length(std::string_view utf8) { return base::utf8::utf16_length(utf8); }

// Walks whole characters until `offset` units have passed. In "a", U+1F600, "b", offset 2 falls
// between the two halves of the pair, so the result is byte 1, where the character starts, with
// `splits_pair` set. An offset past the end gives the size of the text.
std::size_t utf8_offset_of_utf16(std::string_view utf8, std::uint64_t offset, bool* splits_pair) {
  if (splits_pair != nullptr) *splits_pair = false;
  std::size_t byte = 0;
  std::uint64_t units = 0;
  while (units < offset && byte < utf8.size()) {
    const std::size_t width = utf8_width(static_cast<unsigned char>(utf8[byte]));
    const std::uint64_t unit_count = width == 4 ? 2 : 1;
    if (units + unit_count > offset) {
      if (splits_pair != nullptr) *splits_pair = true;
      return byte;
    }
    units += unit_count;
    byte += width;
  }
  // The width comes from the lead byte alone, so a last character that is cut short could carry
  // `byte` past the end.
  return std::min(byte, utf8.size());
}

namespace {
// U+FFFD takes three bytes but one UTF-16 unit, so it can stand in for half a pair without
// changing any length.
constexpr std::string_view replacement = "\xef\xbf\xbd";
}

std::string utf16_unit_at(std::string_view utf8, std::uint64_t index, bool lone_halves) {
  bool splits_pair = false;
  const std::size_t byte = utf8_offset_of_utf16(utf8, index, &splits_pair);
  if (byte >= utf8.size()) return std::string(replacement);
  const std::size_t width = utf8_width(static_cast<unsigned char>(utf8[byte]));
  if (width != 4) return std::string(utf8.substr(byte, width));
  if (!lone_halves) return std::string(replacement);
  // The high half when `index` is where the character starts, else the low.
  const char32_t offset = code_point_at(utf8, byte) - 0x10000;
  // For U+1F600 the offset is 0xf600, which gives the halves 0xd83d and 0xde00. Each is then
  // written as a three-byte sequence, which is not valid UTF-8, so callers have to ask for it
  // through `lone_halves`.
  const char32_t half = splits_pair ? 0xdc00 + (offset & 0x3ff) : 0xd800 + (offset >> 10);
  return {static_cast<char>(0xe0 | (half >> 12)), static_cast<char>(0x80 | ((half >> 6) & 0x3f)),
          static_cast<char>(0x80 | (half & 0x3f))};
}

// Keeps the first `offset` units in `content` and returns the rest. The offset must not exceed the
// length, or the unsigned subtractions wrap around.
Content content_split(Content& content, std::uint64_t offset) {
  switch (content.index()) {
    case 0: {
      auto& c = std::get<ContentDeleted>(content);
      ContentDeleted right{c.length - offset};
      c.length = offset;
      return right;
    }
    case 1: {
      auto& c = std::get<ContentJson>(content);
      ContentJson right;
      right.values.assign(std::make_move_iterator(c.values.begin() + static_cast<std::ptrdiff_t>(offset)),
                          std::make_move_iterator(c.values.end()));
      c.values.resize(offset);
      return right;
    }
    case 3: {
      auto& c = std::get<ContentString>(content);
      ContentString right;
      right.utf16_length = c.utf16_length - offset;
      // Equal counts mean that each character is one byte, so the offset is a byte offset and the
      // walk can be skipped.
      if (c.utf16_length == c.utf8.size()) {
        right.utf8.assign(c.utf8, offset);
        c.utf8.resize(offset);
      } else {
        bool splits_pair = false;
        const auto byte = utf8_offset_of_utf16(c.utf8, offset, &splits_pair);
        if (splits_pair) {
          // The cut character becomes one U+FFFD on each side, so both lengths stay true. Four
          // bytes are skipped because a pair is always a four-byte character.
          right.utf8 = std::string(replacement) + c.utf8.substr(byte + 4);
          c.utf8.resize(byte);
          c.utf8 += replacement;
        } else {
          right.utf8.assign(c.utf8, byte);
          c.utf8.resize(byte);
        }
      }
      c.utf16_length = offset;
      return right;
    }
    case 7: {
      auto& c = std::get<ContentAny>(content);
      ContentAny right;
      right.values.assign(std::make_move_iterator(c.values.begin() + static_cast<std::ptrdiff_t>(offset)),
                          std::make_move_iterator(c.values.end()));
      c.values.resize(offset);
      return right;
    }
    default: assert(false && "content of length one cannot be split"); return ContentDeleted{0};
  }
}

// On success `left` has taken over the values of `right`, so the caller must drop `right`. On
// false both are unchanged.
bool content_try_merge(Content& left, Content& right) {
  if (left.index() != right.index()) return false;
  switch (left.index()) {
    case 0: std::get<ContentDeleted>(left).length += std::get<ContentDeleted>(right).length; return true;
    case 1: {
      auto& l = std::get<ContentJson>(left).values;
      auto& r = std::get<ContentJson>(right).values;
      l.insert(l.end(), std::make_move_iterator(r.begin()), std::make_move_iterator(r.end()));
      return true;
    }
    case 3: {
      auto& l = std::get<ContentString>(left);
      auto& r = std::get<ContentString>(right);
      l.utf8 += r.utf8;
      l.utf16_length += r.utf16_length;
      return true;
    }
    case 7: {
      auto& l = std::get<ContentAny>(left).values;
      auto& r = std::get<ContentAny>(right).values;
      l.insert(l.end(), std::make_move_iterator(r.begin()), std::make_move_iterator(r.end()));
      return true;
    }
    default: return false;
  }
}

Content content_clone(const Content& content) {
  // A nested type is copied as a bare description: the copy gets the kind and name but no branch.
  if (const auto* type = std::get_if<ContentType>(&content)) {
    ContentType copy;
    copy.kind = type->kind;
    copy.node_name = type->node_name;
    return copy;
  }
  return std::visit(
      [](const auto& c) -> Content {
        using T = std::decay_t<decltype(c)>;
        // Not reached at run time, since nested types returned above; the visitor still has to
        // compile for each alternative.
        if constexpr (std::is_same_v<T, ContentType>) {
          return ContentDeleted{1};
        } else {
          return T(c);
        }
      },
      content);
}

}  // namespace crdt
