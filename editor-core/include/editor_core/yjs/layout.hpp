// Where a page's body lives in its Yjs document and how editor attribute values are
// written as XML attribute texts. The body is the root XML fragment "prosemirror": one
// XML element per non-inline node (tag = type name, one XML attribute per node
// attribute), one XML text per run of inline nodes, marks as formatting attributes.
// The page's tags are the root array "tags". Pure functions, safe to call from any thread.
#pragma once

#include <editor_core/model/node_type.hpp>

#include <crdt/doc.hpp>

#include <string>
#include <string_view>

namespace editor_core::yjs {

inline constexpr std::string_view kFragmentName = "prosemirror";
inline constexpr std::string_view kTagsName = "tags";

// The root fragment holding the body, created when absent.
crdt::XmlFragment root_fragment(crdt::Doc& doc);
// The root array holding the page's tags, created when absent.
crdt::Array tags_array(crdt::Doc& doc);
// An element of the tags array as text: a string is its text, another plain value its
// JavaScript string form, a shared type its JSON.
std::string tag_text(const crdt::Value& value);

// A number as attribute texts hold it: the shortest text that reads back to the same
// value, with ".0" after a whole value written without exponent ("2.0", "1.5", "1e+300").
// Every writer and every comparison of attribute texts uses this one form, so that two
// writers never keep rewriting each other's values.
std::string format_attr_number(double value);

// null: ""; booleans: "true"/"false"; integers: their digits; other numbers:
// format_attr_number; strings as they are; arrays and objects: compact JSON with members
// in key order ("" when a string in them is not valid UTF-8).
std::string encode_attr_value(const model::JsonValue& value);

// The first rule that applies: "null" gives null; "true"/"false" booleans; an optional
// sign and decimal digits within 64 bits an integer; a finite decimal number a float;
// text in braces or brackets that parses as JSON (nesting at most kMaxAttrJsonDepth deep)
// that value; anything else, the empty text included, the text as a string.
model::JsonValue decode_attr_value(std::string_view text);

// Deeper JSON in an attribute text stays a string: nested values are walked recursively
// elsewhere in the editor, and a peer decides what the texts hold.
inline constexpr int kMaxAttrJsonDepth = 256;

}  // namespace editor_core::yjs
