// What an item carries. Lengths count the units that positions count on the
// wire: UTF-16 code units for strings, elements for the lists. Move-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "crdt/any.hpp"

namespace crdt {

struct Branch;
// Branch is complete only inside the library; this keeps ContentType movable
// and destructible everywhere.
struct BranchDeleter {
  void operator()(Branch* branch) const;
};

// Kinds of shared types, numbered as on the wire.
enum class TypeKind : std::uint8_t {
  Array = 0,
  Map = 1,
  Text = 2,
  XmlElement = 3,
  XmlFragment = 4,
  XmlHook = 5,
  XmlText = 6,
  Unknown = 255,
};

struct ContentDeleted {
  std::uint64_t length = 0;
};
// Legacy JSON values, kept as their JSON text ("undefined" allowed).
struct ContentJson {
  std::vector<std::string> values;
};
struct ContentBinary {
  std::vector<std::uint8_t> bytes;
};
struct ContentString {
  std::string utf8;
  std::uint64_t utf16_length = 0;
};
struct ContentEmbed {
  std::string json;
};
struct ContentFormat {
  std::string key;
  std::string json_value;
};
struct ContentType {
  TypeKind kind = TypeKind::Unknown;
  std::string node_name;  // XmlElement and XmlHook only
  std::unique_ptr<Branch, BranchDeleter> type;  // set once integrated into a document
};
struct ContentAny {
  std::vector<Any> values;
};
struct ContentDoc {
  std::string guid;
  // Behind a pointer: sub-documents are rare and a value would triple the
  // size of every item's content.
  std::shared_ptr<const Any> options;
};

using Content = std::variant<ContentDeleted, ContentJson, ContentBinary, ContentString, ContentEmbed, ContentFormat,
                             ContentType, ContentAny, ContentDoc>;

// Wire reference number of a content kind (1 = deleted … 9 = doc).
std::uint8_t content_ref(const Content& content);
std::uint64_t content_length(const Content& content);
bool content_is_countable(const Content& content);

// Cuts `content` after `offset` units and returns the right part. A string cut
// between the halves of a surrogate pair keeps its length: both halves become
// U+FFFD, as JavaScript peers do.
Content content_split(Content& content, std::uint64_t offset);
// Appends `right` to `left` when both are of a kind that can be joined.
bool content_try_merge(Content& left, Content& right);
// A copy of decoded content (never of an integrated type).
Content content_clone(const Content& content);

// Number of UTF-16 code units of a UTF-8 string.
std::uint64_t utf16_length(std::string_view utf8);
// Byte offset in `utf8` of UTF-16 offset `offset`. `splits_pair` reports an
// offset that falls between the halves of a surrogate pair.
std::size_t utf8_offset_of_utf16(std::string_view utf8, std::uint64_t offset, bool* splits_pair = nullptr);

}  // namespace crdt
