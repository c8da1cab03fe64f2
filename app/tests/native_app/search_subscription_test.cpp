// The workspace search's background side: the event blocks of the search stream (decoded in every cut, checked
// against eventsource-parser on what both read), the streaming client against a node server that sends its body a
// byte at a time and against the devserver, the offline search over the local store and the preview loader.
#include "native_app/search_subscription.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "peer_process.hpp"
#include "runtime/runtime.hpp"
#include "state/sync_manager_fixture.hpp"
#include "base/utf8.hpp"
#include "sync_lib/local_store.hpp"
#include "support/devserver_documents.hpp"

namespace app::search_subscription {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace seed = devserver::testing;

SearchEvent text(std::string content) { return {search_event::Text{std::move(content)}}; }
SearchEvent complete() { return {search_event::Complete{}}; }
// The defaults describe an ordinary document; a row's test passes both its kind and its reference.
SearchEvent document(std::string id, std::string title, std::string excerpt, float score,
                     std::string doc_kind = "regular", std::optional<SearchRowRef> row = std::nullopt) {
  return {search_event::DocumentSource{std::move(id), std::move(title), std::move(excerpt), score, std::move(doc_kind),
                                       std::move(row)}};
}
SearchEvent web(std::string title, std::string url, std::string excerpt) {
  return {search_event::WebSource{std::move(title), std::move(url), std::move(excerpt)}};
}

// One decoder takes all the pieces, so it has to carry a half-read line or character from one feed
// to the next. The last piece may be shorter: 12 bytes in pieces of 5 are fed as 5, 5 and 2. There
// is no closing call, so a block without its blank line leaves no event. piece must be above zero,
// or the loop would not advance.
std::vector<SearchEvent> decode_in_pieces(std::string_view body, std::size_t piece) {
  SearchStreamDecoder decoder;
  std::vector<SearchEvent> events;
  for (std::size_t at = 0; at < body.size(); at += piece) decoder.feed(body.substr(at, piece), events);
  return events;
}

TEST(SearchStreamDecoderTest, BlocksInEveryCut) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<SearchEvent> expected;
  };
  // Some literals are closed right after a hex escape and reopened, as in "\xFF" "b", because b is
  // itself a hex digit and would be read as part of the escape. In the row case the first source
  // lacks row_id and still gives an event, just without a reference; in the second the absent
  // database_title becomes an empty string.
  const std::vector<Case> cases{
      {"a text event, its characters split in the byte-by-byte cut",
       "data: {\"type\":\"text\",\"content\":\"Grüße 🌍\"}\n\n", {text("Grüße 🌍")}},
      {"CRLF line ends", "data: {\"type\":\"text\",\"content\":\"a\"}\r\n\r\ndata: {\"type\":\"complete\"}\r\n\r\n",
       {text("a"), complete()}},
      {"data: without its space is ignored", "data:{\"type\":\"complete\"}\n\ndata: {\"type\":\"complete\"}\n\n",
       {complete()}},
      {"two data lines are two events, in order",
       "data: {\"type\":\"text\",\"content\":\"one\"}\ndata: {\"type\":\"text\",\"content\":\"two\"}\n\n",
       {text("one"), text("two")}},
      {"an integer score reads as a float, a source without score is skipped",
       "data: {\"type\":\"source\",\"source\":{\"type\":\"document\",\"id\":\"d1\",\"title\":\"T\",\"excerpt\":\"E\","
       "\"score\":3}}\n\n"
       "data: {\"type\":\"source\",\"source\":{\"type\":\"document\",\"id\":\"d2\",\"title\":\"T\",\"excerpt\":\"E\"}}\n\n",
       {document("d1", "T", "E", 3.0F)}},
      {"a row reference needs row_id and database_document_id",
       "data: {\"type\":\"source\",\"source\":{\"type\":\"document\",\"id\":\"r\",\"title\":\"R\",\"excerpt\":\"\","
       "\"score\":0.25,\"doc_kind\":\"row\",\"datasource_id\":\"ds\"}}\n\n"
       "data: {\"type\":\"source\",\"source\":{\"type\":\"document\",\"id\":\"r\",\"title\":\"R\",\"excerpt\":\"\","
       "\"score\":0.25,\"doc_kind\":\"row\",\"datasource_id\":\"ds\",\"row_id\":\"row\",\"database_document_id\":\"db\"}}"
       "\n\n",
       {document("r", "R", "", 0.25F, "row"), document("r", "R", "", 0.25F, "row", SearchRowRef{"ds", "row", "db", ""})}},
      {"a web source needs its url; its excerpt defaults to empty",
       "data: {\"type\":\"source\",\"source\":{\"type\":\"web\",\"title\":\"No address\"}}\n\n"
       "data: {\"type\":\"source\",\"source\":{\"type\":\"web\",\"title\":\"W\",\"url\":\"https://example.com\"}}\n\n",
       {web("W", "https://example.com", "")}},
      {"other lines, unknown types and malformed values are skipped",
       ": keep-alive\nevent: message\nid: 7\ndata: {\"type\":\"complete\"} trailing\ndata: [1]\ndata: {\"type\":7}\n"
       "data: {\"type\":\"thinking\"}\ndata: {\"type\":\"source\",\"source\":{\"type\":\"image\"}}\n"
       "data: {\"type\":\"complete\"}  \n\n",
       {complete()}},
      {"invalid bytes become replacement characters", "data: {\"type\":\"text\",\"content\":\"a\xFF" "b\"}\n\n",
       {text("a\xEF\xBF\xBD" "b")}},
      {"a block the body leaves unfinished gives nothing", "data: {\"type\":\"text\",\"content\":\"x\"}\n\n"
       "data: {\"type\":\"complete\"}\n", {text("x")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_in_pieces(c.body, c.body.size()), c.expected) << c.name << " (whole)";
    // Single bytes part every CRLF pair and every multi-byte character, so nothing may be judged
    // before it is complete. The whole body in one feed checks the opposite: several blocks out of
    // one chunk.
    EXPECT_EQ(decode_in_pieces(c.body, 1), c.expected) << c.name << " (byte by byte)";
    EXPECT_EQ(decode_in_pieces(c.body, 5), c.expected) << c.name << " (five bytes a chunk)";
  }
}

// Payloads near the plain frames the service writes, and past them in every direction the fast reader must leave
// to the strict one: escapes of every kind (lone surrogates too), numbers of every form, repeated and escaped keys,
// values of other types, nesting, trailing text.
std::string random_payload(std::mt19937& random) {
  // The options are raw JSON source, not values: "\\n" puts a backslash and an n into the payload.
  // That is how broken escapes and bare control characters get in.
  const auto pick = [&](const std::vector<std::string>& options) { return options[random() % options.size()]; };
  const auto space = [&] { return random() % 4 == 0 ? pick({" ", "\t", "  ", "\r"}) : std::string(); };
  const auto string = [&] {
    std::string text = "\"";
    // The bound is drawn again on each pass: a first part is added in three cases of four, a
    // second then in two of four, a third in one of four, and a fourth cannot follow. Empty and
    // short strings are therefore frequent.
    for (int i = 0; i < static_cast<int>(random() % 4); ++i) {
      text += pick({"plain", "Grüße", "日本", "🌍", " ", "\\\"", "\\\\", "\\/", "\\n", "\\t", "\\b", "\\u00e9",
                    "\\u0000", "\\ud83c\\udf0d", "\\uD83D\\uDE00", "\\ud800", "\\udc00x", "\\u12", "\x01", "\\x"});
    }
    return text + "\"";
  };
  // Besides plain numbers these are forms JSON forbids ("01", "1.", ".5", "+1", "-"), exponents
  // beyond a double's range, and integers at the edges: 12345678901234567890 fits an unsigned
  // 64-bit integer but not a signed one, and -9223372036854775809 is one below the signed minimum.
  const auto number = [&] {
    return pick({"3", "-0", "0", "0.25", "1.5e2", "2E-3", "-7", "01", "1.", ".5", "+1", "1e400", "1e-400",
                 "12345678901234567890", "-9223372036854775809", "123456789012345678901234", "0.1", "-"});
  };
  // Gives a value of any JSON type, arrays and objects included, and sometimes the broken word
  // "nul". Strings come up in two of the six draws. The explicit return type is needed because the
  // branches return both literals and std::string.
  const auto scalar = [&]() -> std::string {
    switch (random() % 6) {
      case 0: return number();
      case 1: return pick({"true", "false", "null", "nul"});
      case 2: return "[1, \"a\"]";
      case 3: return "{\"k\": 1}";
      default: return string();
    }
  };
  const auto member = [&](const std::string& key, const std::string& value) {
    return space() + "\"" + key + "\"" + space() + ":" + space() + value + space();
  };
  const auto object = [&](const std::vector<std::string>& members) {
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) text += (i > 0 ? "," : "") + members[i];
    return text + "}";
  };
  // One text field in eight gets a scalar instead, so the readers also meet text members of a
  // wrong type.
  const auto text_value = [&] { return random() % 8 == 0 ? scalar() : string(); };

  std::vector<std::string> source;
  // The escaped spelling in the rare branch decodes to "document", so a reader that compares the
  // raw bytes of the type has to notice the escape.
  source.push_back(member("type", random() % 8 == 0 ? pick({"\"image\"", "\"d\\u006fcument\"", "7"})
                                                    : pick({"\"document\"", "\"web\""})));
  for (const char* key : {"id", "title", "excerpt", "url", "doc_kind", "datasource_id", "row_id",
                          "database_document_id", "database_title"}) {
    // Each key is left out one time in three, which produces sources without required fields and
    // row references that are only partly there.
    if (random() % 3 != 0) source.push_back(member(key, text_value()));
  }
  if (random() % 4 != 0) source.push_back(member("score", random() % 8 == 0 ? scalar() : number()));
  // This may repeat a title, score or id that is already present, the id in escaped spelling. The
  // shuffle below lets either of the two come first, so both readers must settle repeated keys
  // alike.
  if (random() % 6 == 0) source.push_back(member(pick({"extra", "title", "score", "\\u0069d"}), scalar()));
  std::shuffle(source.begin(), source.end(), random);

  std::vector<std::string> root;
  root.push_back(member("type", random() % 8 == 0 ? scalar()
                                                  : pick({"\"text\"", "\"complete\"", "\"source\"", "\"thinking\""})));
  if (random() % 2 == 0) root.push_back(member("content", text_value()));
  // The source is added whatever the root's type is, so a text or complete event may carry one
  // that the readers have to pass over.
  if (random() % 2 == 0) root.push_back(member("source", random() % 10 == 0 ? scalar() : object(source)));
  if (random() % 6 == 0) root.push_back(member(pick({"meta", "type", "content", "ty\\u0070e"}), scalar()));
  std::shuffle(root.begin(), root.end(), random);
  std::string payload = space() + object(root) + space();
  if (random() % 12 == 0) payload += pick({"x", "}", ",", " {}"});
  // The payload holds at least its braces, so the modulo is not by zero. Cutting at a character
  // boundary keeps the text valid UTF-8, which the comparing test asserts for each payload.
  if (random() % 12 == 0) payload = std::string(base::utf8::prefix_at_boundary(payload, random() % payload.size()));
  return payload;
}

// The comparison runs one way: the fast reader may decline a payload by returning nothing, but
// whatever it does return must equal the strict reader's answer. Since both results are optionals,
// a payload that the fast reader accepts and the strict one rejects fails as well.
TEST(SearchStreamDecoderTest, PlainFramesReadAsTheStrictReaderReadsThem) {
  // The fixed seed repeats the generator's numbers, but std::shuffle may use them differently in
  // another standard library, so a failing payload is best taken from the message and not from its
  // round.
  std::mt19937 random(20261215);
  base::json::Document scratch;
  int read_fast = 0;
  for (int round = 0; round < 20'000; ++round) {
    const std::string payload = random_payload(random);
    ASSERT_TRUE(base::utf8::is_valid(payload));
    const auto fast = read_plain_search_payload(payload);
    if (!fast) continue;
    ++read_fast;
    EXPECT_EQ(fast, read_search_payload(payload, scratch)) << payload;
  }
  // The fast reader takes a fair share of them: it is not left out of the comparison.
  EXPECT_GT(read_fast, 1'000);

  // The frames the service writes all read fast, escapes included.
  const std::vector<std::pair<std::string, SearchEvent>> plain{
      {R"({"type":"text","content":"a \"quoted\" \u00e9 \ud83c\udf0d\n"})", text("a \"quoted\" é 🌍\n")},
      {R"({"type":"complete"})", complete()},
      {R"( { "type" : "source" , "source" : { "type" : "document" , "id" : "d1" , "title" : "T" , "excerpt" : "E" ,)"
       R"( "score" : 3 , "doc_kind" : "row" , "datasource_id" : "ds" , "row_id" : "r" ,)"
       R"( "database_document_id" : "db" , "database_title" : null } } )",
       document("d1", "T", "E", 3.0F, "row", SearchRowRef{"ds", "r", "db", ""})},
      {R"({"type":"source","source":{"type":"web","title":"W","url":"https://example.com/a\/b","rank":2}})",
       web("W", "https://example.com/a/b", "")},
  };
  // Here declining is a failure too, since an empty result differs from the expected event. The
  // frames also show what must not push the fast reader aside: spaces around tokens, a null
  // database_title, which reads as empty, and an unknown member such as rank.
  for (const auto& [payload, expected] : plain) {
    EXPECT_EQ(read_plain_search_payload(payload), expected) << payload;
    EXPECT_EQ(read_search_payload(payload, scratch), expected) << payload;
  }
}

// Bodies travel to the node peer inside JSON, where hex keeps invalid and partial characters
// intact. The cast matters where char is signed: byte 0xFF would otherwise be formatted as a
// negative number. The width of two keeps the leading zero, so a line feed becomes "0a".
std::string hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return out;
}

// Takes items one at a time until the stream ends. An item has three outcomes: empty means the
// end, a value is an event, and an error is stored as text if the caller asked for errors and
// otherwise dropped. The bound on the loop turns a stream without an end into a failure.
std::vector<SearchEvent> drain(const SharedSearchReceiver& holder, runtime::Runtime& rt,
                               std::vector<std::string>* errors = nullptr) {
  std::vector<SearchEvent> events;
  for (int guard = 0; guard < 10'000; ++guard) {
    auto next = rt.block_on(next_search_item(holder));
    // Each answer, the end included, carries the generation its channel was opened with; the
    // caller needs it to tell a current search from a replaced one.
    EXPECT_EQ(next.generation, holder->generation);
    if (!next.item) return events;
    if (*next.item) {
      events.push_back(std::move(**next.item));
    } else if (errors != nullptr) {
      errors->push_back(next.item->error());
    }
  }
  ADD_FAILURE() << "the stream did not end";
  return events;
}

// The node server that cuts its bodies at every byte, and the client run on a runtime of its own.
class StreamingSearchTest : public ::testing::Test {
 protected:
  // The peer's first output line names the port it listens on. peer is declared before base_url,
  // so the server is already running when this initialiser reads that line.
  StreamingSearchTest() : base_url("http://127.0.0.1:" + std::to_string(peer.read_json_line()["port"].get<int>())) {}

  // The peer keeps this answer for the requests that follow, so one call can serve several
  // searches, until the next call replaces it.
  void answer(int status, std::string_view body) { peer.request({{"answer", {{"status", status}, {"body_hex", hex(body)}}}}); }

  // Runs a search to its end and returns its events (and error texts).
  std::vector<SearchEvent> search(StreamSearchRequest request, std::vector<std::string>* errors = nullptr,
                                  std::uint64_t generation = 1) {
    // The sender is moved into the task and no copy stays here, so the sending end goes away with
    // stream_search. The search runs on the runtime's threads while this thread blocks in drain.
    auto [sender, holder] = open_search_channel(generation);
    rt.handle().spawn(stream_search(std::move(request), std::move(sender)));
    return drain(holder, rt, errors);
  }

  test_peers::NodePeer peer{"sse_byte_server.mjs"};
  std::string base_url;
  // Declared last and so destroyed first, before the peer that its tasks talk to.
  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 2}};
};

// Random bodies of what both readers take alike: one "data: " line a block, LF or CRLF, other fields and comments,
// characters of one to four bytes, and a last block left unfinished.
std::string random_body(std::mt19937& random) {
  // The words are spliced into the payload as they stand, so quotes and tabs are already written
  // as JSON escapes.
  static const std::vector<std::string> kWords{"plain", "Grüße", "日本語", "🌍🚀", "a\\\"q\\\"", "tab\\t"};
  // Drawn once for each body: a body uses LF or CRLF throughout and does not mix them.
  const char* line_end = random() % 2 == 0 ? "\n" : "\r\n";
  std::string body;
  const int blocks = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < blocks; ++i) {
    if (random() % 3 == 0) body += std::string(": ping") + line_end;
    if (random() % 3 == 0) body += std::string("event: message") + line_end;
    std::string content;
    // The bound is drawn anew on each pass, as in random_payload, but starts at one: there is at
    // least one word and at most four.
    for (int w = 0; w < 1 + static_cast<int>(random() % 4); ++w) content += kWords[random() % kWords.size()] + " ";
    switch (random() % 3) {
      case 0: body += "data: {\"type\":\"text\",\"content\":\"" + content + "\"}"; break;
      case 1:
        body += "data: {\"type\":\"source\",\"source\":{\"type\":\"document\",\"id\":\"d" + std::to_string(i) +
                "\",\"title\":\"" + content + "\",\"excerpt\":\"…\",\"score\":" + std::to_string(random() % 5) + "}}";
        break;
      default: body += "data: {\"type\":\"complete\"}"; break;
    }
    body += std::string(line_end) + line_end;
  }
  // This block gets its line end but no blank line after it, so neither reader may report it.
  body += "data: {\"type\":\"text\",\"content\":\"unfinished\"}";
  body += line_end;
  return body;
}

// eventsource-parser supplies only the data strings; read_search_payload turns them into the
// expected events. What is compared is therefore the splitting into lines and blocks, not the
// reading of JSON, which both sides share.
TEST_F(StreamingSearchTest, ReadsWhatEventsourceParserReads) {
  std::mt19937 random(951020);
  base::json::Document scratch;
  for (int round = 0; round < 40; ++round) {
    const std::string body = random_body(random);
    std::vector<SearchEvent> expected;
    const Json parsed = peer.request({{"parse_hex", hex(body)}});
    for (const auto& data : parsed["data"]) {
      auto event = read_search_payload(data.get<std::string>(), scratch);
      // random_body writes only payloads the reader knows. Skipping one that fails to read would
      // shorten the expected list and blur where the fault lies.
      ASSERT_TRUE(event.has_value()) << data.dump();
      expected.push_back(std::move(*event));
    }
    ASSERT_FALSE(expected.empty());
    // Random chunks here; a byte a chunk over the socket for a few of them.
    SearchStreamDecoder decoder;
    std::vector<SearchEvent> decoded;
    // Chunks are 1 to 64 bytes long. substr shortens the last one at the end of the body, while
    // the position may step past the end, which also stops the loop.
    for (std::size_t at = 0; at < body.size();) {
      const std::size_t piece = 1 + random() % 64;
      decoder.feed(std::string_view(body).substr(at, piece), decoded);
      at += piece;
    }
    EXPECT_EQ(decoded, expected) << body;
    // Rounds 0, 8, 16, 24 and 32 also go through the server and the streaming client.
    if (round % 8 == 0) {
      answer(200, body);
      EXPECT_EQ(search({.base_url = base_url, .query = "q"}), expected) << body;
    }
  }
}

TEST_F(StreamingSearchTest, RequestsAndFailures) {
  const std::string body = "data: {\"type\":\"text\",\"content\":\"Grüße\"}\n\ndata: {\"type\":\"complete\"}\n\n";
  answer(200, body);
  EXPECT_EQ(search({.base_url = base_url, .query = "a b/c", .sort = "created_oldest", .org_id = "org 1",
                    .access_token = "t0ken", .web_search = true}),
            (std::vector<SearchEvent>{text("Grüße"), complete()}));
  EXPECT_EQ(search({.base_url = base_url, .query = "plain"}), (std::vector<SearchEvent>{text("Grüße"), complete()}));
  // The log is read before the failure cases, which would add requests of their own to it.
  const Json log = peer.request({{"log", true}})["requests"];
  ASSERT_EQ(log.size(), 2U);
  EXPECT_EQ(log[0]["method"], "POST");
  // The query is percent-encoded, with the space as %20 and the slash as %2F. sort and org_id
  // appear only when the request sets them, as the second URL shows, while mode is sent either
  // way.
  EXPECT_EQ(log[0]["url"], "/api/search/stream?q=a%20b%2Fc&mode=web&sort=created_oldest&org_id=org%201");
  EXPECT_EQ(log[0]["authorization"], "Bearer t0ken");
  EXPECT_EQ(log[1]["url"], "/api/search/stream?q=plain&mode=knowledge_base");
  EXPECT_TRUE(log[1]["authorization"].is_null());

  struct Failure {
    int status;
    std::string base;
    std::string error_start;
  };
  // The last entry gets no answer from the peer: it aims at a loopback port where no server is
  // expected, so its status of 200 only marks it as the connection failure.
  const std::vector<Failure> failures{
      {401, base_url, "Search API error: 401 Unauthorized"},
      {503, base_url, "Search API error: 503 Service Unavailable"},
      {200, "http://127.0.0.1:1", "Failed to connect to search API: "},
  };
  for (const auto& failure : failures) {
    // The refusals carry the same well-formed event body, so an empty result shows that the client
    // does not decode the body of an error status.
    answer(failure.status, body);
    std::vector<std::string> errors;
    EXPECT_TRUE(search({.base_url = failure.base, .query = "q"}, &errors).empty());
    ASSERT_EQ(errors.size(), 1U) << failure.error_start;
    EXPECT_TRUE(errors[0].starts_with(failure.error_start)) << errors[0];
    // A refused request has a fixed message and is compared in full. The text after the connection
    // prefix depends on the system, so there only the start is checked.
    if (failure.status != 200) {
      EXPECT_EQ(errors[0], failure.error_start);
    }
  }
}

TEST_F(StreamingSearchTest, DroppingTheReceiverEndsTheStream) {
  std::string body;
  for (int i = 0; i < 50; ++i) body += "data: {\"type\":\"text\",\"content\":\"" + std::to_string(i) + "\"}\n\n";
  answer(200, body);
  auto [sender, holder] = open_search_channel(7);
  // The promise is shared with the task because the task may outlive this function's locals if the
  // wait below runs out.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // The lambda is a coroutine and a temporary that is gone after this statement, so captured
  // values would dangle once it suspends. Everything it needs is passed as a parameter, which is
  // kept in the coroutine's own frame.
  rt.handle().spawn([](StreamSearchRequest request, runtime::mpsc::Sender<SearchItem> out,
                       std::shared_ptr<std::promise<void>> ended) -> runtime::Task<void> {
    co_await stream_search(std::move(request), std::move(out));
    ended->set_value();
  }({.base_url = base_url, .query = "q"}, std::move(sender), done));
  // Waiting for one item makes sure the stream is under way, with more events to send, before the
  // receiver is dropped.
  const auto first = rt.block_on(next_search_item(holder));
  EXPECT_EQ(first.generation, 7U);
  ASSERT_TRUE(first.item && *first.item);
  EXPECT_EQ(**first.item, text("0"));
  holder.reset();  // a newer search replaces this one
  // The 30 seconds are only a limit: the wait returns as soon as stream_search has ended. If it
  // kept trying to deliver the remaining events, the wait would time out and fail the test.
  EXPECT_EQ(finished.wait_for(30s), std::future_status::ready);
}

// The devserver's stream over what the signed-in user may see.
class DevserverSearchTest : public app::testing::DevserverDocuments {
 protected:
  // The address given in the request is overwritten, but the token is left to the caller, so a
  // search without one reaches the server unsigned.
  std::vector<SearchEvent> search(StreamSearchRequest request, std::vector<std::string>* errors = nullptr) {
    request.base_url = server.http_url();
    auto [sender, holder] = open_search_channel(1);
    rt.handle().spawn(stream_search(std::move(request), std::move(sender)));
    return drain(holder, rt, errors);
  }

  // Events other than document sources, the closing Complete among them, are left out, so an empty
  // list does not mean that the stream was empty.
  static std::vector<std::string> titles(const std::vector<SearchEvent>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) {
      if (const auto* source = event.get_if<search_event::DocumentSource>()) out.push_back(source->title);
    }
    return out;
  }

  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 2}};
};

TEST_F(DevserverSearchTest, TitlesTheUserMaySeeSortedAsAsked) {
  push_document("d0000000-0000-4000-8000-0000000000d1", "Budget plan", seed::kOrgA, 1U << 20);
  push_document("d0000000-0000-4000-8000-0000000000d2", "Travel budget", seed::kOrgA, 2U << 20);
  push_document("d0000000-0000-4000-8000-0000000000d3", "Recipes", seed::kOrgA, 3U << 20);
  const std::string alice = server.token_for(seed::kAlice);

  // The capitals check that case does not matter for a match. With no sort given, the order
  // expected here equals that of created_oldest, so it is created_newest below that shows the sort
  // taking effect.
  const auto by_score = search({.query = "BUDGET", .access_token = alice});
  ASSERT_FALSE(by_score.empty());
  EXPECT_EQ(by_score.back(), complete());
  EXPECT_EQ(titles(by_score), (std::vector<std::string>{"Budget plan", "Travel budget"}));
  const auto* first = by_score[0].get_if<search_event::DocumentSource>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id, "d0000000-0000-4000-8000-0000000000d1");
  EXPECT_EQ(first->doc_kind, "regular");
  EXPECT_FALSE(first->row.has_value());

  EXPECT_EQ(titles(search({.query = "budget", .sort = "created_newest", .access_token = alice})),
            (std::vector<std::string>{"Travel budget", "Budget plan"}));
  EXPECT_EQ(titles(search({.query = "budget", .sort = "created_oldest", .org_id = seed::kOrgA, .access_token = alice})),
            (std::vector<std::string>{"Budget plan", "Travel budget"}));
  // Alice's documents were all pushed to the first organisation, so narrowing the search to the
  // other one must leave no titles.
  EXPECT_TRUE(titles(search({.query = "budget", .org_id = seed::kOrgB, .access_token = alice})).empty());
  // Carol belongs to another workspace only.
  EXPECT_EQ(search({.query = "budget", .access_token = server.token_for(seed::kCarol)}),
            (std::vector<SearchEvent>{complete()}));

  const auto web_answer = search({.query = "budget", .access_token = alice, .web_search = true});
  ASSERT_EQ(web_answer.size(), 2U);
  EXPECT_NE(web_answer[0].get_if<search_event::Text>(), nullptr);
  EXPECT_EQ(web_answer[1], complete());

  // Without a token the refusal arrives as an error item and not as an event, so the returned list
  // stays empty.
  std::vector<std::string> errors;
  EXPECT_TRUE(search({.query = "budget"}, &errors).empty());
  EXPECT_EQ(errors, std::vector<std::string>{"Search API error: 401 Unauthorized"});
}

class OfflineSearchTest : public state::testing::SyncManagerFixture {};

// Twelve documents match but the search stops at ten sources; with the closing Complete that makes
// the eleven events. The loop checks only the start of each title, because which ten are returned,
// and in what order, is not fixed here.
TEST_F(OfflineSearchTest, LocalHitsBecomeTenSourcesAndComplete) {
  for (int i = 0; i < 12; ++i) {
    auto record = document(fmt::format("doc-{:02}", i));
    record.title = fmt::format("Meeting notes {}", i);
    put_document(record);
  }
  const auto events = offline_search("meeting", sync_manager);
  ASSERT_TRUE(events.has_value()) << events.error();
  ASSERT_EQ(events->size(), 11U);
  for (std::size_t i = 0; i < 10; ++i) {
    const auto* source = (*events)[i].get_if<search_event::DocumentSource>();
    ASSERT_NE(source, nullptr) << i;
    EXPECT_TRUE(source->title.starts_with("Meeting notes")) << source->title;
    EXPECT_EQ(source->doc_kind, "regular");
    EXPECT_FALSE(source->row.has_value());
  }
  EXPECT_EQ(events->back(), complete());

  // No hits is still a success and answers with a message and Complete; only the absence of a sync
  // manager gives an error.
  EXPECT_EQ(offline_search("zebra", sync_manager),
            (std::vector<SearchEvent>{text("No results found for 'zebra'."), complete()}));
  EXPECT_EQ(offline_search("meeting", std::nullopt), std::unexpected(std::string("Sync not initialized")));
}

// The stored bytes need not be valid UTF-8: the lone 0xFF comes back as the three-byte replacement
// character, and the text around it is kept.
TEST_F(OfflineSearchTest, PreviewIsTheStoredBodyOfItsDocument) {
  const std::string body = "Body \xFF text";
  ASSERT_TRUE(sync_lib::local_store::put_document_content(
      store(), "doc-1",
      sync_stack_local::BytesView(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));
  const auto loaded = load_search_preview("doc-1", sync_manager);
  EXPECT_EQ(loaded.document_id, "doc-1");
  EXPECT_EQ(loaded.text, "Body \xEF\xBF\xBD text");
  // The two ways to have no preview, no stored body and no sync manager, look the same to the
  // caller: the text is simply absent.
  for (const auto& missing : {load_search_preview("doc-2", sync_manager), load_search_preview("doc-1", std::nullopt)}) {
    EXPECT_FALSE(missing.text.has_value());
  }
  // The id comes back even without a text, so a caller can match the answer to the document it
  // asked for.
  EXPECT_EQ(load_search_preview("doc-2", sync_manager).document_id, "doc-2");
}

}  // namespace
}  // namespace app::search_subscription
