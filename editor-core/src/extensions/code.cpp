/*
 * Defines the inline code mark, toggled by its chord or typed as text between single backticks. It
 * offers no toolbar item.
 */
#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_code_extension() {
  return make_mark_extension({.name = "code",
                              .title = "Code",
                              .parse_tags = {"code"},
                              .html_tag = [] { return std::string("code"); },
                              .chord = "Mod-e",
                              .toolbar_item = std::nullopt,
                              .input_pattern = R"((^|\W)`([^`]+)`($|\W))"});
}

}  // namespace editor_core::extensions
