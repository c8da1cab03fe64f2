// Mirroring local editor transactions into the page's Yjs document: one Yjs transaction
// and one update per editor transaction, with the undo grouping kept alongside.
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/transaction.hpp>
#include <editor_core/yjs/plugin.hpp>

#include "plugin_cells.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <variant>

namespace editor_core::yjs {

namespace {

// More maps than this since the last remote change are dropped: cursors mapped through
// them would be refreshed by the next remote change anyway.
constexpr std::uint64_t kMaxPendingStepMaps = 1000;

// Inserting a block or deleting more than two positions ends the undo group being typed.
bool is_structural(const model::Step& step) {
  const auto* replace = std::get_if<model::ReplaceStep>(&step);
  if (replace == nullptr) return false;
  if (replace->to - replace->from > 2) return true;
  for (const model::Node& node : replace->content) {
    if (!node.type().is_inline) return true;
  }
  return false;
}

std::pair<std::uint64_t, std::uint64_t> selection_range(const model::Selection& selection) {
  return {selection.first, selection.head()};
}

}  // namespace

std::uint64_t CollaborationPlugin::pending_step_map_count() const {
  std::lock_guard lock(cells_->pending_step_maps.mutex);
  return cells_->pending_step_maps.value.count;
}

model::PluginValue CollaborationPlugin::apply(const model::Transaction& tr, const model::EditorState& old_state,
                                              const model::EditorState&, const model::PluginValue& value) const {
  if (value.get<bool>() == nullptr) {
    kPluginLog.error("Invalid plugin state");
    std::abort();
  }
  cells_->doc_end.store(tr.doc().node_size() + 1);  // with the empty paragraph the state may add
  if (tr.get_meta("collab-mark-initialized") != nullptr) return model::PluginValue::make(true);
  if (tr.get_meta("collaboration-remote") != nullptr || tr.get_meta("collab") != nullptr) return value;
  if (tr.steps().empty()) return value;
  const bool is_init = tr.get_meta("init") != nullptr;
  const bool is_undo_redo = tr.get_meta("undo-redo") != nullptr;

  for (const model::Step& step : tr.steps()) {
    if (!is_structural(step)) continue;
    close_undo_group();
    std::lock_guard lock(cells_->last_change_at.mutex);
    cells_->last_change_at.value.reset();
    break;
  }

  // A document that could not be read is not what the editor shows: writing the editor's
  // stale copy over it would delete content for everyone. A viewer's edits are not the
  // page's.
  if (is_unreadable() || is_read_only()) return value;

  std::vector<std::uint8_t> update;
  bool recorded = false;
  {
    std::lock_guard bridge_lock(cells_->bridge.mutex);
    YjsBridge& bridge = cells_->bridge.value;
    std::size_t items_before = 0;
    crdt::UndoManager* manager = nullptr;
    {
      std::lock_guard manager_lock(cells_->undo_manager.mutex);
      manager = cells_->undo_manager.value.get();
      if (manager != nullptr) items_before = manager->undo_stack().size();
    }
    const crdt::ClientId client_before = bridge.doc.client_id();
    const crdt::Clock clock_before = bridge.doc.state_vector().get(client_before);
    // The update of the mirroring transaction alone: its own structs and deletions, which
    // stay small however many edits the document has seen.
    std::optional<std::vector<std::uint8_t>> own_update;
    crdt::XmlFragment fragment = bridge.fragment();
    // The state's document gains an empty paragraph at the end after the plugins ran; it
    // belongs in the shared document as much as the transaction's own change.
    const model::Node next = model::with_trailing_paragraph(tr.doc(), tr.schema());
    // Nothing but this plugin changed the fragment since its last write: it holds what was
    // written then, and writing the whole editor document over it loses nobody's change.
    // An empty fragment holds nobody's change either: the editor shows a stand-in page,
    // which its first change writes whole.
    const bool fragment_is_ours =
        fragment.length() == 0 || (bridge.written_doc && fragment.revision() == bridge.written_revision);
    if (!is_undo_redo) {
      const std::uint64_t subscription =
          bridge.doc.on_update([&](std::span<const std::uint8_t> bytes, const crdt::Transaction& txn) {
            if (!own_update && txn.is_local()) own_update.emplace(bytes.begin(), bytes.end());
          });
      bridge.doc.transact(
          [&](crdt::Transaction& txn) {
            // A failed structure check leaves the document as it is; the update still goes
            // out with whatever it holds.
            if (fragment_is_ours) {
              (void)sync_fragment(txn, fragment, next, &bridge.cache);
            } else {
              // Changes received since hold in the fragment and maybe not yet in the
              // editor's document: only what this transaction changed is written.
              (void)sync_fragment_change(txn, fragment, old_state.doc(), next, &bridge.cache);
            }
          },
          origin_);
      bridge.doc.off_update(subscription);
      if (fragment_is_ours) {
        bridge.written_doc = next;
        bridge.written_revision = fragment.revision();
      } else {
        // The fragment now holds this change on top of others that the editor may not show
        // yet: it is not the editor's document, and a later change must not be written as
        // if it were.
        bridge.written_doc.reset();
      }
    }
    {
      std::lock_guard manager_lock(cells_->undo_manager.mutex);
      // A transaction that changed nothing in the body records no item, and a group counts
      // items.
      recorded = manager != nullptr && manager->undo_stack().size() > items_before;
    }
    std::lock_guard sv_lock(cells_->last_state_vector.mutex);
    // The transaction's own update is all a peer lacks when every earlier local change went
    // out already; otherwise (the first send, an undo, a change made elsewhere) the
    // difference from the last sent state carries those too.
    const bool changed_elsewhere = cells_->unsent_local_change.exchange(false);
    // No clock is recorded before the first send.
    const bool all_sent =
        !is_undo_redo && !changed_elsewhere && cells_->sent_own_clock == std::pair{client_before, clock_before};
    if (all_sent) {
      // A transaction that changed nothing still sends an update, an empty one.
      update = own_update ? std::move(*own_update) : std::vector<std::uint8_t>{0, 0};
      cells_->last_state_vector.value = bridge.doc.encode_state_vector();
    } else {
      update = take_unsent_update(*cells_, bridge.doc);
    }
    const crdt::ClientId client_after = bridge.doc.client_id();
    cells_->sent_own_clock = std::pair{client_after, bridge.doc.state_vector().get(client_after)};
  }

  kPluginLog.debug("Sending {} bytes update to server", update.size());
  if (connection_) {
    if (auto sent = connection_->send_update(std::move(update)); !sent) {
      kPluginLog.error("Failed to send update through ConnectionHandle: {}", sent.error().message);
    }
  }

  if (!is_undo_redo && !is_init && recorded) count_change(selection_range(old_state.selection()));

  if (!is_init) {
    std::lock_guard lock(cells_->pending_step_maps.mutex);
    PendingStepMaps& pending = cells_->pending_step_maps.value;
    pending.maps.insert(pending.maps.end(), tr.maps().begin(), tr.maps().end());
    pending.count += tr.maps().size();
    if (pending.count > kMaxPendingStepMaps) {
      pending.maps.clear();
      pending.count = 0;
    }
    if (awareness_) {
      std::vector<RemoteCursor> cursors;
      {
        std::lock_guard awareness_lock(awareness_->mutex);
        cursors = awareness_->state.remote_cursors();
      }
      if (!cursors.empty()) {
        cursors = map_remote_cursors(std::move(cursors), pending.maps, cells_->doc_end.load());
        (void)cells_->event_sender->send(CollabEvent{.remote_cursors = std::move(cursors), .presence_only = true});
      }
    }
  }
  return model::PluginValue::make(true);
}

}  // namespace editor_core::yjs
