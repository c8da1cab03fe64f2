/*
 * Feeds server-sent event bytes through SseParser and payload_events, and checks that the result
 * does not depend on where the bytes are cut. Each case is checked twice: its events against the
 * fixture's list, and its raw payloads against what a Node script prints for the same chunks. The
 * cases go to Node as one file of JSON lines, and output line i is matched with case i, so the
 * order must be kept.
 */
#include <llm_chat/sse_frames.hpp>

#include "event_text.hpp"

#include <gtest/gtest.h>
#include <peer_process.hpp>

#include <fmt/format.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace llm_chat::proxy {
namespace {

using nlohmann::json;


// Payloads are kept beside events because a payload can be valid framing and still give no event,
// such as an unknown type.
struct Fed {
  std::vector<std::string> events;
  std::vector<std::string> payloads;
};

// One parser takes all the chunks, so a block may start in one and end in another. Nothing is
// flushed at the end, so a last block without its blank line gives no payload.
Fed feed(const std::vector<std::string>& chunks) {
  SseParser parser;
  Fed fed;
  base::json::Document scratch;
  for (const std::string& chunk : chunks) {
    parser.feed(chunk, [&](std::string_view payload) {
      fed.payloads.emplace_back(payload);
      std::deque<StreamEvent> events;
      payload_events(payload, scratch, events);
      // Events become text here, before the next payload reuses scratch.
      for (const StreamEvent& event : events) fed.events.push_back(testing::event_text(event));
    });
  }
  return fed;
}

struct Fixture {
  std::string name;
  std::string bytes;
  std::vector<std::string> events;
};

const std::vector<Fixture>& fixtures() {
  // Static storage keeps the fixtures' addresses valid for the owner pointers in the test. In "two
  // data lines" the parser joins the lines with a newline, which JSON accepts between tokens.
  static const std::vector<Fixture> kFixtures = {
      {"two data lines",
       "data: {\"type\":\"delta\",\ndata: \"content\":\"Hel\"}\n\ndata: {\"type\":\"delta\",\"content\":\"lo\"}\n\n",
       {"delta:Hel", "delta:lo"}},
      {"done with blanks", "data:   [DONE]  \n\ndata:[DONE]\n\n", {"done", "done"}},
      {"tool call with bad arguments",
       "data: {\"type\":\"tool_call\",\"id\":\"c1\",\"name\":\"read_document\",\"arguments\":\"{not json\"}\n\n"
       "data: {\"type\":\"tool_call\",\"id\":\"c1\",\"name\":\"read_document\",\"arguments\":\"{\\\"document_id\\\":\\\"#3\\\"}\"}\n\n"
       "data: {\"type\":\"tool_call\"}\n\n",
       {"call:c1/read_document/{}", "call:c1/read_document/{\"document_id\":\"#3\"}", "call://{}"}},
      {"error frames",
       "data: {\"type\":\"error\",\"message\":\"overloaded\",\"code\":\"529\"}\n\n"
       "data: {\"type\":\"error\",\"code\":\"\"}\n\ndata: {\"type\":\"error\"}\n\n",
       {"error:provider error: overloaded (code: 529)", "error:provider error: proxy error",
        "error:provider error: proxy error"}},
      {"no done and a torn last block",
       "event: message\nid: 7\n: comment\ndata: {\"type\":\"delta\",\"content\":\"a\"}\n\n"
       "event: ping\n\ndata: {\"type\":\"delta\"}\n\ndata: {\"type\":\"delta\",\"content\":\"\"}\n\n"
       "data: {\"type\":\"unknown\",\"content\":\"x\"}\n\ndata: {\"content\":\"no type\"}\n\ndata: [1]\n\n"
       "data: {\"type\":\"delta\",\"content\":7}\n\ndata: {\"type\":\"delta\",\"content\":\"b\"} x\n\n"
       "data: {\"type\":\"delta\",\"content\":\"lost\"}\n",
       {"delta:a"}},
      {"crlf framing",
       "data: {\"type\":\"delta\",\"content\":\"x\"}\r\n\r\ndata: {\"type\":\"delta\",\r\ndata: \"content\":\"y\"}\r\n\r\n"
       "data: {\"type\":\"done\"}\r\n\r\n",
       {"delta:x", "delta:y", "done"}},
      {"four-byte character",
       "data: {\"type\":\"delta\",\"content\":\"\xF0\x9F\x98\x80 \xC3\xA9\"}\n\ndata: {\"type\":\"delta\",\"content\":\"\\ud83d\\ude00\"}\n\n",
       {"delta:\xF0\x9F\x98\x80 \xC3\xA9", "delta:\xF0\x9F\x98\x80"}},
      {"invalid bytes",
       "data: {\"type\":\"delta\",\"content\":\"a\xFF\"}\n\n",
       {"delta:a\xEF\xBF\xBD"}},
  };
  return kFixtures;
}

TEST(SseFramesTest, EveryCutGivesTheSameEventsAsEventsourceParser) {
  // Each fixture whole, split at every byte position, and byte by byte.
  std::vector<std::vector<std::string>> cases;
  std::vector<const Fixture*> owners;
  for (const Fixture& fixture : fixtures()) {
    EXPECT_EQ(feed({fixture.bytes}).events, fixture.events) << fixture.name;
    // The bound is inclusive, so the first and last cuts each pair the full input with an empty
    // chunk. A fixture of n bytes gives n + 1 splits, plus the byte-by-byte case.
    for (std::size_t cut = 0; cut <= fixture.bytes.size(); ++cut) {
      cases.push_back({fixture.bytes.substr(0, cut), fixture.bytes.substr(cut)});
      owners.push_back(&fixture);
    }
    std::vector<std::string> bytes;
    for (char byte : fixture.bytes) bytes.emplace_back(1, byte);
    cases.push_back(bytes);
    owners.push_back(&fixture);
  }
  std::string input;
  for (const auto& chunks : cases) {
    json hex_chunks = json::array();
    // Hex keeps the chunks intact: a cut inside a four-byte character, or a lone FF byte, is not
    // valid UTF-8, and dump() would throw on it.
    for (const std::string& chunk : chunks) hex_chunks.push_back(test_peers::hex({chunk.begin(), chunk.end()}));
    input += json{{"chunks", hex_chunks}}.dump() + "\n";
  }
  const std::string path = ::testing::TempDir() + "sse_payloads_input.jsonl";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(input.data(), 1, input.size(), file);
    std::fclose(file);
  }
  // A single Node process handles the whole batch, since starting one per cut would be slow. Its
  // output is held in memory, so the input file can be removed at once.
  std::istringstream lines(test_peers::run_node(test_peers::peer_script("sse_payloads.mjs") + " < " + path));
  std::remove(path.c_str());
  std::string line;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Fed fed = feed(cases[i]);
    EXPECT_EQ(fed.events, owners[i]->events) << owners[i]->name << " case " << i;
    // Stops the test if Node printed too few lines, as there would be nothing to parse for this
    // case.
    ASSERT_TRUE(std::getline(lines, line));
    const auto theirs = json::parse(line).get<std::vector<std::string>>();
    // eventsource-parser decodes invalid bytes to U+FFFD as well.
    EXPECT_EQ(fed.payloads, theirs) << owners[i]->name << " case " << i;
  }
}

}  // namespace
}  // namespace llm_chat::proxy
