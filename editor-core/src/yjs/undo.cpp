// Grouped undo and redo over the page's Yjs document. The undo manager records every
// transaction of the plugin's own origin as one item; the plugin groups items into the
// steps the user sees (a pause, a structural change or an undo closes a group) and keeps
// per group the selection before it and how many items it spans.
#include <editor_core/yjs/plugin.hpp>

#include "plugin_cells.hpp"

#include <algorithm>
#include <mutex>

namespace editor_core::yjs {

namespace {

// Reverts (or re-applies) up to `count` items while holding the bridge, so that no received
// update can interleave and cut the group in half; answers how many were reverted.
std::uint64_t run_undo_manager(CollaborationPlugin::Cells& cells, std::uint64_t count, bool undoing) {
  std::lock_guard manager_lock(cells.undo_manager.mutex);
  crdt::UndoManager* manager = cells.undo_manager.value.get();
  if (manager == nullptr) return 0;
  std::uint64_t done = 0;
  while (done < count) {
    const auto outcome = undoing ? manager->undo() : manager->redo();
    if (outcome != crdt::UndoManager::Outcome::Done) break;
    ++done;
  }
  if (done > 0) cells.unsent_local_change.store(true);
  return done;
}

}  // namespace

void CollaborationPlugin::enable_undo() const {
  std::lock_guard bridge_lock(cells_->bridge.mutex);
  std::lock_guard manager_lock(cells_->undo_manager.mutex);
  if (cells_->undo_manager.value) return;
  YjsBridge& bridge = cells_->bridge.value;
  crdt::UndoOptions options;
  // Received and cached updates carry no origin; only the plugin's own changes are the
  // user's to undo.
  options.tracked_origins = {origin_};
  options.capture_timeout_ms = 0;
  options.clock = [clock = cells_->clock] { return unix_millis(*clock); };
  cells_->undo_manager.value = std::make_unique<crdt::UndoManager>(
      bridge.doc, std::vector<crdt::Shared>{bridge.fragment()}, std::move(options));
}

bool CollaborationPlugin::has_undo_manager() const {
  std::lock_guard lock(cells_->undo_manager.mutex);
  return cells_->undo_manager.value != nullptr;
}

bool CollaborationPlugin::undo_group_expired() const {
  std::lock_guard lock(cells_->last_change_at.mutex);
  const auto& last = cells_->last_change_at.value;
  if (!last) return true;
  const auto now = cells_->clock->steady_now();
  if (now < *last) return false;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *last).count();
  return static_cast<std::uint64_t>(elapsed) > undo_group_timeout_ms_;
}

void CollaborationPlugin::close_undo_group() const {
  std::uint64_t count = 0;
  {
    std::lock_guard lock(cells_->group_change_count.mutex);
    count = std::exchange(cells_->group_change_count.value, 0);
  }
  if (count == 0) return;
  {
    std::lock_guard start_lock(cells_->group_start_selection.mutex);
    if (const auto start = std::exchange(cells_->group_start_selection.value, std::nullopt)) {
      std::lock_guard undo_lock(cells_->undo_selections.mutex);
      cells_->undo_selections.value.push_back({start->first, start->second, count});
    }
  }
  std::lock_guard redo_lock(cells_->redo_selections.mutex);
  cells_->redo_selections.value.clear();
}

void CollaborationPlugin::touch_last_change() const {
  const auto now = cells_->clock->steady_now();
  std::lock_guard lock(cells_->last_change_at.mutex);
  cells_->last_change_at.value = now;
}

void CollaborationPlugin::count_change(std::pair<std::uint64_t, std::uint64_t> selection) const {
  if (undo_group_expired()) close_undo_group();
  bool opens_group = false;
  {
    std::lock_guard lock(cells_->group_change_count.mutex);
    opens_group = cells_->group_change_count.value++ == 0;
  }
  if (opens_group) {
    std::lock_guard lock(cells_->group_start_selection.mutex);
    cells_->group_start_selection.value = selection;
  }
  touch_last_change();
}

std::uint64_t CollaborationPlugin::group_change_count() const {
  std::lock_guard lock(cells_->group_change_count.mutex);
  return cells_->group_change_count.value;
}

std::vector<UndoGroupRecord> CollaborationPlugin::undo_selections() const {
  std::lock_guard lock(cells_->undo_selections.mutex);
  return cells_->undo_selections.value;
}

std::vector<UndoGroupRecord> CollaborationPlugin::redo_selections() const {
  std::lock_guard lock(cells_->redo_selections.mutex);
  return cells_->redo_selections.value;
}

std::optional<UndoResult> CollaborationPlugin::undo() const {
  if (group_change_count() > 0) close_undo_group();
  return step_history(/*undoing=*/true);
}

std::optional<UndoResult> CollaborationPlugin::redo() const { return step_history(/*undoing=*/false); }

std::optional<UndoResult> CollaborationPlugin::step_history(bool undoing) const {
  Cell<std::vector<UndoGroupRecord>>& from = undoing ? cells_->undo_selections : cells_->redo_selections;
  Cell<std::vector<UndoGroupRecord>>& to = undoing ? cells_->redo_selections : cells_->undo_selections;
  UndoGroupRecord record;
  {
    std::lock_guard lock(from.mutex);
    if (from.value.empty()) return std::nullopt;
    record = from.value.back();
    from.value.pop_back();
  }
  std::lock_guard bridge_lock(cells_->bridge.mutex);
  // The opposite list learns how many items this step really moved, so that stepping back
  // moves exactly those: items that others' changes left nothing to revert are skipped
  // by the manager and would otherwise shift every later group.
  record.count = run_undo_manager(*cells_, record.count, undoing);
  if (record.count == 0) return std::nullopt;
  {
    std::lock_guard lock(to.mutex);
    to.value.push_back(record);
  }
  YjsBridge& bridge = cells_->bridge.value;
  auto doc = read_document(*cells_, bridge);
  if (doc) {
    // The owner installs this document later, maybe after changes of its own made on the
    // document before: until it catches up with the page body, its changes are written as
    // changes.
    bridge.written_doc.reset();
  } else {
    kPluginLog.warn("Rebuilding the document after {} failed: {}", undoing ? "undo" : "redo", doc.error().debug());
    return std::nullopt;
  }
  // The end of the rebuilt document: a group's selection can lie beyond it when other
  // users' deletions shortened the document meanwhile.
  const std::uint64_t limit = std::max<std::uint64_t>(doc->node_size() - 1, 1);
  return UndoResult{std::move(*doc), std::min(record.from, limit), std::min(record.to, limit)};
}

bool CollaborationPlugin::can_undo() const {
  // The manager's stacks change inside the document's transactions: read them under the
  // bridge.
  std::lock_guard bridge_lock(cells_->bridge.mutex);
  std::lock_guard lock(cells_->undo_manager.mutex);
  return cells_->undo_manager.value && cells_->undo_manager.value->can_undo();
}

bool CollaborationPlugin::can_redo() const {
  std::lock_guard bridge_lock(cells_->bridge.mutex);
  std::lock_guard lock(cells_->undo_manager.mutex);
  return cells_->undo_manager.value && cells_->undo_manager.value->can_redo();
}

}  // namespace editor_core::yjs
