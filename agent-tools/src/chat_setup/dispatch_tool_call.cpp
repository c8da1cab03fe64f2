#include "agent_tools/chat_setup/dispatch_tool_call.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "agent_tools/chat_setup/access_token.hpp"
#include "agent_tools/chat_setup/replace_content_precheck.hpp"
#include "agent_tools/chat_setup/search_workspace.hpp"
#include "agent_tools/protocol.hpp"
#include "agent_tools/tools/dispatch.hpp"
#include "base/uuid.hpp"
#include "editor_core/yjs/plugin.hpp"
#include "sync_lib/submission_recorder.hpp"

namespace agent_tools::chat_setup {
namespace {

using namespace std::string_view_literals;

// Served by the application itself, never by the tool set. Names compare exactly: a name in
// other letter case is no database tool and goes on to the tool set, which knows it not.
constexpr std::array kDatabaseReadTools = {"db_read_row"sv, "db_query_rows"sv, "db_read_schema"sv,
                                           "db_sorted_read"sv, "db_grouped_read"sv};
constexpr std::array kDatabaseWriteTools = {"db_add_row"sv,      "db_update_row"sv,   "db_delete_row"sv,
                                            "db_apply_sort"sv,   "db_apply_group"sv,  "db_add_property"sv,
                                            "db_rename_property"sv, "db_delete_property"sv};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

template <class Error>
protocol::ToolResult envelope_of(std::expected<std::string, Error> answer) {
  if (answer) return protocol::text_result(std::move(*answer));
  return protocol::error_result(std::move(answer.error().message));
}

protocol::ToolResult envelope_of(tools::DispatchOutcome outcome, std::string_view name) {
  return std::visit(
      [&](auto& value) -> protocol::ToolResult {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, tools::dispatch_outcome::Text>) {
          return protocol::text_result(std::move(value.text));
        } else if constexpr (std::is_same_v<Value, tools::dispatch_outcome::UnknownTool>) {
          return protocol::error_result(
              ToolError(ToolErrorKind::InvalidRequest, fmt::format("Unknown tool: {}", name)).render());
        } else {
          return protocol::error_result(value.error.render());
        }
      },
      outcome);
}

// Text in a table cell or an image cannot be replaced as text: such a call is refused
// before it reaches the tool set. Anything that keeps the check from being made (arguments
// of another shape, a reference that does not resolve to a document id, a document that
// cannot be opened) lets the call through, for the tool to report in its own words.
runtime::Task<std::optional<std::string_view>> replace_content_refusal(DocumentManager& documents,
                                                                      const nlohmann::json& arguments) {
  if (!arguments.is_object()) co_return std::nullopt;
  const auto search = arguments.find("search");
  const auto reference = arguments.find("document_id");
  if (search == arguments.end() || !search->is_string() || reference == arguments.end() || !reference->is_string()) {
    co_return std::nullopt;
  }
  auto document_id = documents.resolve_document_ref(reference->get_ref<const std::string&>());
  if (!document_id || !base::is_uuid_text(*document_id)) co_return std::nullopt;
  const std::string& search_text = search->get_ref<const std::string&>();
  // Named, not a temporary inside the co_await: g++ 12 destroys such closures twice.
  const auto precheck =
      [&](editor_headless::HeadlessSession& session) -> std::expected<std::optional<std::string_view>, ToolError> {
    return replace_content_precheck(search_text, session.state().doc());
  };
  auto refusal = co_await documents.open_document(std::move(*document_id), DocumentAccess::Read, precheck);
  co_return refusal ? *refusal : std::nullopt;
}

runtime::Task<llm_chat::ToolReply> serve_call(ToolLoopState& state, std::string name, nlohmann::json arguments);

}  // namespace

llm_chat::ToolReply reply_from_envelope(nlohmann::json envelope) {
  const auto is_error = envelope.find("isError");
  if (is_error == envelope.end() || *is_error != true) {
    return {llm_chat::ToolReply::Success{std::move(envelope), {}}};
  }
  const auto content = envelope.find("content");
  if (content != envelope.end() && content->is_array() && !content->empty() && content->front().is_object()) {
    const auto text = content->front().find("text");
    if (text != content->front().end() && text->is_string()) {
      return {llm_chat::ToolReply::Failure{text->get<std::string>()}};
    }
  }
  return {llm_chat::ToolReply::Failure{std::string(kToolCallFailed)}};
}

runtime::Task<llm_chat::ToolReply> dispatch_tool_call(ToolLoopState& state, std::string name,
                                                      nlohmann::json arguments) {
  assert(state.documents && state.database && state.workspace);
  // Every operation the call logs, by whichever store builder or controller.
  sync_lib::SubmissionRecorder submissions;
  // Every page the call writes on: the assistant's own transactions on it from then on.
  std::vector<DocumentEdit> captures;
  state.documents->set_write_observer([&captures](const std::string& document_id,
                                                  editor_headless::HeadlessSession& session) {
    if (std::ranges::find(captures, document_id, &DocumentEdit::document_id) != captures.end()) return;
    auto lock = session.plugin()->lock();
    captures.push_back({document_id, session.plugin()->plugin(lock).capture_own_changes()});
  });
  const bool is_database_write = is_one_of(kDatabaseWriteTools, name);
  llm_chat::ToolReply reply = co_await serve_call(state, std::move(name), std::move(arguments));
  state.documents->set_write_observer({});

  std::vector<DocumentEdit> edits;
  for (auto& capture : captures) {
    if (editor_core::yjs::CollaborationPlugin::end_capture(*capture.capture)) edits.push_back(std::move(capture));
  }
  // A failed call answers without entries: what it changed before failing stays.
  if (auto* success = std::get_if<llm_chat::ToolReply::Success>(&reply.value)) {
    success->restore_entries = state.restorable.record(
        submissions.submissions(), is_database_write ? state.database.get() : nullptr, std::move(edits));
  }
  co_return reply;
}

namespace {

runtime::Task<llm_chat::ToolReply> serve_call(ToolLoopState& state, std::string name, nlohmann::json arguments) {
  // Before every call, whatever the tool: a session renewed by the application reaches the
  // documents this call opens. An empty token leaves the pool's own in place.
  // (g++ 12 frees a temporary argument of an awaited call twice: the token is a named local.)
  std::string token = state.access_token ? state.access_token->get() : std::string();
  co_await state.pool.refresh_auth_token_soft(std::move(token));

  if (is_one_of(kDatabaseReadTools, name)) {
    co_return reply_from_envelope(
        envelope_of(database_read_tool(*state.database, state.local_store(), name, arguments)));
  }
  if (is_one_of(kDatabaseWriteTools, name)) {
    co_return reply_from_envelope(envelope_of(
        database_write_tool(*state.database, state.local_store(), state.rows_cache, name, arguments)));
  }
  if (name == "search_workspace") {
    AccessTokenSource tokens(state.access_token);
    const WorkspaceSearchContext context{state.http,      state.search_base_url, tokens,          *state.workspace,
                                         state.local_store(), *state.database,   state.rows_cache};
    auto answer = co_await search_workspace_tool(context, std::move(arguments));
    co_return reply_from_envelope(envelope_of(std::move(answer)));
  }
  if (name == "replace_content") {
    const auto refusal = co_await replace_content_refusal(*state.documents, arguments);
    if (refusal) co_return reply_from_envelope(protocol::error_result(std::string(*refusal)));
  }
  auto outcome = co_await tools::dispatch(name, std::move(arguments), *state.documents);
  co_return reply_from_envelope(envelope_of(std::move(outcome), name));
}

}  // namespace

}  // namespace agent_tools::chat_setup
