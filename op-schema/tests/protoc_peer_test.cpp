// protoc, with the .proto transcription of the schema, as an independent peer: what we
// encode decodes there to the same values, and what it encodes decodes here.
//
// Documented difference: a double field holding -0.0 is written by protoc and left out by
// us (we omit every double that compares equal to 0.0); both read the other's bytes.
#include <gtest/gtest.h>
#include <unistd.h>
#include <varlo_test/paths.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "op_schema/codec.hpp"
#include "test_support.hpp"

namespace op_schema {
namespace {

using testing::Bytes;
using testing::to_hex;
namespace fs = std::filesystem;

// The .proto transcription and the fixtures sit beside this file.
const fs::path kSchemaDir = fs::path(varlo_test::source_dir()) / "op-schema" / "tests";
// Each file name here, without its extension, is the name looked up in expected_fixture.
const fs::path kFixtures = kSchemaDir / "cases" / "server_messages";

// Runs the protoc command line tool on files in a scratch directory. Tests go through decode_text
// and encode_text, which turn wire bytes into protoc's text form and back; both rely on run, which
// needs the directory made by SetUp.
class Protoc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from overwriting each other's
    // files. Within one process the tests run in turn, so they can reuse the name.
    dir_ = fs::temp_directory_path() / ("op-schema-protoc-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs protoc --decode or --encode of `type` on `input`; fails the test if protoc fails.
  std::string run(std::string_view mode, std::string_view type, std::string_view input) {
    const fs::path in = dir_ / "in";
    const fs::path out = dir_ / "out";
    const fs::path err = dir_ / "err";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // protoc opens the file. Naming it would leave it open during the command and could hide
    // buffered bytes.
    std::ofstream(in, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    // The package name is added here, so callers pass the bare message name, such as "Op". The
    // redirections need the shell that std::system starts.
    const std::string command = "protoc --" + std::string(mode) + "=caldenmoor.sync." + std::string(type) +
                                " --proto_path=" + kSchemaDir.string() + " sync_schema.proto < " + in.string() +
                                " > " + out.string() + " 2> " + err.string();
    const int status = std::system(command.c_str());
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a failure the caller still gets whatever protoc wrote, possibly
    // nothing.
    EXPECT_EQ(status, 0) << read(err);
    return read(out);
  }

  std::string decode_text(std::string_view type, const Bytes& bytes) {
    // The size is passed explicitly because encoded bytes may contain zeros, which would end a C
    // string early.
    return run("decode", type, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  Bytes encode_text(std::string_view type, std::string_view text) {
    const std::string bytes = run("encode", type, text);
    return Bytes(bytes.begin(), bytes.end());
  }

  // A file that cannot be opened gives an empty string, not an error.
  static std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
  }

  // protoc prints fields it does not know by number; none of ours may be unknown to it.
  static bool has_unknown_fields(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // Nested messages are indented, so the first character after the spaces decides: a known
      // field starts with its name, an unknown one with its number, as in "  7: 1". Line breaks
      // inside string values are printed escaped, so a value cannot start a line of its own.
      const auto first = line.find_first_not_of(' ');
      if (first != std::string::npos && line[first] >= '0' && line[first] <= '9') return true;
    }
    return false;
  }

  fs::path dir_;
};

// Sends one large push through protoc and back: three fully filled entries of each kind, then 300
// sparse ones that exercise the leaving out of default fields.
TEST_F(Protoc, ReadsOurPushOfEveryKind) {
  PushOps push;
  testing::RandomRecords full(101, /*every_field=*/true);
  for (std::size_t kind = 0; kind < op::kTags.size(); ++kind) {
    for (int round = 0; round < 3; ++round) {
      LogEntry entry;
      full.fill(entry);
      // Replaces whatever op fill() chose, so that each kind is certain to appear.
      entry.op = Op{.op = full.kind(kind)};
      push.ops.push_back(std::move(entry));
    }
  }
  testing::RandomRecords sparse(102);
  for (int i = 0; i < 300; ++i) push.ops.push_back(sparse.entry());
  const ClientMessage message{push};
  const Bytes ours = message.encode();

  const std::string text = decode_text("ClientMessage", ours);
  ASSERT_FALSE(text.empty());
  // Only the start of the text is printed on failure, because the push is very large.
  EXPECT_FALSE(has_unknown_fields(text)) << text.substr(0, 2000);
  EXPECT_NE(text.find("set_datasource_meta {"), std::string::npos);
  EXPECT_NE(text.find("grants {"), std::string::npos);

  // protoc writes back exactly our bytes, so it read every value as we meant it.
  const Bytes theirs = encode_text("ClientMessage", text);
  // Compared as a bool so that a mismatch prints two lengths instead of both byte arrays in full.
  EXPECT_EQ(theirs == ours, true) << "lengths " << theirs.size() << " vs " << ours.size();
  auto decoded = decode<ClientMessage>(theirs);
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  EXPECT_EQ(*decoded, message);
}

TEST_F(Protoc, ReadsOurResumeFrom) {
  // The entries with an empty key and with a zero value hold field defaults, yet they must come
  // back as entries. UINT64_MAX would show a cursor passing through a signed or narrower type.
  const ClientMessage message{ResumeFrom{.org_cursors = {{"abc", 5}, {"", 7}, {"zero", 0}, {"big", UINT64_MAX}}}};
  const std::string text = decode_text("ClientMessage", message.encode());
  // The four spaces are protoc's indentation at depth two: the entry sits inside org_cursors,
  // which sits inside the message's own field.
  EXPECT_NE(text.find("key: \"abc\"\n    value: 5"), std::string::npos) << text;
  EXPECT_NE(text.find("value: 18446744073709551615"), std::string::npos) << text;
  // Compares values only; unlike the push test, it does not require protoc to return the same
  // bytes.
  auto decoded = decode<ClientMessage>(encode_text("ClientMessage", text));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, message);
}

TEST_F(Protoc, RandomServerMessagesAndEntitiesSurviveTheTrip) {
  testing::RandomRecords full(201, /*every_field=*/true);
  testing::RandomRecords sparse(202);
  for (int round = 0; round < 6; ++round) {
    // Bound by reference so that the generator moves on between rounds; a copy would repeat the
    // same values in each round that uses it.
    auto& random = round % 2 == 0 ? full : sparse;
    std::vector<ServerMessage> messages;
    Snapshot snapshot;
    random.fill(snapshot);
    messages.push_back({snapshot});
    Ack ack;
    random.fill(ack);
    messages.push_back({ack});
    Reject reject;
    random.fill(reject);
    messages.push_back({reject});
    OpBroadcast broadcast;
    random.fill(broadcast);
    messages.push_back({broadcast});
    UpdateAvailable update;
    random.fill(update);
    messages.push_back({update});
    EntityUpdate counts;
    random.fill(counts);
    messages.push_back({counts});
    for (const auto& message : messages) {
      const Bytes ours = encode(message);
      const std::string text = decode_text("ServerMessage", ours);
      EXPECT_FALSE(has_unknown_fields(text)) << text.substr(0, 2000);
      // Goes through protoc's own encoding, so this tests reading its bytes as well as its reading
      // of ours.
      auto decoded = ServerMessage::decode(encode_text("ServerMessage", text));
      ASSERT_TRUE(decoded) << decoded.error().to_string();
      EXPECT_EQ(*decoded, message) << text.substr(0, 2000);
    }
  }
}

// Maps a fixture's name to the value its text should decode to. A new fixture file needs a branch
// here and a higher count in ItsServerMessagesDecodeHere.
ServerMessage expected_fixture(const std::string& name) {
  if (name == "empty") return {};
  if (name == "ack") return {Ack{.op_id = "op-1", .cursor = 42, .org_id = "org-1"}};
  if (name == "reject") return {Reject{.op_id = "op-2", .reason = "clock_drift", .detail = "1734100000000"}};
  if (name == "update_available") return {UpdateAvailable{.version = "2.0.1"}};
  if (name == "entity_update") {
    return {EntityUpdate{.member_counts = {{"space", "space-1", -3}, {"collection", "col-1", 4}}}};
  }
  if (name == "op_broadcast") {
    return {OpBroadcast{
        .op = LogEntry{.schema_version = 1,
                       .op_id = "5d0c3f0e-8a7b-4c1e-9d2f-0a1b2c3d4e5f",
                       .client_id = "client-b",
                       .op = Op{.op = CreateDoc{.id = "doc-9", .title = "Plan", .org_id = "org-1", .doc_kind = "regular"}},
                       .timestamp_hlc = 113715890421760001ull,
                       .undo_group_id = "meta:0f0e0d0c-0b0a-4908-8706-050403020100",
                       .user_id = "user-b"},
        .cursor = 7,
        .org_id = "org-1"}};
  }
  if (name == "snapshot") {
    Snapshot snapshot;
    // Rows without field names are filled in member declaration order. Swapping two members of the
    // same type would still compile but would move these values to the wrong fields.
    snapshot.organizations = {{"org-1", "Acme", "acme", "owner"}};
    snapshot.spaces = {{"space-1", "org-1", "Eng", "eng", "editor", -1, 3}};
    snapshot.collections = {{"col-1", "org-1", "space-1", "Notes", "notes", 2, 2, "Eng", 5, "viewer"}};
    snapshot.documents = {
        Document{.id = "doc-1", .collection_id = "col-1", .title = "Café ☕", .preview = "first line",
                 .created = 100, .modified = 200, .created_by = "user-a", .modified_by = "user-b",
                 .owner_name = "Ann", .tags = {"red", "blue"}, .thumbnail_url = "https://x/t.png",
                 .thumbnail_modified = 300, .effective_role = "owner", .permission_source = "creator",
                 .permissions = {{"user-b", "Bob", "bob@example.com", "editor", 1234}, {.user_id = "user-c", .role = "viewer"}},
                 .org_id = "org-1", .thumbnail_dark_url = "https://x/d.png", .doc_kind = "regular",
                 .has_body_content = true},
        Document{.id = "doc-2", .title = "Row", .trashed_at = -5, .trashed_by = "user-a", .doc_kind = "row",
                 .database_id = "db-1"},
    };
    // The first two tags differ in their second value: an empty string that is present, and no
    // value at all. Decoding must keep the two apart.
    snapshot.tags = {{"tag-1", "", "Red", "red", "#f00", 1, "org-1"},
                     {"tag-2", std::nullopt, "Blue", "blue", "", 0, "org-1"},
                     {.id = "tag-3", .collection_id = "col-1", .slug = "green"}};
    snapshot.document_read_states = {{"doc-1", 150}, {"doc-2", -1}};
    snapshot.collection_read_marks = {{"col-1", 99}};
    snapshot.users = {{"user-a", "ann@example.com", "Ann", "https://x/a.png"}};
    snapshot.current_user_id = "user-a";
    snapshot.pinned_tags = {{"collection:col-1", "red", "org-1"}};
    snapshot.org_cursors = {{"org-1", 42}, {"org-2", 0}};
    snapshot.databases = {{"db-1", "org-1", "col-1", "Tasks", "owner", 10, 11, "user-a", 1, "doc-3"}};
    snapshot.datasources = {{"ds-1", "db-1", "Table", 1.5, 12,
                             {{"c1", "Name", "text", "{}", 0.5, true, "viewer", "editor"},
                              {.id = "c2", .name = "Done", .column_type = "checkbox"}},
                             UINT64_MAX}};
    return {snapshot};
  }
  // Records the failure without throwing, and the empty message returned next usually fails the
  // caller's comparison too.
  ADD_FAILURE() << "no expectation for fixture " << name;
  return {};
}

TEST_F(Protoc, ItsServerMessagesDecodeHere) {
  int fixtures = 0;
  // Directory order is unspecified, so each file is checked only by its name.
  for (const auto& file : fs::directory_iterator(kFixtures)) {
    const std::string name = file.path().stem().string();
    SCOPED_TRACE(name);
    const Bytes bytes = encode_text("ServerMessage", read(file.path()));
    auto decoded = ServerMessage::decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ(*decoded, expected_fixture(name));
    ++fixtures;
  }
  // Without this count, an empty or incomplete fixture directory would pass, as the loop would
  // simply check less.
  EXPECT_EQ(fixtures, 7);
}

TEST_F(Protoc, NegativeZeroIsTheOnlyDocumentedDifference) {
  // protoc writes a -0.0 order key; we read it (as a zero) but do not write it back.
  const Bytes theirs = encode_text("Op", "reorder_row { id: \"r\" order_key: -0 }");
  // The body is 3 bytes of id plus 9 of order_key, 12 in all (0C). The final 80 is the sign bit of
  // the little-endian double.
  EXPECT_EQ(to_hex(theirs), "8A 07 0C 12 01 72 19 00 00 00 00 00 00 00 80");
  auto decoded = decode<Op>(theirs);
  ASSERT_TRUE(decoded);
  const double key = std::get<ReorderRow>(*decoded->op).order_key;
  EXPECT_EQ(key, 0.0);
  // The 9 bytes of order_key are gone, so the body length falls from 0C to 03.
  EXPECT_EQ(to_hex(encode(*decoded)), "8A 07 03 12 01 72");
  // NaN is written by both.
  const Bytes nan = encode_text("Op", "reorder_row { order_key: nan }");
  auto nan_decoded = decode<Op>(nan);
  ASSERT_TRUE(nan_decoded);
  EXPECT_TRUE(std::isnan(std::get<ReorderRow>(*nan_decoded->op).order_key));
  // Only sizes are compared, because NaN has many bit patterns and the two encoders need not
  // choose the same one.
  EXPECT_EQ(encode(*nan_decoded).size(), nan.size());
}

TEST_F(Protoc, ReadsOurLocalLogEntryPayload) {
  // The LogEntry inside an operation-log value is the same message protoc knows.
  testing::RandomRecords random(303, /*every_field=*/true);
  const LogEntry entry = random.entry();
  const std::string text = decode_text("LogEntry", entry.encode());
  EXPECT_FALSE(has_unknown_fields(text));
  // The entry is encoded as a top-level message here, without the push around it, and must still
  // match byte for byte.
  EXPECT_EQ(encode_text("LogEntry", text), entry.encode());
}

}  // namespace
}  // namespace op_schema
