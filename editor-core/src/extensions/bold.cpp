/*
 * Defines the bold mark, read from strong or b and written as strong. The typed shorthand is
 * **text**, where the text holds no asterisk.
 */
#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_bold_extension() {
  return make_mark_extension({.name = "bold",
                              .title = "Bold",
                              .parse_tags = {"strong", "b"},
                              .html_tag = [] { return std::string("strong"); },
                              .chord = "Mod-b",
                              .toolbar_item = ToolbarItem{"bold", "bold.svg"},
                              .input_pattern = R"((^|\W)\*\*([^*]+)\*\*($|\W))"});
}

}  // namespace editor_core::extensions
