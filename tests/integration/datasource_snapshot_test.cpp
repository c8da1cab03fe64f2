// A second device joining a workspace with a large table, against the devserver: the
// server answers the table's snapshot request with the whole datasource file, the device
// downloads it with the sync client and installs it as the application does, and then
// opens the table without replaying the rows' operations. Edits made after the snapshot
// still reach it through the log.
//
// The table has 2,000 rows; VARLO_SNAPSHOT_ROWS sets another number (50000 for the
// figures), and the test prints how long the second device took to load the table from
// the snapshot and by replaying every operation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <base/clock.hpp>
#include <base/log.hpp>
#include <base/uuid.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <runtime/time.hpp>
#include <sync_lib/database_controller.hpp>
#include <sync_lib/datasource_snapshot.hpp>
#include <sync_lib/datasource_store.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/op_log.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_lib/sync_engine.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <nlohmann/json.hpp>
#include <peer_process.hpp>

#include "state/datasource_open.hpp"
#include "sync_client_connect.hpp"
#include "sync_peer.hpp"

namespace datasource_snapshot_test {

using namespace std::chrono_literals;
namespace seed_data = devserver::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t row_count() {
  const char* text = std::getenv("VARLO_SNAPSHOT_ROWS");
  if (text == nullptr || *text == '\0') return 2000;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

double millis(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

std::string cell_text(std::size_t row) { return fmt::format(R"({{"type":"Text","value":"Row {}"}})", row); }

class DatasourceSnapshot : public ::testing::Test {
 protected:
  struct Device {
    std::shared_ptr<sync_lib::SyncClient> client;
    std::shared_ptr<sync_lib::LocalStore> store() const { return client->local_store(); }
  };

  // The engine logs every operation it pushes, each time it pushes it: with tens of
  // thousands pending, writing those lines would take longer than the push itself.
  DatasourceSnapshot() { base::log::set_filter(base::LogFilter::parse("info,sync_lib=warn")); }

  ~DatasourceSnapshot() override {
    for (Device* device : {&first_, &second_}) {
      if (device->client) rt_.block_on(device->client->engine()->stop());
    }
  }

  Device connect(const std::string& user_id) {
    Device device{sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value()};
    const bool connected =
        rt_.block_on(integration_testing::connect_client(*device.client, server_.token_for(user_id), server_.sync_url()));
    EXPECT_TRUE(connected);
    return device;
  }

  // Waits (at most `limit`) until `holds` is true.
  bool wait_for(const std::function<bool()>& holds, std::chrono::milliseconds limit) {
    return rt_.block_on([](const std::function<bool()>& holds, std::chrono::milliseconds limit) -> runtime::Task<bool> {
      for (auto waited = 0ms; waited < limit; waited += 20ms) {
        if (holds()) co_return true;
        co_await runtime::sleep(20ms);
      }
      co_return holds();
    }(holds, limit));
  }

  // The number of the store's logged entries that change the datasource.
  static std::size_t entries_of(const sync_lib::LocalStore& store, const std::string& datasource_id) {
    const auto entries = sync_lib::local_store::op_log_entries_after(store, 0);
    if (!entries) return 0;
    std::size_t count = 0;
    for (const auto& logged : *entries) {
      if (!logged.entry.op) continue;
      const auto named = sync_lib::datasource_store::datasource_of(*logged.entry.op);
      if (named && *named == datasource_id) ++count;
    }
    return count;
  }

  static bool all_acknowledged(const sync_lib::LocalStore& store) {
    const auto pending = sync_lib::op_log_reader::read_unsynced_entries(store);
    return pending && pending->empty();
  }

  static void submit(sync_lib::LocalStore& store, op_schema::op::Variant op) {
    const auto submitted = store.submit_op(op_schema::Op{std::move(op)}, base::new_uuid_v4());
    ASSERT_TRUE(submitted.has_value()) << submitted.error().to_string();
  }

  // The server's wall clock, which dates the download addresses; moved by hand.
  base::ManualClock clock_{std::chrono::system_clock::now()};
  seed_data::SeededServer server_{seed_data::kSeed, {.clock = &clock_}};
  runtime::Runtime rt_{{.worker_threads = 2}};
  seed_data::TempDir folders_;
  Device first_;
  Device second_;
};

TEST_F(DatasourceSnapshot, ASecondDeviceLoadsALargeTableFromTheSnapshot) {
  const std::size_t rows = row_count();
  first_ = connect(seed_data::kAlice);
  sync_lib::LocalStore& first_store = *first_.store();
  const auto database_id = first_store.create_database("", "Inventory", seed_data::kOrgA);
  ASSERT_TRUE(database_id.has_value()) << database_id.error().to_string();
  const auto tables = sync_lib::local_store::list_datasources(first_store, *database_id);
  ASSERT_TRUE(tables && tables->size() == 1u);
  const op_schema::DatasourceEntity table = tables->front();
  ASSERT_FALSE(table.columns.empty());
  const std::string column_id = table.columns.front().id;

  for (std::size_t row = 0; row < rows; ++row) {
    const std::string row_id = base::new_uuid_v4();
    submit(first_store, op_schema::CreateRow{table.id, row_id, static_cast<double>(row), "", base::new_uuid_v4()});
    submit(first_store, op_schema::UpdateCell{table.id, row_id, column_id, cell_text(row)});
  }
  const auto limit = std::chrono::milliseconds(20'000 + rows * 2);
  ASSERT_TRUE(wait_for([&] { return all_acknowledged(first_store); }, limit));
  sync_lib::DatabaseController first_tables(folders_.path() / "first", first_.store());
  const auto first_rows = first_tables.open_database(*database_id);
  ASSERT_TRUE(first_rows.has_value()) << first_rows.error().to_string();
  ASSERT_EQ(first_rows->rows.size(), rows);

  // The second device signs in and receives the whole log.
  second_ = connect(seed_data::kAlice);
  const std::size_t logged = entries_of(first_store, table.id);
  ASSERT_TRUE(wait_for([&] { return entries_of(*second_.store(), table.id) == logged; }, limit));

  base::LogCapture server_log("warn,devserver::sync=info");
  const auto load_started = Clock::now();
  const auto fetched = rt_.block_on(second_.client->fetch_datasource_snapshot(table.id));
  const auto downloaded = Clock::now();
  ASSERT_TRUE(fetched.has_value()) << fetched.error().to_string();
  ASSERT_TRUE(fetched->has_value());
  const sync_lib::DatasourceSnapshot& snapshot = **fetched;
  EXPECT_GT(snapshot.cursor, 0);

  // The application's engine exists (and has made its folder) before a snapshot arrives.
  const fs::path snapshot_folder = folders_.path() / "second";
  sync_lib::DatabaseController second_tables(snapshot_folder, second_.store());
  const auto installed = app::state::database_state::install_snapshot(snapshot_folder, table.id, snapshot.content,
                                                                       snapshot.cursor, *second_.store()->clock());
  ASSERT_TRUE(installed.has_value()) << installed.error().to_string();
  EXPECT_EQ(*installed, app::state::database_state::SnapshotInstall::Installed);
  const auto install_done = Clock::now();
  const auto second_rows = second_tables.open_database(*database_id);
  const auto load_done = Clock::now();
  ASSERT_TRUE(second_rows.has_value()) << second_rows.error().to_string();
  EXPECT_EQ(second_rows->rows, first_rows->rows);
  // Opening consumed nothing the snapshot held: the file still stands at its cursor.
  const auto cursors = sync_lib::datasource_store::read_log_cursors(*second_tables.active()->store.connection);
  ASSERT_TRUE(cursors.has_value());
  EXPECT_EQ(cursors->server, snapshot.cursor);

  const std::string served = fmt::format("snapshot of datasource {} served to user {}: cursor {}, {} rows, {} bytes",
                                         table.id, seed_data::kAlice, snapshot.cursor, rows, snapshot.content.size());
  bool served_logged = false;
  bool downloaded_logged = false;
  for (const auto& line : server_log.lines()) {
    served_logged |= line.find(served) != std::string::npos;
    downloaded_logged |= line.find("snapshot file of datasource " + table.id + " downloaded") != std::string::npos;
  }
  EXPECT_TRUE(served_logged) << fmt::format("{}", fmt::join(server_log.lines(), "\n"));
  EXPECT_TRUE(downloaded_logged);

  // The same table loaded by replaying every operation of the log, for comparison.
  sync_lib::DatabaseController replaying(folders_.path() / "replay", second_.store());
  const auto replay_started = Clock::now();
  const auto replayed_rows = replaying.open_database(*database_id);
  const auto replay_done = Clock::now();
  ASSERT_TRUE(replayed_rows.has_value()) << replayed_rows.error().to_string();
  EXPECT_EQ(replayed_rows->rows, first_rows->rows);

  // A later download, the server's file already made: what a device joining after the
  // first one waits for.
  const auto again_started = Clock::now();
  const auto again = rt_.block_on(second_.client->fetch_datasource_snapshot(table.id));
  const auto again_done = Clock::now();
  ASSERT_TRUE(again.has_value() && again->has_value());
  EXPECT_EQ((*again)->content, snapshot.content);

  std::cout << fmt::format(
      "{} rows: loaded from the snapshot in {:.0f} ms (download {:.0f} ms of {} bytes, install {:.0f} ms, open {:.0f} ms); "
      "by replaying {} operations in {:.0f} ms; a second download of the same file {:.0f} ms\n",
      rows, millis(load_done - load_started), millis(downloaded - load_started), snapshot.content.size(),
      millis(install_done - downloaded), millis(load_done - install_done), logged, millis(replay_done - replay_started),
      millis(again_done - again_started));

  // Edits after the snapshot's cursor reach the second device through the log.
  const std::string first_row = first_rows->rows.front().id;
  const std::string added_row = base::new_uuid_v4();
  submit(first_store, op_schema::UpdateCell{table.id, first_row, column_id, R"({"type":"Text","value":"Renamed"})"});
  submit(first_store, op_schema::CreateRow{table.id, added_row, static_cast<double>(rows), "", base::new_uuid_v4()});
  ASSERT_TRUE(wait_for([&] { return entries_of(*second_.store(), table.id) == logged + 2; }, 20s));
  ASSERT_TRUE(second_tables.apply_pending_ops().has_value());
  const auto after = second_tables.query_active_rows(sync_lib::DatabaseController::persisted_sort_query(
      *second_tables.active()->store.connection));
  ASSERT_TRUE(after.has_value()) << after.error().to_string();
  ASSERT_EQ(after->size(), rows + 1);
  EXPECT_EQ(after->back().id, added_row);
  const auto& renamed = std::ranges::find(*after, first_row, &sync_lib::DatasourceRow::id)->cells;
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed.front().value_json, R"({"type":"Text","value":"Renamed"})");

  // A newer snapshot holds the edits and moves past them.
  const auto newer = rt_.block_on(second_.client->fetch_datasource_snapshot(table.id));
  ASSERT_TRUE(newer.has_value() && newer->has_value());
  EXPECT_GT((*newer)->cursor, snapshot.cursor);
}

// Only someone who may read the table's database gets its snapshot: the database above is
// Alice's own, outside every collection, so Bob (a member) and Carol (outside the
// workspace) are refused, and a table the server has never heard of is not ready yet.
TEST_F(DatasourceSnapshot, OnlyReadersOfTheDatabaseGetTheSnapshot) {
  first_ = connect(seed_data::kAlice);
  const auto database_id = first_.store()->create_database("", "Private", seed_data::kOrgA);
  ASSERT_TRUE(database_id.has_value());
  const auto tables = sync_lib::local_store::list_datasources(*first_.store(), *database_id);
  ASSERT_TRUE(tables && tables->size() == 1u);
  const std::string table_id = tables->front().id;
  ASSERT_TRUE(wait_for([&] { return all_acknowledged(*first_.store()); }, 10s));

  struct Case {
    const char* user;
    std::string datasource_id;
    // The outcome as the sync client reports it.
    std::string expected;
  };
  const std::string unknown = base::new_uuid_v4();
  const Case cases[] = {
      {seed_data::kAlice, table_id, "snapshot"},
      {seed_data::kBob, table_id, "Network error: HTTP 403: no access to datasource " + table_id},
      {seed_data::kCarol, table_id, "Network error: HTTP 403: no access to datasource " + table_id},
      {seed_data::kAlice, unknown, "not ready"},
  };
  for (const auto& c : cases) {
    auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
    rt_.block_on([](sync_lib::SyncClient& client, std::string token, std::string url) -> runtime::Task<void> {
      co_await client.set_auth_token(std::move(token));
      co_await client.set_server_url(std::move(url));
    }(*client, server_.token_for(c.user), server_.sync_url()));
    const auto fetched = rt_.block_on(client->fetch_datasource_snapshot(c.datasource_id));
    const std::string outcome = !fetched ? fetched.error().to_string() : fetched->has_value() ? "snapshot" : "not ready";
    EXPECT_EQ(outcome, c.expected) << c.user;
  }
}

// The address of a copy needs no token and serves it for ten minutes by the server's clock;
// an address the server did not hand out serves nothing. Node's fetch is the downloader.
TEST_F(DatasourceSnapshot, TheDownloadAddressServesItsCopyForTenMinutes) {
  first_ = connect(seed_data::kAlice);
  const auto database_id = first_.store()->create_database("", "Timed", seed_data::kOrgA);
  ASSERT_TRUE(database_id.has_value());
  const auto tables = sync_lib::local_store::list_datasources(*first_.store(), *database_id);
  ASSERT_TRUE(tables && tables->size() == 1u);
  ASSERT_TRUE(wait_for([&] { return all_acknowledged(*first_.store()); }, 10s));

  test_peers::NodePeer fetcher("chat_client.mjs");
  const nlohmann::json answer =
      fetcher.request({{"url", server_.http_url() + "/api/datasources/" + tables->front().id + "/snapshot"},
                       {"method", "GET"},
                       {"token", server_.token_for(seed_data::kAlice)}});
  ASSERT_EQ(answer["status"], 200) << answer.dump();
  const std::string address = nlohmann::json::parse(answer["text"].get<std::string>())["snapshot_url"];
  ASSERT_TRUE(address.starts_with(server_.http_url() + "/datasource-snapshots/")) << address;

  struct Step {
    std::chrono::seconds later;
    std::string url;
    int status;
  };
  const Step steps[] = {
      {0s, address, 200},
      {0s, server_.http_url() + "/datasource-snapshots/0123456789abcdef0123456789abcdef", 404},
      {599s, address, 200},
      {1s, address, 404},
  };
  for (const auto& step : steps) {
    clock_.advance(step.later);
    const nlohmann::json downloaded = fetcher.request({{"url", step.url}, {"method", "GET"}});
    EXPECT_EQ(downloaded["status"], step.status) << step.url << " " << downloaded.dump(0).substr(0, 200);
  }
}

}  // namespace datasource_snapshot_test
