// Foreign HTML (what browsers, mail clients and word processors put on the clipboard)
// turned into document blocks. Tolerant: it never fails; elements without a meaning of
// their own are flattened into their content, and what the schema cannot hold is
// dropped. Paragraphs, headings and code blocks come from the extensions' parse rules;
// quotes, lists, task lists, tables and the text marks are read here. The content of
// "style" and "script" elements is skipped, and an element nested deeper than
// kMaxImportDepth contributes only its text. Pure; any thread.
#pragma once

#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/node.hpp>

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace editor_core::clipboard {

inline constexpr std::size_t kMaxImportDepth = 256;

// The blocks of an HTML text parsed as a fragment of a page body.
std::vector<model::Node> import_html(std::string_view html, std::span<const extensions::ExtensionPtr> extensions,
                                     const model::Schema& schema);

// A text node whose text is absent or only white space, or another node whose children
// are all blank (so also one without children, such as an image).
bool is_blank(const model::Node& node);

}  // namespace editor_core::clipboard
