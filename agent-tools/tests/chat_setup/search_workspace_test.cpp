/*
 * Drives the workspace search tool end to end: a scripted HTTP server plays the search service,
 * while documents and databases come from a local store. The fixture's search() builds a fresh
 * client and context, waits for the answer and turns a failure into text starting with "!", so
 * that tests can compare plain strings. search_with() scripts the server's answer first and then
 * searches. Token source, workspace id, store and rows cache belong to the fixture and carry over
 * between calls within a test. The last two tests call QueryTerms and match_excerpt directly,
 * without server or store.
 */
#include "agent_tools/chat_setup/search_workspace.hpp"

#include <gtest/gtest.h>
#include <peer_process.hpp>
#include <python_oracle.hpp>
#include <scripted_http.hpp>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "database_fixture.hpp"
#include "runtime/runtime.hpp"

namespace agent_tools::chat_setup {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::text_cell;

// The text opens with a blank line, which is also where lines_of stops reading results.
constexpr std::string_view kAdvice =
    "\n\nThe results above are short excerpts, not full content. If the answer isn't already shown, call "
    "read_document(document_id) on the single most relevant result to read its full body — then answer. Do NOT "
    "repeat search_workspace with a similar query.";

// Hands out the same token on every call; nullopt stands for a missing session. The co_return
// copies the member, so repeated searches can share one instance.
class FixedToken final : public llm_chat::TokenSource {
 public:
  explicit FixedToken(std::optional<std::string> token) : token_(std::move(token)) {}
  runtime::Task<std::optional<std::string>> access_token() override { co_return token_; }

 private:
  std::optional<std::string> token_;
};

// One server-sent event holding a "source" result.
std::string source_event(json source) {
  // The inner type says what was found and the outer one what kind of event this is. The tool
  // lists a source only when the inner type is "document", as the framing test shows with a "web"
  // source.
  source["type"] = "document";
  return "data: " + json{{"type", "source"}, {"source", std::move(source)}}.dump() + "\n\n";
}

// A stream answer of the scripted server, its body in one chunk per piece.
json stream(std::vector<std::string> pieces) {
  // An empty list of pieces gives a successful answer without results, which tests use to see the
  // local searches alone.
  return {{"status", 200}, {"headers", {{"content-type", "text/event-stream"}}}, {"chunks", pieces}};
}

// Adds the scripted server, a token, a workspace id and a runtime to the database fixture, which
// supplies the store, the controller and the rows cache. Tests swap tokens or change the workspace
// between calls, and the next search picks that up because its context is built anew.
class SearchWorkspaceTest : public testing::DatabaseFixture {
 public:
  // The answer, or "!" and the failure's message.
  std::string search(json arguments, std::string base_url = "", http::Limits limits = {.idle = 5s}) {
    // Client and base address are locals that live until block_on has returned, so the context may
    // refer to them for the whole search. A client per call also lets one test set its own idle
    // limit.
    const http::Client client(limits);
    const std::string base = base_url.empty() ? server.base_url() : base_url;
    WorkspaceSearchContext context{client, base, *tokens, workspace, *store, *controller, rows_cache};
    auto answer = runtime.block_on(search_workspace_tool(context, std::move(arguments)));
    return answer ? *answer : "!" + answer.error().message;
  }
  std::string search_with(json answer, json arguments) {
    // One scripted answer is enough, since a search sends a single request.
    server.script(json::array({std::move(answer)}));
    return search(std::move(arguments));
  }

  // Pages written by npm yjs, stored as the bodies of documents of the workspace.
  void store_pages(const json& pages) {
    const auto input = folder / "pages.json";
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the Node script reads it.
    std::ofstream(input) << pages.dump();
    const auto updates = json::parse(test_peers::run_node(test_peers::peer_script("yjs_pages.mjs") + " " + input.string()));
    // Updates are matched to pages by index, so the counts must agree before the loop. A failing
    // ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(updates.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      op_schema::Document document;
      document.id = pages[i]["id"].get<std::string>();
      document.title = pages[i]["title"].get<std::string>();
      // This has to equal the fixture's workspace id, because local searches skip documents of
      // other organisations, as the "Elsewhere" database shows further down.
      document.org_id = "org-1";
      ASSERT_TRUE(store->put_document(document));
      const auto bytes = test_peers::unhex(updates[i].get<std::string>());
      ASSERT_TRUE(sync_lib::local_store::put_document_content(*store, document.id, bytes));
    }
  }

  test_peers::ScriptedHttp server;
  std::shared_ptr<llm_chat::TokenSource> tokens = std::make_shared<FixedToken>("secret-token");
  llm_chat::SharedWorkspaceId workspace{"org-1"};
  // As the last member it is destroyed first, before the workspace id, the token source and the
  // server.
  runtime::Runtime runtime{{.worker_threads = 0}};
};

// The result lines of an answer (between its first line and the advice or the rows); a
// local hit's snippet may run over more than one line.
std::vector<std::string> lines_of(std::string_view answer) {
  std::vector<std::string> lines;
  std::string_view rest = answer.substr(answer.find('\n') + 1);
  // Without a blank line find gives npos, and min then keeps the whole rest.
  rest = rest.substr(0, std::min(rest.find("\n\n"), rest.size()));
  while (!rest.empty()) {
    const auto end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("- ") || line.starts_with("  Row ")) {
      lines.emplace_back(line);
    } else {
      // A line with neither prefix continues the snippet above it, so the first line after the
      // heading must be a result.
      lines.back() += "\n" + std::string(line);
    }
    // The last line has no line feed after it; min keeps end + 1 from running past the end.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return lines;
}

TEST_F(SearchWorkspaceTest, LimitKeepsDistinctResultsInArrivalOrder) {
  std::vector<std::string> many;
  // 101 distinct ids are one more than the largest limit allowed, so the case with 500 really is
  // cut at 100.
  for (int i = 0; i < 101; ++i) many.push_back(source_event({{"id", fmt::format("d{}", i)}, {"title", "T"}}));
  const struct {
    json limit;
    // Whole numbers are clamped to 1 to 100: 0 and -3 become 1, 500 becomes 100. A fraction, a
    // string and a number too big for a signed 64-bit integer fall back to 10.
    std::size_t results;
  } cases[] = {{0, 1}, {-3, 1}, {500, 100}, {2.5, 10}, {"7", 10}, {json(18446744073709551615ull), 10}, {3, 3}};
  for (const auto& c : cases) {
    // "the" and "how" are stop words: nothing local is searched.
    const std::string answer = search_with(stream(many), {{"query", "how the"}, {"limit", c.limit}});
    EXPECT_EQ(lines_of(answer).size(), c.results) << c.limit.dump();
    EXPECT_TRUE(answer.starts_with(fmt::format("Found {} matching document(s) for \"how the\":\n- T (id: d0)\n",
                                               c.results)));
  }
  // A repeated id is listed once and does not count towards the limit.
  const std::string repeated = search_with(
      stream({source_event({{"id", "a"}, {"title", "A"}, {"excerpt", "  first \n"}}), source_event({{"id", "a"}}),
              source_event({{"id", "b"}})}),
      {{"query", "how"}, {"limit", 2}});
  // Three events give two results. The first "a" keeps its title and its trimmed excerpt; had the
  // second "a" used up the limit of 2, "b" would be missing.
  EXPECT_EQ(repeated, std::string("Found 2 matching document(s) for \"how\":\n- A (id: a): first\n- (untitled) (id: b)") +
                          std::string(kAdvice));
}

TEST_F(SearchWorkspaceTest, EventsAreReadWhateverTheirFraming) {
  // The library writes keys in sorted order, so the text starts {"source":{"id":"x", which is
  // exactly 20 characters. Cutting there puts the joining line feed between two JSON tokens, where
  // it is harmless whitespace.
  const std::string event = json{{"type", "source"}, {"source", {{"type", "document"}, {"id", "x"}, {"title", "X"}}}}.dump();
  // Thirty characters end inside the title's string, just after X, so neither chunk can be parsed
  // without the other.
  const std::string half = event.substr(0, 30);
  const struct {
    std::string name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  } cases[] = {
      {"two data lines joined by a line feed",
       {"data: " + event.substr(0, 20) + "\ndata: " + event.substr(20) + "\n\n"}, {"- X (id: x)"}},
      {"no space after the colon", {"data:" + event + "\n\n"}, {"- X (id: x)"}},
      {"CRLF framing", {"event: message\r\ndata: " + event + "\r\n\r\n", "data: " + source_event({{"id", "y"}}).substr(6)},
       {"- X (id: x)", "- (untitled) (id: y)"}},
      {"a line split between chunks", {"data: " + half, event.substr(30) + "\n", "\n"}, {"- X (id: x)"}},
      {"the last event without a blank line after it", {"data: " + event}, {"- X (id: x)"}},
      {"unparseable and foreign pieces are skipped",
       {"data: {not json\n\n", "data: {\"type\":\"text\",\"text\":\"hi\"}\n\n",
        "data: {\"type\":\"source\",\"source\":{\"type\":\"web\",\"id\":\"w\"}}\n\n",
        "data: {\"type\":\"source\",\"source\":{\"type\":\"document\",\"id\":\"\"}}\n\n", ": comment\n\n",
        "data: [1]\n\n", "data: " + event + "\n\n", "data: {\"type\":\"complete\"}\n\n"},
       {"- X (id: x)"}},
  };
  for (const auto& c : cases) {
    // The query is a stop word, so no local hits mix with the streamed ones. In the last case
    // broken JSON, an array, other event types, a web source and an empty id all drop out without
    // ending the stream.
    EXPECT_EQ(lines_of(search_with(stream(c.pieces), {{"query", "the"}})), c.lines) << c.name;
  }
}

TEST_F(SearchWorkspaceTest, DatabaseResultsLoadTheirRowsOnce) {
  const Database crm = make_database("Clients");
  add_row(crm.datasource_id, 1, {{crm.primary_column_id, text_cell("Acme")}});
  // The expected rows come from the reading tool itself. This direct call is not given the cache,
  // so what the cache holds at the end was put there by the search.
  const std::string rows = database_read_tool(*controller, *store, "db_query_rows", {{"database_id", crm.document_id}}).value();
  // Five events become seven lines, and the heading counts lines. A row with a known parent is
  // shown as its database, plus a "Row" line if it has an excerpt; a row without a parent id gets
  // a line of its own. If database_title is absent, the row's title names the database, as with
  // "Beta" and "Gone".
  const std::string answer = search_with(
      stream({source_event({{"id", crm.document_id}, {"title", "Clients"}, {"doc_kind", "database"}}),
              source_event({{"id", "row-1"}, {"title", "Acme"}, {"doc_kind", "row"}, {"excerpt", " big client "},
                            {"database_document_id", crm.document_id}, {"database_title", "Clients DB"}}),
              source_event({{"id", "row-2"}, {"title", "Lone"}, {"doc_kind", "row"}, {"excerpt", "x"}}),
              source_event({{"id", "row-3"}, {"title", "Beta"}, {"doc_kind", "row"},
                            {"database_document_id", crm.document_id}}),
              source_event({{"id", "row-4"}, {"title", "Gone"}, {"doc_kind", "row"},
                            {"database_document_id", "doc-missing"}})}),
      {{"query", "the"}});
  // Three lines point to the same database, yet its rows appear once. The database that cannot be
  // read leaves a note in the answer instead of failing the search.
  EXPECT_EQ(answer,
            fmt::format("Found 7 matching document(s) for \"the\":\n"
                        "- DATABASE \"Clients\" (id: {0}) — rows inline below\n"
                        "- DATABASE \"Clients DB\" (id: {0}) — rows inline below\n"
                        "  Row \"Acme\" (document_id: row-1) body excerpt: big client\n"
                        "- Lone (database row, parent id unknown)\n"
                        "  Row \"Lone\" (document_id: row-2) body excerpt: x\n"
                        "- DATABASE \"Beta\" (id: {0}) — rows inline below\n"
                        "- DATABASE \"Gone\" (id: doc-missing) — rows inline below\n\n"
                        "--- Database rows (auto-loaded) ---\n{1}\n\n"
                        "(could not read database doc-missing: no database found for id 'doc-missing'. Pass the id "
                        "of a database document.){2}",
                        crm.document_id, rows, kAdvice));
  // Just the successful read is cached; doc-missing leaves no entry.
  EXPECT_EQ(rows_cache, (RowsCache{{crm.document_id, rows}}));
}

TEST_F(SearchWorkspaceTest, FailuresComeBeforeAnyLine) {
  // A blank query, arguments that are not an object and a query that is not a string share one
  // message.
  EXPECT_EQ(search({{"query", " \n "}}), "!search_workspace requires a non-empty `query`");
  EXPECT_EQ(search(json::array({"query"})), "!search_workspace requires a non-empty `query`");
  EXPECT_EQ(search({{"query", 5}}), "!search_workspace requires a non-empty `query`");
  // No token and an empty token are treated alike. No answer is scripted here, because the search
  // ends before a request is needed.
  for (std::optional<std::string> token : {std::optional<std::string>(), std::optional<std::string>("")}) {
    tokens = std::make_shared<FixedToken>(token);
    EXPECT_EQ(search({{"query", "q"}}), "!no session token available for workspace search");
  }
  tokens = std::make_shared<FixedToken>("secret-token");
  // The message carries the status alone; the body of the error answer is left out.
  EXPECT_EQ(search_with({{"status", 401}, {"body", "no"}}, {{"query", "q"}}), "!workspace search failed: HTTP 401");
  EXPECT_EQ(search_with({{"status", 500}, {"body", "boom"}}, {{"query", "q"}}), "!workspace search failed: HTTP 500");
  const std::string closed = search({{"query", "q"}}, test_peers::ScriptedHttp::closed_base_url());
  EXPECT_TRUE(closed.starts_with("!workspace search request failed: ")) << closed;
  // The token never travels in the clear to another host.
  EXPECT_EQ(search({{"query", "q"}}, "http://search.example.com"),
            "!workspace search request failed: refusing to send credentials unencrypted to search.example.com; use "
            "https");

  // A stream that stalls ends at the idle limit.
  server.script(json::array({{{"status", 200}, {"chunks", {source_event({{"id", "a"}})}}, {"end", "stall"}}}));
  // One result had already arrived before the stall, but the search reports the failure and drops
  // the partial list.
  EXPECT_EQ(search({{"query", "q"}}, "", {.idle = 200ms}),
            "!workspace search request failed: no data received for 200 ms");
  // Waits up to five seconds for the server to see the connection closed, which shows that the
  // client gave up the stalled request and did not leave it open.
  EXPECT_EQ(server.request({{"wait_closed", 1}, {"timeout_ms", 5000}})["closed"], 1);
}

TEST_F(SearchWorkspaceTest, TheRequestCarriesTheEncodedQueryAndTheToken) {
  // Mixes characters that must be encoded with the unreserved ones that must not. The literal %20
  // checks that a percent sign is itself encoded, giving %2520.
  const std::string query = "naïve/ä&b=c d+e~f.g-h_i%20?#";
  // The blanks around the query are trimmed before it is sent and before it is quoted in the
  // answer.
  EXPECT_EQ(search_with(stream({}), {{"query", "  " + query + " "}}), fmt::format("No documents match \"{}\".", query));
  // Python's own quoting serves as an independent reference. Its default would leave "/" as it is,
  // so the safe set is given explicitly.
  const std::string quoted = test_peers::run_python(
      "import sys, urllib.parse\n"
      "print(urllib.parse.quote(open(sys.argv[1], encoding='utf-8').read(), safe='-._~'), end='')\n",
      query);
  // The workspace id is looked up at each search and encoded like the query: the space becomes %20
  // and the slash %2F.
  workspace.set("org 1/x");
  search_with(stream({}), {{"query", query}});
  const json requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], fmt::format("/api/search/stream?q={}&mode=knowledge_base&org_id=org-1", quoted));
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer secret-token");
  EXPECT_EQ(requests[0]["body"], "");
  EXPECT_EQ(requests[1]["path"], fmt::format("/api/search/stream?q={}&mode=knowledge_base&org_id=org%201%2Fx", quoted));
  // With an empty workspace id the org_id parameter is left out altogether.
  workspace.set("");
  search_with(stream({}), {{"query", "q"}});
  // The newest request is at index 0 again, because the earlier call to requests() took the first
  // two out of the log.
  EXPECT_EQ(server.requests()[0]["path"], "/api/search/stream?q=q&mode=knowledge_base");
}

TEST_F(SearchWorkspaceTest, LocalSearchesWidenTheAnswer) {
  // Stop words and short words only: the service's results alone.
  EXPECT_EQ(search_with(stream({}), {{"query", "how many are in it"}}), "No documents match \"how many are in it\".");

  json pages = json::array();
  const auto page = [&](std::string id, std::string title, std::string text) {
    pages.push_back({{"id", id}, {"title", title}, {"blocks", {{{"name", "paragraph"}, {"text", text}}}}});
  };
  // The match begins at byte 100, so the excerpt starts at byte 40 and keeps 60 of the letters
  // behind an ellipsis. In the next page it begins at byte 30, so the excerpt starts with the text
  // and has no ellipsis.
  page("e-100", "Far", std::string(100, 'f') + "Durian here");
  page("e-30", "Near", std::string(30, 'n') + "durian\nthere");
  std::string dotted;
  for (int i = 0; i < 40; ++i) dotted += "İ";
  // Of the 80 bytes before the match the excerpt keeps the last 20, ten characters, since the
  // start is worked out on the longer lower-cased text.
  page("e-dotted", "", dotted + "durian");
  // With the three pages above this makes 88 documents, more than the 80 bodies that one search
  // reads.
  for (int i = 0; i < 85; ++i) page(fmt::format("k{:03}", i), fmt::format("Kiwi page {}", i), "a kiwi inside");
  store_pages(pages);

  const std::string excerpts = search_with(stream({}), {{"query", "durian"}});
  EXPECT_EQ(lines_of(excerpts),
            (std::vector<std::string>{"- Far (document_id: e-100): …" + std::string(60, 'f') + "Durian here",
                                      "- Near (document_id: e-30): " + std::string(30, 'n') + "durian there",
                                      "- (untitled) (document_id: e-dotted): …" + dotted.substr(60) + "durian"}));

  // Titles first, stopping at twice the limit; then the bodies of the documents not yet
  // listed, 80 of them read: the three above and 77 kiwi pages.
  const std::vector<std::string> kiwis = lines_of(search_with(stream({}), {{"query", "kiwi"}, {"limit", 3}}));
  ASSERT_EQ(kiwis.size(), 6u + 77u) << ::testing::PrintToString(kiwis);
  for (std::size_t i = 0; i < kiwis.size(); ++i) {
    EXPECT_TRUE(kiwis[i].starts_with("- Kiwi page ")) << kiwis[i];
    // Title hits lack the "(document_id: " form that body hits carry, so this tells the first six
    // lines from the rest.
    EXPECT_EQ(kiwis[i].find("(document_id: ") != std::string::npos, i >= 6) << kiwis[i];
  }
  EXPECT_TRUE(kiwis.back().ends_with(": a kiwi inside"));

  // Results that already fill twice the limit still let one title hit in.
  const auto row = [](std::string id) {
    return source_event({{"id", id}, {"title", id}, {"doc_kind", "row"}, {"excerpt", "e"}});
  };
  // Each row without a parent gives two lines, so two rows fill four lines, twice the limit of 2.
  // Index 4 is then the one title hit, and body hits follow from index 5.
  const std::vector<std::string> full = lines_of(search_with(stream({row("r1"), row("r2")}), {{"query", "kiwi"}, {"limit", 2}}));
  ASSERT_GE(full.size(), 5u);
  EXPECT_TRUE(full[4].starts_with("- Kiwi page ")) << full[4];
  EXPECT_NE(full[5].find("(document_id: "), std::string::npos) << full[5];
}

TEST_F(SearchWorkspaceTest, DatabaseScanReadsTwelveUncachedDatabasesPerCall) {
  for (int i = 0; i < 14; ++i) {
    const Database fruit = make_database(fmt::format("Fruit {}", i));
    add_row(fruit.datasource_id, 1, {{fruit.primary_column_id, text_cell("Papaya")}});
  }
  // A fifteenth database in the workspace that is read but never listed, since its only row does
  // not match.
  const Database plain = make_database("Plain");
  add_row(plain.datasource_id, 1, {{plain.primary_column_id, text_cell("nothing")}});
  const Database elsewhere = make_database("Elsewhere", "org-2");
  add_row(elsewhere.datasource_id, 1, {{elsewhere.primary_column_id, text_cell("papaya")}});

  const std::string first = search_with(stream({}), {{"query", "papaya"}});
  // The cache counts databases read, not databases matched. "Plain" may be among the twelve, which
  // is why 11 or 12 lines are accepted below.
  EXPECT_EQ(rows_cache.size(), 12u);
  const std::vector<std::string> first_lines = lines_of(first);
  EXPECT_GE(first_lines.size(), 11u);
  EXPECT_LE(first_lines.size(), 12u);
  const std::string second = search_with(stream({}), {{"query", "papaya"}});
  // Cached databases do not use up the allowance, so the second call reads the remaining three: 12
  // + 3 = 15. The database of org-2 is not among them.
  EXPECT_EQ(rows_cache.size(), 15u);
  const std::vector<std::string> lines = lines_of(second);
  // Rows cached by the first call are searched again, so all 14 matching databases are listed now.
  EXPECT_EQ(lines.size(), 14u);
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with("- DATABASE \"Fruit ")) << line;
  EXPECT_EQ(second.find("Elsewhere"), std::string::npos);
  const auto block = second.find("--- Database rows (auto-loaded) ---\nDatabase 'Fruit ");
  EXPECT_NE(block, std::string::npos);
}

TEST(QueryTermsTest, SignificantWordsOnly) {
  const struct {
    std::string query;
    std::vector<std::string> terms;
  } cases[] = {
      {"how many tasks are there", {"tasks"}},
      {"the an of it", {}},
      {"roadmap: q3-plans, q3-plans!", {"roadmap", "plans", "plans"}},
      {"straße über_größe 2024", {"straße", "über", "größe", "2024"}},
      {"日本語 ab", {"日本語"}},
  };
  for (const auto& c : cases) {
    // Terms are drawn one at a time until next() returns nullopt; the query outlives the object
    // because it belongs to the array of cases.
    QueryTerms terms(c.query);
    std::vector<std::string> got;
    while (auto term = terms.next()) got.push_back(*term);
    EXPECT_EQ(got, c.terms) << c.query;
  }
}

TEST(MatchExcerptTest, StartsSixtyBytesBeforeTheEarliestMatch) {
  const std::string lead(100, 'a');
  // The second term occurs in none of the texts, so it must not disturb the search for the first.
  const std::vector<std::string> terms{"needle", "zzz"};
  // A match 100 bytes in: 60 bytes before it, "…" in front.
  EXPECT_EQ(match_excerpt(lead + "needle end", terms), "…" + std::string(60, 'a') + "needle end");
  // Within the first 60 bytes: from the start.
  EXPECT_EQ(match_excerpt(std::string(30, 'b') + "Needle\nafter", terms), std::string(30, 'b') + "Needle after");
  // Without a match the excerpt is the trimmed text from its start, with no ellipsis.
  EXPECT_EQ(match_excerpt("  no match here ", terms), "no match here");
  // At most 200 characters, counted as characters.
  const std::string long_text = lead + "needle" + std::string(300, 'c');
  // 60 + 6 + 134 = 200 characters; the ellipsis in front is not counted.
  EXPECT_EQ(match_excerpt(long_text, terms), "…" + std::string(60, 'a') + "needle" + std::string(134, 'c'));
  // The accented letter takes two bytes but counts as one character. The 200 characters plus the
  // ellipsis make 201, where a cut at 200 bytes would leave one fewer.
  const std::string accents = std::string(70, 'a') + "needle" + std::string(200, 'x').replace(0, 2, "é");
  EXPECT_EQ(base::utf8::count_code_points(match_excerpt(accents, terms)), 201u);
  // "İ" lower-cases to three bytes: positions in the lowered copy run one byte ahead per
  // "İ" before the match, and the start moves on to the next character of the text.
  std::string dotted;
  for (int i = 0; i < 40; ++i) dotted += "İ";  // two bytes each
  // The match is at byte 80 of the text but at 120 of the lowered copy, so the start is 120 - 60 =
  // 60, and ten of the forty letters remain.
  const std::string excerpt = match_excerpt(dotted + "needle", terms);
  // Fails if the excerpt begins in the middle of a two-byte letter.
  EXPECT_TRUE(base::utf8::is_valid(excerpt));
  EXPECT_TRUE(excerpt.starts_with("…İ")) << excerpt;
  EXPECT_TRUE(excerpt.ends_with("needle"));
}

}  // namespace
}  // namespace agent_tools::chat_setup
