// The datasource snapshot: reading the server's answer, the fetch against a scripted HTTP
// server (no snapshot, failures, the token-less download, refused schemes), the fetch
// task's waits and message, and the total limit of every REST call.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <peer_process.hpp>
#include <scripted_http.hpp>

#include "collab_fixture.hpp"
#include "datasource_fixture.hpp"
#include "fake_transport.hpp"
#include "store_fixture.hpp"
#include "sync_lib/datasource_snapshot.hpp"
#include "sync_lib/sync_client.hpp"

namespace sync_lib::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The cursor must be written as an integer that fits 64 signed bits: 9223372036854775807 is the
// largest and is read, one more is refused. 12.0 and 1e3 are refused for their form although their
// values are whole. Key order and extra keys do not matter, but a repeated key, text after the
// object or a body that is no object refuses the answer.
TEST(SnapshotResponseDecode, TakesAWholeCursorAndAUrlOnly) {
  struct Case {
    std::string body;
    std::optional<SnapshotResponse> read;
  };
  const Case cases[] = {
      {R"({"snapshot_url":"https://files.example/a","snapshot_cursor":42})", SnapshotResponse{"https://files.example/a", 42}},
      {R"({"snapshot_cursor":-7,"extra":{"x":[1]},"snapshot_url":"u"})", SnapshotResponse{"u", -7}},
      {R"({"snapshot_url":"u","snapshot_cursor":9223372036854775807})", SnapshotResponse{"u", 9223372036854775807}},
      {R"({"snapshot_url":"u","snapshot_cursor":12.5})", std::nullopt},
      {R"({"snapshot_url":"u","snapshot_cursor":1e3})", std::nullopt},
      {R"({"snapshot_url":"u","snapshot_cursor":12.0})", std::nullopt},
      {R"({"snapshot_url":"u","snapshot_cursor":9223372036854775808})", std::nullopt},
      {R"({"snapshot_url":"u","snapshot_cursor":"12"})", std::nullopt},
      {R"({"snapshot_cursor":12})", std::nullopt},
      {R"({"snapshot_url":null,"snapshot_cursor":12})", std::nullopt},
      {R"({"snapshot_url":"u","snapshot_url":"v","snapshot_cursor":12})", std::nullopt},
      {R"(["u",12])", std::nullopt},
      {R"({"snapshot_url":"u","snapshot_cursor":12} 1)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // Turns the error into an empty optional, so the table checks that a body is refused and not
    // with which words.
    const auto read = sync_client::decode_snapshot_response(c.body);
    EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.read) << c.body;
  }
}

// A sync client whose REST base is the scripted server, with token "tok".
class SnapshotFetchTest : public ::testing::Test {
 protected:
  // The default limits suit the ordinary tests; RestLimitTest passes a short one. The server is a
  // member declared first, so its address is known when this body runs.
  SnapshotFetchTest(http::Limits limits = {}) {
    client = SyncClient::open(std::make_shared<MemoryKvStore>(),
                              {.sync_transport = std::make_shared<FakeTransport>(), .rest_limits = limits})
                 .value();
    rt.block_on([](SyncClient& client, std::string url) -> runtime::Task<void> {
      co_await client.set_auth_token("tok");
      co_await client.set_server_url(std::move(url));
    }(*client, "ws://" + server.base_url().substr(7) + "/sync"));
  }

  // Three outcomes are kept apart: an error, a success without a snapshot, and a success with one.
  SyncResult<std::optional<DatasourceSnapshot>> fetch(std::string datasource_id = "ds1") {
    return rt.block_on(client->fetch_datasource_snapshot(std::move(datasource_id)));
  }

  // Builds the body as text, so that the cursor keeps the form it is given: "1e3" arrives as 1e3,
  // where a JSON number would be written out anew. The URL goes in unescaped and must hold no
  // quote or backslash.
  static json metadata(const std::string& url, const std::string& cursor = "3") {
    return {{"status", 200}, {"body", R"({"snapshot_url":")" + url + R"(","snapshot_cursor":)" + cursor + "}"}};
  }
  static json redirect_to(const std::string& location) {
    return {{"status", 302}, {"headers", {{"Location", location}}}, {"body", "moved"}};
  }

  // Members are destroyed in reverse order, so the client goes first, then the runtime, and the
  // server outlives both.
  test_peers::ScriptedHttp server;
  runtime::Runtime rt{{.worker_threads = 0}};
  std::shared_ptr<SyncClient> client;
};

// The wording of each expected error names the stage that failed: the status of the metadata call,
// its decoding, the sending of the download, the download's status, or the reading of its body.
TEST_F(SnapshotFetchTest, AnswersAndFailures) {
  const std::string files = server.base_url() + "/files/";
  struct Case {
    std::string name;
    json answers;
    // Either the snapshot (content, cursor), none, or the start of the error's text.
    std::optional<DatasourceSnapshot> snapshot;
    // Empty means that the fetch must succeed, even when it brings no snapshot, as with 204.
    std::string error;
    // Counts what reached the scripted server: one for the metadata, one for the download, one
    // more for a followed redirect. The unreachable host, the relative URL and the file URL stay
    // at 1 because no download request arrives there; the redirect to a file URL stops at 2.
    std::size_t requests;
  };
  auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  const Case cases[] = {
      {"204 is no snapshot and no download", json::array({{{"status", 204}}}), std::nullopt, "", 1},
      {"a snapshot", json::array({metadata(files + "a"), {{"status", 200}, {"body", "file bytes"}}}),
       DatasourceSnapshot{bytes("file bytes"), 3}, "", 2},
      {"a negative cursor is delivered", json::array({metadata(files + "a", "-7"), {{"status", 200}, {"body", "x"}}}),
       DatasourceSnapshot{bytes("x"), -7}, "", 2},
      {"an empty 2xx download is an empty file", json::array({metadata(files + "a"), {{"status", 203}, {"body", ""}}}),
       DatasourceSnapshot{{}, 3}, "", 2},
      {"a redirect to http is followed", json::array({metadata(files + "a"), redirect_to(files + "b"),
                                                      {{"status", 200}, {"body", "moved here"}}}),
       DatasourceSnapshot{bytes("moved here"), 3}, "", 3},
      {"404", json::array({{{"status", 404}, {"body", "no such datasource"}}}), std::nullopt,
       "Network error: HTTP 404: no such datasource", 1},
      {"a 500 whose body breaks off", json::array({{{"status", 500}, {"chunks", {"par"}}, {"end", "fail"}}}),
       std::nullopt, "Network error: HTTP 500: ", 1},
      {"metadata that is not the record", json::array({{{"status", 200}, {"body", R"({"snapshot_url":5})"}}}),
       std::nullopt, "Network error: snapshot metadata decode failed: error decoding response body", 1},
      {"a cursor with a fraction", json::array({metadata(files + "a", "12.5")}), std::nullopt,
       "Network error: snapshot metadata decode failed: error decoding response body", 1},
      {"a cursor in exponent form", json::array({metadata(files + "a", "1e3")}), std::nullopt,
       "Network error: snapshot metadata decode failed: error decoding response body", 1},
      {"metadata whose body breaks off", json::array({{{"status", 200}, {"chunks", {"{"}}, {"end", "fail"}}}),
       std::nullopt, "Network error: snapshot metadata decode failed: ", 1},
      {"403 on the download", json::array({metadata(files + "a"), {{"status", 403}, {"body", "expired"}}}),
       std::nullopt, "Network error: snapshot download status: HTTP status 403 Forbidden for url (" + files + "a)", 2},
      {"an unreachable download host",
       json::array({metadata(test_peers::ScriptedHttp::closed_base_url() + "/files/a")}), std::nullopt,
       "Network error: snapshot download failed: error sending request for url (http://127.0.0.1:", 1},
      {"a download URL that is not absolute", json::array({metadata("/files/a")}), std::nullopt,
       "Network error: snapshot download failed: error sending request for url (/files/a): invalid URL", 1},
      {"a file URL", json::array({metadata("file:///etc/passwd")}), std::nullopt,
       "Network error: snapshot download failed: error sending request for url (file:///etc/passwd): unsupported URL "
       "scheme \"file\"",
       1},
      {"a redirect to a file URL", json::array({metadata(files + "a"), redirect_to("file:///etc/passwd")}),
       std::nullopt, "Network error: snapshot download failed: error sending request for url (" + files + "a)", 2},
      {"a download whose body breaks off",
       json::array({metadata(files + "a"), {{"status", 200}, {"chunks", {"part"}}, {"end", "fail"}}}), std::nullopt,
       "Network error: snapshot body read failed: ", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.script(c.answers);
    const auto result = fetch();
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().to_string();
      // Compares the inner optional, so an absent snapshot has to match an absent one and a
      // present one has to match in bytes and cursor.
      EXPECT_EQ(*result, c.snapshot);
    } else {
      ASSERT_FALSE(result);
      // Compares the beginning, since the rest can hold a port that changes from run to run or the
      // transfer library's own words.
      EXPECT_THAT(result.error().to_string(), ::testing::StartsWith(c.error));
    }
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

TEST_F(SnapshotFetchTest, DownloadsAFileByteForByteWithoutTheToken) {
  const auto folder = std::filesystem::temp_directory_path() / ("snapshot-fetch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "ds.sqlite";
  // A real database file holds zero bytes and other values that are not text, which a download
  // handled as a string could damage.
  run_command("sqlite3 " + file.string() +
              " \"CREATE TABLE _meta (key TEXT PRIMARY KEY, value TEXT); INSERT INTO _meta VALUES "
              "('datasource_id', 'ds/1?x'), ('snapshot_cursor', '41');\"");
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> made{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The bytes are in memory by now, so the folder can go before the fetch starts.
  std::filesystem::remove_all(folder);
  // If the sqlite3 tool made no file, the content would be empty, and an empty download would pass
  // the comparison below.
  ASSERT_GT(made.size(), 0u);

  // The file travels through the script as hex, because a JSON string cannot carry arbitrary
  // bytes.
  server.script(json::array({metadata(server.base_url() + "/files/ds.sqlite?sig=1", "41"),
                             {{"status", 200}, {"body", {{"hex", test_peers::hex(made)}}}}}));
  const auto result = fetch("ds/1?x");
  ASSERT_TRUE(result) << result.error().to_string();
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->content, made);
  EXPECT_EQ((*result)->cursor, 41);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The slash and the question mark of "ds/1?x" have to be escaped: left as they are, the first
  // would add a path segment and the second would start a query.
  EXPECT_EQ(requests[0]["path"], "/api/datasources/ds%2F1%3Fx/snapshot");
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer tok");
  EXPECT_EQ(requests[1]["path"], "/files/ds.sqlite?sig=1");
  // The download goes to the same server as the API call here, so the missing header shows that
  // the token is left out of downloads as such and not because the host differs.
  EXPECT_FALSE(requests[1]["headers"].contains("authorization"));
}

TEST_F(SnapshotFetchTest, TheTaskWaitsByAttemptAndReportsWhatItWasGiven) {
  std::vector<std::chrono::milliseconds> waits;
  // Replaces the real sleep: it notes the wait and returns at once. It holds waits by reference,
  // so the vector has to outlive the tasks.
  SnapshotSleep record = [&waits](std::chrono::milliseconds wait) -> runtime::Task<void> {
    waits.push_back(wait);
    co_return;
  };
  for (std::uint32_t attempt = 0; attempt < 8; ++attempt) {
    // A failure reads like no snapshot.
    server.script(json::array({{{"status", attempt % 2 == 0 ? 204 : 500}}}));
    const auto fetched = rt.block_on(
        fetch_datasource_snapshot_task(client, "db1", "ds1", attempt, snapshot_fetch_delay(attempt), record));
    // The message repeats the ids and the attempt it was started with, so its receiver can match
    // it without keeping state of its own.
    EXPECT_EQ(fetched.database_id, "db1");
    EXPECT_EQ(fetched.datasource_id, "ds1");
    EXPECT_EQ(fetched.attempt, attempt);
    EXPECT_FALSE(fetched.snapshot);
  }
  // Eight attempts give seven waits, since attempt 0 starts at once. The wait then doubles from
  // 1000 ms and stays at 8000 ms from attempt 4 on.
  EXPECT_THAT(waits, ::testing::ElementsAre(1000ms, 2000ms, 4000ms, 8000ms, 8000ms, 8000ms, 8000ms));

  server.script(json::array({metadata(server.base_url() + "/f", "9"), {{"status", 200}, {"body", "abc"}}}));
  // Attempt 3 would wait 4000 ms by the schedule; with a delay of 0 nothing is recorded, so the
  // task goes by the delay it is given and not by the attempt.
  const auto fetched = rt.block_on(fetch_datasource_snapshot_task(client, "db2", "ds2", 3, 0ms, record));
  EXPECT_EQ(waits.size(), 7u) << "no wait without a delay";
  ASSERT_TRUE(fetched.snapshot);
  EXPECT_EQ(*fetched.snapshot->content, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(fetched.snapshot->cursor, 9);
  const auto copy = fetched;
  // Compares the pointers and not the bytes: copying the message must not copy the whole file.
  EXPECT_EQ(copy.snapshot->content, fetched.snapshot->content) << "copies share the file";
}

class RestLimitTest : public SnapshotFetchTest {
 protected:
  // Short enough for the stalled transfers to expire quickly, yet it has to leave a local answer
  // time to arrive, as the metadata in the last part of the test must.
  RestLimitTest() : SnapshotFetchTest({.total = 200ms}) {}
};

TEST_F(RestLimitTest, AnAnswerThatStallsEndsTheCallAndItsConnection) {
  // Sends the status, the headers and one byte of the body, then nothing more. The call has
  // already begun to receive, so the limit has to cover the reading of the body too.
  const json stalled = {{"status", 200}, {"chunks", {"{"}}, {"end", "stall"}};
  server.script(json::array({stalled}));
  const auto members = rt.block_on([](SyncClient& client) -> runtime::Task<SyncResult<MembersData>> {
    // The URL is changed right after the failed call and within the same coroutine; if the call
    // still held the base URL, this would not finish.
    auto data = co_await client.get_members_data("org");
    // The base URL is free again.
    co_await client.set_server_url("ws://127.0.0.1:1/sync");
    co_return data;
  }(*client));
  ASSERT_FALSE(members);
  const std::string expired = "Operation timed out after ";  // libcurl's words
  EXPECT_THAT(members.error().to_string(),
              ::testing::StartsWith("Network error: request or response body error for url ("));
  EXPECT_THAT(members.error().to_string(), ::testing::HasSubstr(expired));

  // Points the client back at the scripted server, since the coroutine above left it on another
  // address.
  rt.block_on(client->set_server_url("ws://" + server.base_url().substr(7) + "/sync"));
  server.script(json::array({stalled}));
  const auto snapshot = fetch();
  ASSERT_FALSE(snapshot);
  EXPECT_THAT(snapshot.error().to_string(),
              ::testing::StartsWith("Network error: snapshot metadata decode failed: " + expired));

  // The metadata arrives whole and the download stalls, so the limit is shown to hold for the
  // second request as well, with the error of the body stage.
  server.script(json::array({metadata(server.base_url() + "/f"), stalled}));
  const auto download = fetch();
  ASSERT_FALSE(download);
  EXPECT_THAT(download.error().to_string(), ::testing::StartsWith("Network error: snapshot body read failed: " + expired));

  // Asks the server to wait up to 3000 ms for three closed connections: the members call, the
  // metadata call and the download. A client that gave up on the answer but kept its connection
  // would leave the count short.
  const auto closed = server.request({{"wait_closed", 3}, {"timeout_ms", 3000}});
  EXPECT_EQ(closed["closed"], 3) << "each stalled transfer is dropped";
}

}  // namespace
}  // namespace sync_lib::testing
