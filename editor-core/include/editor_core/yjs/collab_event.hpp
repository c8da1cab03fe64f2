// What the collaboration binding reports to the owner of an editor: the connection's
// status, other users' cursors, the document after a remote change and the page's tags.
// Plain values, moved between threads through the plugin's event channel.
#pragma once

#include <editor_core/model/node.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor_core::yjs {

// The shared connection as each attached document sees it. The values are stored and
// compared by position, so the order is fixed.
enum class CollabConnectionStatus : std::uint8_t { Connected = 0, Connecting = 1, Disconnected = 2, Reconnecting = 3 };

// The name written in logs: "Connected", "Connecting", "Disconnected", "Reconnecting".
std::string_view status_name(CollabConnectionStatus status);

// Another user's cursor, in editor positions.
struct RemoteCursor {
  std::uint64_t client_id = 0;  // the other user's Yjs client id
  std::string name;
  std::string color;
  std::uint64_t cursor = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> selection;  // anchor, head

  friend bool operator==(const RemoteCursor&, const RemoteCursor&) = default;
};

struct CollabEvent {
  // The other users' cursors; empty when the event does not carry them.
  std::vector<RemoteCursor> remote_cursors;
  // The elements of the document's "tags" array, in order, when they changed.
  std::optional<std::vector<std::string>> tags;
  // The editor document after a remote change, as read on the connection's task when the
  // change was applied: it says that the page body changed. The Yjs document may have moved
  // on since (the owner's own later changes reach it at once), so owners bring the editor
  // to the Yjs document itself, not to this copy.
  std::optional<model::Node> doc;
  // True for presence refreshes and status changes: the owner applies `doc` only when false.
  bool presence_only = false;
  std::optional<CollabConnectionStatus> status;
};

}  // namespace editor_core::yjs
