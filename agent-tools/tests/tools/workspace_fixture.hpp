// A workspace for the workspace tools' tests: a real sync client over the in-memory store
// holding one workspace ("o-1") with a space, a collection, a document (the listing's "#1"),
// a trashed document ("#2") and a coloured tag; the op log read back decoded; a tool run to
// its end on paused time.
#pragma once

#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <base/uuid.hpp>
#include <op_schema/local_log_entry.hpp>
#include <runtime/runtime.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace agent_tools::workspace_test {

using WorkspaceTool = runtime::Task<std::expected<std::string, ToolError>> (*)(DocumentManager&, std::string);

inline constexpr std::string_view kListedDoc = "6f1c2a9e-4b7d-4c3a-9e21-0d5b8f7a1c42";
inline constexpr std::string_view kListedTrashedDoc = "0b7e5d1c-8a2f-4e6b-b3c9-71d4e2a6f850";

// A UUID version 4 in its 36-character lowercase hyphenated form, nothing around it.
inline bool is_bare_v4(std::string_view text) {
  auto parsed = base::Uuid::parse(text);
  if (!parsed || text.size() != 36 || parsed->to_string() != text) return false;
  return (parsed->bytes()[6] >> 4) == 4 && (parsed->bytes()[8] & 0xC0) == 0x80;
}

class WorkspaceFixture : public ::testing::Test {
 public:
  void SetUp() override { open(true); }

  // A fresh store, with the workspace or without any; `seed` adds a test's own records.
  void open(bool with_workspace) {
    memory = std::make_shared<sync_stack_local::MemoryKvStore>();
    client = sync_lib::SyncClient::open(memory).value();
    auto& s = *client->local_store();
    if (with_workspace) {
      ASSERT_TRUE(s.put_organization({"o-1", "Acme", "acme", "owner"}));
      ASSERT_TRUE(sync_lib::local_store::put_space(s, {"s-1", "o-1", "Plans", "plans", "owner", 0, 0}));
      op_schema::Collection collection;
      collection.id = "c-1";
      collection.org_id = "o-1";
      collection.name = "Notes";
      ASSERT_TRUE(sync_lib::local_store::put_collection(s, collection));
      op_schema::Document document;
      document.id = std::string(kListedDoc);
      document.collection_id = "c-1";
      document.org_id = "o-1";
      document.title = "Plan";
      ASSERT_TRUE(s.put_document(document));
      document.id = std::string(kListedTrashedDoc);
      document.trashed_at = 5;
      ASSERT_TRUE(s.put_document(document));
      ASSERT_TRUE(s.put_tag({"t-1", "c-1", "Urgent", "urgent", "#f00", 0, "o-1"}));
      seed(s);
    }
    manager = std::make_unique<DocumentManager>(
        DocumentSessionInputs{.local_store = client->local_store(), .sync_client = client});
    manager->set_document_refs({std::string(kListedDoc), std::string(kListedTrashedDoc)});
  }

  virtual void seed(sync_lib::LocalStore& /*store*/) {}

  std::vector<op_schema::LocalLogEntry> op_log() const {
    std::vector<op_schema::LocalLogEntry> entries;
    const auto stored = memory->scan_all(sync_stack_local::KvTable::OpLog).value();
    for (const auto& [key, value] : stored) {
      entries.push_back(op_schema::LocalLogEntry::decode(value).value());
    }
    return entries;
  }

  std::expected<std::string, ToolError> call(WorkspaceTool tool, std::string arguments) {
    return rt.block_on(tool(*manager, std::move(arguments)));
  }

  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory;
  sync_lib::SharedSyncClient client;
  std::unique_ptr<DocumentManager> manager;
};

}  // namespace agent_tools::workspace_test
