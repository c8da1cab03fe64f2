// The version-history fetches: the two bodies' decoders, the calls' error texts and paths against a plain node
// server, and the list, the diff and the text of a version from the devserver's seed.
#include "state/version_history_fetch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "peer_process.hpp"
#include "runtime/runtime.hpp"
#include "support/devserver_documents.hpp"

namespace app::state::version_history_state {
namespace {

using Json = nlohmann::json;
namespace seed = devserver::testing;

TEST(VersionHistoryFetchTest, Decoders) {
  EXPECT_EQ(read_version_list("[]"), std::vector<VersionListItem>{});
  // Fields are found by name, so their order does not matter, and an unknown one is skipped. The
  // entries keep the order of the body.
  EXPECT_EQ(read_version_list(R"([{"version_number": 2, "created_at": "2026-01-02T03:04:05Z", "char_count": 12,
                                   "extra": [1]}, {"char_count": 0, "created_at": "x", "version_number": 1}])"),
            (std::vector<VersionListItem>{{2, "2026-01-02T03:04:05Z", 12}, {1, "x", 0}}));
  // The version number here is the smallest a signed 32-bit integer can hold and still has to be
  // read.
  EXPECT_EQ(read_version_diff(R"({"old_text": "a", "new_text": "b", "version_number": -2147483648})"),
            (VersionDiffResponse{"a", "b", -2147483648}));

  // Each body breaks one rule: a number one above the 32-bit maximum, a fraction, a missing field,
  // a wrong type, and text after the end of the object.
  for (const char* body : {R"({"old_text": "a", "new_text": "b", "version_number": 2147483648})",
                           R"({"old_text": "a", "new_text": "b", "version_number": 1.5})",
                           R"({"old_text": "a", "version_number": 1})", R"({"old_text": "a", "new_text": 3, "version_number": 1})",
                           R"({"old_text": "a", "new_text": "b", "version_number": 1} x)"}) {
    EXPECT_FALSE(read_version_diff(body).has_value()) << body;
  }
  EXPECT_EQ(read_version_diff(R"({"old_text": "a", "new_text": "b", "version_number": 2147483648})").error(),
            "invalid value: integer `2147483648`, expected i32");
  // An object instead of a list, an entry without its character count, and an entry that is no
  // object: a single bad entry fails the whole list.
  for (const char* body : {"{}", R"([{"version_number": 1, "created_at": "x"}])", "[1]"}) {
    EXPECT_FALSE(read_version_list(body).has_value()) << body;
  }
}

std::string hex(std::string_view bytes) {
  std::string out;
  // Each byte is formatted as an unsigned number of two digits, so 0x0a becomes "0a" and a byte
  // above 0x7f does not turn negative.
  for (const char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return out;
}

TEST(VersionHistoryFetchTest, ErrorTextsAndPaths) {
  test_peers::NodePeer peer{"sse_byte_server.mjs"};
  // The peer's first line of output tells the port it listens on, so it has to be read before any
  // address can be built.
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.read_json_line()["port"].get<int>());
  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 2}};
  const auto answer = [&](int status, std::string_view body) {
    // Sets what the peer replies with from now on. The body travels as hex, so quotes and any
    // other bytes in it need no escaping.
    peer.request({{"answer", {{"status", status}, {"body_hex", hex(body)}}}});
  };

  // The body would decode as an empty list, so the error can only come from the status.
  answer(500, "[]");
  EXPECT_EQ(rt.block_on(fetch_version_list(base, "doc 1/x", "tok")),
            std::unexpected(std::string("Server returned 500 Internal Server Error")));
  answer(200, R"({"old_text": "", "new_text": "b", "version_number": 2147483648})");
  const auto too_big = rt.block_on(fetch_version_diff(base, "doc", 3, ""));
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error(), "Failed to parse response: invalid value: integer `2147483648`, expected i32");
  answer(200, "[]");
  EXPECT_EQ(rt.block_on(fetch_version_list(base, "doc", "tok")), std::vector<VersionListItem>{});
  // This address is not the peer's, so the call fails before any answer and leaves no entry in the
  // log below.
  const auto refused = rt.block_on(fetch_version_list("http://127.0.0.1:1", "doc", "tok"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("Request failed: ")) << refused.error();

  const Json log = peer.request({{"log", true}})["requests"];
  // One entry for each of the three calls that reached the peer, in the order they were made.
  ASSERT_EQ(log.size(), 3U);
  EXPECT_EQ(log[0]["method"], "GET");
  // The space and the slash of the id are escaped, so it stays a single path segment and cannot
  // change the route.
  EXPECT_EQ(log[0]["url"], "/api/documents/doc%201%2Fx/versions");
  EXPECT_EQ(log[0]["authorization"], "Bearer tok");
  EXPECT_EQ(log[1]["url"], "/api/documents/doc/versions/3/diff");
}

constexpr char kDocument[] = "d0000000-0000-4000-8000-0000000000e1";
constexpr char kOtherDocument[] = "d0000000-0000-4000-8000-0000000000e2";

class DevserverVersionsTest : public app::testing::DevserverDocuments {
 protected:
  // The versions are handed to the server as seed data, including one for a document that the test
  // never creates.
  DevserverVersionsTest()
      : DevserverDocuments({{"versions",
                             {{{"document_id", kDocument}, {"version_number", 1}, {"created_at", "2026-03-01T10:00:00Z"},
                               {"text", "# Plan\nfirst draft, much longer than the next\n"}},
                              {{"document_id", kDocument}, {"version_number", 2}, {"created_at", "2026-03-02T10:00:00Z"},
                               {"text", "# Plan\nGrüße\n"}},
                              {{"document_id", kOtherDocument}, {"version_number", 1}, {"created_at", "2026-03-03T10:00:00Z"},
                               {"text", "hidden"}}}}}) {}

  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 2}};
};

TEST_F(DevserverVersionsTest, ListDiffAndTextOfTheSeedsVersions) {
  // Only the first document is ever created, so the second is nobody's to see.
  push_document(kDocument, "Plan", seed::kOrgA, 1U << 20);
  const std::string base = server.http_url();
  const std::string alice = server.token_for(seed::kAlice);

  const auto listed = rt.block_on(version_list_task(base, kDocument, alice));
  EXPECT_EQ(listed.document_id, kDocument);
  // The newest version comes first, and the count is in characters, not bytes: "# Plan" with its
  // line break is 7 and "Grüße" with its own is 6, together 13, although UTF-8 needs 15 bytes.
  EXPECT_EQ(listed.versions, (std::vector<VersionListItem>{{2, "2026-03-02T10:00:00Z", 13}, {1, "2026-03-01T10:00:00Z", 46}}));

  const auto diff = rt.block_on(version_diff_task(base, kDocument, 2, alice));
  EXPECT_EQ(diff.version_number, 2);
  // The old text is that of the version before, here version 1.
  EXPECT_EQ(diff.diff, (VersionDiffResponse{"# Plan\nfirst draft, much longer than the next\n", "# Plan\nGrüße\n", 2}));
  // The first version has none before it, so its old text is empty and there is no error.
  EXPECT_EQ(rt.block_on(fetch_version_diff(base, kDocument, 1, alice)),
            (VersionDiffResponse{"", "# Plan\nfirst draft, much longer than the next\n", 1}));

  const auto text = rt.block_on(version_text_task(base, kDocument, 2, alice));
  EXPECT_EQ(text.document_id, kDocument);
  EXPECT_EQ(text.text, "# Plan\nGrüße\n");

  struct Refusal {
    std::string document_id;
    std::int32_t version;
    std::string token;
    std::string error;
  };
  // A user without access gets the same 404 as for a version or document that does not exist, so
  // the answer does not give away that the document is there. Only a missing token is answered
  // with 401.
  const std::vector<Refusal> refusals{
      {kOtherDocument, 1, alice, "Server returned 404 Not Found"},
      {kDocument, 3, alice, "Server returned 404 Not Found"},
      {kDocument, 1, server.token_for(seed::kCarol), "Server returned 404 Not Found"},
      {kDocument, 1, "", "Server returned 401 Unauthorized"},
  };
  for (const auto& refusal : refusals) {
    EXPECT_EQ(rt.block_on(fetch_version_diff(base, refusal.document_id, refusal.version, refusal.token)),
              std::unexpected(refusal.error))
        << refusal.document_id << " " << refusal.version;
  }
  // The list follows the same rule as the diff: a refusal is an error, not an empty list.
  EXPECT_EQ(rt.block_on(fetch_version_list(base, kOtherDocument, alice)),
            std::unexpected(std::string("Server returned 404 Not Found")));
}

}  // namespace
}  // namespace app::state::version_history_state
