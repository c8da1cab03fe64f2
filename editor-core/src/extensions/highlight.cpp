/*
 * Defines the highlight mark, read from and written as the mark element. The typed shorthand is
 * ==text==, where the text holds no equals sign.
 */
#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_highlight_extension() {
  return make_mark_extension({.name = "highlight",
                              .title = "Highlight",
                              .parse_tags = {"mark"},
                              .html_tag = [] { return std::string("mark"); },
                              .chord = "Mod-Shift-h",
                              .toolbar_item = std::nullopt,
                              .input_pattern = R"((^|\W)==([^=]+)==($|\W))"});
}

}  // namespace editor_core::extensions
