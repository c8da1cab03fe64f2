/*
 * Passes the plugin's calls on to the shared pool handle, translating only statuses and errors on
 * the way.
 */
#include <editor_headless/pool_connection.hpp>

#include <cassert>
#include <utility>

namespace editor_headless {

using editor_core::yjs::CollabConnectionStatus;
using editor_core::yjs::SendError;

CollabConnectionStatus to_collab_status(sync_lib::ConnectionStatus status) {
  switch (status) {
    case sync_lib::ConnectionStatus::Connected:
      return CollabConnectionStatus::Connected;
    case sync_lib::ConnectionStatus::Connecting:
      return CollabConnectionStatus::Connecting;
    case sync_lib::ConnectionStatus::Disconnected:
      return CollabConnectionStatus::Disconnected;
    case sync_lib::ConnectionStatus::Reconnecting:
      return CollabConnectionStatus::Reconnecting;
  }
  // The switch has no default, so a compiler can warn when an enumerator is added. A value outside
  // the enumeration stops a debug build and counts as disconnected where asserts are off.
  assert(false && "a status outside the enumeration");
  return CollabConnectionStatus::Disconnected;
}

namespace {

// Keeps only the error's text: callers can show or log why a send was refused, but not tell the
// kinds of failure apart.
std::expected<void, SendError> sent(std::expected<void, sync_lib::SyncError> result) {
  if (!result) return std::unexpected(SendError{result.error().to_string()});
  return {};
}

}  // namespace

PoolConnection::PoolConnection(std::shared_ptr<sync_lib::ConnectionHandle> handle) : handle_(std::move(handle)) {
  // The other methods use the handle without checking it.
  assert(handle_ != nullptr);
}

std::string PoolConnection::document_name() const { return handle_->document_id(); }

void PoolConnection::set_message_handler(MessageHandler handler) {
  // The lambda owns the plugin's handler and does not capture this object, so a callback kept by
  // the handle does not depend on the connection's lifetime.
  handle_->set_message_handler(
      [handler = std::move(handler)](sync_lib::hocuspocus::DocumentMessage message) { handler(message); });
}

void PoolConnection::set_status_handler(StatusHandler handler) {
  handle_->set_status_handler(
      [handler = std::move(handler)](sync_lib::ConnectionStatus status) { handler(to_collab_status(status)); });
}

std::expected<void, SendError> PoolConnection::send_update(std::vector<std::uint8_t> update) {
  return sent(handle_->send_update(std::move(update)));
}

std::expected<void, SendError> PoolConnection::send_awareness(std::vector<std::uint8_t> update) {
  return sent(handle_->send_awareness(std::move(update)));
}

}  // namespace editor_headless
