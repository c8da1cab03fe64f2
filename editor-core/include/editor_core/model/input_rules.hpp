// The handlers that turn a rule's match in the block text of the typed-into textblock into
// structure. Each works on a transaction started from the state that already holds the
// typed text; `t` is the content start of that textblock and `block_text` its text.
// Offsets in the block text are bytes until counted in characters (count_scalars), and only
// character counts become positions. A handler that answers false leaves the transaction
// unusable for anything but dropping. Used from one thread at a time.
#pragma once

#include <editor_core/extensions/input_rule.hpp>
#include <editor_core/model/transaction.hpp>

#include <cstddef>
#include <string_view>

namespace editor_core::model::inputrules {

using extensions::RulePattern;

// Gives the inner text of the match the mark; the delimiters go, the surrounding
// characters the pattern captured stay.
bool apply_mark_rule(Transaction& tr, const RulePattern& pattern, std::size_t t, std::string_view block_text,
                     std::string_view mark_name);
// Replaces "[text](address)" by the text with a link to the address.
bool apply_link_rule(Transaction& tr, const RulePattern& pattern, std::size_t t, std::string_view block_text);
// Turns the textblock whose text begins with the match into, or wraps it in, a node of the type.
bool apply_block_rule(Transaction& tr, const RulePattern& pattern, std::size_t t, std::string_view block_text,
                      std::string_view type_name, const Attrs& attrs);
// Replaces the textblock by a node of the type (an image keeps the text before its syntax).
bool apply_node_rule(Transaction& tr, const RulePattern& pattern, std::size_t t, std::string_view block_text,
                     std::string_view type_name);

// The marks of the text node just before `pos`, else of the text node just after it.
MarkList marks_at(const Node& doc, std::size_t pos);
// How deep the first textblock lies in `node` (1 when the node is one); 0 when the chain
// of first children reaches no textblock.
std::size_t first_textblock_depth(const Node& node);

}  // namespace editor_core::model::inputrules
