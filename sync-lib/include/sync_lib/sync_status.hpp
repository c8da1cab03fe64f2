// The sync engine's connection status, as it reports it in SyncStatusChanged: one byte,
// 0 to 4 in the order below. Plain value type.
#pragma once

#include <cstdint>
#include <string_view>

namespace sync_lib {

enum class SyncStatus : std::uint8_t {
  Disconnected = 0,  // no connection: the last one ended gracefully or the server was unreachable
  Connecting = 1,    // an attempt has begun
  Syncing = 2,       // the socket is open; resume and the first answer are in progress
  Connected = 3,     // the first answer has been handled; live exchange
  Error = 4,         // the last connection ended with an error other than unreachability
};

// "Disconnected", "Connecting", "Syncing", "Connected" or "Error".
constexpr std::string_view sync_status_name(SyncStatus status) {
  switch (status) {
    case SyncStatus::Disconnected: return "Disconnected";
    case SyncStatus::Connecting: return "Connecting";
    case SyncStatus::Syncing: return "Syncing";
    case SyncStatus::Connected: return "Connected";
    case SyncStatus::Error: return "Error";
  }
  return "Unknown";
}

}  // namespace sync_lib
