// The Hocuspocus frame codec against the JavaScript peers: lib0, y-protocols and
// @hocuspocus/common write frames for names and contents of many sizes and ours must be
// the same bytes; the frames we write must read back there, and real Yjs updates framed
// by us must apply there. Then the reader's routing and failures, case by case.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crdt/doc.hpp"
#include "peer_process.hpp"
#include "sync_lib/hocuspocus.hpp"

namespace {

namespace hocuspocus = sync_lib::hocuspocus;
using test_peers::hex;
using test_peers::unhex;
using Bytes = std::vector<std::uint8_t>;

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// hex takes a vector, so a view into a message has to be copied first.
std::string hex_of(std::span<const std::uint8_t> bytes) { return hex(Bytes(bytes.begin(), bytes.end())); }

// Runs the frames script in `mode` over a file holding `frames` (hex strings).
nlohmann::json run_script_over(const std::string& mode, const std::vector<std::string>& frames) {
  // The process id and the mode keep test processes running at the same time, and the two modes
  // used below, from sharing a file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("hocuspocus_frames_" + std::to_string(::getpid()) + "_" + mode + ".json");
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the script opens it.
  std::ofstream(path) << nlohmann::json(frames).dump();
  const auto out = test_peers::run_node(test_peers::peer_script("hocuspocus_frames.mjs") + " " + mode + " " + path.string());
  std::filesystem::remove(path);
  return nlohmann::json::parse(out);
}

// The peer's frames come from one script run for the whole suite, held behind a static pointer
// that the tests only read. Each case holds a name, content and token in hex, together with the
// four frames the peer wrote for them.
class PeerFrames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cases_ = new nlohmann::json(nlohmann::json::parse(test_peers::run_node(test_peers::peer_script("hocuspocus_frames.mjs") + " write")));
  }
  static void TearDownTestSuite() {
    delete cases_;
    cases_ = nullptr;
  }
  static nlohmann::json* cases_;
};
nlohmann::json* PeerFrames::cases_ = nullptr;

TEST_F(PeerFrames, OursAreTheBytesThePeersWrite) {
  // Without a lower limit an empty list from the script would pass the loop without a single
  // comparison.
  ASSERT_GT(cases_->size(), 40u);
  for (const auto& peer : *cases_) {
    const auto name = text_of(unhex(peer["name"]));
    const auto content = unhex(peer["content"]);
    const auto token = text_of(unhex(peer["token"]));
    SCOPED_TRACE("name " + peer["name"].get<std::string>() + ", content of " + std::to_string(content.size()) + " bytes");
    EXPECT_EQ(hex(hocuspocus::encode_sync_step1(name)), peer["step1"]);
    EXPECT_EQ(hex(hocuspocus::encode_sync_update(name, content)), peer["update"]);
    EXPECT_EQ(hex(hocuspocus::encode_awareness_message(name, content)), peer["awareness"]);
    EXPECT_EQ(hex(hocuspocus::encode_auth_message(name, token)), peer["auth"]);
  }
}

TEST_F(PeerFrames, PeerFramesReadAndRouteHere) {
  for (const auto& peer : *cases_) {
    const auto name = text_of(unhex(peer["name"]));
    const auto content = unhex(peer["content"]);
    SCOPED_TRACE("name " + peer["name"].get<std::string>());

    const auto update_frame = unhex(peer["update"]);
    const auto update = hocuspocus::decode_header(update_frame);
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(update->document_name, name);
    EXPECT_EQ(update->message_type, 0u);
    // Routing puts one tag byte in front of the unchanged payload. The check for an empty result
    // has to come first, because both routed[0] and subspan(1) need that byte to exist.
    const auto routed = hocuspocus::sync_document_message(update->payload);
    ASSERT_FALSE(routed.empty());
    EXPECT_EQ(routed[0], hocuspocus::kSyncDocumentMessage);
    const auto sync = hocuspocus::read_sync_message(std::span(routed).subspan(1));
    ASSERT_TRUE(sync.has_value());
    // Step 2 marks an update, while the step 1 request further down travels as number 0.
    EXPECT_EQ(sync->step, 2u);
    EXPECT_EQ(hex_of(sync->content), peer["content"]);

    const auto awareness_frame = unhex(peer["awareness"]);
    const auto awareness = hocuspocus::decode_header(awareness_frame);
    ASSERT_TRUE(awareness.has_value());
    EXPECT_EQ(awareness->message_type, 1u);
    // Awareness is routed differently from sync: the length in front of the presence bytes is
    // dropped and the tag takes its place, so a payload of 03616263 becomes 01616263.
    Bytes presence{hocuspocus::kAwarenessDocumentMessage};
    presence.insert(presence.end(), content.begin(), content.end());
    EXPECT_EQ(hocuspocus::awareness_document_message(awareness->payload), presence);

    const auto step1_frame = unhex(peer["step1"]);
    const auto step1 = hocuspocus::decode_header(step1_frame);
    ASSERT_TRUE(step1.has_value());
    // The payload is read directly here, without routing, so there is no tag byte to skip.
    const auto request = hocuspocus::read_sync_message(step1->payload);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->step, 0u);
    // A single zero byte is a Yjs state vector with no clients, which asks the other side for
    // everything it has.
    EXPECT_EQ(hex_of(request->content), "00");
  }
}

TEST_F(PeerFrames, OurFramesReadBackThere) {
  // Four frames are pushed per case, and the reading loop finds them by position: case i owns
  // entries 4 * i to 4 * i + 3, so the third case has 8 to 11. The order of the pushes and of the
  // references below must change together.
  std::vector<std::string> frames;
  for (const auto& peer : *cases_) {
    const auto name = text_of(unhex(peer["name"]));
    const auto content = unhex(peer["content"]);
    frames.push_back(hex(hocuspocus::encode_sync_update(name, content)));
    frames.push_back(hex(hocuspocus::encode_awareness_message(name, content)));
    frames.push_back(hex(hocuspocus::encode_auth_message(name, text_of(unhex(peer["token"])))));
    frames.push_back(hex(hocuspocus::encode_sync_step1(name)));
  }
  const auto read = run_script_over("read", frames);
  // The indexing below relies on one answer per frame, so a different count has to stop the test
  // here.
  ASSERT_EQ(read.size(), frames.size());
  for (std::size_t i = 0; i < cases_->size(); ++i) {
    const auto& peer = (*cases_)[i];
    SCOPED_TRACE("name " + peer["name"].get<std::string>());
    const auto& update = read[4 * i];
    const auto& awareness = read[4 * i + 1];
    const auto& auth = read[4 * i + 2];
    const auto& step1 = read[4 * i + 3];
    for (const auto* frame : {&update, &awareness, &auth, &step1}) {
      EXPECT_EQ((*frame)["name"], peer["name"]);
      // An empty rest means the peer consumed the whole frame, so nothing was written after the
      // last field.
      EXPECT_EQ((*frame)["rest"], "");
    }
    EXPECT_EQ(update["type"], 0);
    EXPECT_EQ(update["step"], 2);
    EXPECT_EQ(update["content"], peer["content"]);
    EXPECT_EQ(awareness["type"], 1);
    EXPECT_EQ(awareness["presence"], peer["content"]);
    EXPECT_EQ(auth["type"], 2);
    EXPECT_EQ(auth["auth_kind"], 0);
    EXPECT_EQ(auth["token"], peer["token"]);
    EXPECT_EQ(step1["step"], 0);
    EXPECT_EQ(step1["content"], "00");
  }
}

TEST(HocuspocusFrames, UpdatesFramedHereApplyInYjs) {
  crdt::Doc ours;
  ours.get_text("t").insert(0, "typed in varlo, ");
  const auto first = ours.encode_state_as_update();
  // Taken between the two inserts, so the second update holds only what the first one lacks. The
  // peer can reach the full text only if both frames apply.
  const auto before = ours.encode_state_vector();
  // The first text is 16 characters long with its trailing space, so index 16 appends.
  ours.get_text("t").insert(16, "then more");
  const auto second = ours.encode_state_as_update(before);

  const auto applied = run_script_over("apply", {hex(hocuspocus::encode_sync_update("page", first)),
                                                 hex(hocuspocus::encode_sync_update("page", second))});
  EXPECT_EQ(applied["text"], "typed in varlo, then more");
}

TEST(HocuspocusFrames, WorkedExamples) {
  // The two sizes lie on either side of 128, where a length grows from one byte to two.
  const Bytes update(200, 0xAB);
  const Bytes presence(100, 0xCD);
  struct Case {
    const char* what;
    Bytes frame;
    std::string expected_hex;
  };
  // A frame is the name with its length, the type, then the body. In 02643100000100, 02 6431 is
  // "d1", the next 00 is the sync type, the next the step, and 01 00 is one byte of content. A
  // length of 200 becomes c8 01: the low seven bits, 72, with the continuation bit set, then 1 for
  // the remaining 128.
  const std::vector<Case> cases{
      {"step 1", hocuspocus::encode_sync_step1("d1"), "02643100000100"},
      {"auth", hocuspocus::encode_auth_message("d1", "abc"), "026431020003616263"},
      {"auth, empty token", hocuspocus::encode_auth_message("d1", ""), "026431020000"},
      {"200-byte update", hocuspocus::encode_sync_update("d1", update), "0264310002c801" + hex(update)},
      {"100-byte presence", hocuspocus::encode_awareness_message("d1", presence), "02643101" "64" + hex(presence)},
      {"empty name", hocuspocus::encode_sync_message("", 0, Bytes{0}), "0000000100"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.frame), c.expected_hex) << c.what;
}

// One frame per row: what decode_header makes of it and, for sync and awareness frames,
// the DocumentMessage the receive path routes.
TEST(HocuspocusFrames, DecodeHeaderAndRouting) {
  // When error is set, the loop goes on to the next row after checking it, so the name, type and
  // routed fields of such a row are not compared.
  struct Case {
    const char* what;
    std::string frame_hex;
    std::optional<std::string> error;
    std::string name_hex;
    std::uint64_t type;
    std::string routed_hex;  // for types 0 and 1
  };
  // Numbers carry seven bits per byte, lowest first. Nine 80 bytes therefore cover bits 0 to 62,
  // and a tenth byte of 01 sets bit 63. A tenth byte of 02 would need bit 64 and an eleventh byte
  // lies beyond the range, so both are errors. Padding such as 88 00 is still accepted as 8. Most
  // rows start with 0161, the one-letter name "a".
  const std::vector<Case> cases{
      {"over-long type 0x88 0x00 is 8", "01618800", {}, "61", 8, ""},
      {"type 2^63", "0161" "80808080808080808001", {}, "61", 1ull << 63, ""},
      {"type 2^64 - 1", "0161" "ffffffffffffffffff01", {}, "61", ~0ull, ""},
      {"type past 64 bits", "0161" "ffffffffffffffffff02", "Failed to decode message type", "", 0, ""},
      {"type still continued on its eleventh byte", "0161" "8080808080808080808001", "Failed to decode message type", "", 0, ""},
      {"truncated name", "056162", "Failed to decode document name", "", 0, ""},
      {"empty frame", "", "Failed to decode document name", "", 0, ""},
      {"name length cut short", "80", "Failed to decode document name", "", 0, ""},
      {"missing type", "0161", "Failed to decode message type", "", 0, ""},
      {"type cut short", "016180", "Failed to decode message type", "", 0, ""},
      {"non-UTF-8 name kept as bytes", "02fffe00" "00" "0100", {}, "fffe", 0, "00" "00" "0100"},
      {"empty sync payload", "016100", {}, "61", 0, "00"},
      {"sync payload passed on unchecked", "016100" "000100", {}, "61", 0, "00" "000100"},
      {"broken sync payload passed on", "016100" "05", {}, "61", 0, "00" "05"},
      {"awareness byte string unwrapped", "016101" "03616263", {}, "61", 1, "01" "616263"},
      {"awareness trailing bytes ignored", "016101" "016162", {}, "61", 1, "01" "61"},
      {"awareness not a byte string", "016101" "0561", {}, "61", 1, "01" "0561"},
      {"awareness empty payload", "016101", {}, "61", 1, "01"},
      {"auth answer not parsed", "016102" "ffff", {}, "61", 2, ""},
      {"unknown type 5", "016105", {}, "61", 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto frame = unhex(c.frame_hex);
    const auto header = hocuspocus::decode_header(frame);
    if (c.error) {
      ASSERT_FALSE(header.has_value());
      // The error is compared as a value and as display text, since the prefix is added only by
      // to_string().
      EXPECT_EQ(header.error(), hocuspocus::SyncError::other(*c.error));
      EXPECT_EQ(header.error().to_string(), "Other error: " + *c.error);
      continue;
    }
    ASSERT_TRUE(header.has_value()) << header.error().to_string();
    EXPECT_EQ(hex(Bytes(header->document_name.begin(), header->document_name.end())), c.name_hex);
    EXPECT_EQ(header->message_type, c.type);
    // Routing has no failure result. A sync payload is passed on even when broken, and an
    // awareness payload that is not a whole byte string, such as 0561 with five bytes announced
    // and one present, is kept as it is behind the tag. Other types end with the header checks.
    if (c.type == 0) {
      EXPECT_EQ(hex(hocuspocus::sync_document_message(header->payload)), c.routed_hex);
    } else if (c.type == 1) {
      EXPECT_EQ(hex(hocuspocus::awareness_document_message(header->payload)), c.routed_hex);
    }
  }
}

TEST(HocuspocusFrames, SyncSubMessages) {
  struct Case {
    std::string bytes_hex;
    std::optional<std::string> error;
    std::uint64_t step;
    std::string content_hex;
  };
  // The reader takes a step number and then a byte string with its length. It sets no upper limit
  // on the step, so 0302aabbcc reads as step 3 with content aabb. In 010561 the length says five
  // and one byte follows, which is a payload error; only a missing or unfinished step number gives
  // the type error.
  const std::vector<Case> cases{
      {"000100", {}, 0, "00"},
      {"01020000", {}, 1, "0000"},
      {"0200", {}, 2, ""},
      {"0302aabbcc", {}, 3, "aabb"},  // trailing bytes are not the reader's concern
      {"", "Failed to decode sync type", 0, ""},
      {"80", "Failed to decode sync type", 0, ""},
      {"00", "Failed to decode sync payload", 0, ""},
      {"0105", "Failed to decode sync payload", 0, ""},
      {"010561", "Failed to decode sync payload", 0, ""},
      {"0180", "Failed to decode sync payload", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes_hex);
    const auto bytes = unhex(c.bytes_hex);
    const auto message = hocuspocus::read_sync_message(bytes);
    if (c.error) {
      ASSERT_FALSE(message.has_value());
      EXPECT_EQ(message.error(), hocuspocus::SyncError::other(*c.error));
      continue;
    }
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->step, c.step);
    EXPECT_EQ(hex_of(message->content), c.content_hex);
  }
}

}  // namespace
