// Commands and helpers shared by the editor's extensions: mark toggling, caret movement,
// block splitting and block type changes.
//
// Every command takes the state and an optional transaction. Without a transaction it only
// answers whether it would apply; with one it adds its steps and selection and answers
// whether it applied, leaving the transaction as it was when it answers false. Positions
// count as in node.hpp. Used from one thread at a time.
#pragma once

#include <editor_core/model/editor_state.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor_core::model::base_commands {

// The marks that text inserted at `pos` of the transaction's document takes: those of
// the text before it that are inclusive or also on the text after it; at the start of a
// text run, those of the text after it.
MarkList inherited_marks(const Transaction& tr, std::size_t pos);

// Removes the mark from the selection when some text in it carries the mark, else adds
// it. False for an unknown mark or an empty selection.
bool toggle_mark_command(std::string_view mark_name, const EditorState& state, Transaction* tr);

// ---- Terms of caret movement

// A node and the position where it starts.
struct PlacedNode {
  std::size_t start = 0;
  Node node;
};

// [start, end]: the content of the innermost ancestor of `pos` (the root excluded) whose
// type has inline content. Unlike the textblock list this includes the title.
struct TextblockRange {
  std::size_t start = 0;
  std::size_t end = 0;
};
std::optional<TextblockRange> textblock_range(const Node& doc, std::size_t pos);

// One line of a code block: where it starts and how long it is, in characters from the
// start of the block's text.
struct CodeLine {
  std::size_t start = 0;
  std::size_t length = 0;
};
// The block's text split at every "\n"; an empty block has one empty line.
std::vector<CodeLine> code_lines(const Node& code_block);
// The innermost "code_block" among the ancestors of `pos` (the root excluded).
std::optional<PlacedNode> code_block_ancestor(const Node& doc, std::size_t pos);

// The content start of the innermost ancestor of `pos` with inline content and the
// characters of its text children; other children contribute nothing.
struct TextblockText {
  std::size_t start = 0;
  std::u32string text;
};
std::optional<TextblockText> textblock_text(const Node& doc, std::size_t pos);
// Word boundaries at character offset `k`: the start of the word before it (skipping
// non-word characters first), and the start of the next word after it (or the end).
std::size_t word_start_before(std::u32string_view text, std::size_t k);
std::size_t word_start_after(std::u32string_view text, std::size_t k);

// The first textblock (a block-group node with inline content, code blocks included)
// starting at or after `pos`, and the last one starting before `pos`.
std::optional<PlacedNode> first_textblock_from(const Node& doc, std::size_t pos);
std::optional<PlacedNode> last_textblock_before(const Node& doc, std::size_t pos);

// The last node of the textblock list (is_listed_textblock) that starts before `pos`, and
// the first that starts at or after it.
std::optional<PlacedNode> last_listed_textblock_before(const Node& doc, std::size_t pos);
std::optional<PlacedNode> first_listed_textblock_from(const Node& doc, std::size_t pos);
// The last node with inline content (the title and code blocks included) that starts
// before `pos`.
std::optional<PlacedNode> last_inline_container_before(const Node& doc, std::size_t pos);

// ---- Caret movement. "cursor" and "word" moves collapse the selection at the new head;
// "extend" moves keep the anchor.

bool cursor_left(const EditorState& state, Transaction* tr);
bool cursor_right(const EditorState& state, Transaction* tr);
bool cursor_up(const EditorState& state, Transaction* tr);
bool cursor_down(const EditorState& state, Transaction* tr);
bool extend_left(const EditorState& state, Transaction* tr);
bool extend_right(const EditorState& state, Transaction* tr);
bool extend_up(const EditorState& state, Transaction* tr);
bool extend_down(const EditorState& state, Transaction* tr);
bool word_left(const EditorState& state, Transaction* tr);
bool word_right(const EditorState& state, Transaction* tr);
bool extend_word_left(const EditorState& state, Transaction* tr);
bool extend_word_right(const EditorState& state, Transaction* tr);
bool line_start(const EditorState& state, Transaction* tr);
bool line_end(const EditorState& state, Transaction* tr);
bool extend_line_start(const EditorState& state, Transaction* tr);
bool extend_line_end(const EditorState& state, Transaction* tr);

// ---- Block splitting

// The children of a block cut at character offset `k` of its text: a text that holds the
// offset strictly inside is cut, both halves keeping its marks; other children count no
// characters and go left when they start at or before the offset.
std::pair<std::vector<Node>, std::vector<Node>> cut_inline_content(const Node& block, std::size_t k);

// Cuts the block holding the head in two (the rest of a range selection stays) and puts
// the cursor at the start of the second part.
bool split_block(const EditorState& state, Transaction* tr);
// Finds, in `node` (starting at `start`), the block-group node whose text holds `head`
// and replaces it by its two halves in `tr`. Answers the cursor position at the start of
// the second half, or none when nothing was split.
std::optional<std::size_t> split_block_at(const Node& node, std::size_t head, std::size_t start, Transaction& tr,
                                          const Schema& schema);

// ---- Backspace, deletion and joining ("Backspace", "Alt-Backspace", "Mod-Backspace")

// Backspace: backspace_empty_block when it applies, else delete_backward.
bool backspace(const EditorState& state, Transaction* tr);
// Backspace with the cursor in an empty block: an empty list item leaves its list (the
// items of its nested lists take its place), an image or rule before an empty top-level
// block goes, an empty block inside a quote or item goes or becomes the quote's only
// paragraph, an empty top-level block goes with the cursor at the end of the textblock
// before it.
bool backspace_empty_block(const EditorState& state, Transaction* tr);
// Deletes a range (with the list clean-up of delete_selection; the whole body becomes an
// empty title and paragraph), else the character before the cursor; at the start of a
// block joins it into the block before, or removes an image or rule standing there.
bool delete_backward(const EditorState& state, Transaction* tr);
// At the start of a top-level textblock: its content joins the end of the block before
// (into the first block of the deepest last item when that block is a list) and the
// block goes. The surviving block keeps its attributes.
bool join_backward_top_level(const EditorState& state, Transaction* tr);
// Alt-Backspace: deletes back to the start of the word before the cursor.
bool delete_word_backward(const EditorState& state, Transaction* tr);
// Mod-Backspace: deletes back to the start of the textblock (all of a code block's text
// before the cursor).
bool delete_line_backward(const EditorState& state, Transaction* tr);
// Deletes a non-empty selection: the item the deletion empties at its start moves out of
// its list, then the lists the deletion cut are repaired and the items it emptied go.
bool delete_selection(const EditorState& state, Transaction* tr);
// After a deletion that left `pos` in a list item holding one block without text, in a
// list at the top level: moves the block out of the list, before it when the item was the
// first, else after it, and answers the cursor in it. Works with unchecked steps, between
// a Transaction::step_unchecked deletion and Transaction::check.
std::optional<Selection> lift_emptied_list_item(Transaction& tr, std::size_t pos);

// ---- The bindings every editor has

// The 20 caret, Enter and backspace bindings of the arrow keys with Shift, Alt and Mod,
// "Enter", "Alt-Backspace", "Mod-Backspace" and "Backspace". Extensions' bindings come
// first; these answer what no extension binds.
Keymap base_keymap();

// ---- Block type

struct NamedBlockType {
  std::string name;
  Attrs attrs;
};
NamedBlockType named_block_type(std::string name, Attrs attrs = {});

// Turns every textblock that the selection touches into a node of the named type (its
// attributes laid over the type's defaults, the children kept) and leaves a cursor at the
// head. Refused conversions are skipped; answers whether any was made.
bool set_block_type(const NamedBlockType& block_type, const EditorState& state, Transaction* tr);

}  // namespace editor_core::model::base_commands
