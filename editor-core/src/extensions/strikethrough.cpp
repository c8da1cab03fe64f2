/*
 * Describes the strikethrough mark for make_mark_extension. Three HTML tags are listed for reading
 * and s for writing, and the pattern captures old from ~~old~~ in its second group.
 */
#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_strikethrough_extension() {
  return make_mark_extension({.name = "strikethrough",
                              .title = "Strikethrough",
                              .parse_tags = {"s", "del", "strike"},
                              .html_tag = [] { return std::string("s"); },
                              .chord = "Mod-Shift-x",
                              .toolbar_item = std::nullopt,
                              .input_pattern = R"((^|\W)~~([^~]+)~~($|\W))"});
}

}  // namespace editor_core::extensions
