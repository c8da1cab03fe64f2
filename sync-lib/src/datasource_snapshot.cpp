/*
 * Decodes the server's answer that names a datasource snapshot, and runs one attempt at fetching
 * such a snapshot as a coroutine. snapshot_fetch_delay gives the wait for an attempt number, and
 * the task takes a wait as its delay. The task does not retry by itself: it hands back the ids and
 * the attempt number with the outcome, so that its caller can tell which attempt ended.
 */
#include "sync_lib/datasource_snapshot.hpp"

#include <array>
#include <utility>

#include "base/json_reader.hpp"
#include "runtime/time.hpp"
#include "sync_lib/sync_client.hpp"

namespace sync_lib {

namespace sync_client {

std::expected<SnapshotResponse, std::string> decode_snapshot_response(std::string_view body) {
  namespace json = base::json;
  auto document = json::Document::parse(body);
  if (!document) return std::unexpected(std::move(document).error().message);
  const json::Value root = document->root();
  constexpr std::string_view expecting = "struct SnapshotResponse";
  // The reader would also take an array by position; the answer is an object.
  if (root.kind() != json::Kind::Object) return std::unexpected(json::invalid_type(root, expecting).message);
  static constexpr std::array<json::Field, 2> fields = {{{"snapshot_url"}, {"snapshot_cursor"}}};
  auto values = json::read_record(root, expecting, fields);
  if (!values) return std::unexpected(std::move(values).error().message);
  // The indexes follow the order of fields above, so a change there must be matched in both reads.
  auto url = json::read_string(*(*values)[0]);
  if (!url) return std::unexpected(std::move(url).error().message);
  auto cursor = json::read_i64(*(*values)[1]);
  if (!cursor) return std::unexpected(std::move(cursor).error().message);
  return SnapshotResponse{std::string(*url), *cursor};
}

}  // namespace sync_client

std::chrono::milliseconds snapshot_fetch_delay(std::uint32_t attempt) {
  constexpr std::array<std::chrono::milliseconds, 4> first_delays{
      std::chrono::milliseconds(0), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
      std::chrono::milliseconds(4000)};
  // Attempts count from 0: the first four wait 0, 1, 2 and 4 seconds, and from attempt 4 on the
  // wait stays at 8.
  return attempt < first_delays.size() ? first_delays[attempt] : std::chrono::milliseconds(8000);
}

// The parameters are taken by value because the coroutine outlives the call expression, and
// references could dangle once it suspends.
runtime::Task<DatasourceSnapshotFetched> fetch_datasource_snapshot_task(std::shared_ptr<SyncClient> client,
                                                                        std::string database_id,
                                                                        std::string datasource_id,
                                                                        std::uint32_t attempt,
                                                                        std::chrono::milliseconds delay,
                                                                        SnapshotSleep sleep) {
  if (delay.count() != 0) {
    if (sleep) {
      co_await sleep(delay);
    } else {
      co_await runtime::sleep(delay);
    }
  }
  // datasource_id is copied here because the next line moves it away.
  DatasourceSnapshotFetched fetched{std::move(database_id), datasource_id, attempt, std::nullopt};
  auto snapshot = co_await client->fetch_datasource_snapshot(std::move(datasource_id));
  // A failed fetch and an answer without a snapshot both leave the field empty.
  if (snapshot && *snapshot) {
    auto& [content, cursor] = **snapshot;
    fetched.snapshot = DatasourceSnapshotFetched::Snapshot{
        std::make_shared<const std::vector<std::uint8_t>>(std::move(content)), cursor};
  }
  co_return fetched;
}

}  // namespace sync_lib
