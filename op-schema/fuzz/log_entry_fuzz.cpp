// Feeds arbitrary bytes to the decoders of outside input: the operation-log value (and
// with it LogEntry) and the server's message. Whatever decodes must encode to bytes
// that decode again to the same encoding, and the length must match the computation.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "op_schema/codec.hpp"
#include "op_schema/local_log_entry.hpp"

namespace {

template <class R>
void check_stable(const R& record) {
  const auto bytes = op_schema::encode(record);
  if (bytes.size() != op_schema::encoded_len(record)) std::abort();
  auto again = op_schema::decode<R>(bytes);
  if (!again) std::abort();
  if (op_schema::encode(*again) != bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  if (auto entry = op_schema::LogEntry::decode(input)) check_stable(*entry);

  if (auto local = op_schema::LocalLogEntry::decode(input)) {
    auto again = op_schema::LocalLogEntry::decode(local->encode());
    if (!again || again->encode() != local->encode()) std::abort();
  }

  if (auto message = op_schema::ServerMessage::decode(input)) check_stable(*message);
  return 0;
}
