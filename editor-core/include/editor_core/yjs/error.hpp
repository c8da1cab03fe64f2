// The errors of the binding between an editor document and its page's Yjs document, and
// of the collaboration connection it talks through. Each renders its display text with
// message() (nesting the display text of what it carries) and a debug form, the variant
// name with its payload in parentheses, with debug(). Plain values.
#pragma once

#include <memory>
#include <string>
#include <variant>

namespace editor_core::yjs {

// A node or attribute that does not fit the editor schema.
class SchemaError {
 public:
  enum class Kind { UnknownNodeType, SchemaValidation, InvalidAttribute };

  static SchemaError unknown_node_type(std::string type_name) { return {Kind::UnknownNodeType, std::move(type_name)}; }
  static SchemaError schema_validation(std::string text) { return {Kind::SchemaValidation, std::move(text)}; }
  static SchemaError invalid_attribute(std::string text) { return {Kind::InvalidAttribute, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::string message() const;
  std::string debug() const;
  friend bool operator==(const SchemaError&, const SchemaError&) = default;

 private:
  SchemaError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// The error of the collaboration pool's connection manager. `Socket` carries the
// WebSocket client's error text.
class ManagerError {
 public:
  enum class Kind { Socket, Disconnected, Tls };

  static ManagerError socket(std::string client_error) { return {Kind::Socket, std::move(client_error)}; }
  static ManagerError disconnected() { return {Kind::Disconnected, {}}; }
  static ManagerError tls(std::string text) { return {Kind::Tls, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::string message() const;
  std::string debug() const;
  friend bool operator==(const ManagerError&, const ManagerError&) = default;

 private:
  ManagerError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// The error of the collaboration connection.
class ConnectionError {
 public:
  enum class Kind { Socket, Disconnected, Tls, Manager };

  static ConnectionError socket(std::string client_error) { return {Kind::Socket, std::move(client_error)}; }
  static ConnectionError disconnected() { return {Kind::Disconnected, std::string()}; }
  static ConnectionError tls(std::string text) { return {Kind::Tls, std::move(text)}; }
  static ConnectionError manager(ManagerError error) { return {Kind::Manager, std::move(error)}; }

  Kind kind() const { return kind_; }
  // The text of Socket and Tls; empty otherwise.
  const std::string& text() const;
  // The manager error of Manager; null otherwise.
  const ManagerError* manager_error() const { return std::get_if<ManagerError>(&payload_); }
  std::string message() const;
  std::string debug() const;
  friend bool operator==(const ConnectionError&, const ConnectionError&) = default;

 private:
  ConnectionError(Kind kind, std::variant<std::string, ManagerError> payload)
      : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::variant<std::string, ManagerError> payload_;
};

// The binding's error.
class YjsError {
 public:
  enum class Kind { Conversion, YDoc, Transaction, WebSocket };

  static YjsError conversion(SchemaError error) { return {Kind::Conversion, std::move(error)}; }
  static YjsError ydoc(std::string text) { return {Kind::YDoc, std::move(text)}; }
  static YjsError transaction(std::string text) { return {Kind::Transaction, std::move(text)}; }
  static YjsError websocket(ConnectionError error) { return {Kind::WebSocket, std::move(error)}; }

  Kind kind() const { return kind_; }
  const SchemaError* schema_error() const { return std::get_if<SchemaError>(&payload_); }
  const ConnectionError* connection_error() const { return std::get_if<ConnectionError>(&payload_); }
  // The text of YDoc and Transaction; empty otherwise.
  const std::string& text() const;
  std::string message() const;
  std::string debug() const;
  friend bool operator==(const YjsError&, const YjsError&) = default;

 private:
  YjsError(Kind kind, std::variant<std::string, SchemaError, ConnectionError> payload)
      : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::variant<std::string, SchemaError, ConnectionError> payload_;
};

// Bytes offered as a version-1 update that do not decode.
struct UpdateValidationError {
  enum class Kind { MalformedUpdate };
  Kind kind = Kind::MalformedUpdate;
  std::string decoder_message;

  // "Malformed update: {decoder message}".
  std::string message() const;
};

}  // namespace editor_core::yjs
