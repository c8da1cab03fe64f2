/*
 * Fetches a document's version list and version comparison over HTTP and decodes the JSON answers.
 * A task coroutine calls a fetch coroutine, which builds the address, lets get_body do the GET and
 * hands the body to a decoder. Failures travel as std::expected values and each step returns at
 * the first one, so that is the error the caller sees. The coroutines take their strings by value,
 * which keeps them alive in the coroutine frame across every suspension; a view parameter could
 * dangle there.
 */
#include "state/version_history_fetch.hpp"

#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/json_reader.hpp"
#include "base/url.hpp"
#include "http/body.hpp"
#include "http/client.hpp"

namespace app::state::version_history_state {
namespace {

namespace json = base::json;

// Reads the number as 64 bits first and then checks the range, so the cast below can't change the
// value: 2147483647 passes, while 2147483648 becomes an "i32" error instead of wrapping to a
// negative number.
std::expected<std::int32_t, json::Error> read_i32(json::Value value) {
  auto number = json::read_i64(value);
  if (!number) return std::unexpected(std::move(number).error());
  if (*number < std::numeric_limits<std::int32_t>::min() || *number > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(json::invalid_value(value, "i32"));
  }
  return static_cast<std::int32_t>(*number);
}

// The order of the names matters: the readers below pick the fields by their position in these
// tables, so a reordered or inserted name needs the matching index changed too.
constexpr std::array<json::Field, 3> kListItemFields{{{"version_number"}, {"created_at"}, {"char_count"}}};
constexpr std::array<json::Field, 3> kDiffFields{{{"old_text"}, {"new_text"}, {"version_number"}}};

std::expected<VersionListItem, json::Error> read_list_item(json::Value value) {
  auto fields = json::read_record(value, "struct VersionListItem", kListItemFields);
  if (!fields) return std::unexpected(std::move(fields).error());
  // Index 0 is "version_number" in kListItemFields; the inner dereference opens the expected, the
  // outer one the entry found for that field.
  auto version_number = read_i32(*(*fields)[0]);
  if (!version_number) return std::unexpected(std::move(version_number).error());
  auto created_at = json::read_string(*(*fields)[1]);
  if (!created_at) return std::unexpected(std::move(created_at).error());
  auto char_count = read_i32(*(*fields)[2]);
  if (!char_count) return std::unexpected(std::move(char_count).error());
  // The text is put into a std::string of the item's own, since the item outlives the parsed
  // document, which is local to read_version_list.
  return VersionListItem{*version_number, std::string(*created_at), *char_count};
}

// GET with the token; the whole body of a success, or the call's error text.
runtime::Task<std::expected<std::string, std::string>> get_body(std::string url, std::string access_token) {
  http::Request request{.method = "GET", .url = std::move(url)};
  // The header is added even when the token is empty; the value is then just "Bearer " and the
  // server decides.
  request.headers.push_back({"authorization", "Bearer " + access_token});
  const http::Client client;
  auto response = co_await client.send_streamed(std::move(request));
  if (!response) co_return std::unexpected(fmt::format("Request failed: {}", response.error().message));
  // Only 200 to 299 count as success, so a 304 that reaches this point is reported as an error
  // like a 404 or a 500.
  if (response->status < 200 || response->status > 299) {
    co_return std::unexpected(fmt::format("Server returned {}", http::status_with_reason(response->status)));
  }
  auto body = co_await http::read_all(response->body);
  // A body that breaks off while being read gets the same prefix as one that fails to decode, so
  // the two can be told apart only by the text after it.
  if (!body) co_return std::unexpected(fmt::format("Failed to parse response: {}", body.error().message));
  co_return std::move(*body);
}

}  // namespace

std::expected<std::vector<VersionListItem>, std::string> read_version_list(std::string_view body) {
  auto document = json::Document::parse(body);
  if (!document) return std::unexpected(std::move(document).error().message);
  const json::Value root = document->root();
  // The kind is checked before size() and elements() are used, so an object or a null at the root
  // ends in an error text rather than being walked as a list.
  if (root.kind() != json::Kind::Array) return std::unexpected(json::invalid_type(root, "a sequence").message);
  std::vector<VersionListItem> versions;
  versions.reserve(root.size());
  for (const json::Value element : root.elements()) {
    auto item = read_list_item(element);
    // One bad element fails the whole list; the versions read before it are discarded, so a caller
    // never gets a partial list. An empty array is a success with no versions.
    if (!item) return std::unexpected(std::move(item).error().message);
    versions.push_back(std::move(*item));
  }
  return versions;
}

std::expected<VersionDiffResponse, std::string> read_version_diff(std::string_view body) {
  auto document = json::Document::parse(body);
  if (!document) return std::unexpected(std::move(document).error().message);
  auto fields = json::read_record(document->root(), "struct VersionDiffResponse", kDiffFields);
  if (!fields) return std::unexpected(std::move(fields).error().message);
  // Positions follow kDiffFields, where the version number comes last, unlike in kListItemFields.
  auto old_text = json::read_string(*(*fields)[0]);
  if (!old_text) return std::unexpected(std::move(old_text).error().message);
  auto new_text = json::read_string(*(*fields)[1]);
  if (!new_text) return std::unexpected(std::move(new_text).error().message);
  auto version_number = read_i32(*(*fields)[2]);
  if (!version_number) return std::unexpected(std::move(version_number).error().message);
  return VersionDiffResponse{std::string(*old_text), std::string(*new_text), *version_number};
}

std::string version_list_url(std::string_view base_url, std::string_view document_id) {
  return fmt::format("{}/api/documents/{}/versions", base_url, base::percent_encode(document_id));
}

std::string version_diff_url(std::string_view base_url, std::string_view document_id, std::int32_t version_number) {
  return fmt::format("{}/api/documents/{}/versions/{}/diff", base_url, base::percent_encode(document_id),
                     version_number);
}

runtime::Task<std::expected<std::vector<VersionListItem>, std::string>> fetch_version_list(std::string base_url,
                                                                                          std::string document_id,
                                                                                          std::string access_token) {
  // The address is built as a string of its own before the request starts, so base_url and
  // document_id need not be moved from.
  auto body = co_await get_body(version_list_url(base_url, document_id), std::move(access_token));
  if (!body) co_return std::unexpected(std::move(body).error());
  auto versions = read_version_list(*body);
  // The decoder returns the bare reader message; the prefix is added here, while the errors of
  // get_body are already complete and pass through above unchanged.
  if (!versions) co_return std::unexpected(fmt::format("Failed to parse response: {}", versions.error()));
  co_return versions;
}

runtime::Task<std::expected<VersionDiffResponse, std::string>> fetch_version_diff(std::string base_url,
                                                                                 std::string document_id,
                                                                                 std::int32_t version_number,
                                                                                 std::string access_token) {
  auto body = co_await get_body(version_diff_url(base_url, document_id, version_number), std::move(access_token));
  if (!body) co_return std::unexpected(std::move(body).error());
  auto diff = read_version_diff(*body);
  if (!diff) co_return std::unexpected(fmt::format("Failed to parse response: {}", diff.error()));
  co_return diff;
}

runtime::Task<VersionsFetched> version_list_task(std::string base_url, std::string document_id,
                                                 std::string access_token) {
  // document_id is copied into the call, not moved like the other two, because it is needed again
  // after the co_await to label the answer.
  auto versions = co_await fetch_version_list(std::move(base_url), document_id, std::move(access_token));
  co_return VersionsFetched{std::move(document_id), std::move(versions)};
}

runtime::Task<DiffFetched> version_diff_task(std::string base_url, std::string document_id,
                                             std::int32_t version_number, std::string access_token) {
  auto diff = co_await fetch_version_diff(std::move(base_url), document_id, version_number, std::move(access_token));
  co_return DiffFetched{std::move(document_id), version_number, std::move(diff)};
}

runtime::Task<VersionTextFetched> version_text_task(std::string base_url, std::string document_id,
                                                    std::int32_t version_number, std::string access_token) {
  // Uses the same request as the comparison and drops old_text; a failure of any kind arrives as
  // the error of the text.
  auto diff = co_await fetch_version_diff(std::move(base_url), document_id, version_number, std::move(access_token));
  // Value and error are both std::string, so the std::unexpect tag is what marks the second branch
  // as an error. Both branches spell out the full type because the conditional operator needs a
  // common one.
  std::expected<std::string, std::string> text =
      diff ? std::expected<std::string, std::string>(std::move(diff->new_text))
           : std::expected<std::string, std::string>(std::unexpect, std::move(diff).error());
  co_return VersionTextFetched{std::move(document_id), version_number, std::move(text)};
}

}  // namespace app::state::version_history_state
