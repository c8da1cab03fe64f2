#include "editor_widgets/editor_manager.hpp"

#include "editor_widgets/editor.hpp"

#include "editor_widgets/providers/image.hpp"
#include "editor_widgets/providers/system.hpp"

#include <base/log.hpp>

#include <cstdio>
#include <cstdlib>

namespace editor_widgets::editor_manager {

namespace {
constexpr base::Logger kLog{"editor_widgets::editor_manager"};
}

editor_core::core::EditorProviders create_providers() {
  auto image = providers::image::DesktopImageProvider::create();
  if (!image) {
    kLog.error("Failed to create DesktopImageProvider: {}", image.error().message);
    std::fprintf(stderr, "Failed to create DesktopImageProvider: %s\n", image.error().message.c_str());
    std::abort();
  }
  return editor_core::core::EditorProviders{
      std::make_shared<providers::image::DesktopImageProvider>(std::move(*image)),
      std::make_shared<providers::SystemClipboardProvider>(),
      std::make_shared<providers::SystemUrlOpener>(),
  };
}

std::expected<Editor, editor_headless::BuildError> build_collaborative_editor(
    std::span<const editor_core::extensions::ExtensionPtr> extensions, std::string document_id,
    std::shared_ptr<sync_lib::LocalStore> store, EditorStyle style) {
  editor_core::core::EditorProviders providers = create_providers();
  auto session =
      editor_headless::builder::build_collaborative_editor(extensions, std::move(document_id), std::move(store), providers);
  if (!session) return std::unexpected(std::move(session.error()));
  return Editor::new_collaborative(std::move(*session), std::move(providers), std::move(style));
}

}  // namespace editor_widgets::editor_manager
