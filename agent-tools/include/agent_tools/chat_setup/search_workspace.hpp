// The assistant's "search_workspace" tool. One call asks the search service for documents
// matching the query over its event stream, writes a line or two per result and loads the
// rows of every database a result points to; then it widens the answer with three local
// searches driven by the query's significant words (document titles, database rows,
// document bodies) and ends with a fixed piece of advice to the model.
//
// The bearer token only travels over https, or plain http to a loopback host; the
// request has the HTTP client's connect and idle limits, so a stalled service fails the
// call instead of holding the tool thread.
//
// Thread-safety: tool thread only; the rows cache and the controller are its own.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent_tools/chat_setup/database_tools.hpp"
#include "http/client.hpp"
#include "llm_chat/proxy_provider.hpp"
#include "llm_chat/shared_workspace_id.hpp"
#include "runtime/task.hpp"

namespace agent_tools::chat_setup {

struct SearchError {
  enum class Kind : std::uint8_t {
    // "search_workspace requires a non-empty `query`"
    EmptyQuery,
    // "no session token available for workspace search"
    NoSession,
    // "workspace search request failed: {}"
    RequestFailed,
    // "workspace search failed: HTTP {}"
    HttpError,
  };

  Kind kind;
  std::string message;

  friend bool operator==(const SearchError&, const SearchError&) = default;
};

// What the search uses of the tool loop's state; every member outlives the call.
struct WorkspaceSearchContext {
  const http::Client& client;
  // The search service's base URL, without a trailing "/".
  std::string_view base_url;
  llm_chat::TokenSource& tokens;
  const llm_chat::SharedWorkspaceId& workspace;
  const sync_lib::LocalStore& store;
  sync_lib::DatabaseController& controller;
  RowsCache& rows_cache;
};

// Arguments: "query" (required text) and "limit" (an integer clamped to 1..100, else 10).
runtime::Task<std::expected<std::string, SearchError>> search_workspace_tool(WorkspaceSearchContext context,
                                                                             nlohmann::json arguments);

// The rows text of the database under `key` (a document id or a database id): the
// cached one, else what "db_query_rows" answers, which is then cached.
DatabaseToolResult load_database_rows(sync_lib::DatabaseController& controller, const sync_lib::LocalStore& store,
                                      RowsCache& rows_cache, const std::string& key);

// The significant words of a lower-cased query: runs of letters and digits of 3 bytes or
// more that are not stop words, repeats included. Views the query, which must outlive it.
class QueryTerms {
 public:
  explicit QueryTerms(std::string_view lowered_query) : rest_(lowered_query) {}
  std::optional<std::string> next();

 private:
  std::string_view rest_;
};

// At most 200 characters of `text` from 60 bytes before the earliest match of a term
// (from the start when that is nearer), on one line, "…" in front when cut.
std::string match_excerpt(std::string_view text, std::span<const std::string> terms);

}  // namespace agent_tools::chat_setup
