// The devserver's fresh-resume Snapshot against the records a SyncClient's store holds
// after the same operations: a device (sync_driver) runs a seeded workload of spaces,
// collections, documents with their renames, moves and trash, databases with rows, and
// Undo and Redo of its own groups; once the server has every operation, a fresh
// connection's Snapshot (read by the node client: `ws` + protobufjs) must hold the same
// records, roles aside.
#include <gtest/gtest.h>

#include <string>

#include "sync_e2e_support.hpp"

namespace {

using namespace sync_e2e;

// A record as comparable JSON: the fields that hold a value other than their default,
// each scalar as its JSON text (protobufjs writes 64-bit integers as strings), roles left
// out. A database's own document is marked modified by the device that edits its rows,
// in that store only, so its modification fields are left out as well.
Json comparable(const Json& record) {
  Json out = Json::object();
  for (const auto& [key, value] : record.items()) {
    if (key == "effective_role" || key == "permission_source") continue;
    if (value.is_null() || value == "" || value == 0 || value == "0" || value == false ||
        (value.is_array() && value.empty())) {
      continue;
    }
    if (value.is_array()) {
      Json items = Json::array();
      for (const auto& item : value) items.push_back(item.is_object() ? comparable(item) : Json(item.dump()));
      out[key] = items;
    } else {
      out[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
  }
  if (out.value("doc_kind", "") == "database") out.erase("modified"), out.erase("modified_by");
  return out;
}

Json by_id(const Json& records) {
  Json out = Json::object();
  for (const auto& record : records) out[record["id"].get<std::string>()] = comparable(record);
  return out;
}

TEST(SnapshotAgainstStore, AFreshSnapshotHoldsTheRecordsOfTheDevicesStore) {
  Folder folder;
  SyncBackend backend;
  const std::string url = "ws://127.0.0.1:" + std::to_string(backend.port()) + "/sync";
  Driver device(folder.path(), "A", url, backend.alice_token());
  const std::uint64_t seed = 94;
  device.start(seed);
  device.wait_connected();
  // A few hundred operations, at least one acknowledged group undone among them (which
  // makes the server recompute the workspace from its log).
  Json dump;
  bool has_undone = false;
  for (int round = 0; round < 8 && (round < 5 || !has_undone); ++round) {
    device.call({{"cmd", "work"}, {"steps", 40}});
    ASSERT_TRUE(wait_until_quiet(backend, {&device}, 60s)) << device.last_status.dump();
    dump = device.call({{"cmd", "dump"}})["dump"];
    for (const auto& [op_id, logged] : dump["op_log"].items()) has_undone = has_undone || logged.value("undone", false);
  }
  ASSERT_TRUE(has_undone) << "the workload undid nothing";

  seed_data::NodeClients clients;
  ASSERT_EQ(clients.call({{"cmd", "open"}, {"conn", "fresh"}, {"url", url + "?token=" + backend.alice_token() + "&v=0.1.0"}})
                .value("ok", false),
            true);
  ASSERT_EQ(clients.call({{"cmd", "send"}, {"conn", "fresh"}, {"message", seed_data::resume()}}).value("ok", false), true);
  const Json first = clients.call({{"cmd", "recv"}, {"conn", "fresh"}, {"timeout_ms", 10000}});
  ASSERT_EQ(first["message"].value("message", ""), "snapshot") << first.dump().substr(0, 300);
  const Json snapshot = first["message"]["snapshot"];

  std::size_t compared = 0;
  for (const auto* table : {"spaces", "collections", "documents", "databases", "datasources"}) {
    Json stored = Json::object();
    for (const auto& [id, record] : dump[table].items()) stored[id] = comparable(record);
    const Json served = by_id(snapshot.value(table, Json::array()));
    EXPECT_EQ(served, stored) << table << "\nserver: " << served.dump() << "\ndevice: " << stored.dump();
    compared += stored.size();
  }
  std::cout << "[ compared ] " << compared << " records after " << dump["op_log"].size() << " operations\n";
  device.quit();
}

}  // namespace
