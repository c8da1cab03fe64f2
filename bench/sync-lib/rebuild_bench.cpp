// The rebuild of the entity tables from an operation log of 10,000 entries on the file
// store: one organisation, 20 spaces, 200 collections, then documents created, renamed and
// moved, with some renames and moves of collections and spaces in between.
// Baseline in the same run, on the same file: applying the same 10,000 entries once, in
// the same order, to emptied tables (apply_log_entry in a loop, one commit per write). The
// rebuild adds the load and decode of the whole log, the clearing and the replay decisions,
// but holds every write back and commits them as one batch, so it should stay far below
// the baseline; its time over the baseline's is the figure to watch.
// BM_RebuildFromBaseAndLog adds the base a snapshot leaves behind: 10,000 more documents
// with 3 tag links each (tags drawn from 200), written back before the same log is
// replayed on top; its cost over the plain rebuild is what restoring the base costs.
// BM_RebuildAfterUndoOverBase is the undo that follows a snapshot: every entry acknowledged
// and held by a base made from the records the log leaves, then one group in twenty undone,
// so that each record an undone entry changed is rebuilt from the log alone.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "op_schema/codec.hpp"
#include "op_schema/local_log_entry.hpp"
#include "sync_lib/apply.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_stack_local/file_kv_store.hpp"

namespace {

using namespace op_schema;
using sync_stack_local::BatchOp;
using sync_stack_local::Bytes;
using sync_stack_local::FileKvStore;
using sync_stack_local::KvTable;

constexpr int entry_count = 10'000;
constexpr int space_count = 20;
constexpr int collection_count = 200;

std::vector<Op> realistic_operations() {
  std::mt19937 random(11);
  const auto pick = [&](int bound) { return static_cast<int>(random() % static_cast<unsigned>(bound)); };
  std::vector<Op> ops;
  ops.push_back(Op{CreateOrg{"org", "Org", "org"}});
  for (int s = 0; s < space_count; ++s) {
    ops.push_back(Op{CreateSpace{fmt::format("space-{}", s), "org", fmt::format("Space {}", s),
                                 fmt::format("space-{}", s), s}});
  }
  for (int c = 0; c < collection_count; ++c) {
    ops.push_back(Op{CreateCollection{fmt::format("col-{}", c), "org",
                                      fmt::format("space-{}", c % space_count),
                                      fmt::format("Collection {}", c), fmt::format("col-{}", c), c,
                                      fmt::format("Space {}", c % space_count)}});
  }
  int documents = 0;
  while (static_cast<int>(ops.size()) < entry_count) {
    const int roll = pick(100);
    if (roll < 40 || documents == 0) {
      ops.push_back(Op{CreateDoc{fmt::format("doc-{}", documents), fmt::format("col-{}", pick(collection_count)),
                                 fmt::format("Document {}", documents), "org", "doc"}});
      ++documents;
    } else if (roll < 65) {
      ops.push_back(Op{RenameDoc{fmt::format("doc-{}", pick(documents)), fmt::format("Title {}", ops.size())}});
    } else if (roll < 80) {
      ops.push_back(Op{MoveDoc{fmt::format("doc-{}", pick(documents)), fmt::format("col-{}", pick(collection_count))}});
    } else if (roll < 90) {
      const int c = pick(collection_count);
      ops.push_back(Op{RenameCollection{fmt::format("col-{}", c), fmt::format("Renamed {}", ops.size()),
                                        fmt::format("col-{}", c)}});
    } else if (roll < 95) {
      ops.push_back(Op{MoveCollection{fmt::format("col-{}", pick(collection_count)),
                                      fmt::format("space-{}", pick(space_count))}});
    } else {
      const int s = pick(space_count);
      ops.push_back(Op{RenameSpace{fmt::format("space-{}", s), fmt::format("Renamed {}", ops.size()),
                                   fmt::format("space-{}", s)}});
    }
  }
  return ops;
}

enum class Base { None, Unrelated, OfTheLogThenUndone };

struct LoggedWorkspace {
  std::filesystem::path directory;
  std::shared_ptr<sync_lib::LocalStore> store;
  std::vector<LogEntry> entries;

  explicit LoggedWorkspace(Base base) {
    directory = std::filesystem::temp_directory_path() /
                fmt::format("varlo-rebuild-bench-{}-{}", ::getpid(), static_cast<int>(base));
    std::filesystem::create_directories(directory);
    auto opened = FileKvStore::open(directory / "store.db");
    if (!opened) std::abort();
    auto kv = std::make_shared<FileKvStore>(std::move(*opened));
    std::vector<BatchOp> batch;
    std::uint64_t seq = 0;
    for (auto& op : realistic_operations()) {
      LocalLogEntry logged;
      logged.local_seq = ++seq;
      logged.entry.schema_version = 1;
      logged.entry.op_id = fmt::format("op-{:08}", seq);
      logged.entry.client_id = "client";
      logged.entry.user_id = "user";
      logged.entry.timestamp_hlc = (1'700'000'000'000ull << 16) + seq;
      logged.entry.undo_group_id = fmt::format("group-{}", seq / 3);
      logged.entry.op = std::move(op);
      const auto key = LocalLogEntry::key(seq);
      batch.push_back(BatchOp::put(KvTable::OpLog, Bytes(key.begin(), key.end()), logged.encode()));
      entries.push_back(std::move(logged.entry));
    }
    if (!kv->write_batch(std::move(batch))) std::abort();
    auto local = sync_lib::LocalStore::open(kv);
    if (!local) std::abort();
    store = std::move(*local);
    if (base == Base::Unrelated) save_base();
    if (base == Base::OfTheLogThenUndone) save_base_of_the_log_then_undo();
  }

  // The tables as the whole log makes them, saved as the base of an acknowledged log; then
  // one group in twenty is marked undone, as an undo after that snapshot leaves the log.
  void save_base_of_the_log_then_undo() const {
    for (const auto& entry : entries) {
      if (!sync_lib::local_store::apply_log_entry(*store, entry)) std::abort();
    }
    Snapshot snapshot;
    const auto records = [&]<class Record>(KvTable table, std::vector<Record>& into) {
      auto pairs = store->kv().scan_all(table);
      if (!pairs) std::abort();
      for (const auto& [key, value] : *pairs) {
        auto record = decode<Record>(value);
        if (!record) std::abort();
        into.push_back(std::move(*record));
      }
    };
    records(KvTable::Orgs, snapshot.organizations);
    records(KvTable::Spaces, snapshot.spaces);
    records(KvTable::Collections, snapshot.collections);
    records(KvTable::Documents, snapshot.documents);
    auto log = sync_lib::local_store::load_op_log(*store);
    if (!log) std::abort();
    std::vector<BatchOp> batch;
    for (auto& logged : *log) {
      logged.acknowledged = true;
      logged.server_cursor = logged.local_seq;
      const auto key = LocalLogEntry::key(logged.local_seq);
      batch.push_back(BatchOp::put(KvTable::OpLog, Bytes(key.begin(), key.end()), logged.encode()));
    }
    if (!store->kv().write_batch(std::move(batch))) std::abort();
    if (!sync_lib::local_store::save_rebuild_base(*store, snapshot)) std::abort();
    for (int group = 0; group < entry_count / 3; group += 20) {
      if (!sync_lib::local_store::mark_undo_group_undone(*store, fmt::format("group-{}", group))) std::abort();
    }
  }

  // Saved with every log entry still unacknowledged, so the whole log replays on top.
  void save_base() const {
    std::mt19937 random(5);
    Snapshot snapshot;
    snapshot.organizations.push_back(Organization{.id = "org", .name = "Org", .slug = "org"});
    for (int t = 0; t < 200; ++t) {
      Tag tag;
      tag.id = fmt::format("tag-{:04}", t);
      tag.org_id = "org";
      tag.slug = fmt::format("tag-{}", t);
      tag.name = fmt::format("Tag {}", t);
      snapshot.tags.push_back(std::move(tag));
    }
    for (int d = 0; d < entry_count; ++d) {
      Document document;
      document.id = fmt::format("base-doc-{}", d);
      document.org_id = "org";
      document.title = fmt::format("Base document {}", d);
      document.preview = std::string(200, 'p');
      for (int t = 0; t < 3; ++t) document.tags.push_back(fmt::format("tag-{}", random() % 200));
      snapshot.documents.push_back(std::move(document));
    }
    if (!sync_lib::local_store::save_rebuild_base(*store, snapshot)) std::abort();
  }

  void clear_tables() const {
    for (const auto table : {KvTable::Orgs, KvTable::Spaces, KvTable::Collections,
                             KvTable::Documents, KvTable::DocumentSearchIndex}) {
      if (!store->kv().clear_table(table)) std::abort();
    }
  }

  ~LoggedWorkspace() {
    store.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
};

LoggedWorkspace& workspace() {
  static LoggedWorkspace shared(Base::None);
  return shared;
}

LoggedWorkspace& workspace_with_base() {
  static LoggedWorkspace shared(Base::Unrelated);
  return shared;
}

LoggedWorkspace& workspace_with_undone_base() {
  static LoggedWorkspace shared(Base::OfTheLogThenUndone);
  return shared;
}

void BM_ApplyEntriesOnce(benchmark::State& state) {
  auto& logged = workspace();
  for (auto _ : state) {
    state.PauseTiming();
    logged.clear_tables();
    state.ResumeTiming();
    for (const auto& entry : logged.entries) {
      if (!sync_lib::local_store::apply_log_entry(*logged.store, entry)) std::abort();
    }
  }
  state.SetItemsProcessed(state.iterations() * entry_count);
}

// Rebuilds the workspace's tables again and again, each time from emptied tables.
void time_rebuilds(benchmark::State& state, const LoggedWorkspace& logged) {
  for (auto _ : state) {
    state.PauseTiming();
    logged.clear_tables();
    state.ResumeTiming();
    if (!sync_lib::local_store::rebuild_tables_from_op_log(*logged.store)) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * entry_count);
}

void BM_RebuildFromLog(benchmark::State& state) { time_rebuilds(state, workspace()); }
void BM_RebuildFromBaseAndLog(benchmark::State& state) { time_rebuilds(state, workspace_with_base()); }
void BM_RebuildAfterUndoOverBase(benchmark::State& state) { time_rebuilds(state, workspace_with_undone_base()); }

BENCHMARK(BM_ApplyEntriesOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RebuildFromLog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RebuildFromBaseAndLog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RebuildAfterUndoOverBase)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
