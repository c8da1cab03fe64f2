/*
 * Checks how SyncError presents a failure: its display text, debug form, kind and underlying
 * cause. Most errors are built directly, through constructors for decode and IO causes and named
 * functions for text cases. The last test instead gets them from LocalLogEntry::decode. utf8_error
 * ties these together, serving as input to the first two tests and as the expected result of a
 * real decode.
 */
#include <gtest/gtest.h>

#include "op_schema/local_log_entry.hpp"
#include "op_schema/sync_error.hpp"
#include "test_support.hpp"

namespace op_schema {
namespace {

// The pushed context supplies the "LogEntry.op_id: " part of the display text and the stack in the
// debug form.
DecodeError utf8_error() {
  DecodeError error("invalid string value: data is not UTF-8 encoded");
  error.push_context("LogEntry", "op_id");
  return error;
}

TEST(SyncError, DisplayTexts) {
  const std::pair<SyncError, std::string> cases[] = {
      {SyncError(utf8_error()),
       "Protobuf decode error: failed to decode Protobuf message: LogEntry.op_id: invalid string value: data is not "
       "UTF-8 encoded"},
      {SyncError::json_serialization("missing field `id`"), "JSON serialization error: missing field `id`"},
      {SyncError::not_found("doc-1"), "Entity not found: doc-1"},
      {SyncError::invalid_op("LogEntry missing op"), "Invalid operation: LogEntry missing op"},
      {SyncError(std::make_error_code(std::errc::no_such_file_or_directory)), "IO error: No such file or directory"},
      {SyncError::network("timed out"), "Network error: timed out"},
      {SyncError::other("storage error: disk full"), "Other error: storage error: disk full"},
      {SyncError::other(""), "Other error: "},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.to_string(), text);
    // Formatting through fmt must give the same text as to_string().
    EXPECT_EQ(fmt::format("{}", error), text);
  }
}

TEST(SyncError, KindsSourcesAndDebugForms) {
  const SyncError decode(utf8_error());
  EXPECT_EQ(decode.kind(), SyncError::Kind::ProtobufDecode);
  EXPECT_TRUE(decode.has_source());
  ASSERT_NE(decode.decode_error(), nullptr);
  EXPECT_EQ(*decode.decode_error(), utf8_error());
  EXPECT_EQ(decode.debug_string(),
            "ProtobufDecode(DecodeError { description: \"invalid string value: data is not UTF-8 encoded\", stack: "
            "[(\"LogEntry\", \"op_id\")] })");

  const SyncError io(std::make_error_code(std::errc::permission_denied));
  EXPECT_TRUE(io.has_source());
  ASSERT_NE(io.io_error(), nullptr);
  // Compares an error_code with a portable errc condition, so it tests the meaning, not the
  // platform's number.
  EXPECT_EQ(*io.io_error(), std::errc::permission_denied);

  for (const SyncError& text : {SyncError::not_found("x"), SyncError::invalid_op("x"), SyncError::network("x"),
                                SyncError::other("x")}) {
    EXPECT_FALSE(text.has_source()) << text.debug_string();
    EXPECT_EQ(text.decode_error(), nullptr);
  }
  EXPECT_EQ(SyncError::other("say \"hi\"").debug_string(), "Other(\"say \\\"hi\\\"\")");
  EXPECT_EQ(SyncError::not_found("a").debug_string(), "NotFound(\"a\")");
}

TEST(SyncError, LocalLogEntryFailuresMapToTheirCases) {
  // One byte short of the 14 that come before the entry in the next frame.
  auto short_frame = LocalLogEntry::decode(testing::repeat(0, 13));
  ASSERT_FALSE(short_frame);
  EXPECT_EQ(short_frame.error().kind(), SyncError::Kind::Other);
  EXPECT_EQ(short_frame.error().text(), "Invalid LocalLogEntry format");

  // 03 00 00 00 is the little-endian entry length; the entry 12 01 FF is field 2 holding one byte
  // that is not UTF-8.
  auto bad_entry = LocalLogEntry::decode(testing::hex("00 00 00 00 00 00 00 00 00 00 03 00 00 00 12 01 FF 00"));
  ASSERT_FALSE(bad_entry);
  EXPECT_EQ(bad_entry.error(), SyncError(utf8_error()));
}

}  // namespace
}  // namespace op_schema
