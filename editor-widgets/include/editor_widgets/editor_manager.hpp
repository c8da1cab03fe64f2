// Builds the providers that the desktop application hands to the editors it creates, and the offline editor of a
// collaborative page. Main thread only, like the editors it builds.
#pragma once

#include <editor_core/core/editor_core.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_headless/builder.hpp>
#include <sync_lib/local_store.hpp>

#include <expected>
#include <memory>
#include <span>
#include <string>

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

}  // namespace editor_widgets::editor_manager
