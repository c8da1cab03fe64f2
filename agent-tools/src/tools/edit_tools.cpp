/*
 * Edits the text of a document on behalf of the agent: replacing and inserting content, toggling
 * tasks and marks, and reading or setting the title. The tool bodies parse their arguments and
 * open a session, then pass its state to functions that find a position by searching the text and
 * make the change there. Content and title changes go through one transaction helper, while the
 * toggles run as session commands and are checked afterwards. Setting a title also renames the
 * document in the workspace.
 */
#include <agent_tools/tools/edit_tools.hpp>

#include <agent_tools/args.hpp>
#include <agent_tools/tools/edit.hpp>

#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/step.hpp>
#include <editor_core/model/transaction.hpp>

#include <base/unicode.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace agent_tools::tools::edit {

using editor_core::model::EditorState;
using editor_core::model::Fragment;
using editor_core::model::NodeTypePtr;
using editor_core::model::Schema;
using editor_core::model::Transaction;
using editor_headless::HeadlessSession;
using editor_headless::SessionCommand;

namespace {

// Carries a shortened text of the page along with the searched phrase, so the caller can see what
// the document does contain and search again.
ToolError not_found(std::string_view searched, const EditorState& state) {
  return ToolError::text_not_found(searched, document_preview(state.doc().content().nodes()));
}

// A fragment of one unmarked text node, or nothing for an empty text (text nodes are never
// empty).
Fragment plain_text(const NodeTypePtr& text_type, std::string_view text) {
  if (text.empty()) return Fragment();
  return Fragment({Node::text(text_type, std::string(text))});
}

// The top-level block holding `position`, with its start.
std::pair<const Node*, std::size_t> top_level_block_at(const Node& doc, std::size_t position) {
  // Blocks start at 1, inside the document's opening edge, and follow each other without gaps.
  // Sizes 7 and 5 give the ranges 1 to 8 and 8 to 13, with the end excluded, so position 8 belongs
  // to the second block.
  std::size_t start = 1;
  for (const Node& block : doc.content()) {
    const std::size_t end = start + block.node_size();
    if (position >= start && position < end) return {&block, start};
    start = end;
  }
  // A position outside the blocks gives a null node; callers must test for it before using the
  // pair.
  return {nullptr, 0};
}

}  // namespace

// Replaces the positions from `from` up to `to` with the content. Equal positions make it an
// insertion, and an empty fragment makes it a deletion. The state is changed only after the step
// has succeeded, so a failure leaves the document as it was. Afterwards, pointers and references
// taken from the old document should not be relied on.
std::expected<void, std::string> replace_range(EditorState& state, std::size_t from, std::size_t to, Fragment content) {
  Transaction tr = state.tr();
  if (auto stepped = tr.step(editor_core::model::ReplaceStep{from, to, std::move(content)}); !stepped) {
    return std::unexpected(stepped.error().message());
  }
  state.apply_in_place(tr);
  return {};
}

// Tries two ways in turn. A phrase found inside a single text node is exchanged in place for plain
// text. Otherwise the phrase is looked for in the joined text of the blocks, and the whole blocks
// it touches give way to the replacement parsed as markdown.
ToolAnswer replace_in_state(std::string_view search, std::string_view replacement, const Schema& schema,
                            editor_core::markdown::MarkdownParsers parsers, EditorState& state) {
  const Node& doc = state.doc();
  // The search starts with the document node at position 0 and passes over the title. A phrase
  // split between text nodes, for instance by a mark on one word, is not found here and goes on to
  // the block search.
  const std::optional<Range> in_text = find_text_range(doc, 0, search);
  // An empty replacement of a phrase inside one text node would otherwise delete the whole
  // block around it: only a phrase that is its block's whole text takes the block along.
  const bool delete_phrase_only = in_text && replacement.empty() && !search.empty() && [&] {
    // Removing "old" from the paragraph "old plan" takes three characters, since the block's text
    // differs from the phrase. If the paragraph is just "old", the result is false and the block
    // path below removes the paragraph.
    const Node* block = top_level_block_at(doc, in_text->from).first;
    return block == nullptr || node_text(*block) != search;
  }();
  if (in_text && (!replacement.empty() || delete_phrase_only)) {
    const NodeTypePtr text_type = schema.find_node_type("text");
    if (!text_type) return std::unexpected(ToolError(ToolErrorKind::OperationFailed, "text node type not found in schema"));
    if (auto replaced = replace_range(state, in_text->from, in_text->to, plain_text(text_type, replacement));
        !replaced) {
      return std::unexpected(ToolError(ToolErrorKind::EditFailed, "Text replacement failed: " + replaced.error()));
    }
    return std::string("Replaced content successfully.");
  }

  // The match is widened to block boundaries: a phrase running from the end of one paragraph into
  // the next yields the start of the first and the end of the second.
  const std::optional<Range> blocks = find_cross_block_range(doc.content().nodes(), search);
  if (!blocks) return std::unexpected(not_found(search, state));
  Fragment content;
  // A blank replacement leaves the fragment empty, so the matched blocks are deleted without
  // parsing anything.
  if (!base::unicode::trim_white_space(replacement).empty()) {
    auto parsed = editor_core::markdown::parse_document(replacement, schema, parsers);
    if (!parsed) {
      return std::unexpected(ToolError(ToolErrorKind::EditFailed, fmt::format("Failed to parse replacement markdown: {}",
                                                                            editor_core::markdown::message(parsed.error()))));
    }
    content = parsed->content();
  }
  if (auto replaced = replace_range(state, blocks->from, blocks->to, std::move(content)); !replaced) {
    return std::unexpected(ToolError(ToolErrorKind::EditFailed, "Transaction failed: " + replaced.error()));
  }
  return std::string("Replaced content successfully.");
}

ToolAnswer insert_in_state(std::string_view content, std::string_view position, const std::optional<std::string>& anchor,
                           const Schema& schema, editor_core::markdown::MarkdownParsers parsers, EditorState& state) {
  // Parsed before the position is worked out, so a markdown error is reported ahead of a bad
  // position or a missing anchor.
  auto parsed = editor_core::markdown::parse_document(content, schema, parsers);
  if (!parsed) {
    return std::unexpected(ToolError(ToolErrorKind::EditFailed,
                                     fmt::format("Failed to parse markdown: {}", editor_core::markdown::message(parsed.error()))));
  }
  const Node& doc = state.doc();
  std::size_t at = 0;
  if (position == "start") {
    // Position 1 is the start of the first block. If that is a title of size 7, the content goes
    // in at 8, between the title and the body.
    at = 1;
    const auto title = std::ranges::find_if(doc.content(), [](const Node& node) { return node.type_name() == "title"; });
    if (title != doc.content().end()) at += title->node_size();
  } else if (position == "end") {
    // The last position inside the document, just before its closing edge.
    at = doc.node_size() - 1;
    // The editor keeps an empty paragraph at the end of every page: what goes at the end
    // goes before it, not after a blank line.
    if (doc.child_count() > 1) {
      // An empty paragraph has size 2, so in a document of size 20 the position moves from 19 back
      // to 17. A sole child is left out of this test, and content then goes after it.
      const Node& last = doc.child(doc.child_count() - 1);
      if (last.type_name() == "paragraph" && last.content_size() == 0) at -= last.node_size();
    }
  } else if (position == "before" || position == "after") {
    if (!anchor) {
      return std::unexpected(ToolError(ToolErrorKind::InvalidRequest,
                                       fmt::format("'anchor' is required when position is '{}'", position)));
    }
    // The anchor is widened to the whole blocks it touches, so the content lands between blocks
    // and does not split the one holding the anchor.
    const std::optional<Range> blocks = find_cross_block_range(doc.content().nodes(), *anchor);
    if (!blocks) return std::unexpected(not_found(*anchor, state));
    at = position == "before" ? blocks->from : blocks->to;
  } else {
    return std::unexpected(ToolError(
        ToolErrorKind::InvalidRequest,
        fmt::format("Invalid position '{}'. Must be one of: start, end, before, after", position)));
  }
  // Both ends are the same position, so nothing already in the document is removed.
  if (auto inserted = replace_range(state, at, at, parsed->content()); !inserted) {
    return std::unexpected(ToolError(ToolErrorKind::EditFailed, "Transaction failed: " + inserted.error()));
  }
  return std::string("Content inserted successfully.");
}

// Finds the first task item containing the text and toggles it through the session. The command's
// outcome is judged by comparing the document before and after.
ToolAnswer toggle_task_in_state(std::string_view task_text, HeadlessSession& session) {
  const std::optional<std::size_t> item = find_task_item(session.state().doc(), 0, task_text);
  if (!item) return std::unexpected(not_found(task_text, session.state()));
  // A copy rather than a reference, because the comparison below needs the document as it was
  // before the command ran.
  const Node before = session.state().doc();
  session.run_editor_command(SessionCommand{SessionCommand::ToggleTask{*item}});
  // The command skips a session that refuses edits: the answer says what the page now holds.
  if (session.state().doc() == before) {
    return std::unexpected(ToolError(ToolErrorKind::EditFailed, fmt::format("Failed to toggle task: '{}'", task_text)));
  }
  return fmt::format("Toggled task: '{}'", task_text);
}

// Brings the phrase's first occurrence within a text node to the wanted state, with the mark or
// without it. Asking for a state that already holds succeeds.
ToolAnswer toggle_mark_in_state(std::string_view text, std::string_view mark, bool enable, HeadlessSession& session) {
  const std::optional<Range> range = find_text_range(session.state().doc(), 0, text);
  if (!range) return std::unexpected(not_found(text, session.state()));
  // The toggle command names only a mark, not a range, so the phrase has to be selected first.
  session.run_editor_command(SessionCommand{SessionCommand::SetSelection{range->from, range->to}});
  // A toggle flips whatever is there, so it is sent only when the present state differs from the
  // wanted one: asking for bold on text that is already bold sends nothing. The phrase lies within
  // one text node, so it carries the mark entirely or not at all.
  if (range_has_mark(session.state().doc(), 0, *range, mark) != enable) {
    session.run_editor_command(SessionCommand{SessionCommand::ToggleMark{std::string(mark)}});
  }
  // The toggle skips an empty selection and a session that refuses edits: the answer says
  // what the document now holds, not what was asked.
  if (range_has_mark(session.state().doc(), 0, *range, mark) != enable) {
    return std::unexpected(ToolError(ToolErrorKind::EditFailed, fmt::format("Failed to {} {} mark on '{}'",
                                                                          enable ? "apply" : "remove", mark, text)));
  }
  return fmt::format("{} {} mark on '{}'.", enable ? "Applied" : "Removed", mark, text);
}

ToolAnswer set_title_in_state(std::string_view new_title, EditorState& state) {
  // Adds up the sizes of the blocks before the title, so that start ends as the title's own
  // position.
  std::size_t start = 1;
  const Node* title = nullptr;
  for (const Node& node : state.doc().content()) {
    if (node.type_name() == "title") {
      title = &node;
      break;
    }
    start += node.node_size();
  }
  // A page without a title node is an error; none is added here.
  if (title == nullptr) return std::unexpected(ToolError(ToolErrorKind::OperationFailed, "No title node found in document"));
  const NodeTypePtr text_type = state.schema().find_node_type("text");
  if (!text_type) return std::unexpected(ToolError(ToolErrorKind::OperationFailed, "text node type not found in schema"));
  // Only the title's inside is replaced, and the node stays. With "Plans" at position 1 and size 7
  // the range is 2 to 7, exactly the five letters. An empty new title gives an empty fragment and
  // clears the line.
  if (auto replaced = replace_range(state, start + 1, start + title->node_size() - 1, plain_text(text_type, new_title));
      !replaced) {
    return std::unexpected(ToolError(ToolErrorKind::EditFailed, "Transaction failed: " + replaced.error()));
  }
  return fmt::format("Title set to: '{}'", new_title);
}

runtime::Task<ToolAnswer> replace_content(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::ReplaceContentArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  const auto parsers = editor_core::extensions::markdown_parsers(manager.extensions());
  // The callback captures by reference: the arguments and parsers stay in this coroutine's frame
  // until the awaited call has finished.
  co_return co_await manager.open_document(read->document_id, DocumentAccess::Write, [&](HeadlessSession& session) {
    return replace_in_state(read->search, read->replacement, session.core().schema(), parsers, session.core().state());
  });
}

runtime::Task<ToolAnswer> insert_content(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::InsertContentArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  const auto parsers = editor_core::extensions::markdown_parsers(manager.extensions());
  co_return co_await manager.open_document(read->document_id, DocumentAccess::Write, [&](HeadlessSession& session) {
    return insert_in_state(read->content, read->position, read->anchor, session.core().schema(), parsers,
                           session.core().state());
  });
}

runtime::Task<ToolAnswer> toggle_task(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::ToggleTaskArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  co_return co_await manager.open_document(read->document_id, DocumentAccess::Write, [&](HeadlessSession& session) {
    return toggle_task_in_state(read->task_text, session);
  });
}

runtime::Task<ToolAnswer> toggle_mark(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::ToggleMarkArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // Checked before the document is opened, so an unknown mark costs no session. The error lists
  // the same names the test uses.
  if (std::ranges::find(kMarkNames, read->mark) == std::end(kMarkNames)) {
    co_return std::unexpected(ToolError(
        ToolErrorKind::InvalidRequest,
        fmt::format("Invalid mark '{}'. Must be one of: {}", read->mark, fmt::join(kMarkNames, ", "))));
  }
  co_return co_await manager.open_document(read->document_id, DocumentAccess::Write, [&](HeadlessSession& session) {
    return toggle_mark_in_state(read->text, read->mark, read->enable, session);
  });
}

runtime::Task<ToolAnswer> document_title(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::DocumentTitleArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // Without a new title the tool only reads, so read access is enough.
  if (!read->new_title) {
    co_return co_await manager.open_document(read->document_id, DocumentAccess::Read,
                                             [](HeadlessSession& session) -> ToolAnswer {
                                               for (const Node& node : session.state().doc().content()) {
                                                 if (node.type_name() == "title") return node_text(node);
                                               }
                                               // Reading a page that has no title answers with
                                               // empty text, whereas setting one there fails.
                                               return std::string();
                                             });
  }
  auto set = co_await manager.open_document(read->document_id, DocumentAccess::Write, [&](HeadlessSession& session) {
    return set_title_in_state(*read->new_title, session.core().state());
  });
  // If the page could not be changed, the store's title is left alone too, so the two do not drift
  // apart.
  if (!set) co_return set;
  // The workspace lists the page under the store's title: renamed there too, as the
  // application's editor does when its user retitles the page.
  auto document_id = manager.resolve_document_ref(read->document_id);
  // Opening the document accepted the reference as the caller wrote it; the sync client is given
  // the resolved id instead.
  if (!document_id) co_return std::unexpected(std::move(document_id).error());
  // A manager without a sync client (a tool test's) has no store to rename in.
  if (!manager.inputs().sync_client) co_return set;
  if (auto renamed = manager.inputs().sync_client->rename_document(*document_id, *read->new_title); !renamed) {
    // The page's new title is not rolled back when the rename fails, so the message says which
    // half was done.
    co_return std::unexpected(ToolError(ToolErrorKind::OperationFailed,
                                        fmt::format("The page's title was set, but the document could not be renamed: {}",
                                                    renamed.error().to_string())));
  }
  co_return set;
}

}  // namespace agent_tools::tools::edit
