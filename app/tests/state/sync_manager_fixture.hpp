// A sync manager over a store in memory, with the few verbs the state tests use to fill it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "op_schema/records.hpp"
#include "state/sync_manager.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace app::state::testing {

class SyncManagerFixture : public ::testing::Test {
 protected:
  SyncManagerFixture()
      : memory(std::make_shared<sync_stack_local::MemoryKvStore>()),
        sync_manager(std::make_shared<SyncManager>(sync_lib::SyncClient::open(memory).value())) {}

  const sync_lib::LocalStore& store() const { return *sync_manager->local_store(); }

  void put_document(const op_schema::Document& document) const { ASSERT_TRUE(store().put_document(document)); }

  // The operations in the local op log, oldest first.
  std::vector<op_schema::Op> logged_ops() const {
    std::vector<op_schema::Op> ops;
    const auto log = sync_lib::local_store::load_op_log(store()).value();
    for (const auto& logged : log) ops.push_back(*logged.entry.op);
    return ops;
  }

  static op_schema::Document document(std::string id, std::int64_t modified = 0) {
    op_schema::Document document;
    document.id = std::move(id);
    document.modified = modified;
    return document;
  }

  std::shared_ptr<sync_stack_local::MemoryKvStore> memory;
  SharedSyncManager sync_manager;
};

}  // namespace app::state::testing
