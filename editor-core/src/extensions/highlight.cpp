#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_highlight_extension() {
  return make_mark_extension({.name = "highlight",
                              .title = "Highlight",
                              .parse_tags = {"mark"},
                              .html_tag = [] { return std::string("mark"); },
                              .chord = "Mod-Shift-h",
                              .toolbar_item = std::nullopt});
}

}  // namespace editor_core::extensions
