/*
 * Turns integers, floats, strings and byte runs into a compact byte stream and reads them back.
 * Each write appends to buffer_, and the matching read advances position_ towards end_, so a
 * reader has to call the reads in the order of the writes. Integers take a variable number of
 * bytes, while strings and byte arrays are a length followed by raw bytes. A read that cannot be
 * satisfied calls fail() and hands back a placeholder, so zero or empty is not proof of success.
 */
#include "crdt/encoding.hpp"

#include <bit>
#include <cstring>

#include "base/utf8.hpp"

namespace crdt {

// Seven bits per byte, lowest group first, with the high bit meaning that more follow. 300 becomes
// 0xAC 0x02.
void Encoder::write_var_uint(std::uint64_t value) {
  while (value > 0x7f) {
    buffer_.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7f)));
    value >>= 7;
  }
  buffer_.push_back(static_cast<std::uint8_t>(value));
}

// The first byte spends a bit on the sign and keeps six for the magnitude; later bytes hold seven.
// -65 becomes 0xC1 0x01. negative_zero counts only when value is 0, giving the byte 0x40.
void Encoder::write_var_int(std::int64_t value, bool negative_zero) {
  const bool is_negative = value != 0 ? value < 0 : negative_zero;
  // Subtracting as unsigned keeps INT64_MIN free of signed overflow; its magnitude is 2^63.
  std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  buffer_.push_back(static_cast<std::uint8_t>((magnitude > 0x3f ? 0x80 : 0) | (is_negative ? 0x40 : 0) | (magnitude & 0x3f)));
  magnitude >>= 6;
  while (magnitude > 0) {
    buffer_.push_back(static_cast<std::uint8_t>((magnitude > 0x7f ? 0x80 : 0) | (magnitude & 0x7f)));
    magnitude >>= 7;
  }
}

void Encoder::write_var_string(std::string_view utf8) {
  write_var_uint(utf8.size());
  buffer_.insert(buffer_.end(), utf8.begin(), utf8.end());
}

void Encoder::write_var_bytes(std::span<const std::uint8_t> bytes) {
  write_var_uint(bytes.size());
  write_bytes(bytes);
}

void Encoder::write_bytes(std::span<const std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }

void Encoder::write_f32(float value) {
  // Goes out most significant byte first, whatever the byte order of the host.
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8) buffer_.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void Encoder::write_f64(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int shift = 56; shift >= 0; shift -= 8) buffer_.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void Encoder::write_i64(std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (int shift = 56; shift >= 0; shift -= 8) buffer_.push_back(static_cast<std::uint8_t>(bits >> shift));
}

std::uint8_t Decoder::read_u8() {
  if (position_ >= end_) {
    fail("unexpected end of data");
    return 0;
  }
  return *position_++;
}

std::uint64_t Decoder::read_var_uint() {
  std::uint64_t result = 0;
  unsigned shift = 0;
  while (true) {
    if (position_ >= end_) {
      fail("unexpected end of data");
      return 0;
    }
    const std::uint8_t byte = *position_++;
    // Nine bytes fill bits 0 to 62, so the tenth may add only bit 63. This must precede the shift,
    // since shifting by 64 or more is undefined.
    if (shift > 63 || (shift == 63 && (byte & 0x7e) != 0)) {
      fail("integer out of range");
      return 0;
    }
    result |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if (result > max_integer_) {
      fail("integer out of range");
      return 0;
    }
    if (byte < 0x80) return result;
    shift += 7;
  }
}

std::int64_t Decoder::read_var_int(bool* negative_zero) {
  std::uint8_t byte = read_u8();
  std::uint64_t magnitude = byte & 0x3f;
  const bool is_negative = (byte & 0x40) != 0;
  unsigned shift = 6;
  // At the end of input read_u8 returns 0, which has no continuation bit, so the loop stops with a
  // partial magnitude.
  while ((byte & 0x80) != 0 && !failed()) {
    byte = read_u8();
    // Shifting there and back reveals lost bits: at shift 62 only the lowest two of the seven
    // survive.
    if (shift > 62 || (static_cast<std::uint64_t>(byte & 0x7f) << shift >> shift) != static_cast<std::uint64_t>(byte & 0x7f)) {
      fail("integer out of range");
      return 0;
    }
    magnitude |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    shift += 7;
  }
  // An int64 cannot tell -0 from 0, so the sign of a zero is reported separately.
  if (negative_zero != nullptr) *negative_zero = is_negative && magnitude == 0;
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX) || magnitude > max_integer_) {
    fail("integer out of range");
    return 0;
  }
  const auto value = static_cast<std::int64_t>(magnitude);
  return is_negative ? -value : value;
}

std::string Decoder::read_var_string() {
  const auto bytes = read_var_bytes();
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // JavaScript peers refuse malformed UTF-8 (their decoder is fatal), so a
  // string they cannot read is never held here either.
  if (!base::utf8::is_valid(text)) {
    fail("malformed UTF-8 in a string");
    return {};
  }
  return std::string(text);
}

std::span<const std::uint8_t> Decoder::read_var_bytes() {
  const std::uint64_t length = read_var_uint();
  return read_bytes(length);
}

// The span points into the decoder's input and is valid only as long as those bytes are. Comparing
// with remaining() avoids forming a pointer past the end.
std::span<const std::uint8_t> Decoder::read_bytes(std::size_t count) {
  if (count > remaining()) {
    fail("unexpected end of data");
    return {};
  }
  std::span<const std::uint8_t> result(position_, count);
  position_ += count;
  return result;
}

float Decoder::read_f32() {
  const auto bytes = read_bytes(4);
  // read_bytes yields either all four bytes or none, so empty can only mean failure.
  if (bytes.empty()) return 0;
  std::uint32_t bits = 0;
  for (auto b : bytes) bits = (bits << 8) | b;
  return std::bit_cast<float>(bits);
}

double Decoder::read_f64() {
  const auto bytes = read_bytes(8);
  if (bytes.empty()) return 0;
  std::uint64_t bits = 0;
  for (auto b : bytes) bits = (bits << 8) | b;
  return std::bit_cast<double>(bits);
}

std::int64_t Decoder::read_i64() {
  const auto bytes = read_bytes(8);
  if (bytes.empty()) return 0;
  std::uint64_t bits = 0;
  for (auto b : bytes) bits = (bits << 8) | b;
  return static_cast<std::int64_t>(bits);
}

}  // namespace crdt
