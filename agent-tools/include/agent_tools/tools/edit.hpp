// Plain-text views of a document for the model, and the searches that turn a text the
// model quotes into a document range.
//
// Positions are the editor model's: the document node starts at 0, so its first top-level
// node starts at 1; a node occupies its node size and positions inside text count Unicode
// scalar values. Helpers that take "a node and its start" expect the document itself with
// start 0. Pure functions over immutable trees; safe to call from any thread.
#pragma once

#include <editor_core/model/node.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace agent_tools::tools::edit {

using editor_core::model::Node;

// A document range [from, to).
struct Range {
  std::size_t from = 0;
  std::size_t to = 0;
  friend bool operator==(const Range&, const Range&) = default;
};

// One top-level block as the model sees it: its text form (trailing white space removed)
// and the range it occupies.
struct BlockText {
  std::string text;
  std::size_t from = 0;
  std::size_t to = 0;
  friend bool operator==(const BlockText&, const BlockText&) = default;
};

// The plain text of a document's top-level nodes: the title left out, images as
// "[image: alt]" or "[image]", each other block in its markdown-like text form; trailing
// white space removed.
std::string document_text(std::span<const Node> top_level);
// document_text cut to at most 500 bytes (never inside a character) and then followed by
// "...".
std::string document_preview(std::span<const Node> top_level);
inline constexpr std::size_t kPreviewBytes = 500;

// The texts of every text node below `node`, in document order, with nothing between.
std::string node_text(const Node& node);
void append_node_text(const Node& node, std::string& out);

// The "alt" attribute when it is a text.
std::optional<std::string> image_alt(const Node& node);

// Names of editor plugins that can appear as node type names but hold no content.
bool is_non_content_name(std::string_view type_name);

// The first occurrence of `text` inside a single text node below `node` (which starts at
// `start`), titles not searched. Text split across nodes, e.g. by a bold word, is not found
// here: see find_cross_block_range.
std::optional<Range> find_text_range(const Node& node, std::size_t start, std::string_view text);

// One record per top-level block that has content (not the title, not the plugins).
std::vector<BlockText> collect_block_texts(std::span<const Node> top_level);

// The blocks that the first occurrence of `text` (trimmed) in the blocks' joined texts
// touches, from the start of the first to the end of the last.
std::optional<Range> find_cross_block_range(std::span<const Node> top_level, std::string_view text);

// Where the first node named `type_name` (parents before their descendants) whose text
// contains `text` starts.
std::optional<std::size_t> find_named_containing(const Node& node, std::size_t start, std::string_view type_name,
                                                 std::string_view text);

// Where the first task item (parents before their nested items) whose text contains
// `text` starts.
std::optional<std::size_t> find_task_item(const Node& node, std::size_t start, std::string_view text);

// Whether every text node overlapping [from, to) carries `mark_name`, with at least one
// such node. Stricter than Node::range_has_mark, which asks whether some text does: a
// toggle must know whether the whole range is already marked.
bool range_has_mark(const Node& node, std::size_t start, Range range, std::string_view mark_name);

// `text` without trailing Unicode white space.
std::string_view trim_end(std::string_view text);

}  // namespace agent_tools::tools::edit
