/*
 * Builds and parses the binary frames that carry document sync, authentication and awareness
 * traffic. The encoders start from one shared frame head and append a body for their message type.
 * On the way in, decode_header splits a frame into name, type and payload; the payload then
 * becomes a document message, one kind byte followed by the body, or goes to read_sync_message to
 * be split into step and content. The functions share no state, and the decoding ones check the
 * decoder after each read and report which part was malformed.
 */
#include "sync_lib/hocuspocus.hpp"

#include "crdt/encoding.hpp"

namespace sync_lib::hocuspocus {

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every frame opens with the document's name and the message type.
crdt::Encoder frame_head(std::string_view document_name, HocuspocusMessageType type) {
  crdt::Encoder encoder;
  encoder.write_var_bytes(as_bytes(document_name));
  encoder.write_var_uint(static_cast<std::uint64_t>(type));
  return encoder;
}

DocumentMessage document_message(std::uint8_t kind, std::span<const std::uint8_t> body) {
  DocumentMessage message;
  message.reserve(body.size() + 1);
  message.push_back(kind);
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

}  // namespace

std::vector<std::uint8_t> encode_sync_message(std::string_view document_name, std::uint8_t step,
                                              std::span<const std::uint8_t> content) {
  auto encoder = frame_head(document_name, HocuspocusMessageType::Sync);
  // The step is one raw byte: every step there is fits below 0x80, where a varUint is
  // that same byte.
  encoder.write_u8(step);
  encoder.write_var_bytes(content);
  return encoder.take();
}

std::vector<std::uint8_t> encode_sync_step1(std::string_view document_name) {
  // The single zero byte is a state vector that lists no clients, so the peer is told that nothing
  // is held here yet.
  static constexpr std::uint8_t kEmptyStateVector[] = {0x00};
  return encode_sync_message(document_name, static_cast<std::uint8_t>(SyncStep::SyncStep1), kEmptyStateVector);
}

std::vector<std::uint8_t> encode_sync_update(std::string_view document_name, std::span<const std::uint8_t> update) {
  return encode_sync_message(document_name, static_cast<std::uint8_t>(SyncStep::SyncUpdate), update);
}

std::vector<std::uint8_t> encode_auth_message(std::string_view document_name, std::string_view token) {
  constexpr std::uint64_t kTokenAuth = 0;
  auto encoder = frame_head(document_name, HocuspocusMessageType::Auth);
  // A second varUint follows the frame's own type: it marks the body as a token, and the token
  // comes after it with its length in front.
  encoder.write_var_uint(kTokenAuth);
  encoder.write_var_bytes(as_bytes(token));
  return encoder.take();
}

std::vector<std::uint8_t> encode_awareness_message(std::string_view document_name,
                                                   std::span<const std::uint8_t> update) {
  auto encoder = frame_head(document_name, HocuspocusMessageType::Awareness);
  encoder.write_var_bytes(update);
  return encoder.take();
}

// The message type is returned as the number read, without a check that it is a known one, so
// callers must handle other values. For the bytes 02 61 62 07 05 the name is "ab", the type is 7,
// one byte remains, and the payload is that last 05. An empty payload is not an error.
std::expected<FrameHeader, SyncError> decode_header(std::span<const std::uint8_t> frame) {
  crdt::Decoder decoder(frame);
  // Read as bytes, not as a string: the string reader would replace malformed UTF-8 and
  // so route the frame to a name that nobody subscribed.
  const auto name = decoder.read_var_bytes();
  if (decoder.failed()) return std::unexpected(SyncError::other("Failed to decode document name"));
  const auto type = decoder.read_var_uint();
  if (decoder.failed()) return std::unexpected(SyncError::other("Failed to decode message type"));
  return FrameHeader{
      .document_name = {reinterpret_cast<const char*>(name.data()), name.size()},
      .message_type = type,
      .payload = frame.last(decoder.remaining()),
  };
}

DocumentMessage sync_document_message(std::span<const std::uint8_t> payload) {
  // The payload keeps its step and length prefix, the layout that read_sync_message takes apart.
  return document_message(kSyncDocumentMessage, payload);
}

DocumentMessage awareness_document_message(std::span<const std::uint8_t> payload) {
  crdt::Decoder decoder(payload);
  const auto presence = decoder.read_var_bytes();
  // Unlike a sync payload, this one loses its length prefix: 02 aa bb becomes the kind byte, aa,
  // bb. A payload that does not read as length-prefixed bytes is passed on whole.
  return document_message(kAwarenessDocumentMessage, decoder.failed() ? payload : presence);
}

// The step is not checked against the known steps, and bytes after the content are ignored.
std::expected<SyncMessage, SyncError> read_sync_message(std::span<const std::uint8_t> bytes) {
  crdt::Decoder decoder(bytes);
  const auto step = decoder.read_var_uint();
  if (decoder.failed()) return std::unexpected(SyncError::other("Failed to decode sync type"));
  const auto content = decoder.read_var_bytes();
  if (decoder.failed()) return std::unexpected(SyncError::other("Failed to decode sync payload"));
  return SyncMessage{.step = step, .content = content};
}

}  // namespace sync_lib::hocuspocus
