/*
 * Bounds and vets what a client sends before it reaches the log. read_frame turns the bytes of one
 * message into a ClientMessage, check_entry judges a single entry and returns the first refusal it
 * meets, and as_logged rewrites the entry's user. Because check_entry also accepts an empty user
 * or the client id there, an entry's user_id names the signed-in user for certain after as_logged,
 * not before.
 */
#include "op_checks.hpp"

#include "op_routing.hpp"

#include <op_schema/codec.hpp>
#include <op_schema/op_texts.hpp>

#include <utility>

namespace devserver::op_checks {
namespace {

// Texts bounded by the entry's size only: JSON values and picture addresses.
bool is_size_bounded_only(std::string_view field) {
  return field == "value_json" || field == "config_json" || field == "thumbnail_url" ||
         field == "thumbnail_dark_url";
}

Refusal invalid_entry(std::string detail) { return {kInvalidOp, std::move(detail)}; }

std::optional<Refusal> check_entry_text(std::string_view where, std::string_view field, std::string_view text) {
  // The field's name decides whether a zero byte matters: the same byte in a title passes this
  // test.
  if (op_schema::names_an_id(field) && !op_schema::is_key_safe_id(text)) {
    return invalid_entry(std::string(where) + "." + std::string(field) + " holds a zero byte");
  }
  if (!is_size_bounded_only(field) && char_count(text) > kMaxTextChars) {
    return invalid_entry(std::string(where) + "." + std::string(field) + " is longer than " +
                   std::to_string(kMaxTextChars) + " characters");
  }
  return std::nullopt;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
    // points: "é" is C3 A9, where C3 counts and A9 does not, giving 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::expected<op_schema::ClientMessage, std::string> read_frame(std::span<const std::uint8_t> bytes) {
  // The size is tested before decoding, so an oversized message costs no parsing.
  if (bytes.size() > kMaxFrameBytes) {
    return std::unexpected("a message of " + std::to_string(bytes.size()) + " bytes is over the limit of " +
                           std::to_string(kMaxFrameBytes));
  }
  auto message = op_schema::decode<op_schema::ClientMessage>(bytes);
  if (!message) return std::unexpected("undecodable ClientMessage: " + message.error().to_string());
  return std::move(*message);
}

std::optional<Refusal> check_entry(const op_schema::LogEntry& entry, std::string_view user_id) {
  if (entry.op_id.empty()) return invalid_entry("the entry has no op_id");
  for (const auto& [field, text] : {std::pair<std::string_view, const std::string&>{"op_id", entry.op_id},
                                    {"client_id", entry.client_id},
                                    {"undo_group_id", entry.undo_group_id},
                                    {"user_id", entry.user_id}}) {
    if (auto refused = check_entry_text("LogEntry", field, text)) return refused;
  }
  if (!entry.user_id.empty() && entry.user_id != user_id && entry.user_id != entry.client_id) {
    return Refusal{kPermissionDenied, "the entry names user " + entry.user_id + ", not the signed-in user " +
                                          std::string(user_id)};
  }
  // Both levels must be filled, since the code below dereferences them to name the kind and walk
  // the texts.
  if (!entry.op || !entry.op->op) return invalid_entry("the entry carries no operation");
  if (const auto size = entry.encoded_len(); size > kMaxEntryBytes) {
    return invalid_entry("an entry of " + std::to_string(size) + " bytes is over the limit of " +
                   std::to_string(kMaxEntryBytes));
  }
  const auto& op = *entry.op->op;
  const std::string_view kind = kind_name(op);
  std::optional<Refusal> refused;
  op_schema::for_each_text(op, [&](std::string_view field, const std::string& text) {
    // The callback has no way to end the walk, so later texts are skipped to keep the first
    // refusal.
    if (refused) return;
    if (field == "id" && text.empty()) {
      refused = invalid_entry(std::string(kind) + ".id is empty");
      return;
    }
    refused = check_entry_text(kind, field, text);
  });
  return refused;
}

op_schema::LogEntry as_logged(op_schema::LogEntry entry, std::string_view user_id) {
  entry.user_id = std::string(user_id);
  return entry;
}

}  // namespace devserver::op_checks
