// Marks as formatting attributes of XML texts: the value a mark is written as, the marks
// a chunk's formatting attributes read as, and the writer of one run of editor text
// nodes into an XML text. Offsets given to the CRDT count UTF-8 bytes; texts are
// compared in Unicode scalar values. Safe to call from the thread that holds the
// document's lock.
#pragma once

#include <editor_core/model/node.hpp>

#include <crdt/doc.hpp>

#include <span>

namespace editor_core::yjs {

// The boolean true for a mark without attributes, else a map of its attributes as strings.
crdt::Any mark_attribute_value(const model::Mark& mark);

// The marks one chunk's formatting attributes give: the name is the key up to its first
// "--"; true or a non-zero number gives the mark without attributes, a map the mark with
// its entries as texts; other values and names that are no mark type of the schema give
// nothing. One mark per mark type (the first key in byte order wins), in the schema's
// mark order, so that two reads of one text compare equal.
model::MarkList marks_from_attributes(const model::Schema& schema, const crdt::Attributes& attributes);

// Brings `text` in line with a run of editor text nodes inside the caller's transaction:
// one deletion and one insertion between the texts' common prefix and suffix, then one
// format call per non-empty node setting its marks and clearing every other formatting
// key that the text or the run uses.
void sync_text_run(crdt::XmlText text, std::span<const model::Node> run);

}  // namespace editor_core::yjs
