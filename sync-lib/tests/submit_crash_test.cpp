// Submissions from several threads at once, in this process and in a child process killed
// with SIGKILL at random moments, on the file store. Whatever the moment, the reopened
// store holds every acknowledged entry exactly once, numbers new entries above the old
// ones, and its tables equal what a rebuild from the log gives.
//
// The child is this test binary again, running only SubmitCrashChild (skipped unless the
// parent sets VARLO_CRASH_STORE); it writes "ack seq N" or "ack doc ID" to stdout after
// each acknowledged submission. VARLO_CRASH_CYCLES sets the number of kills (a few by
// default, so that the test stays quick; hundreds for a run by hand).
//
// The same for snapshot installations: SnapshotCrashChild installs the server's records
// again and again while its user deletes, restores, renames and tags documents, every
// entry unsynced, and is killed part-way. VARLO_SNAPSHOT_CRASH_CYCLES sets its number of
// kills (a few dozen by default; 500 in the campaign run by hand).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "op_schema/local_log_entry.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_engine.hpp"
#include "sync_stack_local/file_kv_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"
#include "collab_fixture.hpp"
#include "fake_transport.hpp"
#include "workload.hpp"

extern char** environ;

namespace sync_lib::testing {
namespace {

using namespace std::chrono_literals;
using op_schema::LocalLogEntry;
using sync_stack_local::FileKvStore;
using sync_stack_local::KvTable;

constexpr const char* store_variable = "VARLO_CRASH_STORE";
constexpr const char* seed_variable = "VARLO_CRASH_SEED";
constexpr int child_threads = 3;

// The seed a child was started with (1 when none was given).
std::uint32_t child_seed() {
  const char* seed = std::getenv(seed_variable);
  return static_cast<std::uint32_t>(seed ? std::strtoul(seed, nullptr, 10) : 1);
}

// A child's report to its parent: whole lines on standard output, one thread at a time, unbuffered (the child
// may be killed right after).
class LineWriter {
 public:
  void operator()(const std::string& line) {
    std::lock_guard lock(mutex_);
    const std::string text = line + "\n";
    ASSERT_EQ(::write(STDOUT_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  std::mutex mutex_;
};

std::shared_ptr<FileKvStore> open_file_store(const std::filesystem::path& path) {
  auto opened = FileKvStore::open(path);
  if (!opened) ADD_FAILURE() << "opening " << path << ": " << opened.error().display();
  if (!opened) return nullptr;
  return std::make_shared<FileKvStore>(std::move(*opened));
}

// Several threads running the workload on one store, in-process: the serialised
// submissions leave tables that a rebuild reproduces, Undo and tag links included.
TEST(SubmitThreadsTest, ThreadsMixingOperationsLeaveTheTablesAsTheLogRebuildsThem) {
  auto memory = std::make_shared<sync_stack_local::MemoryKvStore>(false);
  auto client = SyncClient::open(memory).value();
  workload::seed(*client->local_store());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      workload::Runner runner(*client, static_cast<std::uint32_t>(t + 1), [](const workload::Acknowledgement&) {});
      runner.run(60);
    });
  }
  for (auto& thread : threads) thread.join();
  workload::expect_tables_as_rebuilt(*client->local_store());
}

// The child: submits until it is killed (or, should nobody kill it, for half a minute).
TEST(SubmitCrashChild, SubmitsUntilKilled) {
  const char* path = std::getenv(store_variable);
  if (path == nullptr) GTEST_SKIP() << "runs only as the child of SubmitCrashTest";
  const auto base_seed = child_seed();
  auto kv = open_file_store(path);
  ASSERT_TRUE(kv);
  auto client = SyncClient::open(kv).value();
  LineWriter say;
  say("ready");
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::vector<std::thread> threads;
  for (int t = 0; t < child_threads; ++t) {
    threads.emplace_back([&, t] {
      workload::Runner runner(*client, base_seed * 31 + static_cast<std::uint32_t>(t),
                              [&](const workload::Acknowledgement& acknowledged) {
                                say(acknowledged.document_id.empty()
                                        ? "ack seq " + std::to_string(acknowledged.seq)
                                        : "ack doc " + acknowledged.document_id);
                              });
      while (std::chrono::steady_clock::now() < deadline) {
        if (!runner.run_step()) {
          say("failed " + runner.failure());
          break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

class Child {
 public:
  Child(const std::filesystem::path& store, std::uint32_t seed, std::string filter = "--gtest_filter=SubmitCrashChild.*") {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
    variables.push_back(std::string(store_variable) + "=" + store.string());
    variables.push_back(std::string(seed_variable) + "=" + std::to_string(seed));
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    // The running binary itself, even when a rebuild has replaced the file meanwhile.
    std::string program = "/proc/self/exe";
    std::vector<char*> arguments = {program.data(), filter.data(), nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments.data(),
                                    environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    output_ = pipe_ends[0];
    EXPECT_EQ(spawned, 0);
  }
  ~Child() {
    if (pid_ > 0) kill();
    ::close(output_);
  }

  // Reads what the child says until `until` returns true for a line or the time is up;
  // false when the child fell silent (ended) first.
  bool read_lines(std::chrono::steady_clock::time_point deadline,
                  const std::function<bool(const std::string&)>& until) {
    for (;;) {
      for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (until(line)) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      pollfd waiting{output_, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Kills the child and waits for it; every line it wrote before is still in the pipe.
  void kill() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffer_;
};

std::size_t cycles_from(const char* variable, std::size_t otherwise) {
  const char* cycles = std::getenv(variable);
  return cycles ? std::strtoul(cycles, nullptr, 10) : otherwise;
}

// Runs `cycles` children (each started with `filter`) on one store file seeded by
// `seed_store`, killing each at a random moment among its submissions; after each kill the
// reopened store must hold every acknowledged entry exactly once, number above them, and
// hold tables that equal a rebuild from its log.
void run_kill_cycles(std::string_view name, const std::string& filter, std::size_t cycles,
                     const std::function<void(const std::shared_ptr<FileKvStore>&, const std::filesystem::path&)>& seed_store) {
  const auto directory = std::filesystem::temp_directory_path() /
                         ("varlo-" + std::string(name) + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  const auto path = directory / "store.db";
  {
    auto kv = open_file_store(path);
    ASSERT_TRUE(kv);
    seed_store(kv, path);
  }

  std::set<std::uint64_t> acknowledged_seqs;
  std::set<std::string> acknowledged_documents;
  std::mt19937 random(std::random_device{}());
  std::size_t acknowledged_total = 0;
  for (std::size_t cycle = 0; cycle < cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    {
      Child child(path, static_cast<std::uint32_t>(random()), filter);
      const auto record = [&](const std::string& line) {
        if (line.starts_with("ack seq ")) acknowledged_seqs.insert(std::stoull(line.substr(8)));
        if (line.starts_with("ack doc ")) acknowledged_documents.insert(line.substr(8));
        if (line.starts_with("ack ")) ++acknowledged_total;
        if (line.starts_with("failed ")) ADD_FAILURE() << "the child " << line;
        return false;
      };
      bool ready = false;
      ASSERT_TRUE(child.read_lines(std::chrono::steady_clock::now() + 60s, [&](const std::string& line) {
        return ready = line == "ready";
      }));
      ASSERT_TRUE(ready) << "the child did not start";
      // Some acknowledgements first, so that every kill lands among submissions in flight,
      // then a moment anywhere within the next few.
      const std::size_t wait_for = std::uniform_int_distribution<std::size_t>(0, 12)(random);
      std::size_t seen = 0;
      child.read_lines(std::chrono::steady_clock::now() + 20s, [&](const std::string& line) {
        record(line);
        return line.starts_with("ack ") && ++seen >= wait_for;
      });
      const auto kill_after = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(random));
      child.read_lines(std::chrono::steady_clock::now() + kill_after, record);
      child.kill();
      child.read_lines(std::chrono::steady_clock::now() + 5s, record);
    }

    auto kv = open_file_store(path);
    ASSERT_TRUE(kv);
    auto store = LocalStore::open(kv).value();
    const auto pairs = kv->scan_all(KvTable::OpLog).value();
    std::set<std::uint64_t> logged_seqs;
    std::set<std::string> op_ids;
    std::map<std::string, int> creations;
    for (const auto& [key, value] : pairs) {
      const auto entry = LocalLogEntry::decode(value);
      ASSERT_TRUE(entry.has_value()) << entry.error().to_string();
      EXPECT_EQ(LocalLogEntry::seq_from_key(key), entry->local_seq);
      logged_seqs.insert(entry->local_seq);
      EXPECT_TRUE(op_ids.insert(entry->entry.op_id).second) << "op " << entry->entry.op_id << " logged twice";
      if (!entry->entry.op || !entry->entry.op->op) continue;
      if (const auto* create = std::get_if<op_schema::CreateDoc>(&*entry->entry.op->op)) ++creations[create->id];
    }
    for (const auto seq : acknowledged_seqs) EXPECT_TRUE(logged_seqs.contains(seq)) << "acknowledged entry " << seq << " lost";
    for (const auto& id : acknowledged_documents) EXPECT_EQ(creations[id], 1) << "document " << id;

    workload::expect_tables_as_rebuilt(*store);

    const std::uint64_t highest = std::max(*logged_seqs.rbegin(), acknowledged_seqs.empty() ? 0 : *acknowledged_seqs.rbegin());
    const auto next = store->submit_op(op_schema::Op{op_schema::MarkDocRead{"numbering", 1}}, "");
    ASSERT_TRUE(next.has_value());
    EXPECT_GT(*next, highest);
    if (::testing::Test::HasFailure()) break;
  }
  std::cout << cycles << " kills, " << acknowledged_total << " acknowledged submissions checked\n";
  std::filesystem::remove_all(directory);
}

TEST(SubmitCrashTest, AKilledSubmitterLosesNothingAcknowledgedAndLeavesTablesAsRebuilt) {
  run_kill_cycles("submit-crash", "--gtest_filter=SubmitCrashChild.*", cycles_from("VARLO_CRASH_CYCLES", 4),
                  [](const std::shared_ptr<FileKvStore>& kv, const std::filesystem::path&) {
                    workload::seed(*LocalStore::open(kv).value());
                  });
}

// The server's records as a snapshot gives them, kept beside the store file: the store's
// records once every entry is acknowledged, without tags (as the development server sends
// them).
std::filesystem::path snapshot_path(const std::filesystem::path& store) { return store.string() + ".snapshot"; }

template <class Record>
std::vector<Record> stored_records(const sync_stack_local::KvStore& kv, KvTable table) {
  std::vector<Record> records;
  const auto pairs = kv.scan_all(table).value();
  for (const auto& [key, value] : pairs) records.push_back(op_schema::decode<Record>(value).value());
  return records;
}

void save_server_records(const std::filesystem::path& store_path, const LocalStore& store) {
  op_schema::Snapshot snapshot;
  snapshot.current_user_id = store.user_id().value();
  snapshot.organizations = stored_records<op_schema::Organization>(store.kv(), KvTable::Orgs);
  snapshot.spaces = stored_records<op_schema::Space>(store.kv(), KvTable::Spaces);
  snapshot.collections = stored_records<op_schema::Collection>(store.kv(), KvTable::Collections);
  snapshot.documents = stored_records<op_schema::Document>(store.kv(), KvTable::Documents);
  const auto bytes = op_schema::encode(snapshot);
  std::ofstream(snapshot_path(store_path), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

op_schema::Snapshot load_server_records(const std::filesystem::path& store_path) {
  std::ifstream file(snapshot_path(store_path), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return op_schema::decode<op_schema::Snapshot>(sync_stack_local::to_bytes(text)).value();
}

// The child: installs snapshots on one thread while its user works on another, until it is
// killed (or, should nobody kill it, for half a minute).
TEST(SnapshotCrashChild, InstallsWhileItsUserWorksUntilKilled) {
  const char* path = std::getenv(store_variable);
  if (path == nullptr) GTEST_SKIP() << "runs only as the child of SnapshotCrashTest";
  const auto base_seed = child_seed();
  auto kv = open_file_store(path);
  ASSERT_TRUE(kv);
  auto client = SyncClient::open(kv).value();
  auto engine = std::make_shared<SyncEngine>(client->local_store(), std::make_shared<FakeTransport>(),
                                             client->remote_change_tx());
  const op_schema::Snapshot snapshot = load_server_records(path);
  LineWriter say;
  say("ready");
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::thread installer([&] {
    TestRuntime runtime;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto installed = runtime.block_on(engine->install_snapshot(snapshot)); !installed) {
        say("failed " + installed.error().to_string());
        return;
      }
      // A snapshot comes at a reconnect, not back to back: the user's work goes on between.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  workload::Runner runner(*client, base_seed, [&](const workload::Acknowledgement& acknowledged) {
    say(acknowledged.document_id.empty() ? "ack seq " + std::to_string(acknowledged.seq)
                                         : "ack doc " + acknowledged.document_id);
  });
  while (std::chrono::steady_clock::now() < deadline) {
    if (!runner.run_step()) {
      say("failed " + runner.failure());
      break;
    }
  }
  installer.join();
}

// A snapshot arriving while entries are unsynced, the process killed anywhere in its
// installation: reopened, the store's tables equal a rebuild from its log (the server's
// records with every unsynced change on top), and nothing acknowledged is lost. Each kill
// costs more than the one before, as every installation applies the whole unsynced log
// again and the log only grows: fifty take about fifteen seconds under the sanitizers
// (enough to meet, in most runs, a fault that one kill in ten shows), the campaign run by
// hand sets VARLO_SNAPSHOT_CRASH_CYCLES to 500 (about a quarter of an hour).
TEST(SnapshotCrashTest, AKilledInstallationLeavesTablesAsRebuiltAndLosesNoChange) {
  const std::size_t cycles = cycles_from("VARLO_SNAPSHOT_CRASH_CYCLES", 50);
  run_kill_cycles("snapshot-crash", "--gtest_filter=SnapshotCrashChild.*", cycles, [](const std::shared_ptr<FileKvStore>& kv,
                                                                     const std::filesystem::path& path) {
                    auto store = LocalStore::open(kv).value();
                    ASSERT_TRUE(store->adopt_snapshot_user("u-1"));
                    workload::seed(*store);
                    for (int index = 0; index < 6; ++index) {
                      ASSERT_TRUE(store->submit_op(
                          op_schema::Op{op_schema::CreateDoc{.id = "d-" + std::to_string(index),
                                                             .collection_id = workload::collection_ids[index % 2],
                                                             .title = "seeded",
                                                             .org_id = std::string(workload::org_id)}},
                          ""));
                    }
                    // The server has taken the seed: what it sends from now on.
                    std::uint64_t cursor = 0;
                    const auto seeded = op_log_reader::read_unsynced_entries(*store).value();
                    for (const auto& logged : seeded) {
                      ASSERT_TRUE(op_log_reader::mark_acknowledged(*store, logged.entry.op_id, ++cursor));
                    }
                    save_server_records(path, *store);
                  });
}

}  // namespace
}  // namespace sync_lib::testing
