// One page's editor without a window: its editing core (state, schema, keymaps, the default
// extensions), the collaboration plugin that binds it to the page's Yjs document, the other
// users' cursors, the page's binding to the local store and the read-only flag. Its owner
// applies the plugin's events to it; when it ends it caches the page's Yjs state and writes
// the page's search record, unless it is read-only.
//
// Used by one owner thread at a time (the assistant's tool thread, or the interface thread
// through the editor widget); the plugin's events are received outside it and applied on
// that thread.
#pragma once

#include <editor_core/core/collaboration_bridge.hpp>
#include <editor_core/core/editor_core.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/yjs/collab_event.hpp>
#include <editor_core/yjs/connection.hpp>

#include <sync_lib/local_store.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace editor_headless {

// The page a session edits and the store its state is cached in.
struct DocumentBinding {
  std::string document_id;
  std::shared_ptr<sync_lib::LocalStore> store;
};

// One editing action: typed text and key strings from the editor widget; selecting a range,
// toggling a mark by name and flipping a task item from the assistant's tools. Positions are
// the editor model's.
struct SessionCommand {
  struct InsertText {
    std::string text;
  };
  struct Key {
    std::string key;  // "Mod-b", "Shift-ArrowLeft", ...
  };
  struct SetSelection {
    std::size_t from = 0;
    std::size_t to = 0;
  };
  struct ToggleMark {
    std::string mark;  // "bold", "italic", "code", "underline", "highlight", "strikethrough"
  };
  struct ToggleTask {
    std::size_t position = 0;  // where the task item starts
  };
  std::variant<InsertText, Key, SetSelection, ToggleMark, ToggleTask> value;
};

// What a session operation leaves: a copy of the state and of the remote cursors, which
// later operations do not change.
struct SessionUpdate {
  editor_core::model::EditorState state;
  std::vector<editor_core::yjs::RemoteCursor> remote_cursors;
  bool presence_only = false;
  // False when a key found no command.
  bool handled = true;
};

class HeadlessSession {
 public:
  // `core`'s context holds the plugin; `document` is present for every page of the store.
  HeadlessSession(editor_core::core::EditorCore core, std::optional<DocumentBinding> document);
  HeadlessSession(HeadlessSession&& other) noexcept;
  HeadlessSession& operator=(HeadlessSession&&) = delete;
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;
  // Caches the page's Yjs state and indexes the page for search (nothing while read-only
  // or without a page); failures are logged, not reported.
  ~HeadlessSession();

  editor_core::core::EditorCore& core() { return core_; }
  const editor_core::core::EditorCore& core() const { return core_; }
  const editor_core::model::EditorState& state() const { return core_.state(); }
  const std::vector<editor_core::yjs::RemoteCursor>& remote_cursors() const { return remote_cursors_; }
  const std::optional<DocumentBinding>& document() const { return document_; }
  const std::shared_ptr<editor_core::core::CollaborationBridge>& plugin() const { return core_.context().bridge; }

  // The viewer's role: commands other than moving the selection are refused, the plugin
  // sends nothing of its own, and nothing is cached at the end.
  bool is_read_only() const { return read_only_; }
  void set_read_only(bool read_only);
  // A session opened without any stored state shows an empty page until the server's
  // arrives: editing before then would add a second title beside the page's own. While
  // set, editing commands wait for the plugin's first sync.
  void set_awaits_first_sync(bool awaits) { awaits_first_sync_ = awaits; }
  // Whether the session was opened without stored state (whether the server's has come
  // since is the plugin's has_synced).
  bool awaits_first_sync() const { return awaits_first_sync_; }

  SessionUpdate snapshot(bool presence_only) const;
  // Takes the event's cursors and, when it reports a changed document (not a presence
  // event), brings the editor to the page's Yjs document as a remote change (not sent
  // back): the event's own copy of the document may predate commands run since, so it is
  // not shown. Tags and statuses are the owner's.
  SessionUpdate apply_event(const editor_core::yjs::CollabEvent& event);
  // The plugin's event receiver, to the first caller only.
  std::optional<editor_core::yjs::CollabEventReceiver> take_plugin_receiver();

  // Applies one command, after bringing the editor to the page's Yjs document; received
  // updates wait meanwhile, so the command's change is written over what the editor showed.
  // A read-only session refuses all but SetSelection (presence_only true, nothing changed);
  // a command that does not apply changes nothing, and a key without a binding answers
  // handled false.
  SessionUpdate run_editor_command(const SessionCommand& command);

 private:
  void cache_and_index();
  // Brings the editor's document to the page body in the Yjs document, with the selection
  // mapped, unless the body is empty or unreadable. The caller holds back received updates.
  void catch_up_with_page();
  // A selection end between top-level blocks moves into the nearest block.
  void normalise_selection();
  void refresh_remote_cursors();
  void publish_selection();
  // The extensions' binding of `key`, else the base keymap's; false when neither applies.
  bool run_key(std::string_view key);
  // Read-only, or (logged once) a document that cannot be read or has not synced yet.
  bool refuses_edits();

  editor_core::core::EditorCore core_;
  std::vector<editor_core::yjs::RemoteCursor> remote_cursors_;
  std::optional<DocumentBinding> document_;
  bool read_only_ = false;
  bool awaits_first_sync_ = false;
  // The reason last logged for refusing edits: each is logged once.
  std::string_view logged_refusal_;
  // The page body last caught up with and the editor's document right after: while both
  // stand, the editor shows the body and catching up has nothing to do.
  std::optional<editor_core::model::Node> caught_up_body_;
  std::optional<editor_core::model::Node> caught_up_view_;
};

// `position` moved into the nearest top-level block when it lies between blocks: before a
// block, to the start of its content; after the last, to the end of the last block's
// content. Positions inside a block, and those that do not resolve, stay.
std::size_t nearest_text_position(const editor_core::model::Node& document, std::size_t position);

// The search record's title: the texts of the first title or heading block's text
// children, run together; empty without one.
std::string search_title(const editor_core::model::Node& document);

}  // namespace editor_headless
