// The content-addressed cache on a temporary folder: what a reader gets back, what damage looks like, and what
// listing, removal and clearing leave behind.
#include "editor_widgets/disk_cache.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <shell_command.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace editor_widgets::disk_cache {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Gives each test a cache folder of its own, named by process id and test name, so that runs side
// by side do not meet. The folder is not created here: several tests start from its absence.
class DiskCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("varlo-disk-cache-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Counts the direct entries of one part of the cache. A part that does not exist counts as 0, so
  // the tests need not know whether an emptied cache keeps its subfolders.
  std::size_t files_in(const char* part) const {
    std::size_t n = 0;
    if (fs::exists(dir_ / part)) {
      for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_ / part)) ++n;
    }
    return n;
  }

  fs::path dir_;
};

TEST_F(DiskCacheTest, ReadsBackWhatWasWrittenAndStoresBytesUnderTheirDigest) {
  const DiskCache cache(dir_);
  EXPECT_EQ(cache.read("url:a").error().kind, Error::Kind::NotFound) << "no folder yet";
  ASSERT_TRUE(cache.write("url:a", bytes_of("abc")));
  // A key may hold a line break and non-ASCII text. Empty bytes are a value too: the read below
  // returns them instead of NotFound.
  ASSERT_TRUE(cache.write("url:é\nnew line", bytes_of("")));
  EXPECT_EQ(cache.read("url:a"), bytes_of("abc"));
  EXPECT_EQ(cache.read("url:é\nnew line"), bytes_of(""));
  EXPECT_EQ(cache.read("url:b").error().kind, Error::Kind::NotFound);
  // The digest of "abc" (FIPS 180-2's first example) names the stored bytes.
  EXPECT_TRUE(fs::exists(dir_ / "content" / "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  ASSERT_TRUE(cache.write("url:a", bytes_of("replaced")));
  EXPECT_EQ(cache.read("url:a"), bytes_of("replaced"));
}

TEST_F(DiskCacheTest, DamagedBytesFailTheCheckAndTheNextWriteHealsThem) {
  const DiskCache cache(dir_);
  ASSERT_TRUE(cache.write("k", bytes_of("picture bytes")));
  const fs::path stored = dir_ / "content" / sha256_hex(bytes_of("picture bytes"));
  // A changed last letter at the same length, a cut and an empty file: a check of the size alone
  // would miss the first.
  for (const std::string damage : {"picture bytez", "picture", ""}) {
    std::ofstream(stored, std::ios::binary | std::ios::trunc) << damage;
    EXPECT_EQ(cache.read("k").error().kind, Error::Kind::Integrity) << damage;
  }
  fs::remove(stored);
  // The index entry for k is still there and names the digest, so missing bytes count as damage
  // and not as NotFound.
  EXPECT_EQ(cache.read("k").error().kind, Error::Kind::Integrity) << "bytes gone";
  ASSERT_TRUE(cache.write("k", bytes_of("picture bytes")));
  EXPECT_EQ(cache.read("k"), bytes_of("picture bytes"));
}

TEST_F(DiskCacheTest, ListsEntriesWithSizesAndWriteTimes) {
  const DiskCache cache(dir_);
  EXPECT_EQ(cache.list(), std::vector<Entry>{}) << "no folder: nothing";
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(cache.write("one", bytes_of("1")));
  ASSERT_TRUE(cache.write("three", bytes_of("333")));
  auto entries = *cache.list();
  // The tests do not rely on the order of a listing, so the entries are sorted before they are
  // looked up by position.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].key, "one");
  EXPECT_EQ(entries[0].size, 1u);
  EXPECT_EQ(entries[1].key, "three");
  EXPECT_EQ(entries[1].size, 3u);
  // One second of slack, since file time stamps can lag the system clock a little.
  for (const auto& entry : entries) EXPECT_GE(entry.written_at_ms, before - 1000);
  // An older write time shows as written, so eviction can go oldest first.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // The write time of an entry is the modification time of its index file, whose name is the
  // digest of the key.
  fs::last_write_time(dir_ / "index" / sha256_hex(std::string_view("one")), old);
  entries = *cache.list();
  const auto one = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.key == "one"; });
  EXPECT_LT(one->written_at_ms, before - 23 * 3600 * 1000);
}

TEST_F(DiskCacheTest, RemovalKeepsBytesAnotherEntryHoldsAndClearingEmptiesTheFolder) {
  const DiskCache cache(dir_);
  ASSERT_TRUE(cache.write("a", bytes_of("same")));
  ASSERT_TRUE(cache.write("b", bytes_of("same")));
  ASSERT_TRUE(cache.write("c", bytes_of("other")));
  // Three entries but two different contents: a and b share one stored file.
  EXPECT_EQ(files_in("content"), 2u);
  ASSERT_TRUE(cache.remove("a"));
  EXPECT_EQ(cache.read("b"), bytes_of("same")) << "b's bytes stay";
  EXPECT_EQ(cache.remove("a").error().kind, Error::Kind::NotFound);
  ASSERT_TRUE(cache.remove("b"));
  EXPECT_EQ(files_in("content"), 1u) << "the last holder gone, the bytes go";
  ASSERT_TRUE(cache.clear());
  EXPECT_EQ(files_in("index") + files_in("content"), 0u);
  EXPECT_EQ(cache.read("c").error().kind, Error::Kind::NotFound);
  EXPECT_TRUE(cache.clear()) << "an empty folder clears";
  const DiskCache missing(dir_ / "never-made");
  // Clearing a cache folder that was never made is an error, unlike clearing an empty one or
  // listing a missing one.
  const auto cleared = missing.clear();
  ASSERT_FALSE(cleared);
  EXPECT_THAT(cleared.error().message, ::testing::HasSubstr("No such file or directory"));
}

// A file read long after its last change is remembered by identity; every later change must still be seen. The
// manual clock stands far ahead, so that every file counts as settled.
TEST_F(DiskCacheTest, RememberedFilesStillShowEveryChange) {
  const base::ManualClock clock(std::chrono::system_clock::now() + std::chrono::hours(1));
  const DiskCache cache(dir_, clock);
  const auto picture = bytes_of("picture bytes");
  const fs::path stored = dir_ / "content" / sha256_hex(picture);
  // Writes a new file beside the old one and renames it over the path, so the path leads to
  // another file even when the size is the same. The stream is closed before the rename, so the
  // new file is complete when it appears.
  const auto replace_file = [](const fs::path& path, std::string_view text) {
    const fs::path temp = path.string() + ".new";
    std::ofstream(temp, std::ios::binary) << text;
    fs::rename(temp, path);
  };
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  // Each damage leaves a different trace: another file of the same 13 bytes, a size of 7 instead
  // of 13, a later time stamp, no file at all. Comparing sizes alone would let the first and the
  // third through.
  const Case cases[] = {
      {"same size, another file renamed over it", [&] { replace_file(stored, "picture bytez"); }},
      {"cut short in place", [&] { fs::resize_file(stored, 7); }},
      {"same size, written in place at a later time",
       [&] {
         // Opening with in and out keeps the other 12 bytes; out alone would truncate the file and
         // change its size as well.
         std::ofstream(stored, std::ios::binary | std::ios::in | std::ios::out) << "P";
         fs::last_write_time(stored, fs::file_time_type::clock::now() + std::chrono::minutes(1));
       }},
      {"removed", [&] { fs::remove(stored); }},
  };
  for (const auto& c : cases) {
    // Writing first heals the damage left by the round before.
    ASSERT_TRUE(cache.write("k", picture));
    ASSERT_EQ(cache.read("k"), picture) << c.name;
    ASSERT_EQ(cache.read("k"), picture) << c.name << ": read again from what was remembered";
    c.damage();
    EXPECT_EQ(cache.read("k").error().kind, Error::Kind::Integrity) << c.name;
  }

  // A key written again names other bytes: its index is another file.
  ASSERT_TRUE(cache.write("k", bytes_of("first")));
  ASSERT_EQ(cache.read("k"), bytes_of("first"));
  ASSERT_TRUE(cache.write("k", bytes_of("second")));
  EXPECT_EQ(cache.read("k"), bytes_of("second"));

  // Listing: write times moved by hand, and entries another process removed.
  ASSERT_TRUE(cache.write("other", bytes_of("1")));
  ASSERT_EQ(cache.list()->size(), 2u);
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(dir_ / "index" / sha256_hex(std::string_view("other")), old);
  fs::remove(dir_ / "index" / sha256_hex(std::string_view("k")));
  const auto entries = *cache.list();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "other");
  EXPECT_EQ(entries[0].digest, sha256_hex(bytes_of("1")));
  EXPECT_LT(entries[0].written_at_ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          (std::chrono::system_clock::now() - std::chrono::hours(23)).time_since_epoch())
                                          .count());
}

// With the real clock, a file changed within the last moments is never trusted from memory: a write in place within
// the same tick of the file clock leaves every time stamp as it was.
TEST_F(DiskCacheTest, FreshFilesAreCheckedOnEveryRead) {
  const DiskCache cache(dir_);
  const auto picture = bytes_of("picture bytes");
  ASSERT_TRUE(cache.write("k", picture));
  ASSERT_EQ(cache.read("k"), picture);
  // One byte changes in place right after a read, while the size and the file stay the same, so
  // only checking the bytes themselves is sure to show it.
  std::ofstream(dir_ / "content" / sha256_hex(picture), std::ios::binary | std::ios::in | std::ios::out) << "P";
  EXPECT_EQ(cache.read("k").error().kind, Error::Kind::Integrity);
}

TEST_F(DiskCacheTest, RemovalAfterOneListingKeepsBytesWhileAListedEntryHoldsThem) {
  const DiskCache cache(dir_);
  for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(cache.write(key, bytes_of("same")));
  ASSERT_TRUE(cache.write("d", bytes_of("other")));
  // One listing serves all the removals below. The bytes "same" start with the holders a, b and c,
  // so they may go only with the third of these removals.
  ListedHolders holders(*cache.list());
  ASSERT_TRUE(cache.remove("a", holders));
  ASSERT_TRUE(cache.remove("b", holders));
  EXPECT_EQ(cache.read("c"), bytes_of("same")) << "c still holds the bytes";
  ASSERT_TRUE(cache.remove("d", holders));
  EXPECT_EQ(files_in("content"), 1u) << "d's bytes had no other holder";
  EXPECT_EQ(cache.remove("d", holders).error().kind, Error::Kind::NotFound);
  ASSERT_TRUE(cache.remove("c", holders));
  EXPECT_EQ(files_in("index") + files_in("content"), 0u);
}

TEST(Sha256Test, AgreesWithSha256sum) {
  for (const std::string text : {"", "url:https://example.com/a.png", "url:h\xc3\xa9llo"}) {
    // printf '%s' adds no line break, which would change the digest. sha256sum prints 64 hex
    // digits and then a file name, so the first 64 characters are compared. The texts must hold no
    // single quote, since they are pasted into the shell command.
    const std::string out = test_peers::run_command("printf '%s' '" + text + "' | sha256sum");
    EXPECT_EQ(sha256_hex(std::string_view(text)), out.substr(0, 64)) << text;
  }
}

}  // namespace
}  // namespace editor_widgets::disk_cache
