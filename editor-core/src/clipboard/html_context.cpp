#include <editor_core/clipboard/html_context.hpp>

namespace editor_core::clipboard {

HtmlContext HtmlContext::from_extensions(std::span<const extensions::ExtensionPtr> extensions) {
  HtmlContext context;
  for (const auto& extension : extensions) {
    if (auto writer = extension->html_writer()) context.writers_.insert_or_assign(std::string(extension->name()), std::move(writer));
  }
  return context;
}

const extensions::HtmlWriter* HtmlContext::writer(std::string_view name) const {
  auto it = writers_.find(name);
  return it == writers_.end() ? nullptr : it->second.get();
}

}  // namespace editor_core::clipboard
