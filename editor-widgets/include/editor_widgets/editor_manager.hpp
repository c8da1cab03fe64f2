// Builds the providers that the desktop application hands to the editors it creates, and the offline editor of a
// collaborative page. Main thread only, like the editors it builds.
#pragma once

#include <editor_core/core/editor_core.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_headless/builder.hpp>
#include <sync_lib/local_store.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include <runtime/runtime.hpp>
#include <sync_lib/collab_pool.hpp>

namespace editor_widgets {
class Editor;
struct EditorStyle;
}  // namespace editor_widgets

namespace editor_widgets::editor_manager {

// The desktop image provider (stopping the process with "Failed to create DesktopImageProvider" and the error
// when there is no cache folder), the system clipboard and the system link opener, each in a shared handle.
editor_core::core::EditorProviders create_providers();

// The page's editor from its cached state alone, with desktop providers and the collaboration plugin detached:
// what the note state opens when the page cannot be reached.
std::expected<Editor, editor_headless::BuildError> build_collaborative_editor(
    std::span<const editor_core::extensions::ExtensionPtr> extensions, std::string document_id,
    std::shared_ptr<sync_lib::LocalStore> store, EditorStyle style);

// Why a collaborative editor was not built: the session builder's error, or the builder did not answer in time.
struct CollaborativeEditorError {
  std::string message;
  bool timed_out = false;
};

// The page's editor online: a session built through the pool (subscription, cached state, presence, first sync
// request) on `runtime`'s workers while the calling thread waits for it, at most `limit`. When the limit passes the
// build is dropped and the page unsubscribed again, so that an offline editor can take its place. `runtime` must
// have worker threads; call it from a thread that is not one of them.
std::expected<Editor, CollaborativeEditorError> create_collaborative_editor(
    const EditorStyle& style, std::string document_id, sync_lib::CollaborationPool pool,
    std::shared_ptr<sync_lib::LocalStore> store, std::string presence_name, std::string presence_color,
    const runtime::Handle& runtime, std::chrono::nanoseconds limit);

// The same over any pool the session builder accepts (tests and benchmarks pass their own).
std::expected<Editor, CollaborativeEditorError> create_collaborative_editor(
    const EditorStyle& style, std::string document_id, std::shared_ptr<editor_headless::DocumentPool> pool,
    std::shared_ptr<sync_lib::LocalStore> store, std::string presence_name, std::string presence_color,
    const runtime::Handle& runtime, std::chrono::nanoseconds limit);

}  // namespace editor_widgets::editor_manager
