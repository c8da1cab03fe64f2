// The two REST calls of the version-history panel: the list of a document's saved versions and the texts that
// compare one version with the one before it. Each call builds its own HTTP client, sends the bearer token (also an
// empty one) and ends in the decoded answer or one of the texts "Request failed: {}", "Server returned {status and
// reason}" (the body then unread) and "Failed to parse response: {}". Document ids are percent-encoded in the path.
//
// Every answer names the document (and version) it belongs to, so that the panel drops one that comes back after
// the user moved on.
//
// Thread-safety: the tasks run on any runtime thread and touch only their inputs.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/task.hpp"
#include "state/version_history_message.hpp"

namespace app::state::version_history_state {

// The decoders of the two bodies; the error is the reader's message. Every field is required, other keys are
// skipped, and an integer must be a whole number within 32 signed bits.
std::expected<std::vector<VersionListItem>, std::string> read_version_list(std::string_view body);
std::expected<VersionDiffResponse, std::string> read_version_diff(std::string_view body);

// "{base}/api/documents/{id}/versions" and "{base}/api/documents/{id}/versions/{n}/diff".
std::string version_list_url(std::string_view base_url, std::string_view document_id);
std::string version_diff_url(std::string_view base_url, std::string_view document_id, std::int32_t version_number);

// The versions in the server's order.
runtime::Task<std::expected<std::vector<VersionListItem>, std::string>> fetch_version_list(std::string base_url,
                                                                                          std::string document_id,
                                                                                          std::string access_token);

runtime::Task<std::expected<VersionDiffResponse, std::string>> fetch_version_diff(std::string base_url,
                                                                                 std::string document_id,
                                                                                 std::int32_t version_number,
                                                                                 std::string access_token);

runtime::Task<VersionsFetched> version_list_task(std::string base_url, std::string document_id,
                                                 std::string access_token);
runtime::Task<DiffFetched> version_diff_task(std::string base_url, std::string document_id,
                                             std::int32_t version_number, std::string access_token);
runtime::Task<VersionTextFetched> version_text_task(std::string base_url, std::string document_id,
                                                    std::int32_t version_number, std::string access_token);

}  // namespace app::state::version_history_state
