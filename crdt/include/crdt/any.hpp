// The self-describing value that Yjs stores in maps and arrays ("any"):
// JSON-like, plus undefined, 64-bit big integers and byte arrays. Numbers are
// doubles as in JavaScript; object keys keep their order. Plain value type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/encoding.hpp"

namespace crdt {

class Any {
 public:
  enum class Kind : std::uint8_t { Undefined, Null, Bool, Number, BigInt, String, Bytes, Array, Object };

  Any() = default;
  static Any undefined() { return Any{}; }
  static Any null() { Any a; a.kind_ = Kind::Null; return a; }
  static Any boolean(bool value) { Any a; a.kind_ = Kind::Bool; a.bool_ = value; return a; }
  static Any number(double value) { Any a; a.kind_ = Kind::Number; a.number_ = value; return a; }
  static Any big_int(std::int64_t value) { Any a; a.kind_ = Kind::BigInt; a.big_int_ = value; return a; }
  static Any string(std::string value) { Any a; a.kind_ = Kind::String; a.string_ = std::move(value); return a; }
  static Any bytes(std::vector<std::uint8_t> value) { Any a; a.kind_ = Kind::Bytes; a.bytes_ = std::move(value); return a; }
  static Any array(std::vector<Any> items) { Any a; a.kind_ = Kind::Array; a.items_ = std::move(items); return a; }
  static Any object(std::vector<std::string> keys, std::vector<Any> values);

  Kind kind() const { return kind_; }
  bool as_bool() const { return bool_; }
  double as_number() const { return number_; }
  std::int64_t as_big_int() const { return big_int_; }
  const std::string& as_string() const { return string_; }
  const std::vector<std::uint8_t>& as_bytes() const { return bytes_; }
  // Array elements, or object values in key order.
  const std::vector<Any>& items() const { return items_; }
  const std::vector<std::string>& keys() const { return keys_; }

  // JSON text as JavaScript's JSON.stringify would give it (object keys in
  // their stored order); undefined becomes "undefined" at the top level.
  std::string to_json() const;
  bool operator==(const Any& other) const;

  void encode(Encoder& encoder) const;
  static Any decode(Decoder& decoder, int depth = 0);

 private:
  Kind kind_ = Kind::Undefined;
  bool bool_ = false;
  double number_ = 0;
  std::int64_t big_int_ = 0;
  std::string string_;
  std::vector<std::uint8_t> bytes_;
  std::vector<Any> items_;
  std::vector<std::string> keys_;
};

// JSON text of a number the way JavaScript prints it (shortest round trip).
std::string number_to_js(double value);
// JSON string literal with JavaScript's escaping.
std::string json_quote(std::string_view utf8);

}  // namespace crdt
