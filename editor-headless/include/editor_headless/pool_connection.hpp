// A document's handle at the collaboration pool seen as the collaboration plugin's
// connection: the pool's messages are already the tagged byte strings the plugin reads, its
// statuses map one to one, and a refused send carries the pool's error text. Safe to use
// from any thread, as the handle is.
#pragma once

#include <editor_core/yjs/connection.hpp>

#include <sync_lib/connection_handle.hpp>

#include <memory>
#include <string>
#include <vector>

namespace editor_headless {

editor_core::yjs::CollabConnectionStatus to_collab_status(sync_lib::ConnectionStatus status);

class PoolConnection final : public editor_core::yjs::CollabConnection {
 public:
  explicit PoolConnection(std::shared_ptr<sync_lib::ConnectionHandle> handle);

  std::string document_name() const override;
  void set_message_handler(MessageHandler handler) override;
  void set_status_handler(StatusHandler handler) override;
  std::expected<void, editor_core::yjs::SendError> send_update(std::vector<std::uint8_t> update) override;
  std::expected<void, editor_core::yjs::SendError> send_awareness(std::vector<std::uint8_t> update) override;

  const std::shared_ptr<sync_lib::ConnectionHandle>& handle() const { return handle_; }

 private:
  std::shared_ptr<sync_lib::ConnectionHandle> handle_;
};

}  // namespace editor_headless
