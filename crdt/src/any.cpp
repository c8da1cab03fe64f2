/*
 * Copies, compares, prints and serialises dynamic JavaScript values, held as trees in which a
 * container owns its children in one list and an object keeps its keys in a second list at
 * matching positions. For JSON, js_object_entries puts members into JavaScript's property order
 * and json_quote escapes strings, while encode writes members in stored order. encode and decode
 * share one set of one-byte tags, so a tag changed in one must change in the other. Tree walks
 * keep their own list of nodes still to visit, so deep nesting costs heap memory and not call
 * stack.
 */
#include "crdt/any.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "utf8_walk.hpp"

namespace crdt {

Any::~Any() {
  // Leaves and emptied containers stop here. That ends the recursion, because the nodes destroyed
  // below have given their children away first.
  if (items_.empty()) return;
  // Flatten the children into one list instead of recursing into each.
  std::vector<Any> pending = std::move(items_);
  while (!pending.empty()) {
    Any last = std::move(pending.back());
    pending.pop_back();
    for (auto& child : last.items_) pending.push_back(std::move(child));
    // Moving the children out leaves empty shells behind. With those cleared, `last` takes the
    // early return when it is destroyed at the end of this pass.
    last.items_.clear();
  }
}

// `keys[i]` names `values[i]`, so both lists must have the same length: encode looks up keys by
// value position, js_object_entries looks up values by key position.
Any Any::object(std::vector<std::string> keys, std::vector<Any> values) {
  Any a;
  a.kind_ = Kind::Object;
  a.keys_ = std::move(keys);
  a.items_ = std::move(values);
  return a;
}

// Copies everything but the children, which the copy constructor adds level by level. A new scalar
// field must be added here too, or copies lose it.
void Any::copy_scalars(const Any& other) {
  kind_ = other.kind_;
  bool_ = other.bool_;
  number_ = other.number_;
  big_int_ = other.big_int_;
  string_ = other.string_;
  bytes_ = other.bytes_;
  keys_ = other.keys_;
}

Any::Any(const Any& other) {
  copy_scalars(other);
  std::vector<std::pair<const Any*, Any*>> pending{{&other, this}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    // Sized once, so that the children's addresses stay put while queued.
    to->items_.resize(from->items_.size());
    for (std::size_t i = 0; i < from->items_.size(); ++i) {
      to->items_[i].copy_scalars(from->items_[i]);
      // The child's own scalars are copied by now, so only children that have children themselves
      // still need a visit.
      if (!from->items_[i].items_.empty()) pending.emplace_back(&from->items_[i], &to->items_[i]);
    }
  }
}

Any& Any::operator=(const Any& other) {
  // The copy is complete before the old value is replaced, so a value can be assigned one of its
  // own descendants.
  if (this != &other) *this = Any(other);
  return *this;
}

// Compares one node without its descendants. For containers it checks the lengths, which
// operator== relies on when it uses one index for both sides. Objects must also agree on key
// order. Numbers compare as doubles: NaN differs from itself, and -0 equals 0.
bool Any::equal_scalars(const Any& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Undefined:
    case Kind::Null: return true;
    case Kind::Bool: return bool_ == other.bool_;
    case Kind::Number: return number_ == other.number_;
    case Kind::BigInt: return big_int_ == other.big_int_;
    case Kind::String: return string_ == other.string_;
    case Kind::Bytes: return bytes_ == other.bytes_;
    case Kind::Array: return items_.size() == other.items_.size();
    case Kind::Object: return keys_ == other.keys_ && items_.size() == other.items_.size();
  }
  return false;
}

bool Any::operator==(const Any& other) const {
  std::vector<std::pair<const Any*, const Any*>> pending{{this, &other}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    if (!a->equal_scalars(*b)) return false;
    for (std::size_t i = 0; i < a->items_.size(); ++i) pending.emplace_back(&a->items_[i], &b->items_[i]);
  }
  return true;
}

std::string number_to_js(double value) {
  if (std::isnan(value)) return "NaN";
  if (value == 0) return "0";
  // Recurses once, since the negated value is positive. This comes before the infinity test so
  // that minus infinity gets its sign here.
  if (value < 0) return "-" + number_to_js(-value);
  if (std::isinf(value)) return "Infinity";
  // The shortest digits that read back as `value`, then JavaScript's layout:
  // plain notation for exponents from -7 to 20, scientific beyond.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const auto e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  const int k = static_cast<int>(digits.size());
  // `k` is the number of digits and `n` the position of the decimal point counted from the first
  // digit. For 1500 the text is 1.5e+03, which gives digits 15, k = 2 and n = 4.
  const int n = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  // Whole numbers are padded with n - k zeros: 15 with n = 4 becomes 1500. 1e21 has n = 22 and
  // ends up in scientific form as 1e+21.
  if (k <= n && n <= 21) return digits + std::string(static_cast<std::size_t>(n - k), '0');
  // The point falls inside the digits: 12.5 has digits 125 and n = 2.
  if (0 < n && n <= 21) return digits.substr(0, static_cast<std::size_t>(n)) + '.' + digits.substr(static_cast<std::size_t>(n));
  // 0.00015 has digits 15 and n = -3, so three zeros follow the point. 1e-7 has n = -6 and is left
  // to the scientific form.
  if (-6 < n && n <= 0) return "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  const int exponent = n - 1;
  std::string out = digits.substr(0, 1);
  if (k > 1) out += '.' + digits.substr(1);
  return out + 'e' + (exponent < 0 ? '-' : '+') + std::to_string(std::abs(exponent));
}

namespace {

// The first UTF-16 unit of the code point at `i` and the second (0 when none).
std::pair<std::uint32_t, std::uint32_t> utf16_units_at(std::string_view s, std::size_t i) {
  std::uint32_t cp = code_point_at(s, i);
  if (cp < 0x10000) return {cp, 0};
  // U+1F600 leaves 0xF600 here. Its top bits (0x3D) give the unit D83D and its low ten bits
  // (0x200) give DE00.
  cp -= 0x10000;
  return {0xd800 + (cp >> 10), 0xdc00 + (cp & 0x3ff)};
}

// Accepts the canonical decimal form only: "7" and "0" are indices, "07" and "-1" are ordinary
// keys. Ten digits are enough for the largest index and cannot overflow the 64-bit sum. `index` is
// written only on success.
bool is_array_index(const std::string& key, std::uint32_t* index) {
  if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return false;
  std::uint64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // The largest array index is 2^32 - 2, because 2^32 - 1 is the largest array length.
  if (value >= 0xffffffffu) return false;
  *index = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

bool js_less(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < common && a[i] == b[i]) ++i;
  // One string is a prefix of the other, or they are equal. Equal strings yield false, as a strict
  // ordering for sorting requires.
  if (i == common) return a.size() < b.size();
  // Back to the start of the code point where they differ: UTF-8 orders by
  // code point, UTF-16 puts U+10000 and above before U+E000..U+FFFF.
  while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xc0) == 0x80) --i;
  // Pairs compare by first unit, then second. U+1F600 (D83D DE00) therefore sorts before U+FFFD,
  // although its code point is larger.
  return utf16_units_at(a, i) < utf16_units_at(b, i);
}

// Orders keys as JavaScript enumerates sorted properties: indices first and by number, then the
// other keys by UTF-16 units. "2" comes before "10", and both come before "a".
bool js_property_less(const std::string& a, const std::string& b) {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  const bool a_index = is_array_index(a, &x);
  const bool b_index = is_array_index(b, &y);
  if (a_index != b_index) return a_index;
  return a_index ? x < y : js_less(a, b);
}

// Lists members as a JavaScript object would enumerate them: indices ascending, then the other
// keys in insertion order. Entries b:1, 2:2, b:3, 1:4 come out as 1:4, 2:2, b:3. The result points
// into `object`, which must outlive it unchanged.
std::vector<std::pair<const std::string*, const Any*>> js_object_entries(const Any& object) {
  const auto& keys = object.keys();
  const auto& values = object.items();
  std::vector<std::pair<const std::string*, const Any*>> out;
  out.reserve(keys.size());
  std::unordered_map<std::string_view, std::size_t> position;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto [it, inserted] = position.try_emplace(keys[i], out.size());
    if (inserted) {
      out.emplace_back(&keys[i], &values[i]);
    } else {
      // A repeated key keeps its first position but takes the latest value, like assigning a
      // property twice.
      out[it->second].second = &values[i];
    }
  }
  std::vector<std::pair<std::uint32_t, std::size_t>> indices;
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint32_t index = 0;
    if (is_array_index(*out[i].first, &index)) indices.emplace_back(index, i);
  }
  if (indices.empty()) return out;
  std::sort(indices.begin(), indices.end());
  std::vector<std::pair<const std::string*, const Any*>> ordered;
  ordered.reserve(out.size());
  for (const auto& [index, i] : indices) ordered.push_back(out[i]);
  std::uint32_t ignored = 0;
  for (const auto& entry : out) {
    if (!is_array_index(*entry.first, &ignored)) ordered.push_back(entry);
  }
  return ordered;
}

namespace {
// The three-byte form of a lone UTF-16 surrogate (ED A0..BF xx), which valid
// UTF-8 never holds, becomes the escape JavaScript writes for it.
void escape_lone_halves(std::string& quoted) {
  std::string out;
  out.reserve(quoted.size() + 8);
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const auto c = static_cast<unsigned char>(quoted[i]);
    // Zero when fewer than two bytes follow, so a truncated sequence at the end is copied as it
    // stands.
    const auto next = i + 2 < quoted.size() ? static_cast<unsigned char>(quoted[i + 1]) : 0;
    if (c == 0xed && next >= 0xa0 && next <= 0xbf) {
      const unsigned half = 0xd000 | ((next & 0x3fu) << 6) | (static_cast<unsigned char>(quoted[i + 2]) & 0x3fu);
      out += fmt::format("\\u{:04x}", half);
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  quoted = std::move(out);
}
}  // namespace

std::string json_quote(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  // The bytes must be unsigned: as negative chars, UTF-8 bytes from 0x80 up would pass the test
  // for control characters.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  // This runs before the closing quote is added; otherwise a truncated sequence at the end could
  // take the quote for its third byte.
  if (out.find('\xed') != std::string::npos) escape_lone_halves(out);
  out.push_back('"');
  return out;
}

std::string Any::to_json() const {
  // An undefined value gives this text only at the top. Inside an array it is written as null, and
  // an object member holding it is left out.
  if (kind_ == Kind::Undefined) return "undefined";
  // Containers are written with a stack of our own (values nest deeply).
  struct Open {
    const Any* value;
    std::vector<std::pair<const std::string*, const Any*>> entries;  // objects
    std::size_t next = 0;
    // Tells whether a comma is due. `next` cannot, because it also moves past undefined members
    // that print nothing.
    bool first = true;
  };
  std::vector<Open> open;
  std::string out;
  auto write = [&](const Any& value) {
    switch (value.kind_) {
      case Kind::Undefined:
      case Kind::Null: out += "null"; return;
      case Kind::Bool: out += value.bool_ ? "true" : "false"; return;
      case Kind::Number: out += std::isfinite(value.number_) ? number_to_js(value.number_) : "null"; return;
      case Kind::BigInt: out += std::to_string(value.big_int_); return;
      case Kind::String: out += json_quote(value.string_); return;
      case Kind::Bytes:
        // JSON.stringify of a Uint8Array gives an object keyed by index.
        out += '{';
        for (std::size_t i = 0; i < value.bytes_.size(); ++i) {
          if (i > 0) out += ',';
          out += fmt::format("\"{}\":{}", i, value.bytes_[i]);
        }
        out += '}';
        return;
      case Kind::Array:
        out += '[';
        open.push_back({&value, {}});
        return;
      case Kind::Object:
        out += '{';
        open.push_back({&value, js_object_entries(value)});
        return;
    }
  };
  write(*this);
  while (!open.empty()) {
    Open& top = open.back();
    const Any* next = nullptr;
    if (top.value->kind_ == Kind::Array) {
      if (top.next < top.value->items_.size()) {
        if (!top.first) out += ',';
        next = &top.value->items_[top.next++];
      }
    } else {
      while (top.next < top.entries.size() && top.entries[top.next].second->kind_ == Kind::Undefined) ++top.next;
      if (top.next < top.entries.size()) {
        if (!top.first) out += ',';
        out += json_quote(*top.entries[top.next].first);
        out += ':';
        next = top.entries[top.next++].second;
      }
    }
    // No child is left, so the container is closed. Its parent carries on in the next pass from
    // its own `next`.
    if (next == nullptr) {
      out += top.value->kind_ == Kind::Array ? ']' : '}';
      open.pop_back();
      continue;
    }
    top.first = false;
    write(*next);  // may grow `open`: `top` is not used after this
  }
  return out;
}

std::string Any::to_js_string() const {
  switch (kind_) {
    case Kind::Undefined: return "undefined";
    case Kind::Null: return "null";
    case Kind::Bool: return bool_ ? "true" : "false";
    case Kind::Number: return number_to_js(number_);
    case Kind::BigInt: return std::to_string(big_int_);
    case Kind::String: return string_;
    case Kind::Bytes: {
      std::string out;
      for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(bytes_[i]);
      }
      return out;
    }
    case Kind::Object: return "[object Object]";
    case Kind::Array: break;
  }
  // Array.prototype.join, nested arrays joined in place: null and undefined
  // print nothing. Walked with a stack of our own.
  std::string out;
  // Each entry holds an array and the index of its next item. [1,[2,null],3] prints 1,2,,3: the
  // comma depends on the index, so the null still leaves its empty place.
  std::vector<std::pair<const Any*, std::size_t>> open{{this, 0}};
  while (!open.empty()) {
    auto& [array, next] = open.back();
    if (next == array->items_.size()) {
      open.pop_back();
      continue;
    }
    if (next > 0) out += ',';
    // The index moves on before a nested array is queued, since growing `open` may invalidate
    // `array` and `next`.
    const Any& item = array->items_[next++];
    if (item.kind_ == Kind::Array) {
      open.emplace_back(&item, 0);
    } else if (item.kind_ != Kind::Null && item.kind_ != Kind::Undefined) {
      // Not an array, so this call returns without walking further levels.
      out += item.to_js_string();
    }
  }
  return out;
}

void Any::encode(Encoder& encoder) const {
  switch (kind_) {
    case Kind::Undefined: encoder.write_u8(127); return;
    case Kind::Null: encoder.write_u8(126); return;
    case Kind::Bool: encoder.write_u8(bool_ ? 120 : 121); return;
    case Kind::Number: {
      // Same choice as JavaScript peers, so that re-encoding is byte-identical.
      if (std::floor(number_) == number_ && std::fabs(number_) <= 2147483647.0) {
        encoder.write_u8(125);
        // The sign is passed separately because the integer cast turns -0 into 0. decode restores
        // it through `negative_zero`.
        encoder.write_var_int(static_cast<std::int64_t>(number_), std::signbit(number_));
      } else if (static_cast<double>(static_cast<float>(number_)) == number_) {
        // Taken when a float holds the value exactly: 0.5 and 2147483648 land here, 0.1 needs the
        // double below. NaN equals nothing, so it goes to the double as well.
        encoder.write_u8(124);
        encoder.write_f32(static_cast<float>(number_));
      } else {
        encoder.write_u8(123);
        encoder.write_f64(number_);
      }
      return;
    }
    case Kind::BigInt: encoder.write_u8(122); encoder.write_i64(big_int_); return;
    case Kind::String: encoder.write_u8(119); encoder.write_var_string(string_); return;
    case Kind::Bytes: encoder.write_u8(116); encoder.write_var_bytes(bytes_); return;
    case Kind::Array:
    case Kind::Object: break;
  }
  // Containers: children in order, with a stack of our own.
  std::vector<std::pair<const Any*, std::size_t>> open;
  auto open_container = [&](const Any& value) {
    encoder.write_u8(value.kind_ == Kind::Array ? 117 : 118);
    encoder.write_var_uint(value.items_.size());
    open.emplace_back(&value, 0);
  };
  open_container(*this);
  while (!open.empty()) {
    auto& [container, next] = open.back();
    if (next == container->items_.size()) {
      open.pop_back();
      continue;
    }
    // The key goes directly before its value, where decode expects it.
    if (container->kind_ == Kind::Object) encoder.write_var_string(container->keys_[next]);
    const Any& child = container->items_[next++];
    if (child.kind_ == Kind::Array || child.kind_ == Kind::Object) {
      open_container(child);  // may grow `open`: the bindings above are not used after this
    } else {
      child.encode(encoder);
    }
  }
}

// Reads one value. Each pass of the outer loop reads one tag: a non-empty container is put on the
// stack, and anything else is complete and handed upwards. On failure the result is an undefined
// value, and the containers built so far are dropped, so callers must check the decoder.
Any Any::decode(Decoder& decoder) {
  // Containers are read with a stack of our own: a peer decides how deep
  // values nest, and each level would otherwise cost a stack frame.
  struct Open {
    Any value;
    std::uint64_t remaining = 0;
    std::string key;
  };
  std::vector<Open> open;
  while (true) {
    const std::uint8_t tag = decoder.read_u8();
    if (decoder.failed()) return {};
    Any value;
    switch (tag) {
      case 127: break;
      case 126: value = null(); break;
      case 125: {
        bool negative_zero = false;
        const auto number_value = decoder.read_var_int(&negative_zero);
        value = number(negative_zero ? -0.0 : static_cast<double>(number_value));
        break;
      }
      case 124: value = number(decoder.read_f32()); break;
      case 123: value = number(decoder.read_f64()); break;
      case 122: value = big_int(decoder.read_i64()); break;
      case 121: value = boolean(false); break;
      case 120: value = boolean(true); break;
      case 119: value = string(decoder.read_var_string()); break;
      case 118:
      case 117: {
        const auto count = decoder.read_var_uint();
        value.kind_ = tag == 118 ? Kind::Object : Kind::Array;
        // An empty container is already complete and is handed on like a scalar. On the stack it
        // would wait for a child that does not come.
        if (count == 0 || decoder.failed()) break;
        if (open.size() + 1 >= static_cast<std::size_t>(max_any_depth)) {
          decoder.fail("value nested too deeply");
          return {};
        }
        // The count is just counted down, not used to reserve: memory grows with the children
        // actually read.
        open.push_back({std::move(value), count, {}});
        if (tag == 118) open.back().key = decoder.read_var_string();
        continue;
      }
      case 116: {
        const auto data = decoder.read_var_bytes();
        value = bytes(std::vector<std::uint8_t>(data.begin(), data.end()));
        break;
      }
      default: decoder.fail(fmt::format("unknown value tag {}", tag)); return {};
    }
    if (decoder.failed()) return {};
    // Hand the value to the container it belongs to, closing every container
    // it completes.
    while (true) {
      if (open.empty()) return value;
      Open& top = open.back();
      // The key was read before its value and is stored together with it, which keeps keys and
      // items at matching positions.
      if (top.value.kind_ == Kind::Object) top.value.keys_.push_back(std::move(top.key));
      top.value.items_.push_back(std::move(value));
      if (--top.remaining > 0) {
        if (top.value.kind_ == Kind::Object) top.key = decoder.read_var_string();
        break;
      }
      // The container is full and becomes the value for the next one out. In [[1]] the 1 completes
      // the inner array, which completes the outer one, which is returned.
      value = std::move(top.value);
      open.pop_back();
    }
  }
}

}  // namespace crdt
