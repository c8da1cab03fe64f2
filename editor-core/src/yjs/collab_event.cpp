/*
 * Turns a connection status into fixed text; the views point at string literals, so they never
 * dangle, and a value outside the enum reads as "Disconnected".
 */
#include <editor_core/yjs/collab_event.hpp>

namespace editor_core::yjs {

std::string_view status_name(CollabConnectionStatus status) {
  switch (status) {
    case CollabConnectionStatus::Connected:
      return "Connected";
    case CollabConnectionStatus::Connecting:
      return "Connecting";
    case CollabConnectionStatus::Disconnected:
      return "Disconnected";
    case CollabConnectionStatus::Reconnecting:
      return "Reconnecting";
  }
  return "Disconnected";
}

}  // namespace editor_core::yjs
