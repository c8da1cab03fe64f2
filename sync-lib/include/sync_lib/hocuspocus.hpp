// The Hocuspocus framing of the collaboration connection: one frame per binary WebSocket
// message, each beginning with the name of the document it concerns, so that one socket
// serves every open document. Byte layouts and a worked example: sync-lib/HOCUSPOCUS_FORMAT.md.
//
// Pure functions over bytes; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "op_schema/sync_error.hpp"

namespace sync_lib::hocuspocus {

using op_schema::SyncError;

// The message types the pool writes or reads. The type travels as a 64-bit varUint, so
// a received frame may carry any other value (an unknown type).
enum class HocuspocusMessageType : std::uint64_t {
  Sync = 0,
  Awareness = 1,
  Auth = 2,
  QueryAwareness = 3,
  Stateless = 8,
};

// The steps of a Yjs sync sub-message.
enum class SyncStep : std::uint8_t { SyncStep1 = 0, SyncStep2 = 1, SyncUpdate = 2 };

// What a subscribed document receives: a kind byte, then that kind's body.
//   0x00 + the sync sub-message as it stood in the frame (step, then content)
//   0x01 + the bare presence bytes
using DocumentMessage = std::vector<std::uint8_t>;
inline constexpr std::uint8_t kSyncDocumentMessage = 0;
inline constexpr std::uint8_t kAwarenessDocumentMessage = 1;

// The head of a received frame. Borrows the frame's bytes: valid while they are.
struct FrameHeader {
  // The name's bytes as they came, without any character-set check; names compare
  // byte for byte.
  std::string_view document_name;
  std::uint64_t message_type = 0;
  // Every byte after the type, not interpreted; possibly empty.
  std::span<const std::uint8_t> payload;
};

// A Yjs sync sub-message: its step and its content (a state vector for step 1, a
// version-1 update otherwise). The content borrows the bytes it was read from.
struct SyncMessage {
  std::uint64_t step = 0;
  std::span<const std::uint8_t> content;
};

// A sync frame: the name, type 0, the step as one byte, the content as a byte string.
std::vector<std::uint8_t> encode_sync_message(std::string_view document_name, std::uint8_t step,
                                              std::span<const std::uint8_t> content);
// The sync frame that asks the server for the whole document: step 1 with the empty
// state vector.
std::vector<std::uint8_t> encode_sync_step1(std::string_view document_name);
// A sync frame of step 2 (update) carrying one queued Yjs update.
std::vector<std::uint8_t> encode_sync_update(std::string_view document_name, std::span<const std::uint8_t> update);
// The frame that introduces a document to the server: type 2, auth kind 0 (token), the token.
std::vector<std::uint8_t> encode_auth_message(std::string_view document_name, std::string_view token);
// A presence update: type 1, the update as a byte string.
std::vector<std::uint8_t> encode_awareness_message(std::string_view document_name,
                                                   std::span<const std::uint8_t> update);

// Splits a frame into name, type and payload. Fails with Other "Failed to decode
// document name" or "Failed to decode message type".
std::expected<FrameHeader, SyncError> decode_header(std::span<const std::uint8_t> frame);

// The DocumentMessage of a sync frame's payload: 0x00 and the payload unchanged.
DocumentMessage sync_document_message(std::span<const std::uint8_t> payload);
// The DocumentMessage of an awareness frame's payload: 0x01 and the content of the byte
// string it begins with, or the whole payload when it does not begin with a complete one.
DocumentMessage awareness_document_message(std::span<const std::uint8_t> payload);

// Reads a sync sub-message (a sync DocumentMessage without its kind byte). Fails with
// Other "Failed to decode sync type" or "Failed to decode sync payload".
std::expected<SyncMessage, SyncError> read_sync_message(std::span<const std::uint8_t> bytes);

}  // namespace sync_lib::hocuspocus
