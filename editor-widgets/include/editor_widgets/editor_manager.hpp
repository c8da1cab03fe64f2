// Builds the providers that the desktop application hands to the editors it creates.
#pragma once

#include <editor_core/core/editor_core.hpp>

namespace editor_widgets::editor_manager {

// The desktop image provider (stopping the process with "Failed to create DesktopImageProvider" and the error
// when there is no cache folder), the system clipboard and the system link opener, each in a shared handle.
editor_core::core::EditorProviders create_providers();

}  // namespace editor_widgets::editor_manager
