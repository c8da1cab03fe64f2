// The error of the key-value store, the WebSocket transport and a datasource's SQL
// connection. Each case carries one message; the display text is what the layers above
// keep (they wrap it into their own errors as text), so it must stay exact.
#pragma once

#include <string>
#include <utility>

#include <fmt/format.h>

namespace sync_stack_local {

class StoreError {
 public:
  enum class Kind {
    Storage,
    Transaction,
    TableNotFound,
    Unsupported,
    Transport,
    Codec,
    Other,
  };

  StoreError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static StoreError storage(std::string message) { return {Kind::Storage, std::move(message)}; }
  static StoreError transaction(std::string message) {
    return {Kind::Transaction, std::move(message)};
  }
  static StoreError table_not_found(std::string message) {
    return {Kind::TableNotFound, std::move(message)};
  }
  static StoreError unsupported(std::string message) {
    return {Kind::Unsupported, std::move(message)};
  }
  static StoreError transport(std::string message) { return {Kind::Transport, std::move(message)}; }
  static StoreError codec(std::string message) { return {Kind::Codec, std::move(message)}; }
  static StoreError other(std::string message) { return {Kind::Other, std::move(message)}; }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  // "storage error: disk I/O error", or the message alone for Other.
  std::string display() const;

  bool operator==(const StoreError&) const = default;

 private:
  Kind kind_;
  std::string message_;
};

}  // namespace sync_stack_local

template <>
struct fmt::formatter<sync_stack_local::StoreError> : fmt::formatter<std::string> {
  template <class FormatContext>
  auto format(const sync_stack_local::StoreError& error, FormatContext& context) const {
    return fmt::formatter<std::string>::format(error.display(), context);
  }
};
