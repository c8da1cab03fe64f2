// The note state's message handling: opening a document with its editor, the editor's messages, undo and redo,
// collaborators' updates and the stream that delivers them.
#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include "base/log.hpp"
#include "editor_core/core/collaboration_bridge.hpp"
#include "editor_core/core/remote_transaction.hpp"
#include "editor_core/model/selection.hpp"
#include "editor_core/yjs/plugin.hpp"
#include "editor_headless/builder.hpp"
#include "editor_headless/session.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_manager.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "state/note_images.hpp"
#include "state/note_state.hpp"
#include "state/note_toolbar.hpp"

namespace app::state {

namespace {

constexpr base::Logger kNoteUpdateLog{"app::state::note_state_simple"};
constexpr const char* kUntitledNote = "Untitled Note";

using editor_widgets::EditorMessage;

// Messages the editor's own tasks produce come back as the Editor kind, so they pass through the
// same read-only and tag input checks as direct ones.
toolkit::Task as_note_task(toolkit::Task task) {
  return std::move(task).map([](EditorMessage message) { return NoteMessage{NoteMessage::Editor{std::move(message)}}; });
}

// The tasks are pushed one by one because push_back can move them in, while a braced initialiser
// list would copy.
toolkit::Task both(toolkit::Task first, toolkit::Task second) {
  std::vector<toolkit::Task> tasks;
  tasks.push_back(std::move(first));
  tasks.push_back(std::move(second));
  return toolkit::Task::batch(std::move(tasks));
}

// Runs `task` on the runtime current on this (main) thread's workers while this thread waits for it. False when
// there is no runtime to run it on.
bool wait_on_runtime(runtime::Task<void> task) {
  const auto handle = runtime::Handle::current();
  if (!handle) return false;
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // The task and the promise are parameters, not captures: a coroutine keeps its parameters in its
  // own frame, while captures would die with the lambda object.
  auto wrapped = [](runtime::Task<void> inner, std::shared_ptr<std::promise<void>> promise) -> runtime::Task<void> {
    co_await std::move(inner);
    promise->set_value();
  };
  // A refused task would never fulfil the promise, so the function must return here instead of
  // waiting.
  if (!handle->spawn(wrapped(std::move(task), done))) return false;
  try {
    finished.get();
  } catch (const std::future_error&) {
    return false;  // the runtime shut down meanwhile
  }
  return true;
}

// Keys start at 1 and do not repeat within a run, so a new receiver is told apart from the one it
// replaces even for the same document.
std::uint64_t next_subscription_key() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

// Undo and redo results are written straight into the editor's state and not passed through its
// update, so the caret and the activity time are set here.
void show_change(editor_widgets::Editor& editor) {
  editor.caret_visible = true;
  editor.last_activity_at = editor.now();
}

// Sends the current selection to the collaborators; does nothing without both an editor and a
// bridge. The lock covers the plugin, while the editor's state belongs to the main thread and is
// read before it is taken.
void send_presence(NoteStateSimple& note) {
  if (!note.collab_bridge || !note.editor) return;
  const auto& selection = note.editor->state.selection();
  auto lock = note.collab_bridge->lock();
  note.collab_bridge->plugin(lock).send_local_presence(selection.first, selection.head());
}

}  // namespace

namespace note_state_simple {

void unsubscribe_blocking(const SyncManager& sync_manager, const std::string& document_id,
                          std::chrono::nanoseconds limit) {
  auto pool = sync_manager.client()->collab_pool();
  // Pool and id are passed by value into the coroutine's frame, since it runs on a worker and must
  // not refer to this lambda. Running out of time is only logged, so closing a document goes on
  // regardless.
  const bool ran = wait_on_runtime([](sync_lib::CollaborationPool pool, std::string id,
                                      std::chrono::nanoseconds limit) -> runtime::Task<void> {
    if (!co_await runtime::timeout(limit, pool.unsubscribe(id))) {
      kNoteUpdateLog.warn("Unsubscribing document {} did not finish in time", id);
    }
  }(std::move(pool), document_id, limit));
  if (!ran) kNoteUpdateLog.warn("No runtime to unsubscribe document {} on", document_id);
}

void close_document(NoteStateSimple& note, const std::optional<SharedSyncManager>& sync_manager,
                    const std::optional<std::string>& document_id) {
  // The wait reuses the editor build limit, ten seconds by default. Header, tags and the read-only
  // flag are left alone below, because open_document has already filled them for the next
  // document; open_document_id is the caller's to clear.
  if (sync_manager && document_id) unsubscribe_blocking(**sync_manager, *document_id, note.editor_build_limit);
  // The local pointer keeps the bridge alive until the lock, declared inside the block, has been
  // released.
  if (auto bridge = std::exchange(note.collab_bridge, nullptr)) {
    auto lock = bridge->lock();
    bridge->plugin(lock).detach_connection();
  }
  note.collab_plugin.reset();
  note.editor.reset();
  note.incoming_updates.reset();
}

toolkit::Task collab_undo_redo_task(std::shared_ptr<editor_core::core::CollaborationBridge> bridge, bool undo) {
  return toolkit::Task::perform([bridge = std::move(bridge), undo]() -> NoteMessage {
    // Declared outside the locked block so that the lock covers just the undo or redo itself. An
    // empty result, with nothing to undo or redo, becomes Noop; otherwise the handler of
    // UndoRedoResult puts the document into the editor.
    std::optional<editor_core::yjs::UndoResult> result;
    {
      auto lock = bridge->lock();
      auto& plugin = bridge->plugin(lock);
      result = undo ? plugin.undo() : plugin.redo();
    }
    if (!result) return NoteMessage{NoteMessage::Noop{}};
    return NoteMessage{NoteMessage::UndoRedoResult{std::move(result->doc), result->anchor, result->head}};
  });
}

toolkit::Subscription collab_update_stream(std::shared_ptr<IncomingUpdates> incoming) {
  struct Stream {
    std::shared_ptr<IncomingUpdates> incoming;
    std::function<void()> operator()(toolkit::Emitter emitter) const {
      // Shared by the reader thread and the returned stop function, either of which may outlast
      // this call.
      auto stop = std::make_shared<std::atomic<bool>>(false);
      // A thread of its own: the receiver only waits by blocking. It checks for a stop between short waits.
      auto reader = std::make_shared<std::jthread>([incoming = incoming, stop, emitter] {
        // Held for the reader's whole life, not per read: a successor on the same receiver waits
        // here until this thread has ended.
        std::unique_lock lock(incoming->mutex);
        while (!stop->load()) {
          auto event = incoming->receiver.recv_for(std::chrono::milliseconds(50));
          // No event means either that the wait ran out or that the channel closed; only the
          // second ends the stream.
          if (!event) {
            if (incoming->receiver.is_closed()) {
              emitter.end();
              return;
            }
            continue;
          }
          // A presence-only event is sent without a document, so the handler refreshes the cursors
          // and leaves the text and images alone.
          emitter.send(NoteMessage{NoteMessage::CollabUpdate{std::move(event->remote_cursors), std::move(event->tags),
                                                             event->presence_only ? std::nullopt : std::move(event->doc),
                                                             event->status}});
        }
      });
      // The thread is held through a shared pointer because std::function needs a copyable
      // callable and jthread can only be moved. The flag is set before the join; on a quiet
      // channel the reader sees it after at most about 50 ms, and the join blocks for that long.
      return [stop, reader] {
        stop->store(true);
        reader->join();
      };
    }
  };
  // Read before the next line moves the pointer away; as arguments of one call, the move and the
  // read would have no fixed order to rely on.
  const std::uint64_t key = incoming->key;
  return toolkit::Subscription::run(Stream{std::move(incoming)}, key);
}

}  // namespace note_state_simple

namespace {

// Visitor with one call operator per handled message kind. It borrows the note and the manager for
// a single update call, so the tasks it returns must own whatever they use later. Handlers take
// the message by mutable reference in order to move its contents out.
struct NoteUpdater {
  NoteStateSimple& note;
  const std::optional<SharedSyncManager>& sync_manager;
  float first_width;
  float second_width;

  // Leaves the document open without an editor: open_document_id stays set and the title observer
  // exists, while handlers that need an editor answer with an empty task.
  toolkit::Task title_observer_only(const std::string& document_id) {
    kNoteUpdateLog.warn("Could not create editor for document {}, creating title observer only", document_id);
    note.title_observer.emplace(document_id, kUntitledNote, *note.clock);
    return toolkit::Task::none();
  }

  toolkit::Task operator()(NoteMessage::OpenDocument& open) {
    const std::string& document_id = open.document_id;
    // The ids are not compared, so opening the document that is already open also closes it and
    // builds it anew.
    if (auto previous = std::exchange(note.open_document_id, std::nullopt)) {
      // The pool's subscription of the previous page goes before the next session subscribes.
      note_state_simple::close_document(note, sync_manager, previous);
    }
    note.open_document_id = document_id;
    // Without a manager there is neither a pool nor a local store, so not even an offline editor
    // can be built.
    if (!sync_manager) return title_observer_only(document_id);

    const auto& manager = **sync_manager;
    std::optional<editor_widgets::Editor> built;
    bool collaborative = false;
    const std::string name = note_state_simple::presence_name(note);
    // The email is preferred, so a changed display name does not change the colour. A user with
    // neither email nor name gets the colour of the text "User".
    const std::string color = note_state_simple::presence_color(note.user_email ? *note.user_email : name);
    // First attempt: an editor joined to the collaboration pool, which needs a runtime and is
    // bounded by the build limit. A failure is logged and leaves built empty for the offline
    // attempt below.
    if (const auto runtime = runtime::Handle::current()) {
      auto editor = editor_widgets::editor_manager::create_collaborative_editor(
          note.editor_config, document_id, manager.client()->collab_pool(), manager.local_store(), name, color,
          *runtime, note.editor_build_limit);
      if (editor) {
        built.emplace(std::move(*editor));
        collaborative = true;
      } else {
        kNoteUpdateLog.warn("Failed to create collaborative editor, falling back to offline mode: {}", editor.error().message);
      }
    } else {
      kNoteUpdateLog.warn("Failed to create collaborative editor, falling back to offline mode: {}",
                "no application runtime to build it on");
    }
    // Second attempt, taken after a failed build as well as without a runtime. It works from the
    // local store alone, with no pool, name or colour.
    if (!built) {
      auto editor = editor_widgets::editor_manager::build_collaborative_editor(
          editor_headless::builder::default_extensions(), document_id, manager.local_store(), note.editor_config);
      if (editor) {
        built.emplace(std::move(*editor));
      } else {
        kNoteUpdateLog.error("Failed to create offline editor: {}", editor.error().message());
      }
    }
    if (!built) return title_observer_only(document_id);

    auto editor = std::make_shared<editor_widgets::Editor>(std::move(*built));
    // With widths of 300 and 1200 the viewport becomes 1200 - 300 - 5 = 895.
    editor->set_viewport_width(second_width - first_width - 5);
    // The flag was decided by open_document before this session existed, so the new session has to
    // be told.
    if (editor->session) editor->session->set_read_only(note.read_only);
    editor->images_requested = true;
    toolkit::Task images = editor->load_document_images();
    std::shared_ptr<editor_core::core::CollaborationBridge> bridge;
    if (editor->session) bridge = editor->session->plugin();
    // Stays empty for an offline editor, so there is no receiver to stream from. A collaborative
    // editor's receiver is moved out of the session and wrapped under a fresh key.
    note.incoming_updates.reset();
    if (collaborative && editor->session) {
      if (auto receiver = editor->session->take_plugin_receiver()) {
        note.incoming_updates = std::make_shared<IncomingUpdates>(std::move(*receiver), next_subscription_key());
      }
    }
    // The local pointer is empty after this move, so the bridge, the receiver and the image task
    // have to be taken from it above.
    note.editor = std::move(editor);
    note.collab_bridge = bridge;
    note.collab_plugin = bridge ? bridge->shared_plugin() : nullptr;
    note.title_observer.emplace(document_id, kUntitledNote, *note.clock);
    return as_note_task(std::move(images));
  }

  // Asks the session rather than the note's flag; without an editor or a session the answer is
  // false.
  bool read_only_editor() const { return note.editor && note.editor->session && note.editor->session->is_read_only(); }

  // Removes the tag in up to three places: the shared document, the local store and the pane's own
  // list. The first two are skipped when there is no bridge, manager or open document, and the
  // list is updated in any case.
  toolkit::Task remove_tag(const std::string& tag) {
    if (note.collab_bridge) {
      auto lock = note.collab_bridge->lock();
      auto& plugin = note.collab_bridge->plugin(lock);
      plugin.remove_tag(tag);
      plugin.send_state_diff();
    }
    if (sync_manager && note.open_document_id) {
      // The pane shows the change even when the store lags behind; the next sync brings them together.
      (void)(*sync_manager)->remove_tag_from_document(*note.open_document_id, tag);
    }
    note.tag_names = note_state_simple::remove_tag_from_list(std::move(note.tag_names), tag);
    // While the tag input is open it keeps the focus, so removing a tag then does not pull the
    // caret back into the text.
    if (!note.tag_input_open && note.editor) {
      note.editor->caret_visible = true;
      note.editor->focused = true;
    }
    return note_state_simple::tags_changed_task(note);
  }

  toolkit::Task commit_tag_task() {
    return note_state_simple::ensure_tag_and_get_slug(note, sync_manager) ? note_state_simple::tags_changed_task(note)
                                                                          : toolkit::Task::none();
  }

  // The usual way of an editor message. The editor handles it first, so the presence, the cached
  // state and the title check that follow see the new selection and document. Caching is started
  // for each message that gets here; cache_document itself decides whether to write.
  toolkit::Task forward(EditorMessage message) {
    if (!note.editor) return toolkit::Task::none();
    toolkit::Task task = as_note_task(note.editor->update(std::move(message)));
    send_presence(note);
    if (sync_manager && note.open_document_id && note.collab_bridge) {
      note_state_simple::cache_document_task(*note.open_document_id, note.collab_bridge, *sync_manager);
    }
    if (note.title_observer) {
      if (auto title = note.title_observer->check_title(note.editor->state.doc().content().nodes())) {
        // The id comes from the observer, so the title is reported for the document it was created
        // for. The editor's own task is kept beside it and not replaced.
        return both(std::move(task), toolkit::Task::done(NoteMessage{NoteMessage::TitleChanged{
                                         note.title_observer->document_id(), std::move(*title)}}));
      }
    }
    return task;
  }

  toolkit::Task operator()(NoteMessage::Editor& editor_message) {
    using M = EditorMessage;
    EditorMessage& message = editor_message.message;
    // Filters before anything else so that no later branch sees a blocked message. Positions 0 and
    // 1 are tested here because changes_document does not cover them.
    if (read_only_editor() && (message.tag() <= 1 || note_state_simple::changes_document(message))) {
      return toolkit::Task::none();
    }
    // Undo and redo go through the shared document's plugin and not through the editor's update.
    // The result arrives later as UndoRedoResult; without a bridge the request is dropped.
    if (std::holds_alternative<M::Undo>(message.value) || std::holds_alternative<M::Redo>(message.value)) {
      if (!note.editor || !note.collab_bridge) return toolkit::Task::none();
      return note_state_simple::collab_undo_redo_task(note.collab_bridge,
                                                      std::holds_alternative<M::Undo>(message.value));
    }
    if (std::holds_alternative<M::TagInputSubmitted>(message.value)) return commit_tag_task();
    if (auto* removal = std::get_if<M::RemoveTag>(&message.value)) return remove_tag(removal->tag);
    if (auto* save = std::get_if<M::SaveImageAs>(&message.value)) {
      return note_state_simple::handle_save_image(note, std::move(*save));
    }
    // Handed on as ImagePixels, so a pasted image is prepared by the same handler as other raw
    // pixels, in a later update.
    if (auto* pasted = std::get_if<M::PasteImage>(&message.value)) {
      return toolkit::Task::done(
          NoteMessage{NoteMessage::ImagePixels{std::move(pasted->rgba), pasted->width, pasted->height}});
    }
    if (std::holds_alternative<M::ShowTagInput>(message.value)) {
      note.tag_input_open = true;
      note.tag_input.clear();
      // The editor gives up its focus before the field asks for it, so the two do not both count
      // as focused.
      if (note.editor) note.editor->focused = false;
      return toolkit::Task::operate(toolkit::operation::focus(toolkit::Id{"tag-input-field"}));
    }
    if (auto* changed = std::get_if<M::TagInputChanged>(&message.value)) {
      note.tag_input = note_state_simple::normalize_tag_input(changed->text);
      return toolkit::Task::none();
    }
    // With the tag input open, key presses and typed text must not reach the document as well. Tab
    // commits the tag; other keys end here, and the field reports its own text through
    // TagInputChanged.
    if (note.tag_input_open) {
      if (auto* key = std::get_if<M::KeyPressed>(&message.value)) {
        const auto* named = std::get_if<toolkit::keyboard::Named>(&key->key);
        if (named != nullptr && *named == toolkit::keyboard::Named::Tab) return commit_tag_task();
        return toolkit::Task::none();
      }
      if (std::holds_alternative<M::TextInput>(message.value)) return toolkit::Task::none();
      // A click back into the text commits the pending tag, and the click still reaches the
      // editor. If no tag was added, the message has not been moved from and goes on to forward
      // below.
      if (std::holds_alternative<M::TextPressed>(message.value) ||
          std::holds_alternative<M::ClickBelowContent>(message.value)) {
        if (note_state_simple::ensure_tag_and_get_slug(note, sync_manager)) {
          toolkit::Task tags = note_state_simple::tags_changed_task(note);
          if (!note.editor) return tags;
          return both(as_note_task(note.editor->update(std::move(message))), std::move(tags));
        }
      }
    }
    return forward(std::move(message));
  }

  toolkit::Task operator()(NoteMessage::UndoRedoResult& result) {
    if (!note.editor) return toolkit::Task::none();
    auto& editor = *note.editor;
    show_change(editor);
    // The document is replaced before the selection is set, because anchor and head are positions
    // in the restored document and may not exist in the current one.
    auto tr = editor.state.tr();
    tr.replace_document(std::move(result.document));
    tr.set_selection(editor_core::model::Selection::text(result.anchor, result.head));
    // The plugin already holds this change: it must not mirror it into the shared document again.
    tr.set_meta("undo-redo", "true");
    editor.state = editor.state.apply(tr);
    editor.refresh_state_snapshot();
    if (note.collab_bridge) {
      // Sends the restored selection, so collaborators see the caret where the undo or redo left
      // it.
      auto lock = note.collab_bridge->lock();
      note.collab_bridge->plugin(lock).send_local_presence(result.anchor, result.head);
    }
    return toolkit::Task::none();
  }

  toolkit::Task operator()(NoteMessage::CollabUpdate& update) {
    if (!note.editor) return toolkit::Task::none();
    auto& editor = *note.editor;
    // An update without a status leaves the last known connection state as it is.
    if (update.status) editor.disconnected = *update.status == editor_core::yjs::CollabConnectionStatus::Disconnected;
    // Taken before the document is moved out below, since the choice to reload images still
    // depends on it.
    const bool changed = update.change.has_value();
    if (changed) {
      if (editor.session) {
        editor.refresh_state_snapshot();
        editor_core::yjs::CollabEvent event;
        // Copied, not moved, because the cursors are built from the same presences further down.
        event.remote_cursors = update.presences;
        event.doc = std::move(update.change);
        editor.state = editor.session->apply_event(event).state;
      } else {
        // Without a session a transaction built from the received document takes its place.
        editor.state = editor.state.apply(editor_core::core::remote_doc_transaction(editor.state, *update.change));
      }
    }
    editor.collaborator_cursors = editor_widgets::editor::collaborator_cursors_of(update.presences);
    // Presence-only updates stop here; a new document may refer to pictures that are not loaded
    // yet.
    if (!changed) return toolkit::Task::none();
    editor.images_requested = true;
    return as_note_task(editor.load_document_images());
  }

  toolkit::Task operator()(NoteMessage::Toolbar& toolbar) {
    // Sampled before the toolbar handler runs, so the follow-up rests on the state the command
    // met. The handler is called even when the editor is read-only.
    const bool editable = note.editor && !read_only_editor();
    toolkit::Task task = note_state_simple::handle_toolbar(note, toolbar);
    // Commands 17, 19 and 20 send no presence and start no caching; 20 is the one that carries a
    // font size. Other commands on an editable document get the same follow-up as a forwarded
    // editor message.
    const bool formatting = toolbar.command != 17 && toolbar.command != 19 && toolbar.command != 20;
    if (editable && formatting) {
      send_presence(note);
      if (sync_manager && note.open_document_id && note.collab_bridge) {
        note_state_simple::cache_document_task(*note.open_document_id, note.collab_bridge, *sync_manager);
      }
    }
    return task;
  }

  toolkit::Task operator()(NoteMessage::OpenImageDialog&) { return note_state_simple::handle_open_image_dialog(note); }
  toolkit::Task operator()(NoteMessage::ImageFile& file) {
    return note_state_simple::handle_image_file(note, std::move(file));
  }
  toolkit::Task operator()(NoteMessage::ImagePixels& pixels) {
    return note_state_simple::handle_image_pixels(note, std::move(pixels));
  }
  // From here on the placeholder in the message ties each step to its image: ImageReady has the
  // prepared bytes, and UploadDone or UploadFailed reports how the upload ended.
  toolkit::Task operator()(NoteMessage::ImageReady& ready) {
    return note_state_simple::handle_image_ready(note, std::move(ready));
  }
  toolkit::Task operator()(NoteMessage::UploadDone& done) {
    return note_state_simple::handle_upload_done(note, std::move(done));
  }
  toolkit::Task operator()(NoteMessage::UploadFailed& failed) {
    note_state_simple::handle_upload_failed(note, failed);
    return toolkit::Task::none();
  }

  // The remaining kinds only pass through.
  template <class Other>
  toolkit::Task operator()(Other&) {
    // A non-template handler wins over this one on an equal match, so a new message kind without
    // its own handler compiles and ends up here. TitleChanged and TagsChanged, which the pane
    // itself reports, do so too.
    return toolkit::Task::none();
  }
};

}  // namespace

toolkit::Task NoteStateSimple::update(NoteMessage message, const std::optional<SharedSyncManager>& sync_manager,
                                      float first_width, float second_width) {
  NoteUpdater updater{*this, sync_manager, first_width, second_width};
  // The message was taken by value, so handlers may empty it; it lives until the visit returns,
  // which also keeps references into it valid for that long.
  return std::visit(updater, message.value);
}

}  // namespace app::state
