// The datasource files the snapshots are copied from, fed by a log given as a list, and
// read back by the sqlite3 tool as another program would: what lands in a copy, the
// cursor it stands at, and how undo marks change it.
#include "datasource_files.hpp"

#include "seeded_server.hpp"

#include <shell_command.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace devserver::testing {
namespace {

using datasource_files::Copy;
using datasource_files::DatasourceFiles;
using datasource_files::LoggedEntry;
using datasource_files::LogSlice;

constexpr char kTable[] = "t1";
constexpr char kOther[] = "t2";
constexpr char kColumn[] = "c1";

op_schema::LogEntry table_entry(std::uint64_t stamp, op_schema::op::Variant op) {
  op_schema::LogEntry entry;
  entry.op_id = "op-" + std::to_string(stamp);
  entry.client_id = "device";
  entry.user_id = "u1";
  entry.timestamp_hlc = stamp;
  entry.op = op_schema::Op{std::move(op)};
  return entry;
}

std::string cell_json(std::string_view value) { return std::string(R"({"type":"Text","value":")") + std::string(value) + "\"}"; }

// A log of one organisation: entries by cursor, and the cursors marked undone.
struct ListedLog {
  std::map<std::uint64_t, op_schema::LogEntry> entries;
  std::unordered_set<std::uint64_t> undone;
  std::vector<std::uint64_t> reads;  // the cursor of each read

  void add(std::uint64_t cursor, std::uint64_t stamp, op_schema::op::Variant op) {
    entries[cursor] = table_entry(stamp, std::move(op));
  }
  datasource_files::ReadLog reader(const std::string& datasource_id) {
    return [this, datasource_id](std::uint64_t after) -> std::expected<LogSlice, std::string> {
      reads.push_back(after);
      LogSlice slice;
      slice.undone = undone;
      slice.head = entries.empty() ? after : std::max(after, entries.rbegin()->first);
      for (const auto& [cursor, entry] : entries) {
        if (cursor <= after) continue;
        const auto* row = entry.op && entry.op->op ? std::get_if<op_schema::CreateRow>(&*entry.op->op) : nullptr;
        const auto* cell = entry.op && entry.op->op ? std::get_if<op_schema::UpdateCell>(&*entry.op->op) : nullptr;
        const std::string named = row ? row->datasource_id : cell ? cell->datasource_id : "";
        if (named == datasource_id) slice.entries.push_back({cursor, entry});
      }
      return slice;
    };
  }
};

class DatasourceFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = DatasourceFiles::open(dir_.path() / "files");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    files_ = std::move(*opened);
  }

  Copy snapshot(const std::string& datasource_id = kTable) {
    auto copy = files_->snapshot(datasource_id, log_.reader(datasource_id));
    EXPECT_TRUE(copy.has_value()) << copy.error();
    return copy.value_or(Copy{std::make_shared<const std::vector<std::uint8_t>>(), 0, 0});
  }

  // What the sqlite3 tool prints for the query on the copy.
  std::string read(const Copy& copy, const std::string& query) {
    const auto path = dir_.path() / ("copy-" + std::to_string(++copies_) + ".sqlite");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(copy.content->data()), static_cast<std::streamsize>(copy.content->size()));
    return test_peers::run_command("sqlite3 -readonly '" + path.string() + "' \"" + query + "\"");
  }

  static constexpr char kCells[] = "SELECT row_id || '=' || json_extract(value_json, '$.value') FROM _cells ORDER BY row_id";

  TempDir dir_;
  std::unique_ptr<DatasourceFiles> files_;
  ListedLog log_;
  int copies_ = 0;
};

// Cells meet in stamp order whatever order they were logged in, another table's entries
// stay out, and the file names its table and the cursor of the table's newest entry.
TEST_F(DatasourceFilesTest, ACopyHoldsTheTablesEntriesUpToItsNewestCursor) {
  log_.add(1, 10, op_schema::CreateRow{kTable, "r1", 1.0, "", "d1"});
  log_.add(2, 30, op_schema::UpdateCell{kTable, "r1", kColumn, cell_json("newest")});
  log_.add(3, 20, op_schema::UpdateCell{kTable, "r1", kColumn, cell_json("older")});
  log_.add(4, 11, op_schema::CreateRow{kTable, "r2", 2.0, "", "d2"});
  log_.add(5, 40, op_schema::CreateRow{kOther, "x", 1.0, "", "dx"});
  const Copy copy = snapshot();
  EXPECT_EQ(copy.cursor, 4);
  EXPECT_EQ(copy.live_rows, 2);
  EXPECT_EQ(read(copy, "PRAGMA quick_check"), "ok\n");
  EXPECT_EQ(read(copy, "SELECT key || '=' || value FROM _meta WHERE key IN ('datasource_id', 'snapshot_cursor') ORDER BY key"),
            "datasource_id=t1\nsnapshot_cursor=4\n");
  EXPECT_EQ(read(copy, "SELECT group_concat(id) FROM _rows ORDER BY order_key"), "r1,r2\n");
  EXPECT_EQ(read(copy, kCells), "r1=newest\n");
  // No trigger, view or index whose expression a device would refuse to run.
  EXPECT_EQ(read(copy, "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view') OR sql LIKE '%json_extract%'"),
            "0\n");
}

// Only what the log added since is read again; an unchanged file hands out the same copy.
TEST_F(DatasourceFilesTest, LaterEntriesAreAddedToTheFile) {
  log_.add(1, 10, op_schema::CreateRow{kTable, "r1", 1.0, "", "d1"});
  const Copy first = snapshot();
  log_.add(2, 12, op_schema::CreateRow{kOther, "x", 1.0, "", "dx"});
  const Copy unchanged = snapshot();
  EXPECT_EQ(unchanged.content, first.content);
  EXPECT_EQ(unchanged.cursor, 1);
  log_.add(3, 15, op_schema::UpdateCell{kTable, "r1", kColumn, cell_json("later")});
  const Copy later = snapshot();
  EXPECT_EQ(later.cursor, 3);
  EXPECT_EQ(read(later, kCells), "r1=later\n");
  EXPECT_EQ(log_.reads, (std::vector<std::uint64_t>{0, 1, 2}));
}

// An undo that reaches an entry already in the file has the file made again without it,
// standing at the log's head (past the Undo), and a redo brings it back; a mark on an entry
// still to come only keeps it out.
TEST_F(DatasourceFilesTest, UndoneEntriesStayOutOfTheFile) {
  log_.add(1, 10, op_schema::CreateRow{kTable, "r1", 1.0, "", "d1"});
  log_.add(2, 20, op_schema::UpdateCell{kTable, "r1", kColumn, cell_json("first")});
  log_.add(3, 30, op_schema::UpdateCell{kTable, "r1", kColumn, cell_json("second")});
  EXPECT_EQ(snapshot().cursor, 3);
  // Another table's entry stands in for the Undo and Redo entries, which name no table.
  log_.add(4, 40, op_schema::CreateRow{kOther, "x", 1.0, "", "dx"});
  struct Step {
    std::unordered_set<std::uint64_t> undone;
    std::string cells;
  };
  const Step steps[] = {
      {{3}, "r1=first\n"},
      {{2, 3}, ""},
      {{}, "r1=second\n"},
  };
  for (const auto& step : steps) {
    log_.undone = step.undone;
    const Copy copy = snapshot();
    EXPECT_EQ(read(copy, kCells), step.cells) << step.undone.size();
    EXPECT_EQ(copy.cursor, 4);
    EXPECT_EQ(read(copy, "SELECT value FROM _meta WHERE key = 'snapshot_cursor'"), "4\n");
    EXPECT_EQ(copy.live_rows, 1);
  }
  log_.undone = {5};
  log_.add(5, 50, op_schema::UpdateCell{kTable, "r1", kColumn, cell_json("undone")});
  log_.reads.clear();
  const Copy copy = snapshot();
  EXPECT_EQ(read(copy, kCells), "r1=second\n");
  EXPECT_EQ(copy.cursor, 5);
  EXPECT_EQ(log_.reads, (std::vector<std::uint64_t>{4}));
}

TEST_F(DatasourceFilesTest, AnIdThatCannotNameAFileIsRefused) {
  for (const std::string id : {"../t1", "", "a/b"}) {
    const auto copy = files_->snapshot(id, log_.reader(id));
    ASSERT_FALSE(copy.has_value()) << id;
    EXPECT_NE(copy.error().find("Invalid datasource id"), std::string::npos) << copy.error();
  }
}

}  // namespace
}  // namespace devserver::testing
