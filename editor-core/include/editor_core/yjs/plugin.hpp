// The collaboration plugin: the editor plugin that owns a page's Yjs document and binds it
// to the editor. It applies cached and received state, seeds new documents, groups local
// changes into undo steps that revert only this user's edits, and pushes state to the
// connection.
//
// Copies of a plugin share one set of cells (the Yjs document and the undo, sync and event
// state), so copies behave as one plugin; the connection and the undo grouping time-out
// belong to each copy. Every cell has its own mutex. Where two are held at once the order
// is: the received-updates gate (hold_received_updates) before all others; the bridge, then the undo manager, then the last state vector; the pending step maps
// before the awareness state; the group start selection before the undo selections. No
// other cell is held while the bridge is being locked. Safe to use from any thread.
#pragma once

#include <editor_core/model/node.hpp>
#include <editor_core/model/node_type.hpp>
#include <editor_core/model/plugin.hpp>
#include <editor_core/yjs/awareness.hpp>
#include <editor_core/yjs/binding.hpp>
#include <editor_core/yjs/collab_event.hpp>
#include <editor_core/yjs/connection.hpp>
#include <editor_core/yjs/error.hpp>
#include <editor_core/yjs/sync.hpp>

#include <base/clock.hpp>

#include <crdt/doc.hpp>
#include <crdt/update.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor_core::yjs {

// The page's Yjs document with what reads and writes it.
struct YjsBridge {
  explicit YjsBridge(model::Schema editor_schema) : schema(std::move(editor_schema)) {}

  // The root XML fragment holding the page body, created on first use.
  crdt::XmlFragment fragment() { return doc.get_xml_fragment(fragment_name); }

  std::string fragment_name{"prosemirror"};
  crdt::Doc doc;
  model::Schema schema;
  // What the writer last wrote into the fragment; forgotten when the whole content is
  // replaced.
  SyncCache cache;
  // What the fragment's children were last read as.
  FragmentReader reader;
  // The editor document the plugin last wrote and the fragment's revision right after: while
  // both still hold, the fragment is exactly that document.
  std::optional<model::Node> written_doc;
  std::uint64_t written_revision = 0;
};

// A document's presences, shared between the plugin's copies and the connection's task.
struct SharedAwareness {
  std::mutex mutex;
  AwarenessState state;
};

// One closed undo group: the selection before it (anchor and head, or a node selection's
// position and end) and how many undo-manager items it spans.
struct UndoGroupRecord {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t count = 0;
  friend bool operator==(const UndoGroupRecord&, const UndoGroupRecord&) = default;
};

// The editor document after an undo or redo, with the selection to restore.
struct UndoResult {
  model::Node doc;
  std::uint64_t anchor = 0;
  std::uint64_t head = 0;
};

// True when every client that has blocks in `update` is already covered by `local`: its
// local clock lies strictly beyond the end of the client's last block (an item ends at its
// clock plus length, a skip or collected range one further). An update without blocks
// (deletions only) is never covered; its delete set is not examined.
bool is_dominated_update(const crdt::DecodedUpdate& update, const crdt::StateVector& local);

// The plugin's own changes to the page body over a stretch of time, kept apart from every
// other record of undo so that they can be taken back later as one, leaving everybody
// else's changes in place. Made by CollaborationPlugin::capture_own_changes; it holds the
// plugin's document alive for as long as it exists.
class OwnChangeCapture;

class CollaborationPlugin final : public model::EditorPlugin {
 public:
  // The shared cells (defined with the implementation).
  struct Cells;

  // A detached plugin over a new Yjs document with a random client id. Undo grouping and
  // the undo manager's clock read `clock`, which must outlive every copy.
  explicit CollaborationPlugin(model::Schema schema, const base::Clock& clock = base::real_clock());
  CollaborationPlugin(const CollaborationPlugin&) = default;
  CollaborationPlugin& operator=(const CollaborationPlugin&) = default;
  ~CollaborationPlugin() override;

  // The plugin's value: whether the editor state is in step with the Yjs document. A new
  // state starts false.
  model::PluginValue init(const model::EditorState& state) const override;
  model::PluginValue apply(const model::Transaction& tr, const model::EditorState& old_state,
                           const model::EditorState& state, const model::PluginValue& value) const override;

  // The Yjs document's client id, and the origin of the plugin's own Yjs transactions: the
  // id's eight bytes, most significant first.
  std::uint64_t client_id() const { return client_id_; }
  const crdt::Origin& origin() const { return origin_; }

  // The whole Yjs document as one version-1 update.
  std::vector<std::uint8_t> get_yjs_state() const;
  // The editor document read from the Yjs document. Marks the plugin unreadable when the
  // conversion fails and readable again when it succeeds.
  std::expected<model::Node, YjsError> get_doc_from_ydoc() const;
  // Holds received updates back while the lock lives: the connection's task waits with each
  // one until it is released. The owner of the editor holds it while it brings the editor
  // to the Yjs document (read_body_for_editor) and runs a command, so that the command
  // starts from what the Yjs document holds and its change is written over nothing that
  // the editor has not shown.
  std::unique_lock<std::mutex> hold_received_updates() const;
  // The page body for the editor to show: the Yjs document read as an editor document,
  // recorded as the document that the editor's next change starts from. Nothing while the
  // body is empty (the editor of a new page shows a stand-in, which its first change
  // writes) or cannot be read (the plugin is then marked unreadable). For the holder of
  // hold_received_updates, who installs the answer before its next change.
  std::optional<model::Node> read_body_for_editor() const;
  // Whether the last conversion of the Yjs document into an editor document failed: the
  // editor's document is then stale, and writing it over the Yjs document would delete
  // other users' content.
  bool is_unreadable() const;

  // The receiving end of the event channel, to the first caller of any copy only.
  std::optional<CollabEventReceiver> take_event_receiver() const;

  // Joins this copy to its document's connection, replacing an earlier one: handles the
  // messages the connection kept for it, then every later one (answering state requests,
  // applying updates and reporting the new document, presences and tags on the event
  // channel), follows its status reports and reports Connected. `offline_state_pending`
  // says that the document may hold state the server never received (read from the
  // cache or edited offline): it is pushed whole after the first sync unless a state
  // request came first.
  void attach_connection(std::shared_ptr<CollabConnection> connection, bool offline_state_pending);
  // Drops this copy's connection and reports Disconnected; nothing without one.
  void detach_connection();
  const std::shared_ptr<CollabConnection>& connection() const { return connection_; }
  CollabConnectionStatus status() const;

  // Gives this copy the document's presences (none at creation: awareness updates are then
  // ignored and nothing is published).
  void set_awareness(std::shared_ptr<SharedAwareness> awareness);
  const std::shared_ptr<SharedAwareness>& awareness() const { return awareness_; }
  // A received awareness update: stores the presences and reports the other users'
  // cursors, mapped through the local changes they have not seen, as a presence event.
  void handle_awareness_message(std::span<const std::uint8_t> payload) const;
  // Records (anchor, head) as the local cursor and selection and, when that changed them,
  // publishes the local presence. The try form gives up (false) while another thread holds
  // the presences.
  void send_local_presence(std::uint64_t anchor, std::uint64_t head) const;
  bool try_send_local_presence(std::uint64_t anchor, std::uint64_t head) const;

  // Sends what changed since the last state sent, with the document's whole delete set
  // (also when nothing changed). Nothing without a connection or while read-only; a
  // refused send is dropped.
  void send_state_diff() const;

  // A read-only plugin (its user may only view the page) sends no change of its own: it
  // mirrors no transaction, pushes no offline state and answers state requests with
  // others' content only. Shared by every copy.
  void set_read_only(bool read_only) const;
  bool is_read_only() const;

  // Runs `callback` once, at the first update or state received after attaching (replacing
  // a callback not yet run).
  void set_first_sync_callback(std::function<void()> callback) const;
  // Whether the first sync (the first update or state received) has happened.
  bool has_synced() const;

  // Appends `tag` to the page's tags unless present / removes its first occurrence. Sends
  // nothing: the change travels with the next update.
  void add_tag(std::string_view tag) const;
  void remove_tag(std::string_view tag) const;

  // Loads a stored whole-document update, without origin (so undo never reverts it).
  // Empty bytes do nothing; bytes that do not decode change nothing and fail with
  // "Validation failed: Malformed update: …"; bytes the document already holds are skipped.
  std::expected<void, YjsError> apply_cached_state(std::span<const std::uint8_t> bytes) const;
  // Applies one update to `bridge`'s document (whose lock the caller holds) without origin,
  // unless it is dominated by the document's state.
  static std::expected<void, YjsError> apply_update(YjsBridge& bridge, std::span<const std::uint8_t> bytes);

  // Runs `edit` on the page body (the root fragment) in one Yjs transaction with the
  // plugin's origin, holding the document throughout, and answers that transaction's
  // change as one version-1 update (empty when nothing changed). Sends nothing. For
  // writers that change a page without an editor.
  std::vector<std::uint8_t> edit_body(const std::function<void(crdt::XmlFragment& body)>& edit) const;

  // Replaces the whole page body with `doc` in one transaction with the plugin's origin,
  // and sends the change when a connection is attached.
  std::expected<void, YjsError> populate_from_doc(const model::Node& doc) const;

  // Undo: creates the undo manager (once), recording only the plugin's own transactions
  // in the page body, one item per transaction.
  void enable_undo() const;
  bool has_undo_manager() const;
  // Idle time after which the next change opens a new undo group (500 ms at creation).
  std::uint64_t undo_group_timeout_ms() const { return undo_group_timeout_ms_; }
  void set_undo_group_timeout_ms(std::uint64_t timeout) { undo_group_timeout_ms_ = timeout; }
  // Whether the next change opens a new group by time: no counted change yet, or more than
  // the time-out since the last one.
  bool undo_group_expired() const;
  // Ends the open group, if any, recording it with its start selection; the groups undone
  // before become unreachable.
  void close_undo_group() const;
  void touch_last_change() const;
  // Counts one mirrored local change whose state had `selection` (from, to) before it:
  // closes the open group when it expired, opens one at this selection when none is open.
  void count_change(std::pair<std::uint64_t, std::uint64_t> selection) const;
  std::uint64_t group_change_count() const;
  std::vector<UndoGroupRecord> undo_selections() const;
  std::vector<UndoGroupRecord> redo_selections() const;
  // Reverts (re-applies) the newest group of local changes as a whole and answers the
  // rebuilt document with the group's start selection clamped to it; nothing when there is
  // no group, no undo manager, or the rebuilt document cannot be read (the plugin is then
  // marked unreadable).
  std::optional<UndoResult> undo() const;
  std::optional<UndoResult> redo() const;
  bool can_undo() const;
  bool can_redo() const;

  // Starts recording this plugin's own transactions on the page body (all of them as one
  // revertible change) until end_capture. Independent of enable_undo and of the user's
  // undo groups.
  std::shared_ptr<OwnChangeCapture> capture_own_changes() const;
  // Stops recording; answers whether anything was recorded.
  static bool end_capture(OwnChangeCapture& capture);
  // Whether `capture` records this document (made by this plugin or a copy of it).
  bool owns(const OwnChangeCapture& capture) const;
  // Takes back what `capture` (owned by this plugin) recorded, answers the rebuilt editor
  // document (installed as the one last written, like an undo) and sends the change when a
  // connection is attached. Nothing when there is nothing (left) to take back: reverted
  // before, or overwritten by others since; an error when the rebuilt document cannot be
  // read.
  std::expected<std::optional<model::Node>, YjsError> revert_captured(OwnChangeCapture& capture) const;

  // How many step maps of local changes wait for the next remote document change.
  std::uint64_t pending_step_map_count() const;

  // The shared cells, for the parts of the binding built on them.
  Cells& cells() const { return *cells_; }

 private:
  std::optional<UndoResult> step_history(bool undoing) const;
  // With the presences locked.
  void publish_presence(std::uint64_t anchor, std::uint64_t head) const;

  std::shared_ptr<Cells> cells_;
  std::uint64_t client_id_ = 0;
  crdt::Origin origin_;
  std::uint64_t undo_group_timeout_ms_ = 500;
  std::shared_ptr<CollabConnection> connection_;
  std::shared_ptr<SharedAwareness> awareness_;
};

}  // namespace editor_core::yjs
