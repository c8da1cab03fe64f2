// Writing a whole editor document afresh into an XML tree, as a new page is seeded: every
// node appended anew, marks as nested mark elements (which the reader accepts besides
// formatting attributes). Used from the thread that holds the document's lock, inside
// its write transaction.
#pragma once

#include <editor_core/model/node.hpp>

#include <crdt/doc.hpp>

namespace editor_core::yjs {

// Appends `node` as the last child of `parent`: a text node with text as an XML text,
// wrapped in one element per mark (the first mark outermost, each carrying its mark's
// attributes so that a link keeps its address); an empty text node as nothing; any other
// node as an element with its attribute texts and its children appended in order.
void append_node(const model::Node& node, crdt::XmlFragment parent, crdt::Transaction& txn);

}  // namespace editor_core::yjs
