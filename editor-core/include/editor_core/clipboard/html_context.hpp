// What the clipboard's HTML code takes from the extensions: the HTML writers, by the name
// of the extension that registers them (which is the name of its node type). Built once
// per copy from the editor's extension list; immutable, safe to share between threads.
#pragma once

#include <editor_core/extensions/extension.hpp>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace editor_core::clipboard {

class HtmlContext {
 public:
  // Walks the extensions in list order; a later writer under the same name replaces an
  // earlier one.
  static HtmlContext from_extensions(std::span<const extensions::ExtensionPtr> extensions);

  // The writer registered under `name`, or null.
  const extensions::HtmlWriter* writer(std::string_view name) const;

 private:
  std::map<std::string, std::shared_ptr<const extensions::HtmlWriter>, std::less<>> writers_;
};

}  // namespace editor_core::clipboard
