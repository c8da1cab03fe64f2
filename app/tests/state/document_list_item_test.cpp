/*
 * Checks how a stored document becomes an entry of the document list, by passing hand-made
 * documents to build_item and comparing the result. One test covers the conversion of times, which
 * arrive in three different units, and the copying of the remaining members. The other covers how
 * thumbnail addresses are chosen, which depends on whether an API base is given. A hand-set clock
 * stands in for the current time, so results that fall back to "now" can be compared exactly.
 */
#include "state/document_list_item.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"

namespace app::state::document_list {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// One second of a stamp: 1000 milliseconds of 65'536 steps each.
constexpr std::int64_t kStampPerSecond = 65'536'000;
// The milliseconds sit above the low 16 bits, so one of them is 2^16 steps.
constexpr std::int64_t kStampPerMilli = 65'536;

// A time counted from the clock's epoch, so at(1, 500'000'000) is 1.5 s after it.
WallTime at(std::int64_t whole_seconds, std::int64_t nanos = 0) {
  return WallTime{} + seconds(whole_seconds) + nanoseconds(nanos);
}

TEST(DocumentListItemTest, BuildItemConvertsEachClockAndCarriesTheListedMembers) {
  const base::ManualClock clock(at(1'800'000'000, 123'000'000));
  struct Case {
    std::string name;
    std::int64_t created;
    std::int64_t modified;
    std::int64_t thumbnail_modified;
    std::int64_t trashed_at;
    WallTime expected_created;
    WallTime expected_last_update;
    std::optional<WallTime> expected_thumbnail_time;
    std::optional<WallTime> expected_trashed_at;
  };
  // Created and modified are stamps, the thumbnail time is in whole seconds and the trash time in
  // milliseconds, so 1500 becomes 1.5 s. Zero or less means "now" for a stamp but "absent" for the
  // other two. The largest stamp divided by 65'536 is about 1.4e14 ms, which has to stop at
  // WallTime::max() and not wrap round.
  const std::vector<Case> cases = {
      {"stamp 0 is now; 5 s and 7 ms", 0, 5 * kStampPerSecond + 7 * kStampPerMilli, 0, 0, clock.system_now(),
       at(5, 7'000'000), std::nullopt, std::nullopt},
      {"a negative stamp is now too; trashed 1500 ms", -1, -kStampPerSecond, 1'700'000'000, 1500, clock.system_now(),
       clock.system_now(), at(1'700'000'000), at(1, 500'000'000)},
      {"the low 16 bits of a stamp are the logical counter, not time", kStampPerSecond + 0xFFFF, 1, -3, -1500, at(1),
       at(0), std::nullopt, std::nullopt},
      {"times past the clock's range stay at its end", std::numeric_limits<std::int64_t>::max(), kStampPerSecond,
       std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), WallTime::max(), at(1),
       WallTime::max(), WallTime::max()},
  };
  for (const auto& c : cases) {
    op_schema::Document document;
    document.id = "d1";
    document.created = c.created;
    document.modified = c.modified;
    document.thumbnail_modified = c.thumbnail_modified;
    document.trashed_at = c.trashed_at;
    // No API base is passed, as addresses play no part here. The clock is passed explicitly so
    // that "now" is the same value as in the table.
    const auto item = build_item(document, std::nullopt, clock);
    EXPECT_EQ(item.created, c.expected_created) << c.name;
    EXPECT_EQ(item.last_update, c.expected_last_update) << c.name;
    EXPECT_EQ(item.thumbnail_time, c.expected_thumbnail_time) << c.name;
    EXPECT_EQ(item.trashed_at, c.expected_trashed_at) << c.name;
    EXPECT_EQ(item.modified_hlc, c.modified) << c.name << ": the stamp itself is kept for unread checks";
  }

  // Every text differs from the others, so two members swapped in the copying would show. The
  // preview is filled in only to prove that it is left out.
  op_schema::Document full;
  full.id = "d2";
  full.collection_id = "c1";
  full.title = "Plans";
  full.preview = "never shown";
  full.created_by = "u1";
  full.modified_by = "u2";
  full.owner_name = "Ann";
  full.tags = {"a", "b/c"};
  full.trashed_by = "u3";
  full.effective_role = "editor";
  full.permission_source = "direct";
  full.database_id = "db1";
  full.org_id = "o1";
  full.doc_kind = "database";
  const auto item = build_item(full, std::nullopt, clock);
  EXPECT_EQ(item.id, "d2");
  EXPECT_EQ(item.collection_id, "c1");
  EXPECT_EQ(item.title, "Plans");
  EXPECT_EQ(item.preview, "");
  EXPECT_EQ(item.created_by, "u1");
  EXPECT_EQ(item.modified_by, "u2");
  EXPECT_EQ(item.owner_name, "Ann");
  EXPECT_EQ(item.tags, (std::vector<std::string>{"a", "b/c"}));
  EXPECT_EQ(item.trashed_by, "u3");
  EXPECT_EQ(item.effective_role, "editor");
  EXPECT_EQ(item.permission_source, "direct");
  EXPECT_EQ(item.database_id, "db1");
  EXPECT_TRUE(item.is_database);

  const auto bare = build_item(op_schema::Document{}, std::nullopt, clock);
  EXPECT_EQ(bare.trashed_by, std::nullopt) << "empty texts are absent";
  EXPECT_EQ(bare.effective_role, std::nullopt);
  EXPECT_EQ(bare.permission_source, std::nullopt);
  EXPECT_EQ(bare.database_id, std::nullopt);
  EXPECT_FALSE(bare.is_database);
}

TEST(DocumentListItemTest, ThumbnailAddressesComeFromTheApiBaseWhenThereIsOne) {
  struct Case {
    std::string name;
    std::string id;
    std::string stored_light;
    std::string stored_dark;
    std::optional<std::string> base;
    std::optional<std::string> light;
    std::optional<std::string> dark;
  };
  const std::string base = "https://api.example";
  // In the third row the id is percent-encoded: "/" becomes %2F, "?" %3F, "=" %3D and "#" %23,
  // while the dots stay. The id therefore cannot add path segments, a query or a fragment.
  const std::vector<Case> cases = {
      {"with a base the stored address only says there is one", "d1", "https://cdn.example/x.png",
       "ftp://elsewhere/y.png", base, base + "/api/documents/d1/thumbnail?v=42",
       base + "/api/documents/d1/thumbnail?v=42&variant=dark"},
      {"with a base, an empty dark address gives none", "d1", "https://cdn.example/x.png", "", base,
       base + "/api/documents/d1/thumbnail?v=42", std::nullopt},
      {"an id from synced data stays inside its path segment", "../../admin?x=1#", "http://a", "", base,
       base + "/api/documents/..%2F..%2Fadmin%3Fx%3D1%23/thumbnail?v=42", std::nullopt},
      {"without a base the stored http and https addresses stand", "d1", "https://cdn.example/x.png",
       "http://cdn.example/y.png", std::nullopt, "https://cdn.example/x.png", "http://cdn.example/y.png"},
      {"without a base other schemes give none", "d1", "ftp://cdn.example/x.png", "file:///etc/passwd",
       std::nullopt, std::nullopt, std::nullopt},
      {"exactly http:// is kept, a scheme in capitals is not", "d1", "http://", "HTTPS://cdn.example/y.png",
       std::nullopt, "http://", std::nullopt},
      {"empty stored addresses give none either way", "d1", "", "", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    op_schema::Document document;
    document.id = c.id;
    document.thumbnail_url = c.stored_light;
    document.thumbnail_dark_url = c.stored_dark;
    // The same in all rows; it appears as v=42, so a changed thumbnail gets a new address.
    document.thumbnail_modified = 42;
    const auto item = build_item(document, c.base);
    EXPECT_EQ(item.thumbnail_url, c.light) << c.name;
    EXPECT_EQ(item.thumbnail_dark_url, c.dark) << c.name;
  }
}

}  // namespace
}  // namespace app::state::document_list
