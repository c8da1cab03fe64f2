#include "crdt/any.hpp"

#include <fmt/format.h>

#include <cmath>

namespace crdt {
namespace {
constexpr int max_depth = 256;
}

Any Any::object(std::vector<std::string> keys, std::vector<Any> values) {
  Any a;
  a.kind_ = Kind::Object;
  a.keys_ = std::move(keys);
  a.items_ = std::move(values);
  return a;
}

bool Any::operator==(const Any& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Undefined:
    case Kind::Null: return true;
    case Kind::Bool: return bool_ == other.bool_;
    case Kind::Number: return number_ == other.number_;
    case Kind::BigInt: return big_int_ == other.big_int_;
    case Kind::String: return string_ == other.string_;
    case Kind::Bytes: return bytes_ == other.bytes_;
    case Kind::Array: return items_ == other.items_;
    case Kind::Object: return keys_ == other.keys_ && items_ == other.items_;
  }
  return false;
}

std::string number_to_js(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return "0";
  if (std::floor(value) == value && std::fabs(value) < 1e21) return fmt::format("{:.0f}", value);
  std::string text = fmt::format("{}", value);
  // fmt writes 1e+21 / 1e-07 where JavaScript writes 1e+21 / 1e-7.
  if (auto e = text.find('e'); e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    char sign = text[e + 1];
    std::string digits = text.substr(e + 2);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    text = mantissa + "e" + sign + digits;
  }
  return text;
}

std::string json_quote(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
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
  out.push_back('"');
  return out;
}

std::string Any::to_json() const {
  switch (kind_) {
    case Kind::Undefined: return "undefined";
    case Kind::Null: return "null";
    case Kind::Bool: return bool_ ? "true" : "false";
    case Kind::Number: return number_to_js(number_);
    case Kind::BigInt: return std::to_string(big_int_);
    case Kind::String: return json_quote(string_);
    case Kind::Bytes: {
      // JSON.stringify of a Uint8Array gives an object keyed by index.
      std::string out = "{";
      for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i > 0) out += ',';
        out += fmt::format("\"{}\":{}", i, bytes_[i]);
      }
      return out + "}";
    }
    case Kind::Array: {
      std::string out = "[";
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += ',';
        out += items_[i].kind_ == Kind::Undefined ? "null" : items_[i].to_json();
      }
      return out + "]";
    }
    case Kind::Object: {
      std::string out = "{";
      bool first = true;
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].kind_ == Kind::Undefined) continue;
        if (!first) out += ',';
        first = false;
        out += json_quote(keys_[i]) + ":" + items_[i].to_json();
      }
      return out + "}";
    }
  }
  return "null";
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
        encoder.write_var_int(static_cast<std::int64_t>(number_), std::signbit(number_));
      } else if (static_cast<double>(static_cast<float>(number_)) == number_) {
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
      encoder.write_u8(117);
      encoder.write_var_uint(items_.size());
      for (const auto& item : items_) item.encode(encoder);
      return;
    case Kind::Object:
      encoder.write_u8(118);
      encoder.write_var_uint(items_.size());
      for (std::size_t i = 0; i < items_.size(); ++i) {
        encoder.write_var_string(keys_[i]);
        items_[i].encode(encoder);
      }
      return;
  }
}

Any Any::decode(Decoder& decoder, int depth) {
  if (depth > max_depth) {
    decoder.fail("value nested too deeply");
    return {};
  }
  const std::uint8_t tag = decoder.read_u8();
  if (decoder.failed()) return {};
  switch (tag) {
    case 127: return undefined();
    case 126: return null();
    case 125: {
      bool negative_zero = false;
      const auto value = decoder.read_var_int(&negative_zero);
      return number(negative_zero ? -0.0 : static_cast<double>(value));
    }
    case 124: return number(decoder.read_f32());
    case 123: return number(decoder.read_f64());
    case 122: return big_int(decoder.read_i64());
    case 121: return boolean(false);
    case 120: return boolean(true);
    case 119: return string(decoder.read_var_string());
    case 118: {
      const auto count = decoder.read_var_uint();
      std::vector<std::string> keys;
      std::vector<Any> values;
      for (std::uint64_t i = 0; i < count && !decoder.failed(); ++i) {
        keys.push_back(decoder.read_var_string());
        values.push_back(decode(decoder, depth + 1));
      }
      return object(std::move(keys), std::move(values));
    }
    case 117: {
      const auto count = decoder.read_var_uint();
      std::vector<Any> values;
      for (std::uint64_t i = 0; i < count && !decoder.failed(); ++i) values.push_back(decode(decoder, depth + 1));
      return array(std::move(values));
    }
    case 116: {
      const auto data = decoder.read_var_bytes();
      return bytes(std::vector<std::uint8_t>(data.begin(), data.end()));
    }
    default: decoder.fail(fmt::format("unknown value tag {}", tag)); return {};
  }
}

}  // namespace crdt
