// Readers of a stored document body: a Yjs document whose root XML fragment
// "prosemirror" holds the top-level blocks, the first being the title.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "crdt/doc.hpp"

namespace crdt {

// The root fragment holding a document's body, created when absent.
XmlFragment document_fragment(Doc& doc);

// Whether stored bytes (one whole-state update) hold any body beyond the
// title block. Bytes that do not decode hold none.
bool has_body_content(std::span<const std::uint8_t> stored);

// Whether an element counts as content: a rule or an image always does,
// other elements when some descendant text is not blank.
bool element_has_content(const XmlElement& element);

// Appends the element's text, depth first: each non-empty XML text's string
// form followed by one space.
void xml_element_text(const XmlElement& element, std::string& out);

}  // namespace crdt
