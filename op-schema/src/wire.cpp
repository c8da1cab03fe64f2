/*
 * Holds the less frequent paths of the decoder: longer varints, refused keys, skipped fields and
 * the check of text. The inline readers in wire.hpp handle the short cases and call in here for
 * the rest. Failures are recorded in the `Decoder` and returned as false, with the position left
 * where reading stopped.
 */
#include "wire.hpp"

#include <fmt/format.h>

namespace op_schema::wire {

bool fail_varint(Decoder& d) { return d.fail("invalid varint"); }

bool read_varint_slow(Decoder& d, std::uint64_t& value) {
  // At most ten bytes, and the tenth may only carry the top bit of a 64-bit value.
  std::uint64_t result = 0;
  for (int i = 0; i < 10; ++i) {
    if (d.pos == d.end) return fail_varint(d);
    const std::uint8_t byte = *d.pos++;
    if (i == 9 && byte > 1) return fail_varint(d);
    // Seven bits per byte, lowest first: AC 02 gives 0x2C + (2 << 7) = 44 + 256 = 300.
    result |= std::uint64_t{byte & 0x7Fu} << (7 * i);
    if (byte < 0x80) {
      value = result;
      return true;
    }
  }
  return fail_varint(d);
}

bool read_key_slow(Decoder& d, std::uint64_t key, std::uint32_t& number, WireType& type) {
  if (key > 0xFFFF'FFFF) return d.fail(fmt::format("invalid key value: {}", key));
  const std::uint64_t wire = key & 7;
  // The order of the checks picks the message: key 7 fails this one and the next, and is reported
  // as a bad wire type.
  if (wire > 5) return d.fail(fmt::format("invalid wire type value: {}", wire));
  if (key < 8) return d.fail("invalid tag value: 0");
  number = static_cast<std::uint32_t>(key >> 3);
  type = static_cast<WireType>(wire);
  return true;
}

bool fail_wire_type(Decoder& d, WireType actual, WireType expected) {
  return d.fail(fmt::format("invalid wire type: {} (expected {})", wire_type_name(actual),
                            wire_type_name(expected)));
}

bool skip_field(Decoder& d, WireType type, std::uint32_t number, int depth) {
  if (depth == 0) return d.fail("recursion limit reached");
  std::uint64_t length = 0;
  switch (type) {
    case WireType::Varint: {
      std::uint64_t ignored = 0;
      if (!read_varint(d, ignored)) return false;
      break;
    }
    case WireType::SixtyFourBit: length = 8; break;
    case WireType::ThirtyTwoBit: length = 4; break;
    case WireType::LengthDelimited:
      if (!read_varint(d, length)) return false;
      break;
    case WireType::StartGroup:
      for (;;) {
        std::uint32_t inner_number = 0;
        WireType inner_type{};
        if (!read_key(d, inner_number, inner_type)) return false;
        // A group ends only at an end key with its own number; nested groups consume theirs in the
        // recursive call, which also spends budget.
        if (inner_type == WireType::EndGroup) {
          if (inner_number != number) return d.fail("unexpected end group tag");
          break;
        }
        if (!skip_field(d, inner_type, inner_number, depth - 1)) return false;
      }
      break;
    case WireType::EndGroup: return d.fail("unexpected end group tag");
  }
  // One check serves fixed and length-delimited fields; varints and groups have already advanced
  // and leave `length` at 0. Comparing before adding keeps the pointer inside the input.
  if (length > d.remaining()) return d.fail("buffer underflow");
  d.pos += length;
  return true;
}

bool is_utf8(const std::uint8_t* bytes, std::size_t size) {
  // Identifiers and most text are ASCII: check eight bytes at a time, and hand the rest
  // to the strict validator from the first byte that is not ASCII.
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, 8);
    // The mask tests the top bit of all eight bytes, so the host's byte order does not matter.
    if (word & 0x8080'8080'8080'8080ull) break;
  }
  while (i < size && bytes[i] < 0x80) ++i;
  if (i == size) return true;
  // Starting midway is sound because the ASCII bytes before this point are complete characters.
  return base::utf8::is_valid(std::string_view(reinterpret_cast<const char*>(bytes + i), size - i));
}

}  // namespace op_schema::wire
