/*
 * Describes the underline mark for make_mark_extension. The pattern needs ++ on both sides of text
 * free of plus signs, so C++ alone stays as typed.
 */
#include "builtin.hpp"

namespace editor_core::extensions {

ExtensionPtr make_underline_extension() {
  return make_mark_extension({.name = "underline",
                              .title = "Underline",
                              .parse_tags = {"u"},
                              .html_tag = [] { return std::string("u"); },
                              .chord = "Mod-u",
                              .toolbar_item = std::nullopt,
                              .input_pattern = R"((^|\W)\+\+([^+]+)\+\+($|\W))"});
}

}  // namespace editor_core::extensions
