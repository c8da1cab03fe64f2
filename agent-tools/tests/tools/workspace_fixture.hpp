// A workspace for the workspace tools' tests: a real sync client over the in-memory store
// holding one workspace ("o-1") with a space, a collection, a document (the listing's "#1"),
// a trashed document ("#2") and a coloured tag; the op log read back decoded; a tool run to
// its end on paused time. And two independent readers of what the tools logged: protoc with
// the schema's .proto transcription, and python3's uuid module.
#pragma once

#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <fake_pool.hpp>
#include <python_oracle.hpp>
#include <shell_command.hpp>
#include <varlo_test/paths.hpp>

#include <base/uuid.hpp>
#include <op_schema/codec.hpp>
#include <op_schema/local_log_entry.hpp>
#include <runtime/runtime.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <unistd.h>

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

// A call that must be refused, on a store with the workspace or without any.
struct Refusal {
  const char* name;
  bool with_workspace;
  WorkspaceTool tool;
  std::string arguments;
  ToolErrorKind kind;
  std::string message;  // a prefix
};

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
      collection.space_id = "s-1";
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
        DocumentSessionInputs{.pool = pool, .local_store = client->local_store(), .sync_client = client});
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

  // A refusal of `kind` whose message starts with `message`, neither retryable nor with a
  // detail, after which nothing is in the op log.
  void expect_refused(const std::expected<std::string, ToolError>& answer, ToolErrorKind kind,
                      std::string_view message) const {
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error().kind(), kind);
    EXPECT_TRUE(answer.error().message().starts_with(message)) << answer.error().message();
    EXPECT_FALSE(answer.error().retryable());
    EXPECT_FALSE(answer.error().detail());
    EXPECT_TRUE(op_log().empty());
  }

  // Each refusal on a fresh store.
  void expect_refusals(const std::vector<Refusal>& refusals) {
    for (const Refusal& refusal : refusals) {
      SCOPED_TRACE(refusal.name);
      open(refusal.with_workspace);
      expect_refused(call(refusal.tool, refusal.arguments), refusal.kind, refusal.message);
    }
  }

  // A call whose `nth` write to the store fails ("disk full"): the tool's failure template
  // filled with the store's text, OperationFailed, never retryable.
  void expect_store_refusal(WorkspaceTool tool, std::string arguments, std::string_view prefix, std::size_t nth = 1) {
    memory->fail_call(sync_stack_local::KvOperation::WriteBatch, nth,
                      sync_stack_local::StoreError::storage("disk full"));
    auto answer = call(tool, std::move(arguments));
    ASSERT_FALSE(answer) << *answer;
    EXPECT_EQ(answer.error().kind(), ToolErrorKind::OperationFailed);
    EXPECT_TRUE(answer.error().message().starts_with(prefix)) << answer.error().message();
    EXPECT_NE(answer.error().message().find("disk full"), std::string::npos) << answer.error().message();
    EXPECT_FALSE(answer.error().retryable());
  }

  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory;
  // Sessions of pages the tools make; its server answers nothing.
  std::shared_ptr<editor_headless::test::FakePool> pool = std::make_shared<editor_headless::test::FakePool>();
  sync_lib::SharedSyncClient client;
  std::unique_ptr<DocumentManager> manager;
};

// The operation's field name in the schema's Op: its message name in snake case.
inline std::string op_field_name(const op_schema::Op& op) {
  const std::string_view name = std::visit([](const auto& kind) { return kind.kMessageName; }, *op.op);
  std::string field;
  for (char c : name) {
    if (std::isupper(static_cast<unsigned char>(c)) != 0) {
      if (!field.empty()) field += '_';
      field += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      field += c;
    }
  }
  return field;
}

// protoc's text of the entries as one PushOps; protoc must write that text back into our
// very bytes, so it read every value as we meant it.
inline std::string protoc_round_trip(const std::vector<op_schema::LogEntry>& entries) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("agent-tools-protoc-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::vector<std::uint8_t> ours = op_schema::encode(op_schema::PushOps{entries});
  std::ofstream(dir / "in", std::ios::binary)
      .write(reinterpret_cast<const char*>(ours.data()), static_cast<std::streamsize>(ours.size()));
  const std::string proto = "--proto_path=" + (fs::path(varlo_test::source_dir()) / "op-schema" / "tests").string() +
                            " sync_schema.proto";
  const std::string text =
      test_peers::run_command("protoc --decode=caldenmoor.sync.PushOps " + proto + " < " + (dir / "in").string());
  std::ofstream(dir / "text", std::ios::binary) << text;
  const std::string back = test_peers::run_command("protoc --encode=caldenmoor.sync.PushOps " + proto + " < " +
                                                   (dir / "text").string());
  fs::remove_all(dir);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), ours) << "protoc read other values";
  return text;
}

// protoc's text of each entry of a PushOps, in order.
inline std::vector<std::string> protoc_entries(const std::string& text) {
  std::vector<std::string> entries;
  std::size_t at = text.find("ops {");
  while (at != std::string::npos) {
    const std::size_t next = text.find("\nops {", at + 1);
    entries.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at));
    at = next == std::string::npos ? next : next + 1;
  }
  return entries;
}

// Whether python3's uuid module reads every id as a version 4 UUID of the RFC 4122 variant
// in its canonical text.
inline void expect_python_v4(const std::vector<std::string>& ids) {
  std::string lines;
  for (const std::string& id : ids) lines += id + "\n";
  const std::string verdicts = test_peers::run_python(R"(import sys, uuid
for line in open(sys.argv[1]).read().split('\n')[:-1]:
    try:
        u = uuid.UUID(line)
        print('ok' if u.version == 4 and u.variant == uuid.RFC_4122 and str(u) == line else 'bad ' + line)
    except ValueError:
        print('bad ' + line)
)",
                                                      lines);
  std::string all_ok;
  for (std::size_t i = 0; i < ids.size(); ++i) all_ok += "ok\n";
  EXPECT_EQ(verdicts, all_ok);
}

}  // namespace agent_tools::workspace_test
