// The sync client's calls of the server's REST API: the bearer token in "authorization",
// path parameters escaped, each request with its answer under the total limit, a failing
// status reported as "HTTP {status}: {body}", and the answer read strictly. Every failure
// is a Network error.
#include <initializer_list>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "base/url.hpp"
#include "http/body.hpp"
#include "sync_lib/account_records.hpp"
#include "sync_lib/datasource_snapshot.hpp"
#include "sync_lib/members_data.hpp"
#include "sync_lib/permission_records.hpp"
#include "sync_lib/sync_client.hpp"

namespace sync_lib {

namespace {

// Each account method builds a path and perhaps a JSON body and hands both to account_call, which
// adds the token and the server address and runs the request through exchange. There a function of
// the status decides how much of the body is read, so a broken transfer counts as a failure only
// where the text is needed. Reading calls pass the text to a decoder in sync_client, while writing
// calls go through account_write and keep only success or failure. search_users and the snapshot
// fetch use exchange directly, the first for its own error kinds, the second for its handling of
// 204 and its second download.
constexpr base::Logger kRestClientLog{"sync_lib::sync_client"};

// How much of an answer's body a call needs, by status.
enum class BodyUse : std::uint8_t {
  // Not read at all.
  Skip,
  // Read whole; a body that breaks off is the call's failure.
  Whole,
  // Read for a failure's text: a body that breaks off reads as empty.
  BestEffort,
};
using BodyUseOf = BodyUse (*)(int status);

// Both ends count: 200, 204 and 299 are successes, while 199 and a redirect status such as 302
// that reaches the caller are failures.
bool is_success(int status) { return status >= 200 && status <= 299; }

// For calls that return data. A 200 whose body breaks off fails the call, as half an answer cannot
// be decoded; a 500 whose body breaks off is still reported as "HTTP 500: ", with the text left
// empty.
BodyUse whole_on_success(int status) { return is_success(status) ? BodyUse::Whole : BodyUse::BestEffort; }
// For calls that need only the outcome. The body of a 2xx answer is never waited for, so a
// connection lost after the status cannot turn a write the server accepted into a failure.
BodyUse none_on_success(int status) { return is_success(status) ? BodyUse::Skip : BodyUse::BestEffort; }

// The body is empty when it was skipped, when it broke off under BestEffort and when the server
// sent none; the status has to be looked at first, since the text alone does not tell these apart.
struct Answer {
  int status = 0;
  std::string body;
};

// Why an exchange failed, and whether the answer's head had arrived by then.
struct ExchangeError {
  // False means that no status was received. It does not prove that the server did nothing: a
  // request can arrive and be carried out while its answer is lost.
  bool has_head = false;
  http::Error error;
};

// Holds the stream by reference across a suspension, so the response that owns it must outlive the
// await; exchange keeps it in its own frame for that long.
runtime::Task<std::expected<std::string, http::Error>> read_body(http::BodyStream& body, BodyUse use) {
  auto text = co_await http::read_all(body);
  // The status is already known here and matters more than its text, so the read error is dropped
  // and the call goes on to report the status.
  if (!text && use != BodyUse::Whole) co_return std::string{};
  co_return text;
}

// One request and the part of its answer that `body_use` asks for, the whole transfer
// within the client's total limit.
runtime::Task<std::expected<Answer, ExchangeError>> exchange(const http::Client& client, http::Request request,
                                                             BodyUseOf body_use) {
  // Has to be set before the request is moved away, and replaces any limit the caller put there.
  // Each exchange gets the full limit anew.
  request.time_limit = client.limits().total;
  // Completes once the head is in, with the body still unread, which is what lets the status
  // choose how the body is treated.
  auto response = co_await client.send_streamed(std::move(request));
  if (!response) co_return std::unexpected(ExchangeError{false, std::move(response).error()});
  Answer answer{response->status, {}};
  const BodyUse use = body_use(answer.status);
  // Returns with the stream untouched; the response goes away with this frame.
  if (use == BodyUse::Skip) co_return answer;
  auto body = co_await read_body(response->body, use);
  // Reached only with Whole, as read_body turns the other failures into an empty text. The flag
  // tells callers that the server had answered.
  if (!body) co_return std::unexpected(ExchangeError{true, std::move(body).error()});
  answer.body = std::move(*body);
  co_return answer;
}

// A 404 with the body "no such role" gives "HTTP 404: no such role"; with an empty body the text
// ends after the colon and space.
std::string status_failure(const Answer& answer) { return fmt::format("HTTP {}: {}", answer.status, answer.body); }

// A request that could not be sent, named by its URL.
std::string send_failure(const std::string& url, const http::Error& error) {
  return fmt::format("error sending request for url ({}): {}", url, error.message);
}

// The HTTP client's full description of a failure: its kind, the URL and the cause.
std::string diagnostic(const std::string& url, const http::Error& error) {
  // The doubled braces are fmt's way of writing single ones, so a timeout reads: Error { kind:
  // Timeout, url: "...", source: "..." }. Every failure that is not a timeout is given the kind
  // Request.
  return fmt::format(R"(Error {{ kind: {}, url: "{}", source: "{}" }})", error.is_timeout() ? "Timeout" : "Request",
                     url, error.message);
}

// Leaves the method at the request's default, which search_users and fetch_datasource_snapshot
// send as it is; account_call overwrites it with its own. The token goes only into the header, so
// the URL can be quoted in error texts without it.
http::Request authorised_get(std::string url, const std::string& token) {
  http::Request request;
  request.url = std::move(url);
  request.headers.push_back({"authorization", "Bearer " + token});
  return request;
}

// A failure named by the phrase of its kind and the request's URL.
std::string failure_for(std::string_view phrase, const std::string& url, std::string_view detail) {
  return fmt::format("{} for url ({}): {}", phrase, url, detail);
}

// Ids must pass through here before they enter a path: a bare '/' or '?' in one would change which
// route is called.
std::string segment(std::string_view id) { return base::percent_encode(id); }

// A compact JSON object of texts, keys in the order given; none when a text is not UTF-8
// (it has no JSON form).
std::optional<std::string> json_object(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    // The text starts as "{", so a length above 1 means that a member has been written and a comma
    // is due. The members role_id "r1" and permission_level "edit" become
    // {"role_id":"r1","permission_level":"edit"}.
    if (out.size() > 1) out.push_back(',');
    // The result is not looked at for keys, which are literals in this file; only values come from
    // callers. A new caller should keep to literal keys.
    base::json::append_string(out, key);
    out.push_back(':');
    // One bad value discards the whole object, so a partly written body never leaves this
    // function.
    if (!base::json::append_string(out, value)) return std::nullopt;
  }
  out.push_back('}');
  return out;
}

// What a caller does with a decoder's failure: it is logged for the developer, and the
// call fails with the HTTP client's decoding error.
SyncError undecodable(std::string_view what, const std::string& detail) {
  // The decoder's detail stays in the debug log; the caller gets the same fixed text whatever was
  // wrong with the answer.
  kRestClientLog.debug("{} unreadable: {}", what, detail);
  return SyncError::network("error decoding response body");
}

}  // namespace

// Returns the body of a 2xx answer, or an empty text when the body is dropped; everything else
// becomes a network error. The strings are taken by value because a coroutine outlives the
// expression that starts it. unsent_prefix is only a view, so its text must last until the call
// ends, as a literal does.
runtime::Task<SyncResult<std::string>> SyncClient::account_call(std::string method, std::string path,
                                                                std::optional<std::string> json_body,
                                                                SuccessBody success_body,
                                                                std::string_view unsent_prefix) {
  // Fetched before the address is locked for reading, so that waiting for a token does not hold up
  // a change of address.
  const std::string token = co_await auth_token();
  // Held until the answer is in, so that a new server address never mixes with this call.
  auto base = co_await api_base_url_.read();
  // The two are joined as they stand, which is why the paths given by the methods below begin with
  // a slash.
  http::Request request = authorised_get(*base + path, token);
  request.method = std::move(method);
  // Calls without a body, here the GET and DELETE ones, send no content type either.
  if (json_body) {
    request.headers.push_back({"content-type", "application/json"});
    request.body = std::move(*json_body);
  }
  // libcurl drops the authorization header when a redirect leaves the API's host, port
  // or scheme.
  request.follow_redirects = true;
  // A copy, since the request is moved into exchange and the error texts still need the URL. It is
  // the address first asked for, not one reached by redirects.
  const std::string url = request.url;
  const BodyUseOf body_use = success_body == SuccessBody::Read ? whole_on_success : none_on_success;
  auto answer = co_await exchange(http_client_, std::move(request), body_use);
  if (!answer) {
    const auto& failure = answer.error();
    // Arises only when a call that reads its answer got a 2xx status and the body then broke off.
    // The server had reported success by then, so a create_role that fails here may still have
    // created the role, and repeating it blindly could make a second one.
    if (failure.has_head) {
      co_return std::unexpected(
          SyncError::network(failure_for("request or response body error", url, failure.error.message)));
    }
    // Tested after has_head, so the prefix affects only requests that got no answer. With
    // "list_permissions GET" the text begins "list_permissions GET {url} failed: Error { kind:
    // ...".
    if (!unsent_prefix.empty()) {
      co_return std::unexpected(
          SyncError::network(fmt::format("{} {} failed: {}", unsent_prefix, url, diagnostic(url, failure.error))));
    }
    co_return std::unexpected(SyncError::network(send_failure(url, failure.error)));
  }
  if (!is_success(answer->status)) co_return std::unexpected(SyncError::network(status_failure(*answer)));
  co_return std::move(answer->body);
}

// Success means a 2xx status and nothing more: whatever the server wrote in its answer is neither
// read nor checked.
runtime::Task<SyncResult<void>> SyncClient::account_write(std::string method, std::string path,
                                                          std::optional<std::string> json_body) {
  auto answer = co_await account_call(std::move(method), std::move(path), std::move(json_body), SuccessBody::Drop);
  if (!answer) co_return std::unexpected(std::move(answer).error());
  co_return SyncResult<void>{};
}

namespace {

// A request body that cannot be written fails the call before anything is sent.
SyncError unwritable_body(std::string_view path) {
  // Given the path and not the full URL, because the callers test their body before account_call
  // has read the server address.
  return SyncError::network(fmt::format("builder error for url ({}): a text is not valid UTF-8", path));
}

}  // namespace

// Shows the pattern of the reading calls below: failures of the exchange and of the status pass
// through unchanged, and only an answer that arrived whole but cannot be decoded goes through
// undecodable.
runtime::Task<SyncResult<MembersData>> SyncClient::get_members_data(std::string org_id) {
  auto body = co_await account_call("GET", fmt::format("/api/orgs/{}/members-data", segment(org_id)), std::nullopt,
                                    SuccessBody::Read);
  if (!body) co_return std::unexpected(std::move(body).error());
  auto data = sync_client::decode_members_data(*body);
  if (!data) co_return std::unexpected(undecodable("Members data of " + org_id, data.error()));
  co_return std::move(*data);
}

// Differs from get_members_data only in its route and decoder; an unreadable answer is an error,
// never a set of default preferences.
runtime::Task<SyncResult<PreferencesDataV2>> SyncClient::get_preferences_data_v2(std::string org_id) {
  auto body = co_await account_call("GET", fmt::format("/api/orgs/{}/preferences-data-v2", segment(org_id)),
                                    std::nullopt, SuccessBody::Read);
  if (!body) co_return std::unexpected(std::move(body).error());
  auto data = sync_client::decode_preferences_data_v2(*body);
  if (!data) co_return std::unexpected(undecodable("Preferences of " + org_id, data.error()));
  co_return std::move(*data);
}

// Returns the id the server chose for the new role. The body is checked first, so a name that is
// not valid UTF-8 fails without creating anything.
runtime::Task<SyncResult<std::string>> SyncClient::create_role(std::string org_id, std::string name) {
  const std::string path = fmt::format("/api/orgs/{}/roles", segment(org_id));
  auto request_body = json_object({{"name", name}});
  if (!request_body) co_return std::unexpected(unwritable_body(path));
  auto body = co_await account_call("POST", path, std::move(request_body), SuccessBody::Read);
  if (!body) co_return std::unexpected(std::move(body).error());
  auto id = sync_client::decode_created_role_id(*body);
  if (!id) {
    // Two failures are told apart: an answer that is not JSON is logged and reported as a decoding
    // error, while any other decoding failure is reported as a missing id, without a log line.
    if (id.error() == sync_client::CreatedRoleError::NotJson) {
      co_return std::unexpected(undecodable("Created role of " + org_id, "not JSON"));
    }
    co_return std::unexpected(SyncError::network("Missing role id in response"));
  }
  co_return std::move(*id);
}

// The ids travel in the path and only the new name in the body, so the name alone can make the
// body unwritable.
runtime::Task<SyncResult<void>> SyncClient::rename_role(std::string org_id, std::string role_id, std::string new_name) {
  const std::string path = fmt::format("/api/orgs/{}/roles/{}/name", segment(org_id), segment(role_id));
  auto body = json_object({{"name", new_name}});
  if (!body) co_return std::unexpected(unwritable_body(path));
  co_return co_await account_write("PUT", path, std::move(body));
}

// Any status outside 2xx is a failure, so deleting a role twice fails the second time if the
// server answers 404.
runtime::Task<SyncResult<void>> SyncClient::delete_role(std::string org_id, std::string role_id) {
  co_return co_await account_write("DELETE", fmt::format("/api/orgs/{}/roles/{}", segment(org_id), segment(role_id)),
                                   std::nullopt);
}

// The organisation is part of the path and percent-encoded; the role goes into the JSON body,
// unescaped for URLs but required to be valid UTF-8.
runtime::Task<SyncResult<void>> SyncClient::set_default_role(std::string org_id, std::string role_id) {
  const std::string path = fmt::format("/api/orgs/{}/default-role", segment(org_id));
  auto body = json_object({{"role_id", role_id}});
  if (!body) co_return std::unexpected(unwritable_body(path));
  co_return co_await account_write("PUT", path, std::move(body));
}

// An empty list therefore comes only from a decoded answer; a failed call or an unreadable one
// gives an error instead.
runtime::Task<SyncResult<std::vector<RoleMemberEntry>>> SyncClient::list_role_members(std::string org_id,
                                                                                      std::string role_id) {
  auto body = co_await account_call(
      "GET", fmt::format("/api/orgs/{}/roles/{}/members", segment(org_id), segment(role_id)), std::nullopt,
      SuccessBody::Read);
  if (!body) co_return std::unexpected(std::move(body).error());
  auto members = sync_client::decode_role_members(*body);
  if (!members) co_return std::unexpected(undecodable("Members of role " + role_id, members.error()));
  co_return std::move(*members);
}

// The address is sent as given: nothing here checks its form beyond its being valid UTF-8, and a
// refusal by the server comes back as an HTTP status failure.
runtime::Task<SyncResult<void>> SyncClient::invite_member(std::string org_id, std::string email, std::string role_id) {
  const std::string path = fmt::format("/api/orgs/{}/members", segment(org_id));
  auto body = json_object({{"email", email}, {"role_id", role_id}});
  if (!body) co_return std::unexpected(unwritable_body(path));
  co_return co_await account_write("POST", path, std::move(body));
}

// The member is named in the path and the new role in the body; swapping the two ids would still
// compile, as both are plain strings.
runtime::Task<SyncResult<void>> SyncClient::update_member_role(std::string org_id, std::string user_id,
                                                               std::string role_id) {
  const std::string path = fmt::format("/api/orgs/{}/members/{}/role", segment(org_id), segment(user_id));
  auto body = json_object({{"role_id", role_id}});
  if (!body) co_return std::unexpected(unwritable_body(path));
  co_return co_await account_write("PUT", path, std::move(body));
}

// Takes the user's id, unlike delete_pending_role, which takes the id of an invitation; the two
// routes are separate and the ids are not interchangeable.
runtime::Task<SyncResult<void>> SyncClient::remove_member(std::string org_id, std::string user_id) {
  co_return co_await account_write(
      "DELETE", fmt::format("/api/orgs/{}/members/{}", segment(org_id), segment(user_id)), std::nullopt);
}

runtime::Task<SyncResult<void>> SyncClient::delete_pending_role(std::string org_id, std::string invitation_id) {
  co_return co_await account_write(
      "DELETE", fmt::format("/api/orgs/{}/pending-roles/{}", segment(org_id), segment(invitation_id)), std::nullopt);
}

// Nothing in the path names the user: the bearer token is all that tells the server whose
// organisations are meant.
runtime::Task<SyncResult<std::vector<UserOrgEntry>>> SyncClient::list_user_orgs() {
  auto body = co_await account_call("GET", "/api/me/orgs", std::nullopt, SuccessBody::Read);
  if (!body) co_return std::unexpected(std::move(body).error());
  auto orgs = sync_client::decode_user_orgs(*body);
  if (!orgs) co_return std::unexpected(undecodable("Workspaces of the user", orgs.error()));
  co_return std::move(*orgs);
}

// ---- Resource access ----

runtime::Task<SyncResult<std::vector<PermissionEntry>>> SyncClient::list_permissions(std::string kind,
                                                                                     std::string id) {
  // The one call here that gives a prefix for requests without an answer. It is a literal, so the
  // view stays valid while account_call is suspended.
  auto body = co_await account_call("GET", fmt::format("/api/permissions/{}/{}", segment(kind), segment(id)),
                                    std::nullopt, SuccessBody::Read, "list_permissions GET");
  if (!body) co_return std::unexpected(std::move(body).error());
  auto entries = sync_client::decode_permission_entries(*body);
  if (!entries) co_return std::unexpected(undecodable("Access list of " + id, entries.error()));
  co_return std::move(*entries);
}

// A failure is never reported as a count of zero, so a caller can take 0 as the server's own
// figure.
runtime::Task<SyncResult<std::uint64_t>> SyncClient::get_inherited_count(std::string kind, std::string id) {
  auto body = co_await account_call(
      "GET", fmt::format("/api/permissions/{}/{}/inherited-count", segment(kind), segment(id)), std::nullopt,
      SuccessBody::Read);
  if (!body) co_return std::unexpected(std::move(body).error());
  auto count = sync_client::decode_inherited_count(*body);
  if (!count) co_return std::unexpected(undecodable("Inherited count of " + id, count.error()));
  co_return *count;
}

runtime::Task<SyncResult<std::vector<RoleOverridePermissionEntry>>> SyncClient::list_role_permissions(
    std::string kind, std::string id) {
  auto body = co_await account_call("GET", fmt::format("/api/role-permissions/{}/{}", segment(kind), segment(id)),
                                    std::nullopt, SuccessBody::Read);
  if (!body) co_return std::unexpected(std::move(body).error());
  auto overrides = sync_client::decode_role_overrides(*body);
  if (!overrides) co_return std::unexpected(undecodable("Role overrides of " + id, overrides.error()));
  co_return std::move(*overrides);
}

// Adds an override by POST to the resource, with the role in the body; update_role_permission
// names the role in the path instead. The level is not checked here, so only the server can refuse
// an unknown one.
runtime::Task<SyncResult<void>> SyncClient::grant_role_permission(std::string kind, std::string id,
                                                                  std::string role_id, std::string level) {
  const std::string path = fmt::format("/api/role-permissions/{}/{}", segment(kind), segment(id));
  auto body = json_object({{"role_id", role_id}, {"permission_level", level}});
  if (!body) co_return std::unexpected(unwritable_body(path));
  co_return co_await account_write("POST", path, std::move(body));
}

// Sends just the new level, because the path already picks out one role on one resource.
runtime::Task<SyncResult<void>> SyncClient::update_role_permission(std::string kind, std::string id,
                                                                   std::string role_id, std::string level) {
  const std::string path =
      fmt::format("/api/role-permissions/{}/{}/{}", segment(kind), segment(id), segment(role_id));
  auto body = json_object({{"permission_level", level}});
  if (!body) co_return std::unexpected(unwritable_body(path));
  co_return co_await account_write("PUT", path, std::move(body));
}

runtime::Task<SyncResult<void>> SyncClient::remove_role_permission(std::string kind, std::string id,
                                                                   std::string role_id) {
  co_return co_await account_write(
      "DELETE", fmt::format("/api/role-permissions/{}/{}/{}", segment(kind), segment(id), segment(role_id)),
      std::nullopt);
}

// The decoded results are handed on without being examined, so the success of the call alone does
// not tell a caller how the single changes fared.
runtime::Task<SyncResult<std::vector<BatchChangeResult>>> SyncClient::batch_update_permissions(
    std::string kind, std::string id, std::vector<BatchChange> changes) {
  const std::string path = fmt::format("/api/permissions/{}/{}/batch", segment(kind), segment(id));
  // Encoded before anything is sent: one change that cannot be written stops the whole batch, and
  // none of it reaches the server.
  auto request_body = sync_client::encode_batch_request(changes);
  if (!request_body) co_return std::unexpected(unwritable_body(path));
  auto body = co_await account_call("POST", path, std::move(request_body), SuccessBody::Read);
  if (!body) co_return std::unexpected(std::move(body).error());
  auto results = sync_client::decode_batch_results(*body);
  if (!results) co_return std::unexpected(undecodable("Batch results of " + id, results.error()));
  co_return std::move(*results);
}

// Keeps apart what account_call would fold into one network error: Transport when no full answer
// came, Status when the server refused, Decode when the answer could not be read. A change to how
// account_call sends requests has to be made here as well.
runtime::Task<std::expected<std::vector<UserSearchResult>, UserSearchError>> SyncClient::search_users(
    std::string query, std::string org_id) {
  using Kind = UserSearchError::Kind;
  const std::string token = co_await auth_token();
  auto base = co_await api_base_url_.read();
  // Both values are escaped because a bare '&' or '#' in the search text would end the parameter
  // early.
  http::Request request = authorised_get(
      fmt::format("{}/api/users/search?q={}&org_id={}", *base, base::percent_encode(query), base::percent_encode(org_id)),
      token);
  // libcurl drops the authorization header when a redirect leaves the API's host.
  request.follow_redirects = true;
  const std::string url = request.url;
  auto answer = co_await exchange(http_client_, std::move(request), whole_on_success);
  if (!answer) {
    const auto& failure = answer.error();
    if (failure.has_head) {
      co_return std::unexpected(UserSearchError{
          Kind::Transport, failure_for("request or response body error", url, failure.error.message)});
    }
    co_return std::unexpected(UserSearchError{Kind::Transport, send_failure(url, failure.error)});
  }
  if (!is_success(answer->status)) co_return std::unexpected(UserSearchError{Kind::Status, status_failure(*answer)});
  auto people = sync_client::decode_user_search_results(answer->body);
  // Unlike in the calls above, the decoder's own message goes to the caller and nothing is logged.
  if (!people) co_return std::unexpected(UserSearchError{Kind::Decode, std::move(people).error()});
  co_return std::move(*people);
}

// Works in two requests: the API names the file and its cursor, then download_snapshot fetches the
// file. An empty optional means that the server has no snapshot, which callers must tell apart
// from an error. As each request has the full time limit, a limit of 30 seconds allows up to 60
// for both.
runtime::Task<SyncResult<std::optional<DatasourceSnapshot>>> SyncClient::fetch_datasource_snapshot(
    std::string datasource_id) {
  const std::string token = co_await auth_token();
  // A copy of the address, where account_call holds on to the guard, so a long download does not
  // block a change of address.
  const std::string base = co_await api_base_url();
  const std::string url = fmt::format("{}/api/datasources/{}/snapshot", base, base::percent_encode(datasource_id));
  // No content means that the server has no snapshot ready: nothing to read.
  auto body_use = [](int status) { return status == 204 ? BodyUse::Skip : whole_on_success(status); };
  auto answer = co_await exchange(http_client_, authorised_get(url, token), body_use);
  if (!answer) {
    const auto& failure = answer.error();
    if (!failure.has_head) {
      co_return std::unexpected(SyncError::network(fmt::format("snapshot GET {} failed: {}", url, failure.error.message)));
    }
    // The status was a success but the body broke off, which is reported as a decoding failure
    // because the metadata never became complete.
    co_return std::unexpected(SyncError::network("snapshot metadata decode failed: " + failure.error.message));
  }
  // Must come before the success test: 204 would pass that one, and its empty body would then fail
  // to decode.
  if (answer->status == 204) co_return std::nullopt;
  if (!is_success(answer->status)) co_return std::unexpected(SyncError::network(status_failure(*answer)));
  auto metadata = sync_client::decode_snapshot_response(answer->body);
  if (!metadata) {
    kRestClientLog.debug("Snapshot answer for datasource {} unreadable: {}", datasource_id, metadata.error());
    co_return std::unexpected(SyncError::network("snapshot metadata decode failed: error decoding response body"));
  }
  // The cursor comes from the same answer as the URL and must stay paired with it, as it belongs
  // to that file's contents.
  auto snapshot = co_await download_snapshot(std::move(metadata->snapshot_url), metadata->snapshot_cursor);
  if (!snapshot) co_return std::unexpected(std::move(snapshot).error());
  co_return std::move(*snapshot);
}

// Fetches the file and returns its bytes with the cursor, which is passed through unchanged. It
// builds a bare request instead of using authorised_get, and that is what keeps the token out.
runtime::Task<SyncResult<DatasourceSnapshot>> SyncClient::download_snapshot(std::string url, std::int64_t cursor) {
  // The file may sit with another host (a storage service), which must not see the
  // token; only http and https are fetched, redirects included.
  http::Request request;
  request.url = url;
  request.follow_redirects = true;
  // An error page is not read, since the failure text below uses only the status; for other
  // statuses a body that breaks off fails the download, so a truncated file is never returned.
  auto body_use = [](int status) { return status >= 400 && status <= 599 ? BodyUse::Skip : BodyUse::Whole; };
  auto answer = co_await exchange(http_client_, std::move(request), body_use);
  if (!answer) {
    const auto& failure = answer.error();
    if (!failure.has_head) {
      co_return std::unexpected(SyncError::network("snapshot download failed: " + send_failure(url, failure.error)));
    }
    co_return std::unexpected(SyncError::network("snapshot body read failed: " + failure.error.message));
  }
  // Must cover the same range as body_use above: a status skipped there but let through here would
  // yield an empty snapshot as if it were the file.
  if (answer->status >= 400 && answer->status <= 599) {
    // A status without a known phrase gives an empty text, and the space before it is then left
    // out: "HTTP status 404 Not Found for url" against "HTTP status 599 for url".
    const std::string_view reason = http::reason_phrase(answer->status);
    co_return std::unexpected(SyncError::network(fmt::format("snapshot download status: HTTP status {}{}{} for url ({})",
                                                              answer->status, reason.empty() ? "" : " ", reason, url)));
  }
  const auto& body = answer->body;
  // Copies the text byte by byte into unsigned values, so a char of -1 becomes 255. Both copies
  // are in memory at that moment, about twice the size of the file.
  co_return DatasourceSnapshot{std::vector<std::uint8_t>(body.begin(), body.end()), cursor};
}

}  // namespace sync_lib
