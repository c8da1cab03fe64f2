// Strict reading of JSON records: the text is parsed once into a flat, read-only tree
// (`Document`), and typed readers walk it with the helpers below, which refuse what a
// loose DOM would let through: a repeated member, a value of another JSON type, a
// fraction where an integer belongs, nesting beyond a limit, text after the value.
// Failures carry messages in one family of templates ("missing field `{}`",
// "duplicate field `{}`", "invalid type: {}, expected {}", "invalid length {}, expected
// {}", "invalid value: {}, expected {}", "unknown variant `{}`, expected {}").
//
// Thread-safety: a Document is a plain value; a const Document and its Values may be read
// from any number of threads. The free functions are pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base::json {

struct Error {
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

// How a number was written: a negative whole number that fits 64 signed bits, a
// non-negative whole number that fits 64 unsigned bits, or anything else (fraction,
// exponent, or a whole number beyond both ranges).
enum class NumberKind : std::uint8_t { Signed, Unsigned, Float };

class Document;

// A handle on one value of a Document; valid while the Document lives and is not
// parsed again.
class Value {
 public:
  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }

  // Preconditions: the value is of the named kind.
  bool boolean() const;
  NumberKind number_kind() const;
  std::int64_t signed_integer() const;     // NumberKind::Signed
  std::uint64_t unsigned_integer() const;  // NumberKind::Unsigned
  double number() const;                   // any number, converted to a double
  std::string_view string() const;

  // Elements of an array or members of an object.
  std::size_t size() const;

  struct Member;
  class ElementIterator;
  class MemberIterator;
  template <class It>
  struct Range {
    It first;
    It last;
    It begin() const { return first; }
    It end() const { return last; }
  };
  // In document order. Preconditions: an array, an object.
  Range<ElementIterator> elements() const;
  Range<MemberIterator> members() const;

 private:
  friend class Document;
  Value(const Document* document, std::uint32_t index) : document_(document), index_(index) {}

  const Document* document_;
  std::uint32_t index_;
};

struct Value::Member {
  std::string_view key;
  Value value;
};

struct ParseOptions {
  // Arrays and objects nested this many levels deep are refused; the outermost value is
  // level 1.
  std::size_t depth_limit = 128;
};

class Document {
 public:
  Document() = default;

  // One JSON value with nothing but white space around it; strings must be valid UTF-8.
  // Numbers that do not fit a finite double are refused.
  static std::expected<Document, Error> parse(std::string_view text, ParseOptions options = {});

  // Parses into this document, reusing its storage (values of the previous text become
  // invalid). For readers that parse many small texts in a row.
  std::expected<Value, Error> reparse(std::string_view text, ParseOptions options = {});

  // Precondition: a successful parse.
  Value root() const { return Value(this, 0); }

 private:
  friend class Value;
  friend class Value::ElementIterator;
  friend class Value::MemberIterator;
  friend class TapeBuilder;

  struct Node {
    Kind kind;
    NumberKind number_kind;
    bool boolean;
    // One past the last node of this value's subtree.
    std::uint32_t end;
    // Elements or members of a container.
    std::uint32_t size;
    union {
      std::int64_t signed_integer;
      std::uint64_t unsigned_integer;
      double real;
      struct {
        std::uint32_t offset;
        std::uint32_t length;
      } text;
    };
  };

  // Containers are followed by their children; an object's children alternate between a
  // key (a String node) and the member's value.
  std::vector<Node> nodes_;
  std::string strings_;
};

class Value::ElementIterator {
 public:
  bool operator!=(const ElementIterator& other) const { return index_ != other.index_; }
  ElementIterator& operator++();
  Value operator*() const { return Value(document_, index_); }

 private:
  friend class Value;
  ElementIterator(const Document* document, std::uint32_t index) : document_(document), index_(index) {}

  const Document* document_;
  std::uint32_t index_;
};

class Value::MemberIterator {
 public:
  bool operator!=(const MemberIterator& other) const { return index_ != other.index_; }
  MemberIterator& operator++();
  Member operator*() const;

 private:
  friend class Value;
  // `index` is the member's key node.
  MemberIterator(const Document* document, std::uint32_t index) : document_(document), index_(index) {}

  const Document* document_;
  std::uint32_t index_;
};

// ---- Typed reading with messages ----

// What a value is, as the messages name it: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe(Value value);

Error invalid_type(Value value, std::string_view expected);
Error invalid_value(Value value, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
// "unknown variant `{}`, expected one of `a`, `b`" (or "expected `a`" for one).
Error unknown_variant(std::string_view name, std::span<const std::string_view> variants);

std::expected<std::string_view, Error> read_string(Value value);   // "a string"
std::expected<bool, Error> read_bool(Value value);                 // "a boolean"
std::expected<double, Error> read_f64(Value value);                // any number
std::expected<std::int64_t, Error> read_i64(Value value);          // a whole number in range
std::expected<std::uint64_t, Error> read_u64(Value value);         // a whole number, not negative ("-0" is 0)
std::expected<std::uint8_t, Error> read_u8(Value value);
std::expected<std::vector<std::string>, Error> read_string_list(Value value);  // "a sequence"

// A record with named fields, read from an object by name (any order, other names
// skipped with their values, a field named twice refused) or from an array by position.
enum class Presence : std::uint8_t {
  // Must be given in both forms.
  Required,
  // May be left out of an object, and null counts as left out; an array still holds it.
  Optional,
  // May be left out of both forms (an array may end before it).
  Defaulted,
};

struct Field {
  std::string_view name;
  Presence presence = Presence::Required;
};

struct RecordShape {
  // How messages name the record, e.g. "struct DocumentSearchIndex".
  std::string_view expecting;
  std::span<const Field> fields;
};

// For each field, its value, or none when it is absent.
std::expected<void, Error> read_record(Value value, const RecordShape& shape,
                                       std::span<std::optional<Value>> out);

template <std::size_t N>
std::expected<std::array<std::optional<Value>, N>, Error> read_record(Value value, std::string_view expecting,
                                                                      const std::array<Field, N>& fields) {
  std::array<std::optional<Value>, N> out;
  if (auto read = read_record(value, RecordShape{expecting, fields}, out); !read) {
    return std::unexpected(std::move(read).error());
  }
  return out;
}

}  // namespace base::json
