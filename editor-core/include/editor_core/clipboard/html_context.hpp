// What the clipboard's HTML code takes from the extensions: the HTML writers, by the name
// of the extension that registers them (which is the name of its node type), and the
// rules that turn an HTML element into an empty block, by element name. Built once per
// copy or paste from the editor's extension list; immutable, safe to share between
// threads.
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
  // Walks the extensions in list order; a later writer or rule under the same name
  // replaces an earlier one. A rule is entered under each name of its comma-separated
  // list, trimmed of white space; empty names are skipped.
  static HtmlContext from_extensions(std::span<const extensions::ExtensionPtr> extensions);

  // The writer registered under `name`, or null.
  const extensions::HtmlWriter* writer(std::string_view name) const;
  // The node builder of the rule for the element named `element_name`, or null.
  const extensions::HtmlNodeBuilder* parse_rule(std::string_view element_name) const;

 private:
  std::map<std::string, std::shared_ptr<const extensions::HtmlWriter>, std::less<>> writers_;
  std::map<std::string, std::shared_ptr<const extensions::HtmlNodeBuilder>, std::less<>> parse_rules_;
};

}  // namespace editor_core::clipboard
