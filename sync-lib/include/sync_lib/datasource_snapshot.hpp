// A datasource's snapshot from the server: the whole datasource file with its cursor,
// fetched by SyncClient::fetch_datasource_snapshot, and the fetch task that the
// application runs after a delay that grows with each attempt. Every outcome of the task
// is one DatasourceSnapshotFetched; a failure reads like a snapshot that is not ready.
//
//   auto fetched = co_await fetch_datasource_snapshot_task(client, database_id, datasource_id,
//                                                          attempt, snapshot_fetch_delay(attempt));
//
// Thread-safety: plain values and a task; the shared content is read-only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/task.hpp"

namespace sync_lib {

class SyncClient;

struct DatasourceSnapshot {
  // The datasource file as downloaded, neither checked nor decoded.
  std::vector<std::uint8_t> content;
  std::int64_t cursor = 0;

  friend bool operator==(const DatasourceSnapshot&, const DatasourceSnapshot&) = default;
};

// The answer of the snapshot request, before the download.
struct SnapshotResponse {
  std::string snapshot_url;
  std::int64_t snapshot_cursor = 0;

  friend bool operator==(const SnapshotResponse&, const SnapshotResponse&) = default;
};

// What the fetch task hands the application: the ids and attempt it was created with,
// and the snapshot when there is one. Copies share the file's bytes.
struct DatasourceSnapshotFetched {
  struct Snapshot {
    std::shared_ptr<const std::vector<std::uint8_t>> content;
    std::int64_t cursor = 0;
  };

  std::string database_id;
  std::string datasource_id;
  std::uint32_t attempt = 0;
  std::optional<Snapshot> snapshot;
};

// Waits for the given time; the default is the runtime's sleep.
using SnapshotSleep = std::function<runtime::Task<void>(std::chrono::milliseconds)>;

// The wait before an attempt: none for the first, then 1, 2 and 4 s, then 8 s for every
// later one.
std::chrono::milliseconds snapshot_fetch_delay(std::uint32_t attempt);

// Waits `delay` (not at all when it is zero), fetches the snapshot and reports it. A
// failed fetch is reported as no snapshot, like one that is not ready yet: whether to
// try again is the application's either way.
runtime::Task<DatasourceSnapshotFetched> fetch_datasource_snapshot_task(std::shared_ptr<SyncClient> client,
                                                                        std::string database_id,
                                                                        std::string datasource_id,
                                                                        std::uint32_t attempt,
                                                                        std::chrono::milliseconds delay,
                                                                        SnapshotSleep sleep = {});

namespace sync_client {

// Reads the snapshot request's answer strictly, as the members-data body is read; the
// cursor must be a whole number (no fraction or exponent) within 64 signed bits. The
// error says what was wrong, for logs.
std::expected<SnapshotResponse, std::string> decode_snapshot_response(std::string_view body);

}  // namespace sync_client

}  // namespace sync_lib
