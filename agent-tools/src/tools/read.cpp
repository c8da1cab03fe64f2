/*
 * Finds a query in a document without regard to case and answers with the matching title and
 * blocks, fenced, each with a hint on the edit call to make next. search_document reads the
 * arguments and opens the document for reading, then search_in_document does the work on its
 * top-level nodes. Lowered block texts are kept beside the blocks under the same index, so
 * matching uses the lowered copy while the answer shows the original. When no block holds the
 * whole query, a shorter leading phrase is tried and adds at most one entry. The workspace search
 * answers with an error.
 */
#include <agent_tools/tools/read.hpp>

#include <agent_tools/args.hpp>
#include <agent_tools/tools/edit.hpp>

#include <base/unicode.hpp>
#include <base/utf8.hpp>

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace agent_tools::tools {

namespace read {

using editor_core::model::Node;

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kTableHintStart = "This is a table cell. Call update_table_cell — NOT replace_content.";
constexpr std::string_view kTableExample =
    "Example: update_table_cell(row_anchor=\"One Piece\", search=\"Ch. 1179\", new_value=\"Ch. 1200\")";
constexpr std::string_view kGenericHint =
    "To ADD content near this block: insert_content(content=..., position=\"before\"|\"after\", anchor=...). To CHANGE "
    "this text: replace_content(search=..., replacement=...).";

bool is_table_text(std::string_view text) {
  // The second test catches a table that follows other lines in the same block: "Totals\n| a | b
  // |" counts as table text, while "a | b" does not.
  return text.starts_with('|') || text.find("\n|") != std::string_view::npos;
}

// The trimmed, non-empty pieces of the text's first line between "|", joined by ", ".
std::string table_columns(std::string_view text) {
  // Without a newline, find gives npos and substr keeps the whole text.
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::string columns;
  while (true) {
    // For "| Name | Chapter |" the pieces are "", "Name", "Chapter" and "", which gives "Name,
    // Chapter". The outer bars yield the empty pieces, hence the test below.
    const std::size_t bar = line.find('|');
    const std::string_view name = base::unicode::trim_white_space(line.substr(0, bar));
    if (!name.empty()) {
      if (!columns.empty()) columns += ", ";
      columns += name;
    }
    // Tested only after the piece is added, so text behind the last bar still counts. It also
    // keeps npos + 1 out of remove_prefix.
    if (bar == std::string_view::npos) break;
    line.remove_prefix(bar + 1);
  }
  return columns;
}

std::string entry(std::string_view kind, const edit::BlockText& block, std::string_view hint) {
  return fmt::format("Found in {} (positions {}-{}):\n{}\n{}\n{}\nEdit hint: {}", kind, block.from, block.to, kFence,
                     block.text, kFence, hint);
}

// The kind and hint of a block that holds the whole query.
std::string block_entry(const edit::BlockText& block) {
  const std::string_view text = block.text;
  if (is_table_text(text)) {
    const std::string columns = table_columns(text);
    // A first line with no named column, such as "| | |", would leave the column list blank, so
    // that sentence is dropped.
    if (columns.empty()) return entry("table_cell", block, fmt::format("{} {}", kTableHintStart, kTableExample));
    return entry("table_cell", block,
                 fmt::format("{} Table columns: {}. row_anchor = text from the row's first column. search = the exact "
                             "current content of the cell you want to change. {}",
                             kTableHintStart, columns, kTableExample));
  }
  std::string_view kind = "paragraph";
  // Stays empty for paragraphs, task items, code blocks and headings without text; those get the
  // generic hint below instead of one with the anchor filled in.
  std::string_view anchor;
  if (text.starts_with('#')) {
    kind = "heading";
    const std::size_t hashes = text.find_first_not_of('#');
    // For "## Goals" hashes is 2 and anchor becomes " Goals". A text of nothing but "#" gives
    // npos, which substr would reject by throwing.
    anchor = hashes == std::string_view::npos ? std::string_view() : text.substr(hashes);
    // Leading white space only: trim_white_space also trims the end, which block texts
    // have already lost.
    const std::string_view trimmed = base::unicode::trim_white_space(anchor);
    // The pointer difference is the count of leading white space bytes, 1 for " Goals". It holds
    // because trimmed is a view into anchor; an empty result is handled apart, so its data pointer
    // is not used.
    anchor = trimmed.empty() ? std::string_view() : anchor.substr(static_cast<std::size_t>(trimmed.data() - anchor.data()));
  } else if (text.starts_with("- [")) {
    kind = "task_list_item";
  } else if (text.starts_with("- ") || text.starts_with("* ")) {
    kind = "list_item";
    anchor = text.substr(2);
  } else if (text.starts_with("> ")) {
    kind = "blockquote";
    anchor = text.substr(2);
  } else if (text.starts_with(kFence)) {
    kind = "code_block";
  }
  if (anchor.empty()) return entry(kind, block, kGenericHint);
  return entry(kind, block,
               fmt::format("To ADD content near this block: insert_content(content=..., position=\"before\"|\"after\", "
                           "anchor=\"{}\"). To CHANGE this text: replace_content(search=\"{}\", replacement=...). The "
                           "node type ({}) is preserved automatically.",
                           anchor, anchor, kind));
}

// The one entry of the fallback: the first block holding the longest leading phrase of at
// least 2 bytes.
std::optional<std::string> fallback_entry(std::string_view lowered_query, std::span<const edit::BlockText> blocks,
                                          std::span<const std::string> lowered_texts) {
  const std::vector<std::string> pieces = query_pieces(lowered_query);
  // A single piece has no shorter leading phrase to try.
  if (pieces.size() < 2) return std::nullopt;
  // Starts one piece short because the caller has already looked for the whole query. "one piece
  // saga" tries "one piece" in all blocks, then "one", so a longer phrase in a late block beats a
  // shorter one in an early block.
  for (std::size_t count = pieces.size() - 1; count >= 1; --count) {
    std::string phrase;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) phrase += ' ';
      phrase += pieces[i];
    }
    // Dropping more pieces can only shorten the phrase, so the search ends here. The size is in
    // bytes, so one non-ASCII character is enough to pass.
    if (phrase.size() < 2) return std::nullopt;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      // lowered_texts must have one entry for each block, in the same order.
      if (lowered_texts[i].find(phrase) == std::string::npos) continue;
      const std::string_view text = blocks[i].text;
      if (is_table_text(text)) {
        return entry("table_cell", blocks[i], fmt::format("{} Table columns: {}.", kTableHintStart, table_columns(text)));
      }
      return entry(text.starts_with('#') ? "heading" : "paragraph", blocks[i], "Use replace_content or insert_content.");
    }
  }
  return std::nullopt;
}

}  // namespace

// Splits at white space and apostrophes and keeps empty pieces: "one piece's" gives "one", "piece"
// and "s", and two spaces in a row give an empty piece between them. The result has at least one
// piece, even for empty text.
std::vector<std::string> query_pieces(std::string_view text) {
  std::vector<std::string> pieces(1);
  for (const char32_t code_point : base::utf8::to_code_points(text)) {
    if (code_point == U'\'' || base::unicode::is_white_space(code_point)) {
      pieces.emplace_back();
    } else {
      base::utf8::append(pieces.back(), code_point);
    }
  }
  return pieces;
}

std::expected<std::string, ToolError> search_in_document(std::string_view query, std::span<const Node> top_level) {
  const std::string_view trimmed = base::unicode::trim_white_space(query);
  if (trimmed.empty()) return std::unexpected(ToolError(ToolErrorKind::InvalidRequest, "query cannot be empty"));
  // Lowered once here; titles and block texts go through the same to_lower, so both sides of each
  // comparison are folded alike.
  const std::string needle = base::unicode::to_lower(trimmed);

  std::vector<std::string> entries;
  for (const Node& node : top_level) {
    if (node.type_name() != "title") continue;
    const std::string title = edit::node_text(node);
    if (!title.empty() && base::unicode::to_lower(title).find(needle) != std::string::npos) {
      entries.push_back(fmt::format(
          "Found in title:\n{}\n{}\n{}\nEdit hint: Use document_title(new_title=...) to change the title.", kFence, title,
          kFence));
    }
    // Only the first title node is looked at, whether it matched or not.
    break;
  }

  const std::vector<edit::BlockText> blocks = edit::collect_block_texts(top_level);
  std::vector<std::string> lowered;
  lowered.reserve(blocks.size());
  // Set by blocks alone, so a query found just in the title still gets the fallback over the
  // blocks.
  bool block_matched = false;
  for (const edit::BlockText& block : blocks) {
    // Pushed before the match test, so lowered keeps its index in step with blocks even where a
    // block is skipped.
    lowered.push_back(base::unicode::to_lower(block.text));
    if (lowered.back().find(needle) == std::string::npos) continue;
    entries.push_back(block_entry(block));
    block_matched = true;
  }
  if (!block_matched) {
    if (auto fallback = fallback_entry(needle, blocks, lowered)) entries.push_back(std::move(*fallback));
  }

  // Shows the query trimmed but in its original case.
  if (entries.empty()) return fmt::format("No matches found for '{}'.", trimmed);
  std::string joined;
  for (const std::string& one : entries) {
    if (!joined.empty()) joined += "\n\n";
    joined += one;
  }
  return fmt::format("Found {} match(es):\n\n{}", entries.size(), joined);
}

runtime::Task<std::expected<std::string, ToolError>> search_document(DocumentManager& manager, std::string arguments) {
  // The lambda below refers to this local; it lives in the coroutine frame and so lasts until the
  // awaited call is done. The manager is held by reference and must outlive the task.
  auto read = args::read<args::SearchDocumentArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  co_return co_await manager.open_document(read->document_id, DocumentAccess::Read,
                                           [&](editor_headless::HeadlessSession& session) {
                                             return search_in_document(read->query, session.state().doc().content().nodes());
                                           });
}

}  // namespace read

// Ignores its arguments and fails with OperationFailed on each call.
runtime::Task<std::expected<std::string, ToolError>> search_workspace_stub(std::string /*arguments*/) {
  co_return std::unexpected(
      ToolError(ToolErrorKind::OperationFailed, "search_workspace is handled by the client dispatch layer"));
}

}  // namespace agent_tools::tools
