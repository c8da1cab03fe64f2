// The assistant's text editing tools: swapping or replacing text, inserting markdown,
// flipping a task, marking a phrase and reading or setting the title. Each entry reads its
// argument record, opens the document through the DocumentManager and runs its body on the
// session while the manager's lock is held; a body builds one transaction or runs the
// session's commands, so the collaboration plugin publishes the change like a local edit.
// A failed body leaves the document as it was. Tool thread only.
#pragma once

#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <editor_core/markdown/document.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/node.hpp>
#include <editor_core/model/node_type.hpp>

#include <editor_headless/session.hpp>

#include <runtime/task.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace agent_tools::tools::edit {

using ToolAnswer = std::expected<std::string, ToolError>;

// One Replace step of [from, to) by `content`, applied to the state (and through it to the
// session's plugins) when the model accepts it; else the model's reason, the state unchanged.
std::expected<void, std::string> replace_range(editor_core::model::EditorState& state, std::size_t from, std::size_t to,
                                               editor_core::model::Fragment content);

// The mark names "toggle_mark" accepts, in the order its refusal lists them.
inline constexpr std::string_view kMarkNames[] = {"highlight", "underline", "bold", "italic", "strikethrough", "code"};

// A phrase inside one text node swapped for `replacement` as plain text; else the blocks
// the phrase touches replaced by `replacement` read as markdown, or deleted when it is
// blank. An empty replacement of a phrase that lies inside one text node and does not cover
// its block's whole text deletes only the phrase.
ToolAnswer replace_in_state(std::string_view search, std::string_view replacement, const editor_core::model::Schema& schema,
                            editor_core::markdown::MarkdownParsers parsers, editor_core::model::EditorState& state);

// `content` read as markdown and inserted after the title ("start"), at the end ("end"), or
// before or after the blocks `anchor` touches.
ToolAnswer insert_in_state(std::string_view content, std::string_view position, const std::optional<std::string>& anchor,
                           const editor_core::model::Schema& schema, editor_core::markdown::MarkdownParsers parsers,
                           editor_core::model::EditorState& state);

// Flips the first task item whose text holds `task_text`.
ToolAnswer toggle_task_in_state(std::string_view task_text, editor_headless::HeadlessSession& session);

// Selects the first occurrence of `text` inside one text node and toggles `mark` there
// unless the whole range already is as `enable` asks; fails when the range is not as asked
// afterwards (an empty text, or a session that refuses edits).
ToolAnswer toggle_mark_in_state(std::string_view text, std::string_view mark, bool enable,
                                editor_headless::HeadlessSession& session);

// The first top-level title's content replaced by `new_title` as plain text.
ToolAnswer set_title_in_state(std::string_view new_title, editor_core::model::EditorState& state);

// The entries: `arguments` is the call's JSON text; `manager` outlives the task.
runtime::Task<ToolAnswer> replace_content(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> insert_content(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> toggle_task(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> toggle_mark(DocumentManager& manager, std::string arguments);
// Without `new_title`: the title's text (empty without a title), the document only read.
runtime::Task<ToolAnswer> document_title(DocumentManager& manager, std::string arguments);

}  // namespace agent_tools::tools::edit
