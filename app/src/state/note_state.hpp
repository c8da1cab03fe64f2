// What the shell and the dispatch use of the note editing state and of the editor widget it holds: the records
// and messages, so far without behaviour. The note state fills them in.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "state/sync_manager.hpp"

namespace editor_core::yjs {
class CollaborationPlugin;
}

namespace app::state {

// The editor widget of one open document.
class Editor;

// The settings every editor of a note state is built with: the extension list, three font families and nine
// numbers (sizes, line height and paddings), in the editor's order.
struct EditorSettings {
  std::vector<std::string> font_families;
  std::vector<double> numbers;
};

// A note state's message; the note state declares its kinds.
struct NoteMessage {
  friend bool operator==(const NoteMessage&, const NoteMessage&) = default;
};

// The signed-in user as the collaborators see them: the picture address and the display name.
struct PresenceIdentity {
  std::optional<std::string> picture;
  std::optional<std::string> name;
  friend bool operator==(const PresenceIdentity&, const PresenceIdentity&) = default;
};

// Awareness updates of a document whose connection is not up yet, kept to be sent when it is: each record is its
// length (lib0's variable-length unsigned integer) followed by that many bytes.
struct AwarenessOutbox {
  std::mutex mutex;
  std::vector<std::uint8_t> bytes;
};

// The editing state of one document pane: the main one, or the database row's document beside the table.
struct NoteStateSimple {
  std::shared_ptr<Editor> editor;                // empty when no document is open here
  std::optional<std::string> open_document_id;   // set and cleared together with `editor`
  std::optional<std::string> user_id;            // the main pane's signed-in user
  EditorSettings editor_settings;
  double font_size = 16;
  // The open document's tags, in its own order.
  std::vector<std::string> tag_names;
  PresenceIdentity presence_identity;
  // The open document's collaboration plugin (copies share its document, undo stack and presences).
  std::shared_ptr<editor_core::yjs::CollaborationPlugin> collab_plugin;
  // Present while the open document waits for its connection.
  std::shared_ptr<AwarenessOutbox> awareness_outbox;

  // Resolves which of the document's tags belong to its collection (none without a manager or a document).
  void resolve_tag_scope(const std::optional<SharedSyncManager>& sync_manager);
  // Whether the editor holds a non-empty text selection (false without an editor).
  bool has_selected_text() const;
};

}  // namespace app::state
