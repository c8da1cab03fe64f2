// The search record written with every document: its JSON byte for byte against Python's
// json.dumps on random texts, and the document and record landing in one batch.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store_fixture.hpp"
#include "sync_lib/document_search_index.hpp"

namespace sync_lib::testing {
namespace {

using Kind = SyncError::Kind;
using sync_stack_local::KvOperation;

// Prefixed, so that an empty text still makes a field.
std::string field(std::string_view bytes) {
  // The x also gives the script a fixed character to drop with h[1:]: "a" is written as x61 and an
  // empty text as a lone x. Without it an empty text would vanish in split() and shift the later
  // columns.
  std::string out = "x";
  // Two digits for each byte, since Python's bytes.fromhex reads pairs: a newline must come out as
  // 0a, not a.
  for (const unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

std::string hex(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

// Random valid UTF-8 drawn to hit every escape: control characters, quotes, backslashes,
// DEL, two- to four-byte characters and the line and paragraph separators.
std::string random_text(std::mt19937& random) {
  // The zero byte needs the counted constructor, because a plain "\0" literal would convert to an
  // empty string.
  static const std::vector<std::string> pieces = {
      "\"", "\\", "/", "\b", "\t", "\n", "\f", "\r", std::string(1, '\0'), "\x01", "\x1f", "\x7f",
      "a", "Z", " ", "é", "ß", "Σ", "\u2028", "\u2029", "日本", "😀", "{", "}", ",", ":"};
  std::string out;
  // Counts pieces, not bytes, and runs from 0 to 11, so empty texts turn up too.
  const int length = static_cast<int>(random() % 12);
  for (int i = 0; i < length; ++i) out += pieces[random() % pieces.size()];
  return out;
}

TEST(DocumentSearchIndexTest, JsonMatchesPythonJsonDumpsByteForByte) {
  std::mt19937 random(20261213);
  std::vector<DocumentSearchIndex> records;
  for (int i = 0; i < 300; ++i) {
    DocumentSearchIndex record;
    record.document_id = random_text(random);
    record.title = random_text(random);
    record.content_text = random_text(random);
    // One draw is widened to 64 bits before it is shifted into the upper half. The cast then makes
    // about half of the stamps negative.
    record.modified_hlc = static_cast<std::int64_t>((std::uint64_t{random()} << 32) | random());
    for (std::uint32_t t = random() % 4; t > 0; --t) record.tags.push_back(random_text(random));
    record.owner_name = random_text(random);
    records.push_back(record);
  }
  // Edge values that random draws would hardly hit: the smallest stamp, whose magnitude does not
  // fit in an int64, and zero.
  records.front().modified_hlc = INT64_MIN;
  records.back().modified_hlc = 0;

  const auto input = std::filesystem::temp_directory_path() / fmt::format("search-index-{}.txt", ::getpid());
  {
    // The inner scope closes the stream, so the whole input is on disk before Python opens it.
    std::ofstream out(input);
    for (const auto& r : records) {
      // The owner and the tag count go before the tags, which vary in number. Columns 0 to 5 are
      // therefore fixed and the tags start at 6, as the script expects.
      out << field(r.document_id) << ' ' << field(r.title) << ' ' << field(r.content_text) << ' '
          << r.modified_hlc << ' ' << field(r.owner_name) << ' ' << r.tags.size();
      for (const auto& tag : r.tags) out << ' ' << field(tag);
      out << '\n';
    }
  }
  const std::string script =
      "import json,sys\n"
      "for line in open(sys.argv[1]):\n"
      "  f=line.split()\n"
      "  s=lambda h: bytes.fromhex(h[1:]).decode('utf-8')\n"
      "  n=int(f[5])\n"
      "  tags=[s(h) for h in f[6:6+n]]\n"
      "  d={'document_id':s(f[0]),'title':s(f[1]),'content_text':s(f[2]),'modified_hlc':int(f[3]),"
      "'tags':tags,'owner_name':s(f[4])}\n"
      "  print(json.dumps(d,separators=(',',':'),ensure_ascii=False).encode('utf-8').hex())\n";
  const auto script_path = std::filesystem::path(input).replace_extension(".py");
  // The temporary stream is destroyed at the end of this statement, which closes the script before
  // it is run.
  std::ofstream(script_path) << script;
  const std::string command = fmt::format("python3 {} {}", script_path.string(), input.string());
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  // The output is read to its end before pclose, so the child cannot block on a full pipe while
  // the test waits for it.
  char buffer[4096];
  while (const auto read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
  ASSERT_EQ(::pclose(pipe), 0) << "python3 failed";
  std::filesystem::remove(input);
  std::filesystem::remove(script_path);

  std::istringstream lines(output);
  std::string expected;
  for (const auto& record : records) {
    // Records and output lines are paired by position, so a missing line ends the test instead of
    // comparing against a stale one.
    ASSERT_TRUE(std::getline(lines, expected));
    const auto json = record.to_json();
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(hex(*json), expected) << *json;
    // Both readers give the record back: the fast one on the compact form, the general one
    // when whitespace takes the text off the fast path.
    EXPECT_EQ(DocumentSearchIndex::from_compact_json(*json), record) << *json;
    EXPECT_EQ(DocumentSearchIndex::from_json(" " + *json), record) << *json;
  }
}

TEST(DocumentSearchIndexTest, TheFastReaderLeavesEverythingButTheCompactFormToTheGeneralOne) {
  const std::string tail = R"(,"title":"T","content_text":"C","modified_hlc":1,"tags":[],"owner_name":""})";
  // Valid JSON that the fast reader declines: an escaped surrogate pair, a space between tokens
  // and an unknown key.
  const std::vector<std::pair<std::string, std::string>> off_the_fast_path = {
      {R"({"document_id":"\ud83d\ude00")" + tail, "😀"},
      {R"({"document_id":"A" )" + tail, "A"},
      {R"({"document_id":"A","extra":1)" + tail, "A"},
  };
  for (const auto& [json, id] : off_the_fast_path) {
    // An empty result from the fast reader means only that it declined: from_json still reads the
    // same text.
    EXPECT_EQ(DocumentSearchIndex::from_compact_json(json), std::nullopt) << json;
    EXPECT_EQ(DocumentSearchIndex::from_json(json).value().document_id, id) << json;
  }
  EXPECT_EQ(DocumentSearchIndex::from_compact_json(R"({"document_id":"\u0041")" + tail)->document_id, "A");
  // Number forms where two parsers could disagree: a leading zero, a negative zero, both int64
  // limits and one step beyond each, a fraction and an exponent.
  for (const std::string number : {"01", "-0", "9223372036854775807", "-9223372036854775808",
                                    "9223372036854775808", "-9223372036854775809", "1.0", "1e3"}) {
    const std::string json = R"({"document_id":"A","title":"T","content_text":"C","modified_hlc":)" + number +
                             R"(,"tags":["x","y"],"owner_name":"O"})";
    const auto fast = DocumentSearchIndex::from_compact_json(json);
    const auto general = DocumentSearchIndex::from_json(" " + json);
    // The fast reader may decline any of these, but what it accepts must equal the general result.
    if (fast) {
      ASSERT_TRUE(general.has_value()) << number;
      EXPECT_EQ(*fast, *general) << number;
    }
    EXPECT_EQ(DocumentSearchIndex::from_json(json).has_value(), general.has_value()) << number;
  }
  // The opening part is an ordinary literal, not a raw one, so \t is a real tab byte here.
  EXPECT_EQ(DocumentSearchIndex::from_compact_json(std::string("{\"document_id\":\"a\tb\"") + tail), std::nullopt)
      << "a raw control character is refused";
}

TEST(DocumentSearchIndexTest, TextThatIsNotUtf8CannotBeWritten) {
  DocumentSearchIndex record;
  // The byte 0xff occurs nowhere in UTF-8, and one such field makes to_json give up on the whole
  // record.
  record.title = "bad \xff";
  EXPECT_EQ(record.to_json(), std::nullopt);
}

using PutDocumentTest = StoreFixture;

TEST_F(PutDocumentTest, TheDocumentAndItsSearchRecordLandInOneBatch) {
  op_schema::Document document;
  document.id = "d-1";
  document.title = "Plan";
  document.preview = "first line";
  document.modified = 42;
  document.tags = {"a", "b"};
  document.owner_name = "Ann";
  // Drops calls logged before this point, so the counts below cover put_document alone.
  memory->clear_call_log();
  ASSERT_TRUE(store->put_document(document));
  EXPECT_EQ(count_calls(KvOperation::WriteBatch), 1u);
  EXPECT_EQ(memory->call_log().size(), 1u);
  EXPECT_EQ(raw_get(KvTable::Documents, "d-1"), op_schema::encode(document));
  // The indexed content is the title, a newline and the preview. In this raw literal \n is the
  // two-character JSON escape.
  EXPECT_EQ(text(raw_get(KvTable::DocumentSearchIndex, "d-1").value()),
            R"({"document_id":"d-1","title":"Plan","content_text":"Plan\nfirst line","modified_hlc":42,"tags":["a","b"],"owner_name":"Ann"})");

  document.title = "Plan \xff";
  ASSERT_TRUE(store->put_document(document));
  // The same id was stored with a readable record above, so the empty value also shows that the
  // old title does not linger in the index.
  EXPECT_EQ(raw_get(KvTable::DocumentSearchIndex, "d-1"), Bytes{}) << "an unwritable record is stored empty";

  memory->fail_call(KvOperation::WriteBatch, 1, sync_stack_local::StoreError::storage("full"));
  // A fresh id, so finding nothing in either table proves that the failed batch left neither half
  // behind.
  document.id = "d-2";
  EXPECT_TRUE(fails_with(store->put_document(document), Kind::Other, "storage error: full"));
  EXPECT_EQ(raw_get(KvTable::Documents, "d-2"), std::nullopt);
  EXPECT_EQ(raw_get(KvTable::DocumentSearchIndex, "d-2"), std::nullopt);
}

TEST_F(PutDocumentTest, BodiesAreKeptAsGiven) {
  // An absent body is a successful read holding nullopt, not an error.
  EXPECT_EQ(local_store::get_document_content(*store, "d-1").value(), std::nullopt);
  // A leading zero byte and bytes that are not UTF-8 would expose any handling of the body as
  // text.
  const Bytes body = {0x00, 0x01, 0xff, 0x80};
  ASSERT_TRUE(local_store::put_document_content(*store, "d-1", body));
  EXPECT_EQ(local_store::get_document_content(*store, "d-1").value(), body);
}

}  // namespace
}  // namespace sync_lib::testing
