// Helpers of the strict record decoders of the REST answers (members data, account
// records): typed reads of optional field values that base::json::read_record found,
// lists of records, and a macro that unpacks one read into a field.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_reader.hpp"

namespace sync_lib::json_records {

namespace json = base::json;

template <class T>
using Read = std::expected<T, json::Error>;

// A required field's value (read_record has made sure it is there).
inline Read<std::string> text(const std::optional<json::Value>& value) {
  auto read = json::read_string(*value);
  if (!read) return std::unexpected(std::move(read).error());
  return std::string(*read);
}

// An optional field: none when absent or null.
inline Read<std::optional<std::string>> optional_text(const std::optional<json::Value>& value) {
  if (!value) return std::optional<std::string>{};
  auto read = text(value);
  if (!read) return std::unexpected(std::move(read).error());
  return std::optional<std::string>{std::move(*read)};
}

// Each element of an array through `read_one`.
template <class T, class ReadOne>
Read<std::vector<T>> list(json::Value value, ReadOne read_one) {
  if (value.kind() != json::Kind::Array) return std::unexpected(json::invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto element : value.elements()) {
    auto read = read_one(element);
    if (!read) return std::unexpected(std::move(read).error());
    out.push_back(std::move(*read));
  }
  return out;
}

// A whole body through `read_root`; the error's text for logs.
template <class T, class ReadRoot>
std::expected<T, std::string> decode_body(std::string_view body, ReadRoot read_root) {
  auto document = json::Document::parse(body);
  if (!document) return std::unexpected(std::move(document).error().message);
  auto read = read_root(document->root());
  if (!read) return std::unexpected(std::move(read).error().message);
  return std::move(*read);
}

}  // namespace sync_lib::json_records

// Unpacks a read into a record's field; the first failure wins.
#define VARLO_READ_INTO(target, expression)                       \
  do {                                                            \
    auto read_ = (expression);                                    \
    if (!read_) return std::unexpected(std::move(read_).error()); \
    (target) = std::move(*read_);                                 \
  } while (false)
