// The sync client's calls of the server's REST API: the bearer token in "authorization",
// path parameters escaped, a failing status reported as "HTTP {status}: {body}", and the
// answer read strictly. Every failure is a Network error.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/url.hpp"
#include "sync_lib/members_data.hpp"
#include "sync_lib/sync_client.hpp"

namespace sync_lib {

namespace {

constexpr base::Logger kRestClientLog{"sync_lib::sync_client"};

// The rest of a body; a body that breaks off reads as what arrived before, or with
// `strict` as the failure.
runtime::Task<std::expected<std::string, http::Error>> read_body(http::BodyStream& body, bool strict) {
  std::string text;
  while (auto chunk = co_await body.next()) {
    if (!*chunk) {
      if (strict) co_return std::unexpected(std::move(*chunk).error());
      co_return std::string{};
    }
    text += **chunk;
  }
  co_return text;
}

}  // namespace

runtime::Task<SyncResult<std::string>> SyncClient::rest_get(std::string path_and_query) {
  const std::string token = co_await auth_token();
  // Held until the answer is in, so that a new server address never mixes with this call.
  auto base = co_await api_base_url_.read();
  http::Request request;
  request.url = *base + path_and_query;
  request.headers.push_back({"authorization", "Bearer " + token});
  auto response = co_await http_client_.send_streamed(std::move(request));
  if (!response) co_return std::unexpected(SyncError::network(std::move(response).error().message));
  const bool success = response->status >= 200 && response->status <= 299;
  auto body = co_await read_body(response->body, success);
  if (!body) co_return std::unexpected(SyncError::network(std::move(body).error().message));
  if (!success) co_return std::unexpected(SyncError::network(fmt::format("HTTP {}: {}", response->status, *body)));
  co_return std::move(*body);
}

runtime::Task<SyncResult<MembersData>> SyncClient::get_members_data(std::string org_id) {
  auto body = co_await rest_get(fmt::format("/api/orgs/{}/members-data", base::percent_encode(org_id)));
  if (!body) co_return std::unexpected(std::move(body).error());
  auto data = sync_client::decode_members_data(*body);
  if (!data) {
    kRestClientLog.debug("Members data of {} unreadable: {}", org_id, data.error());
    co_return std::unexpected(SyncError::network("error decoding response body"));
  }
  co_return std::move(*data);
}

}  // namespace sync_lib
