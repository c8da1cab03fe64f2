/*
 * Keeps the Yjs document behind the editor: reads it into editor nodes, merges update bytes into
 * it, and writes tags, body edits or a whole replacement page to it. State lives in shared cells,
 * and methods that touch the document hold the bridge lock, then last_state_vector's when they
 * also work out what to send. Bytes coming in are decoded first and skipped when they count as
 * already held. Changes going out are either encoded as the difference from the last sent state
 * vector, handed to the caller, or flagged as unsent for the next mirrored transaction to carry.
 */
#include <editor_core/yjs/plugin.hpp>

#include <editor_core/model/editor_state.hpp>

#include <editor_core/yjs/binding.hpp>
#include <editor_core/yjs/layout.hpp>
#include <editor_core/yjs/populate.hpp>

#include "plugin_cells.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace editor_core::yjs {

namespace {

// Writes the id as eight bytes, most significant first: 0x0102 becomes six zero bytes, then 1,
// then 2.
crdt::Origin origin_of(std::uint64_t client_id) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>((client_id >> (56 - 8 * i)) & 0xFF);
  return bytes;
}

// The index of the first tag whose text is `tag`.
std::optional<std::uint64_t> find_tag(const crdt::Array& tags, std::string_view tag) {
  // Values without a matching text still count, so the index fits the array itself and remove_tag
  // can pass it straight to remove.
  const std::vector<crdt::Value> values = tags.to_vector();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (tag_text(values[i]) == tag) return i;
  }
  return std::nullopt;
}

// Applies `bytes`, already decoded as `decoded`, without origin unless the document holds
// everything they carry.
std::expected<void, YjsError> apply_decoded(crdt::Doc& doc, const crdt::DecodedUpdate& decoded,
                                            std::span<const std::uint8_t> bytes) {
  if (is_dominated_update(decoded, doc.state_vector())) {
    kPluginLog.debug("Skipping dominated update in apply_update (duplicate/stale)");
    return {};
  }
  if (auto applied = doc.apply_update(bytes); !applied) return std::unexpected(YjsError::ydoc(applied.error().message));
  return {};
}

}  // namespace

std::expected<model::Node, YjsError> read_document(CollaborationPlugin::Cells& cells, YjsBridge& bridge) {
  auto doc = bridge.reader.read(bridge.schema, bridge.fragment());
  // Success clears the mark as well as failure setting it, so one good read lets the mirroring
  // write again.
  cells.unreadable.store(!doc.has_value());
  if (!doc) return std::unexpected(YjsError::conversion(std::move(doc.error())));
  return std::move(*doc);
}

std::vector<std::uint8_t> take_unsent_update(CollaborationPlugin::Cells& cells, crdt::Doc& doc) {
  std::vector<std::uint8_t> update = doc.encode_state_as_update(cells.last_state_vector.value);
  // The vector moves on before anything is sent. The caller has to send the returned bytes, since
  // the next call starts after them.
  cells.last_state_vector.value = doc.encode_state_vector();
  return update;
}

// Compares only each client's last block, which relies on the blocks being in clock order. An item
// at clock 5 with length 3 ends at 8: a local clock of 8 still lets the update through, 9 counts
// as dominated. Other kinds of block need one more. An update without blocks, such as one that
// only deletes, is not dominated and gets applied.
bool is_dominated_update(const crdt::DecodedUpdate& update, const crdt::StateVector& local) {
  bool has_blocks = false;
  for (const auto& blocks : update.clients) {
    if (blocks.empty()) continue;
    has_blocks = true;
    const crdt::Block& last = blocks.back();
    const std::uint64_t end = last.id.clock + last.length + (last.kind == crdt::Block::Kind::Item ? 0 : 1);
    if (!local.has(last.id.client) || local.get(last.id.client) <= end) return false;
  }
  return has_blocks;
}

CollaborationPlugin::CollaborationPlugin(model::Schema schema, const base::Clock& clock)
    : cells_(std::make_shared<Cells>(std::move(schema), clock)) {
  {
    std::lock_guard lock(cells_->bridge.mutex);
    client_id_ = cells_->bridge.value.doc.client_id();
  }
  // Local transactions carry this origin, and own-change captures track it: a write made without
  // it would be missing from a capture.
  origin_ = origin_of(client_id_);
}

CollaborationPlugin::~CollaborationPlugin() = default;

// The value starts as false; apply turns it true on the initialized mark or once a change is
// mirrored, and aborts if it finds no bool there.
model::PluginValue CollaborationPlugin::init(const model::EditorState& state) const {
  cells_->doc_end.store(state.doc().node_size() - 1);
  return model::PluginValue::make(false);
}

// Encodes the whole document and leaves last_state_vector alone, so changes not yet sent still
// count as unsent.
std::vector<std::uint8_t> CollaborationPlugin::get_yjs_state() const {
  std::lock_guard lock(cells_->bridge.mutex);
  YjsBridge& bridge = cells_->bridge.value;
  const std::uint64_t children = bridge.fragment().length();
  std::vector<std::uint8_t> state = bridge.doc.encode_state_as_update();
  kPluginLog.debug("get_yjs_state: {} bytes, {} top-level children", state.size(), children);
  return state;
}

// Reads the fragment afresh each time and does not touch written_doc, because the caller may not
// show the result in the editor.
std::expected<model::Node, YjsError> CollaborationPlugin::get_doc_from_ydoc() const {
  std::lock_guard lock(cells_->bridge.mutex);
  auto doc = read_document(*cells_, cells_->bridge.value);
  if (doc) kPluginLog.debug("get_doc_from_ydoc: {} top-level children", doc->child_count());
  return doc;
}

// The gate stays closed for as long as the caller keeps the returned lock. The mutex is not
// recursive, so the holder must not call this again before letting go.
std::unique_lock<std::mutex> CollaborationPlugin::hold_received_updates() const {
  return std::unique_lock(cells_->received_updates_gate);
}

std::optional<model::Node> CollaborationPlugin::read_body_for_editor() const {
  std::lock_guard lock(cells_->bridge.mutex);
  YjsBridge& bridge = cells_->bridge.value;
  crdt::XmlFragment fragment = bridge.fragment();
  // An empty body and a failed read both give nullopt; only the failure sets the unreadable mark.
  if (fragment.length() == 0) return std::nullopt;
  // Nothing but the plugin's own last write changed the body since (the usual case before a
  // command): it holds that document, and reading it back would only cost time.
  if (bridge.written_doc && fragment.revision() == bridge.written_revision) return bridge.written_doc;
  // A failure marks the plugin unreadable, which its owner reports.
  auto doc = read_document(*cells_, bridge);
  if (!doc) return std::nullopt;
  // The editor shows exactly this from now on: its next change may be written whole.
  bridge.written_doc = *doc;
  // Taken under the same lock as the read, so the revision belongs to exactly the document stored
  // beside it.
  bridge.written_revision = fragment.revision();
  return std::move(*doc);
}

bool CollaborationPlugin::is_unreadable() const { return cells_->unreadable.load(); }

// Shared by all copies of the plugin. While it is set, apply mirrors nothing and send_state_diff
// returns early.
void CollaborationPlugin::set_read_only(bool read_only) const { cells_->read_only.store(read_only); }

bool CollaborationPlugin::is_read_only() const { return cells_->read_only.load(); }

std::optional<CollabEventReceiver> CollaborationPlugin::take_event_receiver() const {
  std::lock_guard lock(cells_->event_receiver.mutex);
  // Leaves nullopt behind, so only the first caller gets the receiver, whichever copy of the
  // plugin it asks.
  return std::exchange(cells_->event_receiver.value, std::nullopt);
}

void CollaborationPlugin::detach_connection() {
  // Emptying the pointer first makes a second call return early, while the local copy keeps the
  // connection alive for the log line.
  std::shared_ptr<CollabConnection> connection = std::exchange(connection_, nullptr);
  if (!connection) return;
  kPluginLog.info("Connection detached for document: {}", connection->document_name());
  std::lock_guard lock(cells_->status.mutex);
  cells_->status.value = CollabConnectionStatus::Disconnected;
}

CollabConnectionStatus CollaborationPlugin::status() const {
  std::lock_guard lock(cells_->status.mutex);
  return cells_->status.value;
}

void CollaborationPlugin::send_state_diff() const {
  // Returns before the state vector is advanced, so the difference is still there for a later
  // send.
  if (!connection_ || is_read_only()) return;
  std::vector<std::uint8_t> update;
  {
    // The caller must not hold the bridge lock; revert_captured releases it before calling. Both
    // locks are dropped again before the send.
    std::lock_guard bridge_lock(cells_->bridge.mutex);
    std::lock_guard sv_lock(cells_->last_state_vector.mutex);
    update = take_unsent_update(*cells_, cells_->bridge.value.doc);
  }
  (void)connection_->send_update(std::move(update));
}

void CollaborationPlugin::add_tag(std::string_view tag) const {
  std::lock_guard lock(cells_->bridge.mutex);
  crdt::Doc& doc = cells_->bridge.value.doc;
  crdt::Array tags = tags_array(doc);
  if (find_tag(tags, tag)) return;
  doc.transact([&](crdt::Transaction&) { tags.push({crdt::Any::string(std::string(tag))}); }, origin_);
  // Nothing is sent here. The flag makes the next mirrored transaction send the difference from
  // the last sent state, which includes the tag.
  cells_->unsent_local_change.store(true);
}

void CollaborationPlugin::remove_tag(std::string_view tag) const {
  std::lock_guard lock(cells_->bridge.mutex);
  crdt::Doc& doc = cells_->bridge.value.doc;
  crdt::Array tags = tags_array(doc);
  const auto index = find_tag(tags, tag);
  if (!index) return;
  // Removes the first match only. A deletion moves no clock of ours, so without the flag below the
  // mirroring could take everything as sent and leave it out.
  doc.transact([&](crdt::Transaction&) { tags.remove(*index, 1); }, origin_);
  cells_->unsent_local_change.store(true);
}

std::expected<void, YjsError> CollaborationPlugin::apply_cached_state(std::span<const std::uint8_t> bytes) const {
  if (bytes.empty()) return {};
  kPluginLog.info("Applying cached state: {} bytes", bytes.size());
  // Decoded before the lock is taken, so malformed bytes neither reach the document nor hold up
  // its other users.
  auto decoded = crdt::decode_update(bytes);
  if (!decoded) {
    const UpdateValidationError error{UpdateValidationError::Kind::MalformedUpdate, decoded.error().message};
    return std::unexpected(YjsError::ydoc(fmt::format("Validation failed: {}", error.message())));
  }
  std::uint64_t children = 0;
  {
    std::lock_guard lock(cells_->bridge.mutex);
    if (auto applied = apply_decoded(cells_->bridge.value.doc, *decoded, bytes); !applied) return applied;
    children = cells_->bridge.value.fragment().length();
  }
  kPluginLog.info("After cached state: {} top-level YDoc children", children);
  return {};
}

// Takes no lock itself: the caller holds the bridge's while passing it in.
std::expected<void, YjsError> CollaborationPlugin::apply_update(YjsBridge& bridge, std::span<const std::uint8_t> bytes) {
  auto decoded = crdt::decode_update(bytes);
  if (!decoded) return std::unexpected(YjsError::ydoc(decoded.error().message));
  return apply_decoded(bridge.doc, *decoded, bytes);
}

// Hands the edit's own update to the caller instead of sending it; it is empty if the transaction
// reported none. The callback runs under the bridge lock, so it must not call plugin methods that
// take that lock.
std::vector<std::uint8_t> CollaborationPlugin::edit_body(const std::function<void(crdt::XmlFragment& body)>& edit) const {
  std::vector<std::uint8_t> update;
  std::lock_guard lock(cells_->bridge.mutex);
  YjsBridge& bridge = cells_->bridge.value;
  crdt::XmlFragment fragment = bridge.fragment();
  const std::uint64_t subscription =
      bridge.doc.on_update([&](std::span<const std::uint8_t> bytes, const crdt::Transaction& txn) {
        if (update.empty() && txn.is_local()) update.assign(bytes.begin(), bytes.end());
      });
  bridge.doc.transact([&](crdt::Transaction&) { edit(fragment); }, origin_);
  // The observer refers to the local update buffer, so it has to be gone before this method
  // returns.
  bridge.doc.off_update(subscription);
  return update;
}

std::expected<void, YjsError> CollaborationPlugin::populate_from_doc(const model::Node& doc) const {
  std::vector<std::uint8_t> update;
  {
    std::lock_guard bridge_lock(cells_->bridge.mutex);
    YjsBridge& bridge = cells_->bridge.value;
    crdt::XmlFragment fragment = bridge.fragment();
    bridge.doc.transact(
        [&](crdt::Transaction& txn) {
          // Removal and refill share one transaction, so observers of the document never see the
          // page empty in between.
          if (fragment.length() > 0) fragment.remove(0, fragment.length());
          for (const model::Node& child : doc.content()) append_node(child, fragment, txn);
        },
        origin_);
    // The writer's memory of the old children is void now.
    bridge.cache.clear();
    bridge.written_doc = doc;
    // Read after the transaction, when the revision covers the new children. With the pair
    // matching, the next mirrored change may be written whole.
    bridge.written_revision = fragment.revision();
    std::lock_guard sv_lock(cells_->last_state_vector.mutex);
    update = take_unsent_update(*cells_, bridge.doc);
  }
  if (connection_) (void)connection_->send_update(std::move(update));
  return {};
}

}  // namespace editor_core::yjs
