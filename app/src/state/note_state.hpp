// The editing state of one document pane (`note_state_simple`): the open document's editor (collaborative, offline
// or absent), its header, tags and tag input, the collaboration plugin and the receiver of its collaborators'
// updates, and whether the signed-in user may edit it; with the pane's messages and the update that handles them.
//
// Thread-safety: a note state lives on the main thread and every operation here is called there. The collaboration
// plugin it shares with the editor is reached through its bridge's lock; the caching task and the update stream are
// the only parts that run elsewhere, and they hold their own references.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "editor_core/model/node.hpp"
#include "editor_core/yjs/collab_event.hpp"
#include "editor_core/yjs/connection.hpp"
#include "editor_core/yjs/title_observer.hpp"
#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/editor_style.hpp"
#include "op_schema/records.hpp"
#include "runtime/task.hpp"
#include "state/document_list_item.hpp"
#include "state/sync_manager.hpp"
#include "toolkit/subscription.hpp"
#include "toolkit/task.hpp"

namespace editor_core::core {
class CollaborationBridge;
}
namespace editor_core::yjs {
class CollaborationPlugin;
}
namespace editor_widgets {
class Editor;
}
namespace editor_widgets::providers::upload {
class UploadProvider;
}
namespace app::platform {
class FileDialogs;
}

namespace app::state {

// The editor widget of one open document.
using Editor = editor_widgets::Editor;

// The settings every editor of a note state is built with: the extension list, three font families and nine
// numbers (sizes, line height and paddings), in the editor's order.
struct EditorSettings {
  std::vector<std::string> font_families;
  std::vector<double> numbers;
};

// A user's avatar as the application keeps it: the picture's address, or none for a user shown by initials.
struct AvatarEntry {
  std::optional<std::string> picture;
  friend bool operator==(const AvatarEntry&, const AvatarEntry&) = default;
};
using AvatarMap = std::map<std::string, AvatarEntry, std::less<>>;

// What the document header shows.
struct DocumentHeaderInfo {
  std::string created_by_name;
  std::optional<AvatarEntry> created_by_avatar;
  std::string modified_by_name;
  std::optional<AvatarEntry> modified_by_avatar;
  std::optional<std::string> collection_name;
  document_list::WallTime modified_at{};
  friend bool operator==(const DocumentHeaderInfo&, const DocumentHeaderInfo&) = default;
};

// One tag of the open document: its slug and, for a tag of a collection, the collection's slug.
using TagScopeEntry = std::pair<std::string, std::optional<std::string>>;

// The plugin's receiver of collaborators' updates, shared between the note state and the stream that reads it. The
// mutex serialises the reads, so a replaced stream and its successor never read the channel at once.
struct IncomingUpdates {
  IncomingUpdates(editor_core::yjs::CollabEventReceiver events, std::uint64_t subscription_key)
      : receiver(std::move(events)), key(subscription_key) {}
  std::mutex mutex;
  editor_core::yjs::CollabEventReceiver receiver;
  const std::uint64_t key;
};

namespace note_message {
struct OpenDocument {
  std::string document_id;
  friend bool operator==(const OpenDocument&, const OpenDocument&) = default;
};
// Kinds 1, 8 and 9 come from elsewhere in the application; the note state accepts and ignores them.
struct Unused1 {
  std::string text;
  friend bool operator==(const Unused1&, const Unused1&) = default;
};
struct Editor {
  editor_widgets::EditorMessage message;
  friend bool operator==(const Editor&, const Editor&) = default;
};
struct Toolbar {
  std::uint8_t command = 0;
  std::uint8_t heading_level = 0;
  double font_size = 0;  // command 20 only
  friend bool operator==(const Toolbar&, const Toolbar&) = default;
};
struct TitleChanged {
  std::string document_id;
  std::string title;
  friend bool operator==(const TitleChanged&, const TitleChanged&) = default;
};
struct TagsChanged {
  std::string document_id;
  std::vector<std::string> tags;
  friend bool operator==(const TagsChanged&, const TagsChanged&) = default;
};
struct UndoRedoResult {
  editor_core::model::Node document;
  std::uint64_t anchor = 0;
  std::uint64_t head = 0;
  friend bool operator==(const UndoRedoResult&, const UndoRedoResult&) = default;
};
// What the collaboration plugin reports: the other users' presences, the page's tags when they changed, the page's
// document after their change, and the connection's status.
struct CollabUpdate {
  std::vector<editor_core::yjs::RemoteCursor> presences;
  std::optional<std::vector<std::string>> texts;
  std::optional<editor_core::model::Node> change;
  std::optional<editor_core::yjs::CollabConnectionStatus> status;
  friend bool operator==(const CollabUpdate&, const CollabUpdate&) = default;
};
struct Unused8 {
  friend bool operator==(const Unused8&, const Unused8&) = default;
};
struct Unused9 {
  std::string text;
  std::optional<std::string> detail;
  friend bool operator==(const Unused9&, const Unused9&) = default;
};
struct OpenImageDialog {
  friend bool operator==(const OpenImageDialog&, const OpenImageDialog&) = default;
};
struct ImageFile {
  std::string file_name;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const ImageFile&, const ImageFile&) = default;
};
struct ImagePixels {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImagePixels&, const ImagePixels&) = default;
};
struct ImageReady {
  std::string placeholder;
  std::vector<std::uint8_t> bytes;
  std::string content_type;
  std::string file_name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageReady&, const ImageReady&) = default;
};
struct UploadDone {
  std::string placeholder;
  std::string url;
  friend bool operator==(const UploadDone&, const UploadDone&) = default;
};
struct UploadFailed {
  std::string placeholder;
  friend bool operator==(const UploadFailed&, const UploadFailed&) = default;
};
struct Noop {
  friend bool operator==(const Noop&, const Noop&) = default;
};
}  // namespace note_message

// A note state's message. The variant's index is the message's kind, so the order of the alternatives is fixed.
struct NoteMessage {
  using OpenDocument = note_message::OpenDocument;
  using Editor = note_message::Editor;
  using Toolbar = note_message::Toolbar;
  using TitleChanged = note_message::TitleChanged;
  using TagsChanged = note_message::TagsChanged;
  using UndoRedoResult = note_message::UndoRedoResult;
  using CollabUpdate = note_message::CollabUpdate;
  using OpenImageDialog = note_message::OpenImageDialog;
  using ImageFile = note_message::ImageFile;
  using ImagePixels = note_message::ImagePixels;
  using ImageReady = note_message::ImageReady;
  using UploadDone = note_message::UploadDone;
  using UploadFailed = note_message::UploadFailed;
  using Noop = note_message::Noop;

  std::variant<OpenDocument, note_message::Unused1, Editor, Toolbar, TitleChanged, TagsChanged, UndoRedoResult,
               CollabUpdate, note_message::Unused8, note_message::Unused9, OpenImageDialog, ImageFile, ImagePixels,
               ImageReady, UploadDone, UploadFailed, Noop>
      value = Noop{};
  std::size_t kind() const { return value.index(); }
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
  // How long opening a document waits for the collaboration server before it opens the document offline.
  static constexpr std::chrono::seconds kDefaultEditorBuildLimit{10};

  std::shared_ptr<Editor> editor;                // empty when no document is open here or it has no editor
  DocumentHeaderInfo header;
  editor_widgets::EditorStyle editor_config;     // handed to every editor this note state creates
  std::string tag_input;
  bool tag_input_open = false;
  // The open document's tags, in its own order.
  std::vector<std::string> tag_names;
  std::optional<std::string> open_document_id;   // the open document, with or without an editor
  std::optional<std::string> user_id;            // the main pane's signed-in user
  std::optional<std::string> user_email;
  std::optional<std::string> user_name;
  std::optional<editor_core::yjs::TitleObserver> title_observer;
  std::optional<std::string> collection_slug;
  std::optional<std::vector<TagScopeEntry>> tag_scope;
  EditorSettings editor_settings;
  double font_size = 16;
  PresenceIdentity presence_identity;
  // The open document's collaboration plugin (copies share its document, undo stack and presences), and the bridge
  // whose lock guards its connection and presences.
  std::shared_ptr<editor_core::yjs::CollaborationPlugin> collab_plugin;
  std::shared_ptr<editor_core::core::CollaborationBridge> collab_bridge;
  // Set while a collaborative editor's updates arrive; the stream reading it is keyed by its key.
  std::shared_ptr<IncomingUpdates> incoming_updates;
  // Present while the open document waits for its connection.
  std::shared_ptr<AwarenessOutbox> awareness_outbox;
  // The signed-in user may not edit the open document.
  bool read_only = false;
  // Where images brought into the document are uploaded; none until the application installs one.
  std::shared_ptr<editor_widgets::providers::upload::UploadProvider> upload_provider;
  // Each image placeholder being prepared or uploaded, with the document it was made in ("" for none).
  std::map<std::string, std::string, std::less<>> image_placeholders;
  // The open and save dialogs of images; none stands for the desktop's own.
  std::shared_ptr<platform::FileDialogs> file_dialogs;
  // Tests shorten the wait for the collaboration server and move the title observer's time.
  std::chrono::nanoseconds editor_build_limit = kDefaultEditorBuildLimit;
  const base::Clock* clock = &base::real_clock();

  // Fills the header, collection slug, tags and tag scope of the document the pane is about to open, closes the tag
  // input and decides whether the document is read-only (a document without a role is). Called before
  // `NoteMessage::OpenDocument` for the same document is handled.
  void open_document(const document_list::DocumentListItem& entry, const op_schema::Collection* collection,
                     std::span<const op_schema::UserProfile> members, const AvatarMap& avatars,
                     const std::optional<SharedSyncManager>& sync_manager);
  // Resolves which of the document's tags belong to its collection (none without a manager or a document).
  void resolve_tag_scope(const std::optional<SharedSyncManager>& sync_manager);
  // Whether the editor holds a non-empty text selection (false without an editor).
  bool has_selected_text() const;

  // Handles one message on the main thread; `first_width` and `second_width` are the layout widths the pane's
  // editor width is derived from. Opening a document blocks the main thread until the editor is built (or the
  // build's time limit passes) while the application runtime's workers go on.
  toolkit::Task update(NoteMessage message, const std::optional<SharedSyncManager>& sync_manager, float first_width,
                       float second_width);
};

namespace note_state_simple {

// The tag scope of `document_id` for `note`: none without a manager or a document, when the store fails (logged) or
// when fewer stored tags are found than the note lists.
void load_tag_scope(NoteStateSimple& note, const std::optional<SharedSyncManager>& sync_manager,
                    const std::optional<std::string>& document_id);

// Whether a document role lets the signed-in user edit: "owner" and "editor" only. A missing role is the least
// privilege.
bool role_allows_editing(const std::optional<std::string>& role);

// Follows a change of the user's role on the document open in `note`: a role that does not let the user edit puts
// the editor in its read-only mode, where it takes no more edits, and one that does takes it out again. Answers
// whether anything changed.
bool follow_role(NoteStateSimple& note, const std::optional<std::string>& role);

// The name and "#RRGGBB" colour the user's presence carries.
std::string presence_name(const NoteStateSimple& note);
std::string presence_color(std::string_view email_or_name);

// Whether an editor message changes the document (dropped while the document is read-only).
bool changes_document(const editor_widgets::EditorMessage& message);

// Typed text as the tag input keeps it: ASCII letters lower-cased, digits and "/" kept, space and "-" as "-",
// everything else dropped.
std::string normalize_tag_input(std::string_view text);
// The first rule a tag breaks, as the text that explains it; nothing for a valid tag.
std::optional<std::string> validate_tag(std::string_view tag);
// Commits the tag input: true when a tag was added to the document.
bool ensure_tag_and_get_slug(NoteStateSimple& note, const std::optional<SharedSyncManager>& sync_manager);
std::vector<std::string> remove_tag_from_list(std::vector<std::string> tags, std::string_view tag);
// A task reporting the open document's tags; none without a document.
toolkit::Task tags_changed_task(const NoteStateSimple& note);

// Unsubscribes the document from the collaboration pool while the calling (main) thread waits, at most `limit`.
void unsubscribe_blocking(const SyncManager& sync_manager, const std::string& document_id,
                          std::chrono::nanoseconds limit);

// Closes the pane's document: the collaboration subscription of `document_id` (when given, with a manager) is
// released while the calling (main) thread waits, the editor's connection is detached so that it falls back to
// offline, and the editor and its update stream are dropped.
void close_document(NoteStateSimple& note, const std::optional<SharedSyncManager>& sync_manager,
                    const std::optional<std::string>& document_id);

// The collaborative undo or redo of the plugin's last change group, as a task yielding `UndoRedoResult` or `Noop`.
toolkit::Task collab_undo_redo_task(std::shared_ptr<editor_core::core::CollaborationBridge> bridge, bool undo);

// Stores the page's Yjs state under the document's id unless the plugin is connected. Writes of one document are
// serialised and each encodes the state when its turn comes, so a late task never puts an older state over a newer
// one. The work runs on the runtime's blocking pool; a failed store is logged.
runtime::Task<void> cache_document(std::string document_id,
                                   std::shared_ptr<editor_core::core::CollaborationBridge> bridge,
                                   SharedSyncManager sync_manager);
// Starts `cache_document` detached on the runtime current on this thread; nothing without one.
void cache_document_task(std::string document_id, std::shared_ptr<editor_core::core::CollaborationBridge> bridge,
                         SharedSyncManager sync_manager);

// The collaborators' updates as `NoteMessage::CollabUpdate`, one stream per receiver, keyed by its subscription
// key; the stream ends when the channel closes.
toolkit::Subscription collab_update_stream(std::shared_ptr<IncomingUpdates> incoming);

}  // namespace note_state_simple

}  // namespace app::state
