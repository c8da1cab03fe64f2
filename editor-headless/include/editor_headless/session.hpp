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
#include <vector>

namespace editor_headless {

// The page a session edits and the store its state is cached in.
struct DocumentBinding {
  std::string document_id;
  std::shared_ptr<sync_lib::LocalStore> store;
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

  SessionUpdate snapshot(bool presence_only) const;
  // Takes the event's cursors and, unless it is a presence event, its document as a remote
  // change (not sent back). Tags and statuses are the owner's.
  SessionUpdate apply_event(const editor_core::yjs::CollabEvent& event);
  // The plugin's event receiver, to the first caller only.
  std::optional<editor_core::yjs::CollabEventReceiver> take_plugin_receiver();

 private:
  void cache_and_index();

  editor_core::core::EditorCore core_;
  std::vector<editor_core::yjs::RemoteCursor> remote_cursors_;
  std::optional<DocumentBinding> document_;
  bool read_only_ = false;
};

// The search record's title: the texts of the first title or heading block's text
// children, run together; empty without one.
std::string search_title(const editor_core::model::Node& document);

}  // namespace editor_headless
