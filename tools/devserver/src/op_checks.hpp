// What the sync socket takes from a client before any workspace is looked up: the frame
// reader, and the checks of one pushed entry on its own (its ids, its sizes, the user it
// names). A client is never trusted: whatever fails here is refused, never logged nor
// broadcast, because every other member's device would apply it.
//
// Pure functions over op-schema values; safe from any thread.
#pragma once

#include <op_schema/records.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace devserver::op_checks {

// The longest id, name, title, slug or role an entry may carry, in characters (Unicode
// code points). JSON values and addresses are bounded by the entry's size only.
inline constexpr std::size_t kMaxTextChars = 1000;
// The largest encoded entry. A push holds many (all the device's unacknowledged ones),
// so its frame is bounded separately, by the socket's read limit.
inline constexpr std::size_t kMaxEntryBytes = std::size_t{1} << 20;
// The largest message the sync socket reads; a larger one ends the connection.
inline constexpr std::size_t kMaxFrameBytes = std::size_t{64} << 20;

// The reasons of a Reject that the client tells apart.
inline constexpr std::string_view kInvalidOp = "invalid_op";
inline constexpr std::string_view kPermissionDenied = "permission_denied";
inline constexpr std::string_view kConflict = "conflict";

struct Refusal {
  std::string_view reason;
  std::string detail;
};

// One binary message of the sync socket as a client message; the error says why it is none
// (too large, or undecodable).
std::expected<op_schema::ClientMessage, std::string> read_frame(std::span<const std::uint8_t> bytes);

// The checks of an entry pushed by `user_id` that need nothing but the entry:
// - an op_id, and an operation of a known kind;
// - its user is the signed-in one: `user_id` empty, the signed-in user's, or the entry's
//   own client id (a device names its client there until it learns its user);
// - no id (a field named "id" or "..._id") holds a zero byte, and no operation's own "id"
//   is empty;
// - no text but JSON values and addresses is longer than kMaxTextChars, and the whole
//   entry is at most kMaxEntryBytes.
std::optional<Refusal> check_entry(const op_schema::LogEntry& entry, std::string_view user_id);

// The entry as the server logs and broadcasts it: its user is the signed-in user.
op_schema::LogEntry as_logged(op_schema::LogEntry entry, std::string_view user_id);

// The number of Unicode code points in UTF-8 text.
std::size_t char_count(std::string_view text);

}  // namespace devserver::op_checks
