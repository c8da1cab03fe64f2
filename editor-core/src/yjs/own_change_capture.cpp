// A capture is an undo manager of its own over the page body, tracking the plugin's origin
// and recording only while its flag is up; with an endless capture time-out every recorded
// transaction joins one item, so that taking the capture back is one step. Reverting runs
// the manager's undo, which removes what the recorded transactions inserted and brings back
// what they deleted, by id: changes of others, made before or after, stay.
#include <editor_core/yjs/plugin.hpp>

#include "plugin_cells.hpp"

#include <atomic>
#include <limits>
#include <mutex>

namespace editor_core::yjs {

class OwnChangeCapture {
 public:
  ~OwnChangeCapture() {
    // The manager leaves the document's observers inside a transaction-free moment.
    std::lock_guard bridge_lock(cells->bridge.mutex);
    manager.reset();
  }

  std::shared_ptr<CollaborationPlugin::Cells> cells;
  std::shared_ptr<std::atomic<bool>> is_recording = std::make_shared<std::atomic<bool>>(true);
  std::unique_ptr<crdt::UndoManager> manager;
};

std::shared_ptr<OwnChangeCapture> CollaborationPlugin::capture_own_changes() const {
  auto capture = std::make_shared<OwnChangeCapture>();
  capture->cells = cells_;
  crdt::UndoOptions options;
  options.tracked_origins = {origin_};
  options.capture_timeout_ms = std::numeric_limits<std::uint64_t>::max();
  options.capture_transaction = [is_recording = capture->is_recording](const crdt::Transaction&) {
    return is_recording->load();
  };
  options.clock = [clock = cells_->clock] { return unix_millis(*clock); };
  std::lock_guard bridge_lock(cells_->bridge.mutex);
  YjsBridge& bridge = cells_->bridge.value;
  capture->manager = std::make_unique<crdt::UndoManager>(bridge.doc, std::vector<crdt::Shared>{bridge.fragment()},
                                                         std::move(options));
  return capture;
}

bool CollaborationPlugin::end_capture(OwnChangeCapture& capture) {
  capture.is_recording->store(false);
  std::lock_guard bridge_lock(capture.cells->bridge.mutex);
  return capture.manager->can_undo();
}

bool CollaborationPlugin::owns(const OwnChangeCapture& capture) const { return capture.cells == cells_; }

std::expected<std::optional<model::Node>, YjsError> CollaborationPlugin::revert_captured(
    OwnChangeCapture& capture) const {
  if (!owns(capture)) return std::nullopt;
  capture.is_recording->store(false);
  std::optional<model::Node> reverted;
  {
    std::lock_guard bridge_lock(cells_->bridge.mutex);
    bool has_changed = false;
    while (capture.manager->undo() == crdt::UndoManager::Outcome::Done) has_changed = true;
    if (!has_changed) return std::nullopt;
    cells_->unsent_local_change.store(true);
    YjsBridge& bridge = cells_->bridge.value;
    auto doc = read_document(*cells_, bridge);
    if (!doc) return std::unexpected(std::move(doc).error());
    // As after an undo: the owner installs this document later, and changes made before
    // that are written as changes.
    bridge.written_doc.reset();
    reverted = std::move(*doc);
  }
  send_state_diff();
  return reverted;
}

}  // namespace editor_core::yjs
