// What only the file store has: the file itself (checked with the sqlite3 shell), its
// exclusive lock, reopening, durability across a killed writer, and open failures.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kv_test_support.hpp"
#include "sync_stack_local/file_kv_store.hpp"

namespace sync_stack_local {
namespace {

using namespace sync_stack_local::testing;
using ::testing::ElementsAre;

// Gives the shell's output format, one name per line, in the order of all_kv_tables, so a
// comparison with it checks the order of creation as well as the names.
std::string all_table_names_lines() {
  std::string lines;
  for (const KvTable table : all_kv_tables) {
    lines += fmt::format("{}\n", table_name(table));
  }
  return lines;
}

// Reports a failed open without stopping the test, because gtest's ASSERT macros need a function
// returning void. Callers must therefore check for null before using the store.
std::unique_ptr<FileKvStore> open_store(const std::filesystem::path& path) {
  auto opened = FileKvStore::open(path);
  EXPECT_TRUE(opened.has_value()) << opened.error().display();
  if (!opened) {
    return nullptr;
  }
  // Held by pointer so that a test can close the store at a chosen moment with reset().
  return std::make_unique<FileKvStore>(std::move(*opened));
}

class FileKvStoreTest : public ::testing::Test {
 protected:
  // Must stay above path_: members are initialised in declaration order, and path_ is built from
  // dir_.path().
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "sync-test.db";
};

TEST_F(FileKvStoreTest, TheShellSeesNineteenWithoutRowidTablesInWalMode) {
  auto store = open_store(path_);
  ASSERT_NE(store, nullptr);
  // The four keys go in out of order, so the sorted query below shows bytewise order: empty, 61,
  // 6100, 6162. The key with a zero byte must not be cut short to "a".
  ASSERT_TRUE(store->put(KvTable::Tags, "ab"_b, "\x01\x02"_b));
  ASSERT_TRUE(store->put(KvTable::Tags, "a\0"_b, ""_b));
  ASSERT_TRUE(store->put(KvTable::Tags, ""_b, "e"_b));
  ASSERT_TRUE(store->put(KvTable::Tags, "a"_b, "x"_b));

  // While the store is open: another process reads what put has committed.
  EXPECT_EQ(sqlite3_shell(path_, "SELECT hex(key) || ':' || hex(value) FROM tags ORDER BY key"),
            ":65\n61:78\n6100:\n6162:0102\n");

  store.reset();
  EXPECT_EQ(sqlite3_shell(path_, "SELECT name FROM sqlite_schema WHERE type = 'table' "
                                 "ORDER BY rowid"),
            all_table_names_lines());
  // The wr column is 1 for a WITHOUT ROWID table, so one created as an ordinary table would bring
  // the count below 19.
  EXPECT_EQ(sqlite3_shell(path_, "SELECT count(*) FROM pragma_table_list "
                                 "WHERE schema = 'main' AND type = 'table' AND wr = 1 "
                                 "AND name NOT LIKE 'sqlite_%'"),
            "19\n");
  // WAL mode is recorded in the database file, so a new shell process still reports it after the
  // store is closed.
  EXPECT_EQ(sqlite3_shell(path_, "PRAGMA journal_mode"), "wal\n");
  EXPECT_EQ(sqlite3_shell(path_, "SELECT typeof(key) || ' ' || typeof(value) FROM tags LIMIT 1"),
            "blob blob\n");
  EXPECT_EQ(sqlite3_shell(path_, "PRAGMA integrity_check"), "ok\n");
}

TEST_F(FileKvStoreTest, OpeningAFileWrittenByTheShellKeepsItsEntriesAndAddsMissingTables) {
  // Only meta exists beforehand. The key is cast to BLOB because SQLite never treats a text value
  // and a blob as equal, so a text key would not match a blob lookup.
  sqlite3_shell(path_,
                "CREATE TABLE meta (key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL) "
                "WITHOUT ROWID;"
                "INSERT INTO meta VALUES (CAST('client_id' AS BLOB), X'6162');"
                "INSERT INTO meta VALUES (X'', X'');");

  auto store = open_store(path_);
  ASSERT_NE(store, nullptr);
  auto entries = store->scan_all(KvTable::Meta);
  ASSERT_TRUE(entries.has_value());
  // The entry with empty key and value shows as a bare "=" and sorts first; X'6162' is "ab".
  EXPECT_THAT(show(*entries), ElementsAre("=", "client_id=ab"));
  // The shell did not create this table, so a successful scan shows that open added it.
  ASSERT_TRUE(store->scan_all(KvTable::DocumentSearchIndex).has_value());

  store.reset();
  EXPECT_EQ(sqlite3_shell(path_, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"),
            "19\n");
}

TEST_F(FileKvStoreTest, ReopeningKeepsEveryEntry) {
  {
    // The inner scope closes this store before the second open, which its lock would otherwise
    // refuse.
    auto store = open_store(path_);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->write_batch({BatchOp::put(KvTable::OpLog, "\0\0\0\0\0\0\0\1"_b, "e1"_b),
                                    BatchOp::put(KvTable::Meta, "client_id"_b, "c"_b)}));
    ASSERT_TRUE(store->put(KvTable::Users, ""_b, ""_b));
  }
  auto store = open_store(path_);
  ASSERT_NE(store, nullptr);
  EXPECT_THAT(show(store->scan_all(KvTable::OpLog).value()),
              ElementsAre("\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x01=e1"));
  EXPECT_EQ(store->get(KvTable::Meta, "client_id"_b).value(), "c"_b);
  EXPECT_EQ(store->get(KvTable::Users, ""_b).value(), ""_b);
}

TEST_F(FileKvStoreTest, SecondOpenInThisProcessFailsUntilTheFirstIsReleased) {
  auto first = std::make_shared<FileKvStore>(std::move(FileKvStore::open(path_).value()));
  ASSERT_TRUE(first->put(KvTable::Meta, "k"_b, "v"_b));

  auto second = FileKvStore::open(path_);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().display(), "storage error: database is locked");

  // The refused open must not have disturbed the first store's own locking.
  ASSERT_TRUE(first->put(KvTable::Meta, "k2"_b, "v2"_b));
  // Counts k and k2, and shows that the store's lock does not keep a plain SQLite reader out.
  EXPECT_EQ(sqlite3_shell(path_, "SELECT count(*) FROM meta"), "2\n");

  // Through another path to the same file as well.
  std::filesystem::create_symlink(path_, dir_.path() / "alias.db");
  // The lock belongs to the file and not to the spelling of its path.
  EXPECT_FALSE(FileKvStore::open(dir_.path() / "alias.db").has_value());

  // Drops the only reference, which closes the store and frees the lock for the third open.
  first.reset();
  auto third = open_store(path_);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->get(KvTable::Meta, "k2"_b).value(), "v2"_b);
}

TEST_F(FileKvStoreTest, OpenFailuresAreStorageErrorsWithTheCauseText) {
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string expected;
  };
  // The temporary stream is destroyed at the end of this statement, so the bytes are on file
  // before the cases run.
  std::ofstream(dir_.path() / "not-a-database.db") << std::string(4096, 'x');
  const std::vector<Case> cases = {
      {"missing folder", dir_.path() / "missing" / "sync.db",
       "storage error: unable to open database file: No such file or directory"},
      {"a folder", dir_.path(), "storage error: unable to open database file: Is a directory"},
      {"not a database", dir_.path() / "not-a-database.db",
       "storage error: file is not a database"},
  };
  for (const Case& failure : cases) {
    SCOPED_TRACE(failure.name);
    auto opened = FileKvStore::open(failure.path);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind(), StoreError::Kind::Storage);
    EXPECT_EQ(opened.error().display(), failure.expected);
  }
  // A failed open leaves no lock behind.
  std::filesystem::remove(dir_.path() / "not-a-database.db");
  // With the bad file gone, open creates a new database at the same path; only a missing folder
  // makes that impossible.
  EXPECT_NE(open_store(dir_.path() / "not-a-database.db"), nullptr);
}

// A clear either removes every entry or, when the database refuses one removal, none.
TEST_F(FileKvStoreTest, AClearThatFailsRemovesNothing) {
  auto store = open_store(path_);
  ASSERT_NE(store, nullptr);
  // "keep" sorts between the other two, so a clear working in key order would already have deleted
  // "a" when it is refused. Finding "a" afterwards shows that the deletion was undone.
  for (const char* key : {"a", "keep", "z"}) {
    ASSERT_TRUE(store->put(KvTable::Tags, to_bytes(key), "v"_b));
  }
  // X'6B656570' is "keep". The trigger is part of the database's schema, so it also fires for
  // deletes made by the store's own connection, and RAISE(ABORT) supplies the error text expected
  // below.
  sqlite3_shell(path_, "CREATE TRIGGER keep BEFORE DELETE ON tags WHEN OLD.key = X'6B656570' "
                       "BEGIN SELECT RAISE(ABORT, 'entry is pinned'); END;");

  const auto cleared = store->clear_table(KvTable::Tags);
  ASSERT_FALSE(cleared.has_value());
  EXPECT_EQ(cleared.error().display(), "storage error: entry is pinned");
  EXPECT_THAT(show(store->scan_all(KvTable::Tags).value()), ElementsAre("a=v", "keep=v", "z=v"));

  const auto removed = store->remove(KvTable::Tags, "keep"_b);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().display(), "storage error: entry is pinned");
}

// Damage to one table's pages is reported by reads of that table as a storage error with
// SQLite's text; the other tables keep working.
TEST_F(FileKvStoreTest, ReadsOfADamagedTableFailWithTheDatabaseText) {
  {
    auto store = open_store(path_);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->put(KvTable::Meta, "client_id"_b, "c"_b));
    std::vector<BatchOp> steps;
    for (int index = 0; index < 2000; ++index) {
      // Zero padding makes byte order equal numeric order, so the range from "001000" to "001999"
      // below falls in the middle of the table.
      steps.push_back(BatchOp::put(KvTable::DocumentContent, to_bytes(fmt::format("{:06}", index)),
                                   Bytes(100, 0x42)));
    }
    ASSERT_TRUE(store->write_batch(std::move(steps)));
  }
  // The tables created at open take the first pages; the content table's leaves follow.
  // Overwrite pages from the 30th on, keeping the rest of the file's length.
  const auto page_size = std::stoul(sqlite3_shell(path_, "PRAGMA page_size"));
  const auto size = std::filesystem::file_size(path_);
  // Ensures that more than ten pages lie in the part to be overwritten. With 4096-byte pages, 2000
  // entries of 106 bytes take over 50 pages.
  ASSERT_GT(size, 40 * page_size);
  {
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the file.
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(30 * page_size));
    const std::string garbage(size - 30 * page_size, '\xee');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }

  // Opening still succeeds: the damage comes to light only when the content table is read.
  auto store = open_store(path_);
  ASSERT_NE(store, nullptr);
  const auto scanned = store->scan_all(KvTable::DocumentContent);
  ASSERT_FALSE(scanned.has_value());
  EXPECT_EQ(scanned.error().display(), "storage error: database disk image is malformed");
  const auto ranged = store->range(KvTable::DocumentContent, "001000"_b, "001999"_b);
  ASSERT_FALSE(ranged.has_value());
  EXPECT_EQ(ranged.error().display(), "storage error: database disk image is malformed");
  EXPECT_EQ(store->get(KvTable::Meta, "client_id"_b).value(), "c"_b);
}

// Fills the bytes from the last to the first, so that keys sort in numeric order: 258 puts 2 in
// byte 7 and 1 in byte 6.
Bytes big_endian(std::uint64_t number) {
  Bytes bytes(8);
  for (int index = 7; index >= 0; --index) {
    bytes[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(number & 0xff);
    number >>= 8;
  }
  return bytes;
}

// A child process writes one entry after another and reports each put that returned;
// it is killed with SIGKILL in the middle of writing. Every reported entry must be in
// the file afterwards. While the child lives, its lock keeps this process out.
TEST_F(FileKvStoreTest, EntriesWrittenBeforeTheWriterIsKilledSurviveAndItsLockHeldUntilThen) {
  std::array<int, 2> acks{};
  ASSERT_EQ(::pipe(acks.data()), 0);
  // Forks before this process opens any store, since an SQLite connection must not be carried
  // across a fork.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::close(acks[0]);
    auto opened = FileKvStore::open(path_);
    if (!opened) {
      ::_exit(2);
    }
    for (std::uint64_t sequence = 0;; ++sequence) {
      // The number goes into the pipe only after put has returned, so each number read by the
      // parent stands for a finished put.
      if (!opened->put(KvTable::OpLog, big_endian(sequence), big_endian(sequence * 7))) {
        ::_exit(3);
      }
      if (::write(acks[1], &sequence, sizeof sequence) != sizeof sequence) {
        ::_exit(4);
      }
    }
  }
  ::close(acks[1]);
  // Should an assertion end the test early, the writer must not outlive it.
  struct KillOnExit {
    pid_t child;
    ~KillOnExit() {
      // The check matters because kill with pid 0 would signal this whole process group.
      if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
      }
    }
  } kill_on_exit{writer};

  constexpr std::uint64_t wanted_acks = 100;
  std::uint64_t last_acked = 0;
  std::uint64_t ack_count = 0;
  while (ack_count < wanted_acks) {
    // Returns 0 once the writer has exited, because this process closed its own write end; the
    // test then fails instead of waiting forever.
    ASSERT_EQ(::read(acks[0], &last_acked, sizeof last_acked),
              static_cast<ssize_t>(sizeof last_acked))
        << "the writer stopped early";
    ++ack_count;
  }

  auto refused = FileKvStore::open(path_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), "storage error: database is locked");
  // With --nonblock, flock exits with 1 when another process holds the lock.
  EXPECT_EQ(run_command({"flock", "--nonblock", path_.string(), "true"}).exit_code, 1)
      << "an independent flock() should find the file held";

  ::kill(writer, SIGKILL);
  int status = 0;
  ::waitpid(writer, &status, 0);
  // The child has been reaped and its pid may be reused, so the destructor must not signal it.
  kill_on_exit.child = 0;
  // False if the writer left by itself through one of its _exit calls, in which case nothing was
  // interrupted.
  ASSERT_TRUE(WIFSIGNALED(status));
  // Acknowledgements the writer sent before it died also count.
  std::uint64_t sequence = 0;
  // The pipe keeps unread numbers after the writer's death; read returns 0 when they run out.
  while (::read(acks[0], &sequence, sizeof sequence) == static_cast<ssize_t>(sizeof sequence)) {
    last_acked = sequence;
  }
  ::close(acks[0]);

  auto store = open_store(path_);
  ASSERT_NE(store, nullptr);
  const auto entries = store->scan_all(KvTable::OpLog).value();
  // Sequences start at 0, so a last acknowledgement of 99 means at least 100 entries. There may be
  // one more, committed by a put whose number was never sent.
  ASSERT_GE(entries.size(), last_acked + 1);
  for (std::uint64_t index = 0; index <= last_acked; ++index) {
    ASSERT_EQ(entries[index].first, big_endian(index));
    ASSERT_EQ(entries[index].second, big_endian(index * 7));
  }
  EXPECT_EQ(sqlite3_shell(path_, "PRAGMA integrity_check"), "ok\n");
}

}  // namespace
}  // namespace sync_stack_local
