// The bytes of a sync server's messages, built the way the server frames them.
#pragma once

#include <cstdint>
#include <vector>

namespace sync_lib::testing {

// One length-delimited field of the server's envelope: field 1 an Ack, 2 a Reject, 3 an
// OpBroadcast, 5 an UpdateAvailable, 7 an EntityUpdate (each the record's own encoding).
inline std::vector<std::uint8_t> server_field(std::uint32_t number, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> out;
  const auto append_varint = [&out](std::uint64_t value) {
    for (; value >= 0x80; value >>= 7) out.push_back(static_cast<std::uint8_t>(value | 0x80));
    out.push_back(static_cast<std::uint8_t>(value));
  };
  append_varint((number << 3) | 2);
  append_varint(body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace sync_lib::testing
