// The cells that every copy of one collaboration plugin shares (lock order in plugin.hpp).
#pragma once

#include <editor_core/model/step.hpp>
#include <editor_core/yjs/plugin.hpp>

#include <base/clock.hpp>
#include <base/log.hpp>

#include <crdt/undo.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace editor_core::yjs {

inline constexpr base::Logger kPluginLog{"editor_core::yjs::plugin"};

// Wall-clock milliseconds, a clock set before the epoch reading as zero.
inline std::uint64_t unix_millis(const base::Clock& clock) {
  const std::int64_t millis = clock.unix_millis();
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

template <class T>
struct Cell {
  template <class... Args>
  explicit Cell(Args&&... args) : value(std::forward<Args>(args)...) {}
  std::mutex mutex;
  T value;
};

struct PendingStepMaps {
  std::vector<model::StepMap> maps;
  std::uint64_t count = 0;
};

struct CollaborationPlugin::Cells {
  Cells(model::Schema schema, const base::Clock& time_source) : bridge(std::move(schema)), clock(&time_source) {
    auto [sender, receiver] = collab_event_channel();
    event_sender.emplace(std::move(sender));
    event_receiver.value.emplace(std::move(receiver));
  }

  // Held by the connection's task while it applies a received update, and by the editor's
  // owner while it brings the editor to the Yjs document and runs a command on it.
  std::mutex received_updates_gate;
  // The undo manager refers to the document, so it is declared after the bridge and goes
  // first.
  Cell<YjsBridge> bridge;
  Cell<PendingStepMaps> pending_step_maps;
  Cell<std::vector<std::uint8_t>> last_state_vector;  // encoded; empty before the first send
  // Guarded by last_state_vector's lock: this replica's client and clock when the mirroring
  // last sent, with every local change up to then.
  std::optional<std::pair<crdt::ClientId, crdt::Clock>> sent_own_clock;
  // A local change that moves no clock of ours (deleting, undoing) was made outside the
  // mirroring and is not sent yet.
  std::atomic<bool> unsent_local_change{false};
  Cell<std::unique_ptr<crdt::UndoManager>> undo_manager;
  Cell<std::optional<std::pair<std::uint64_t, std::uint64_t>>> group_start_selection;
  Cell<std::vector<UndoGroupRecord>> undo_selections;
  Cell<std::vector<UndoGroupRecord>> redo_selections;
  Cell<std::optional<std::chrono::steady_clock::time_point>> last_change_at;
  Cell<std::uint64_t> group_change_count{0u};
  Cell<CollabConnectionStatus> status{CollabConnectionStatus::Disconnected};
  std::optional<CollabEventSender> event_sender;
  Cell<std::optional<CollabEventReceiver>> event_receiver;
  Cell<std::function<void()>> first_sync_callback;
  std::atomic<bool> unreadable{false};
  std::atomic<bool> read_only{false};
  // An update or the server's state has been received since attaching.
  std::atomic<bool> synced{false};
  // The last position of the editor's document as of its last transaction: where remote
  // cursors are clamped when the editor's state is not at hand.
  std::atomic<std::uint64_t> doc_end{1};
  const base::Clock* clock;
};

// The editor document read from the bridge's fragment (whose lock the caller holds),
// keeping the unreadable mark in step with the outcome.
std::expected<model::Node, YjsError> read_document(CollaborationPlugin::Cells& cells, YjsBridge& bridge);

// The update carrying what `doc` holds beyond the state last sent, which becomes the state
// sent; the caller holds the bridge's lock and last_state_vector's.
std::vector<std::uint8_t> take_unsent_update(CollaborationPlugin::Cells& cells, crdt::Doc& doc);

// A received awareness update: stores the presences and reports the other users' cursors,
// mapped through the local changes they have not seen, as a presence event.
void handle_awareness_update(CollaborationPlugin::Cells& cells, SharedAwareness& awareness,
                             std::span<const std::uint8_t> payload);

}  // namespace editor_core::yjs
