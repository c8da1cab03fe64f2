#include "editor_widgets/editor_manager.hpp"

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

}  // namespace editor_widgets::editor_manager
