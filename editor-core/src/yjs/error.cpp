/*
 * Renders error values as text in two forms: message() gives a readable sentence, debug() a
 * variant name with its payload quoted. The errors nest, and each level adds its own prefix or
 * wrapper and asks the inner error for the same form. The kind selects the text, so kind and
 * payload have to agree wherever an inner error is read.
 */
#include <editor_core/yjs/error.hpp>

#include <fmt/format.h>

namespace editor_core::yjs {

namespace {

// The text() accessors return a reference, so their fallback needs a string that outlives the
// call.
const std::string& empty_text() {
  static const std::string empty;
  return empty;
}

// A text payload in the debug form: double-quoted, with quotes, backslashes and control
// characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string SchemaError::message() const {
  switch (kind_) {
    case Kind::UnknownNodeType:
      return fmt::format("Unknown node type: {}", text_);
    case Kind::SchemaValidation:
      return fmt::format("Schema validation failed: {}", text_);
    case Kind::InvalidAttribute:
      return fmt::format("Invalid attribute value: {}", text_);
  }
  // Reached only when kind_ holds a value outside the named ones.
  return text_;
}

std::string SchemaError::debug() const {
  switch (kind_) {
    case Kind::UnknownNodeType:
      return fmt::format("UnknownNodeType({})", quoted(text_));
    case Kind::SchemaValidation:
      return fmt::format("SchemaValidation({})", quoted(text_));
    case Kind::InvalidAttribute:
      return fmt::format("InvalidAttribute({})", quoted(text_));
  }
  return text_;
}

// Disconnected ignores text_ and gives a fixed sentence, here and in debug().
std::string ManagerError::message() const {
  switch (kind_) {
    case Kind::Socket:
      return fmt::format("WebSocket error: {}", text_);
    case Kind::Disconnected:
      return "Connection disconnected";
    case Kind::Tls:
      return fmt::format("TLS error: {}", text_);
  }
  return text_;
}

std::string ManagerError::debug() const {
  switch (kind_) {
    case Kind::Socket:
      return fmt::format("Socket({})", quoted(text_));
    case Kind::Disconnected:
      return "Disconnected";
    case Kind::Tls:
      return fmt::format("Tls({})", quoted(text_));
  }
  return text_;
}

// The reference points into payload_ and lasts no longer than this error. A payload that is not a
// string gives the empty text.
const std::string& ConnectionError::text() const {
  const auto* text = std::get_if<std::string>(&payload_);
  return text ? *text : empty_text();
}

std::string ConnectionError::message() const {
  switch (kind_) {
    case Kind::Socket:
      return fmt::format("WebSocket error: {}", text());
    case Kind::Disconnected:
      return "Connection disconnected";
    case Kind::Tls:
      return fmt::format("TLS error: {}", text());
    case Kind::Manager:
      // Kind::Manager requires a payload that manager_error() can return, because the result is
      // dereferenced directly.
      return fmt::format("Manager error: {}", manager_error()->message());
  }
  return text();
}

std::string ConnectionError::debug() const {
  switch (kind_) {
    case Kind::Socket:
      return fmt::format("Socket({})", quoted(text()));
    case Kind::Disconnected:
      return "Disconnected";
    case Kind::Tls:
      return fmt::format("Tls({})", quoted(text()));
    case Kind::Manager:
      return fmt::format("Manager({})", manager_error()->debug());
  }
  return text();
}

const std::string& YjsError::text() const {
  const auto* text = std::get_if<std::string>(&payload_);
  return text ? *text : empty_text();
}

// Prefixes add up from the outside in: an unknown type "foo" reads "Conversion error: Unknown node
// type: foo".
std::string YjsError::message() const {
  switch (kind_) {
    case Kind::Conversion:
      return fmt::format("Conversion error: {}", schema_error()->message());
    case Kind::YDoc:
      return fmt::format("YDoc error: {}", text());
    case Kind::Transaction:
      return fmt::format("Transaction error: {}", text());
    case Kind::WebSocket:
      return fmt::format("WebSocket error: {}", connection_error()->message());
  }
  return text();
}

// Quoting happens once, at the innermost text: the same error reads
// Conversion(UnknownNodeType("foo")). As in message(), Conversion needs a schema error and
// WebSocket a connection error in the payload.
std::string YjsError::debug() const {
  switch (kind_) {
    case Kind::Conversion:
      return fmt::format("Conversion({})", schema_error()->debug());
    case Kind::YDoc:
      return fmt::format("YDoc({})", quoted(text()));
    case Kind::Transaction:
      return fmt::format("Transaction({})", quoted(text()));
    case Kind::WebSocket:
      return fmt::format("WebSocket({})", connection_error()->debug());
  }
  return text();
}

std::string UpdateValidationError::message() const { return fmt::format("Malformed update: {}", decoder_message); }

}  // namespace editor_core::yjs
