// The plugin's side of its document's connection: attaching it, the Yjs sync exchange with
// the server (answering state requests, applying received updates and reporting the new
// document), the push of offline state after the first sync, the observer of the page's
// tags and the status reports.
//
// The handlers run on the connection's task and reach the plugin's shared cells only, one
// cell at a time, never the plugin object.
#include <editor_core/yjs/diff.hpp>
#include <editor_core/yjs/layout.hpp>
#include <editor_core/yjs/plugin.hpp>

#include "plugin_cells.hpp"

#include <crdt/encoding.hpp>

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace editor_core::yjs {

namespace {

constexpr std::uint64_t kSyncStep1 = 0;
constexpr std::uint64_t kSyncStep2 = 1;
constexpr std::uint64_t kSyncUpdate = 2;
constexpr std::uint8_t kSyncTag = 0;
constexpr std::uint8_t kAwarenessTag = 1;

constexpr std::string_view kNoChangeLabel = "Post-sync fallback (no-change)";
constexpr std::string_view kChangedLabel = "Post-SyncStep2 fallback";

// What the message handler works with: shares of the plugin's cells, so that the handler
// never needs the plugin object.
struct AttachmentContext {
  std::shared_ptr<std::atomic<bool>> offline_state_pending;
  std::shared_ptr<CollaborationPlugin::Cells> cells;
  // Weak: the connection keeps the handler, which must not keep the connection.
  std::weak_ptr<CollabConnection> connection;
  std::shared_ptr<SharedAwareness> awareness;
};

// An update that carries no struct and deletes nothing.
bool is_empty_update(const std::vector<std::uint8_t>& update) {
  return update.size() == 2 && update[0] == 0 && update[1] == 0;
}

void send_to_server(const AttachmentContext& context, std::vector<std::uint8_t> update) {
  // A closed connection has nobody to send to; the next attachment syncs anew.
  if (auto connection = context.connection.lock()) (void)connection->send_update(std::move(update));
}

void post_sync(const AttachmentContext& context, std::string_view label) {
  CollaborationPlugin::Cells& cells = *context.cells;
  cells.synced.store(true);
  {
    std::lock_guard lock(cells.first_sync_callback.mutex);
    if (auto callback = std::exchange(cells.first_sync_callback.value, nullptr)) {
      kPluginLog.info("First sync complete ({}), clearing cache", label);
      callback();
    }
  }
  if (!context.offline_state_pending->exchange(false)) return;
  // A viewer's offline state is not the page's.
  if (cells.read_only.load()) return;
  std::vector<std::uint8_t> state;
  {
    std::lock_guard lock(cells.bridge.mutex);
    state = cells.bridge.value.doc.encode_state_as_update();
  }
  if (is_empty_update(state)) return;
  kPluginLog.debug("Pushing {} bytes offline state to server ({})", state.size(), label);
  send_to_server(context, std::move(state));
}

// The server asks for what it lacks beyond `decoder`'s state vector.
void answer_state_request(const AttachmentContext& context, crdt::Decoder& decoder) {
  const std::span<const std::uint8_t> vector_bytes = decoder.read_var_bytes();
  if (decoder.failed()) return;
  auto server_state = crdt::StateVector::decode(vector_bytes);
  if (!server_state) return;
  // The answer carries everything the server lacks: no separate push is needed.
  context.offline_state_pending->store(false);
  CollaborationPlugin::Cells& cells = *context.cells;
  std::vector<std::uint8_t> difference;
  {
    std::lock_guard lock(cells.bridge.mutex);
    crdt::Doc& doc = cells.bridge.value.doc;
    if (cells.read_only.load()) {
      // Others' content the server lacks may still go; this replica's own may not.
      const crdt::ClientId own = doc.client_id();
      server_state->set(own, std::max(server_state->get(own), doc.state_vector().get(own)));
    }
    difference = doc.encode_state_as_update(server_state->encode());
  }
  if (is_empty_update(difference)) return;
  kPluginLog.debug("SyncStep1 response: {} byte delta", difference.size());
  send_to_server(context, std::move(difference));
}

// SyncStep2 and Update: the server's state or a change, applied unless already known.
std::expected<void, YjsError> apply_received(const AttachmentContext& context, crdt::Decoder& decoder) {
  const std::span<const std::uint8_t> update = decoder.read_var_bytes();
  if (decoder.failed()) return std::unexpected(YjsError::ydoc(fmt::format("Failed to read update: {}", decoder.error())));
  if (update.empty()) {
    post_sync(context, kNoChangeLabel);
    return {};
  }
  auto decoded = crdt::decode_update(update);
  if (!decoded) return std::unexpected(YjsError::ydoc(decoded.error().message));

  CollaborationPlugin::Cells& cells = *context.cells;
  // Not while the editor's owner brings the editor to the Yjs document and runs a command:
  // the command must be written over exactly what the editor showed.
  std::lock_guard gate(cells.received_updates_gate);
  bool dominated = false;
  {
    std::lock_guard lock(cells.bridge.mutex);
    dominated = is_dominated_update(*decoded, cells.bridge.value.doc.state_vector());
  }
  if (dominated) {
    kPluginLog.debug("Skipping dominated update (duplicate/stale)");
    post_sync(context, kNoChangeLabel);
    return {};
  }

  std::optional<model::Node> before;
  {
    std::lock_guard lock(cells.bridge.mutex);
    YjsBridge& bridge = cells.bridge.value;
    // The reader answers its last document again unless the body changed since.
    if (auto read = bridge.reader.read(bridge.schema, bridge.fragment())) before = std::move(*read);
  }
  std::vector<std::uint8_t> state_after;
  {
    std::lock_guard lock(cells.bridge.mutex);
    crdt::Doc& doc = cells.bridge.value.doc;
    // The commit runs the document's observers: a tags event goes out before the
    // document's.
    if (auto applied = doc.apply_update(update); !applied) return std::unexpected(YjsError::ydoc(applied.error().message));
    state_after = doc.encode_state_vector();
  }
  std::expected<model::Node, YjsError> after = [&] {
    std::lock_guard lock(cells.bridge.mutex);
    // An unreadable document marks the plugin, so that the editor's stale document is not
    // written over the change just received.
    return read_document(cells, cells.bridge.value);
  }();
  if (!after) return std::unexpected(std::move(after.error()));
  {
    std::lock_guard lock(cells.last_state_vector.mutex);
    cells.last_state_vector.value = std::move(state_after);
  }
  if (before && diff::nodes_equal(*before, *after)) {
    post_sync(context, kNoChangeLabel);
    return {};
  }
  if (before) {
    kPluginLog.warn("Remote sync changed doc: {} -> {} top-level children", before->child_count(),
                    after->child_count());
  }
  post_sync(context, kChangedLabel);
  {
    // The new document holds what the maps described.
    std::lock_guard lock(cells.pending_step_maps.mutex);
    cells.pending_step_maps.value.maps.clear();
    cells.pending_step_maps.value.count = 0;
  }
  std::vector<RemoteCursor> cursors;
  if (context.awareness) {
    std::lock_guard lock(context.awareness->mutex);
    context.awareness->state.prune_stale(unix_millis(*cells.clock));
    cursors = context.awareness->state.remote_cursors();
  }
  (void)cells.event_sender->send(CollabEvent{.remote_cursors = std::move(cursors), .doc = std::move(*after)});
  return {};
}

std::expected<void, YjsError> handle_sync_message(const AttachmentContext& context,
                                                  std::span<const std::uint8_t> payload) {
  crdt::Decoder decoder(payload);
  const std::uint64_t sync_type = decoder.read_var_uint();
  if (decoder.failed()) {
    return std::unexpected(YjsError::ydoc(fmt::format("Failed to decode sync type: {}", decoder.error())));
  }
  switch (sync_type) {
    case kSyncStep1:
      answer_state_request(context, decoder);
      return {};
    case kSyncStep2:
    case kSyncUpdate:
      return apply_received(context, decoder);
    default:
      // A later protocol's message: nothing to apply, but the server is talking.
      post_sync(context, kNoChangeLabel);
      return {};
  }
}

void handle_connection_message(const AttachmentContext& context, std::span<const std::uint8_t> message) {
  if (message.empty()) return;
  const std::span<const std::uint8_t> payload = message.subspan(1);
  switch (message.front()) {
    case kSyncTag:
      if (auto handled = handle_sync_message(context, payload); !handled) {
        kPluginLog.error("Failed to process sync message: {}", handled.error().debug());
      }
      return;
    case kAwarenessTag:
      if (context.awareness) handle_awareness_update(*context.cells, *context.awareness, payload);
      return;
    default:
      kPluginLog.warn("Unknown message tag from collab_pool: {}", message.front());
  }
}

}  // namespace

void CollaborationPlugin::attach_connection(std::shared_ptr<CollabConnection> connection, bool offline_state_pending) {
  const std::string name = connection->document_name();
  kPluginLog.info("Attaching connection to CollaborationPlugin for document: {}", name);
  auto context = std::make_shared<const AttachmentContext>(AttachmentContext{
      .offline_state_pending = std::make_shared<std::atomic<bool>>(offline_state_pending),
      .cells = cells_,
      .connection = connection,
      .awareness = awareness_,
  });
  connection->set_message_handler(
      [context](std::span<const std::uint8_t> message) { handle_connection_message(*context, message); });

  connection->set_status_handler([cells = cells_](CollabConnectionStatus status) {
    {
      std::lock_guard lock(cells->status.mutex);
      cells->status.value = status;
    }
    kPluginLog.debug("Connection status changed to: {}", status_name(status));
    (void)cells->event_sender->send(CollabEvent{.presence_only = true, .status = status});
  });

  {
    std::lock_guard lock(cells_->bridge.mutex);
    crdt::Doc& doc = cells_->bridge.value.doc;
    crdt::Array tags = tags_array(doc);
    // Lives as long as the document. The sender is a copy: the cells own the document.
    tags.observe([sender = *cells_->event_sender, origin = origin_, tags](const crdt::Event&,
                                                                          const crdt::Transaction& txn) {
      if (txn.origin() == origin) return;
      std::vector<std::string> texts;
      for (const crdt::Value& value : tags.to_vector()) texts.push_back(tag_text(value));
      (void)sender.send(CollabEvent{.tags = std::move(texts)});
    });
  }

  connection_ = std::move(connection);
  {
    std::lock_guard lock(cells_->status.mutex);
    cells_->status.value = CollabConnectionStatus::Connected;
  }
  kPluginLog.info("Connection attached for document: {}", name);
}

bool CollaborationPlugin::has_synced() const { return cells_->synced.load(); }

void CollaborationPlugin::set_first_sync_callback(std::function<void()> callback) const {
  std::lock_guard lock(cells_->first_sync_callback.mutex);
  cells_->first_sync_callback.value = std::move(callback);
}

}  // namespace editor_core::yjs
