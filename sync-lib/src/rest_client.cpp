// The sync client's calls of the server's REST API: the bearer token in "authorization",
// path parameters escaped, each request with its answer under the total limit, a failing
// status reported as "HTTP {status}: {body}", and the answer read strictly. Every failure
// is a Network error.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/url.hpp"
#include "sync_lib/datasource_snapshot.hpp"
#include "sync_lib/members_data.hpp"
#include "sync_lib/sync_client.hpp"

namespace sync_lib {

namespace {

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

bool is_success(int status) { return status >= 200 && status <= 299; }

BodyUse whole_on_success(int status) { return is_success(status) ? BodyUse::Whole : BodyUse::BestEffort; }

struct Answer {
  int status = 0;
  std::string body;
};

// Why an exchange failed, and whether the answer's head had arrived by then.
struct ExchangeError {
  bool has_head = false;
  http::Error error;
};

runtime::Task<std::expected<std::string, http::Error>> read_body(http::BodyStream& body, BodyUse use) {
  std::string text;
  while (auto chunk = co_await body.next()) {
    if (!*chunk) {
      if (use == BodyUse::Whole) co_return std::unexpected(std::move(*chunk).error());
      co_return std::string{};
    }
    text += **chunk;
  }
  co_return text;
}

// One request and the part of its answer that `body_use` asks for, the whole transfer
// within the client's total limit.
runtime::Task<std::expected<Answer, ExchangeError>> exchange(const http::Client& client, http::Request request,
                                                             BodyUseOf body_use) {
  request.time_limit = client.limits().total;
  auto response = co_await client.send_streamed(std::move(request));
  if (!response) co_return std::unexpected(ExchangeError{false, std::move(response).error()});
  Answer answer{response->status, {}};
  const BodyUse use = body_use(answer.status);
  if (use == BodyUse::Skip) co_return answer;
  auto body = co_await read_body(response->body, use);
  if (!body) co_return std::unexpected(ExchangeError{true, std::move(body).error()});
  answer.body = std::move(*body);
  co_return answer;
}

std::string status_failure(const Answer& answer) { return fmt::format("HTTP {}: {}", answer.status, answer.body); }

// A request that could not be sent, named by its URL.
std::string send_failure(const std::string& url, const http::Error& error) {
  return fmt::format("error sending request for url ({}): {}", url, error.message);
}

http::Request authorised_get(std::string url, const std::string& token) {
  http::Request request;
  request.url = std::move(url);
  request.headers.push_back({"authorization", "Bearer " + token});
  return request;
}

}  // namespace

runtime::Task<SyncResult<std::string>> SyncClient::rest_get(std::string path_and_query) {
  const std::string token = co_await auth_token();
  // Held until the answer is in, so that a new server address never mixes with this call.
  auto base = co_await api_base_url_.read();
  const std::string url = *base + path_and_query;
  auto answer = co_await exchange(http_client_, authorised_get(url, token), whole_on_success);
  if (!answer) {
    auto& failure = answer.error();
    co_return std::unexpected(
        SyncError::network(failure.has_head ? std::move(failure.error.message) : send_failure(url, failure.error)));
  }
  if (!is_success(answer->status)) co_return std::unexpected(SyncError::network(status_failure(*answer)));
  co_return std::move(answer->body);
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

runtime::Task<SyncResult<std::optional<DatasourceSnapshot>>> SyncClient::fetch_datasource_snapshot(
    std::string datasource_id) {
  const std::string token = co_await auth_token();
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
    co_return std::unexpected(SyncError::network("snapshot metadata decode failed: " + failure.error.message));
  }
  if (answer->status == 204) co_return std::nullopt;
  if (!is_success(answer->status)) co_return std::unexpected(SyncError::network(status_failure(*answer)));
  auto metadata = sync_client::decode_snapshot_response(answer->body);
  if (!metadata) {
    kRestClientLog.debug("Snapshot answer for datasource {} unreadable: {}", datasource_id, metadata.error());
    co_return std::unexpected(SyncError::network("snapshot metadata decode failed: error decoding response body"));
  }
  auto snapshot = co_await download_snapshot(std::move(metadata->snapshot_url), metadata->snapshot_cursor);
  if (!snapshot) co_return std::unexpected(std::move(snapshot).error());
  co_return std::move(*snapshot);
}

runtime::Task<SyncResult<DatasourceSnapshot>> SyncClient::download_snapshot(std::string url, std::int64_t cursor) {
  // The file may sit with another host (a storage service), which must not see the
  // token; only http and https are fetched, redirects included.
  http::Request request;
  request.url = url;
  request.follow_redirects = true;
  auto body_use = [](int status) { return status >= 400 && status <= 599 ? BodyUse::Skip : BodyUse::Whole; };
  auto answer = co_await exchange(http_client_, std::move(request), body_use);
  if (!answer) {
    const auto& failure = answer.error();
    if (!failure.has_head) {
      co_return std::unexpected(SyncError::network("snapshot download failed: " + send_failure(url, failure.error)));
    }
    co_return std::unexpected(SyncError::network("snapshot body read failed: " + failure.error.message));
  }
  if (answer->status >= 400 && answer->status <= 599) {
    const std::string_view reason = http::reason_phrase(answer->status);
    co_return std::unexpected(SyncError::network(fmt::format("snapshot download status: HTTP status {}{}{} for url ({})",
                                                              answer->status, reason.empty() ? "" : " ", reason, url)));
  }
  const auto& body = answer->body;
  co_return DatasourceSnapshot{std::vector<std::uint8_t>(body.begin(), body.end()), cursor};
}

}  // namespace sync_lib
