// lib0 binary encoding as spoken by every Yjs peer: variable-length integers,
// length-prefixed strings and byte arrays. Plain value types; not thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crdt {

class Encoder {
 public:
  // Most updates are small; one allocation up front saves the first few regrowths.
  Encoder() { buffer_.reserve(64); }
  void write_u8(std::uint8_t value) { buffer_.push_back(value); }
  void write_var_uint(std::uint64_t value);
  // Sign and magnitude, six payload bits in the first byte (lib0's varint).
  void write_var_int(std::int64_t value, bool negative_zero = false);
  void write_var_string(std::string_view utf8);
  void write_var_bytes(std::span<const std::uint8_t> bytes);
  void write_bytes(std::span<const std::uint8_t> bytes);
  void write_f32(float value);
  void write_f64(double value);
  void write_i64(std::int64_t value);

  const std::vector<std::uint8_t>& bytes() const { return buffer_; }
  std::vector<std::uint8_t> take() { return std::move(buffer_); }
  std::size_t size() const { return buffer_.size(); }

 private:
  std::vector<std::uint8_t> buffer_;
};

// Reads never run past the end: a read that would sets `failed()` and returns
// zero values, so callers check once per logical unit instead of per field.
class Decoder {
 public:
  // Which integers read as valid: all of 64 bits, or only those a JavaScript
  // number holds exactly (what Yjs peers accept in updates; they refuse more).
  enum class Integers : std::uint8_t { Full64, JavaScript };
  explicit Decoder(std::span<const std::uint8_t> bytes, Integers integers = Integers::Full64)
      : position_(bytes.data()), end_(bytes.data() + bytes.size()), max_integer_(integers == Integers::JavaScript ? (std::uint64_t{1} << 53) - 1 : ~std::uint64_t{0}) {}

  std::uint8_t read_u8();
  std::uint64_t read_var_uint();
  // Returns the magnitude with the sign applied; `negative_zero` reports -0.
  std::int64_t read_var_int(bool* negative_zero = nullptr);
  std::string read_var_string();
  std::span<const std::uint8_t> read_var_bytes();
  std::span<const std::uint8_t> read_bytes(std::size_t count);
  float read_f32();
  double read_f64();
  std::int64_t read_i64();

  bool has_content() const { return position_ < end_; }
  // The largest integer that reads as valid.
  std::uint64_t max_integer() const { return max_integer_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - position_); }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  void fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    position_ = end_;
  }

 private:
  const std::uint8_t* position_;
  const std::uint8_t* end_;
  std::uint64_t max_integer_;
  std::string error_;
};

}  // namespace crdt
