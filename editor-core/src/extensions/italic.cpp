/*
 * Describes the italic mark and leaves the rest to make_mark_extension. The pattern wants a
 * non-word character or a text edge on both sides, so snake_case_name stays plain.
 */
#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_italic_extension() {
  return make_mark_extension({.name = "italic",
                              .title = "Italic",
                              .parse_tags = {"em", "i"},
                              .html_tag = [] { return std::string("em"); },
                              .chord = "Mod-i",
                              .toolbar_item = std::nullopt,
                              .input_pattern = R"((^|\W)_([^_]+)_($|\W))"});
}

}  // namespace editor_core::extensions
