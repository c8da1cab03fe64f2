// The self-describing value that Yjs stores in maps and arrays ("any"):
// JSON-like, plus undefined, 64-bit big integers and byte arrays. Numbers are
// doubles as in JavaScript; object keys keep their order. Plain value type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crdt/encoding.hpp"

namespace crdt {

class Any {
 public:
  enum class Kind : std::uint8_t { Undefined, Null, Bool, Number, BigInt, String, Bytes, Array, Object };

  Any() = default;
  // Values nest as deeply as a peer writes them: tearing one down, copying,
  // comparing and encoding walk with a stack of their own, never a stack
  // frame per level.
  ~Any();
  Any(const Any& other);
  Any(Any&&) noexcept = default;
  Any& operator=(const Any& other);
  Any& operator=(Any&&) noexcept = default;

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
  // JavaScript's property order: integer-like keys ascending, then the others
  // as stored); undefined becomes "undefined" at the top level.
  std::string to_json() const;
  // JavaScript's String(value).
  std::string to_js_string() const;
  bool operator==(const Any& other) const;

  void encode(Encoder& encoder) const;
  static Any decode(Decoder& decoder);

 private:
  // Everything but the children.
  void copy_scalars(const Any& other);
  bool equal_scalars(const Any& other) const;

  Kind kind_ = Kind::Undefined;
  bool bool_ = false;
  double number_ = 0;
  std::int64_t big_int_ = 0;
  std::string string_;
  std::vector<std::uint8_t> bytes_;
  std::vector<Any> items_;
  std::vector<std::string> keys_;
};

// How deeply values may nest: more than JavaScript peers read back.
inline constexpr int max_any_depth = 4096;

// A number the way JavaScript's String(number) prints it (shortest round
// trip; "NaN", "Infinity").
std::string number_to_js(double value);
// JSON string literal with JavaScript's escaping.
std::string json_quote(std::string_view utf8);
// JavaScript's order of strings: by UTF-16 code units.
bool js_less(std::string_view a, std::string_view b);
// The order in which JavaScript lists an object's keys once sorted:
// integer-like keys by value first, then the others by js_less.
bool js_property_less(const std::string& a, const std::string& b);
// An object's entries in JavaScript's property order; a repeated key keeps its
// first place and its last value.
std::vector<std::pair<const std::string*, const Any*>> js_object_entries(const Any& object);

}  // namespace crdt
