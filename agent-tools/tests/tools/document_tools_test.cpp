// The document tools through their entries: each call opens a fresh page (served by a fake
// pool) through the document manager and is judged by its answer and by the page's text
// afterwards ("title | body markdown").
#include <agent_tools/document_manager.hpp>
#include <agent_tools/tools/edit.hpp>
#include <agent_tools/tools/edit_tools.hpp>
#include <agent_tools/tools/read.hpp>
#include <agent_tools/tools/table_tools.hpp>

#include <fake_pool.hpp>

#include <editor_core/yjs/plugin.hpp>
#include <editor_core_test/builders.hpp>

#include <runtime/runtime.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace agent_tools::tools {
namespace {

using editor_core::model::Node;
using editor_headless::HeadlessSession;
using editor_headless::test::FakePool;
using nlohmann::json;
namespace t = editor_core::test;

using Tool = runtime::Task<std::expected<std::string, ToolError>> (*)(DocumentManager&, std::string);

// A title; a heading; paragraphs with a bold run and non-ASCII text; nested and task lists;
// a quote; a code block; an image; two top-level tables (the second with a table nested in
// a cell) around a paragraph; a cell of two paragraphs.
const Node& rich_page() {
  // The positions expected in the search test are sums over this page, so an added or removed
  // character or block shifts the numbers after it. The title's twelve characters plus its two
  // edges fill 1..15, the heading takes 15..25, and the paragraph after it, with 36 characters,
  // takes 25..63. Characters are counted, not bytes: é and ï add one each.
  static const Node page = t::doc(
      t::title("Reading list"), t::h(2, "Overview"), t::p("Plain ", t::bold("bold word"), " and café naïve text."),
      t::p("Second paragraph here."),
      t::bullet_list(t::li(t::p("first item"), t::bullet_list(t::li(t::p("nested item"))))),
      t::task_list(t::task_item(false, t::p("buy milk")), t::task_item(true, t::p("done task"))),
      t::blockquote(t::p("a quoted line")), t::code_block("let x = 1;"), t::image("https://e.com/a.png", "A cat"),
      t::node("table", {{"num_columns", 3}}, {t::table_row(t::table_cell(t::p("Series")), t::table_cell(t::p("Chapter")), t::table_cell(t::p("Note"))),
               t::table_row(t::table_cell(t::p("One Piece")), t::table_cell(t::p("Ch. 1179")),
                            t::table_cell(t::p("Ch. 1179"))),
               t::table_row(t::table_cell(t::p("Naruto")), t::table_cell(t::p("Ch. 700"), t::p("ended")),
                            t::table_cell(t::p("done")))}),
      t::p("between"),
      t::table(t::table_row(t::table_cell(t::p("Key")), t::table_cell(t::p("Value"))),
               t::table_row(t::table_cell(t::p("outer"), t::table(t::table_row(t::table_cell(t::p("inner"))))),
                            t::table_cell(t::p("v1")))));
  return page;
}

const Node& plain_page() {
  // "beta" and "gamma", the words the array test swaps, occur once each and not in the title, so a
  // first-occurrence replacement in the text read back hits the same place as the tool.
  static const Node page = t::doc(t::title("Notes"), t::p("alpha beta"), t::p("gamma"));
  return page;
}

// Lets a test run a tool end to end: the test puts a page into the pool, and the manager gets it
// from there when an id is opened. GoogleTest builds a new fixture for each test, so the store,
// the pool and the page count do not carry over from one test to the next.
class DocumentToolsTest : public ::testing::Test {
 public:
  // A fatal failure here keeps GoogleTest from running the test body, so test bodies may use the
  // manager without a null check.
  void SetUp() override {
    auto opened = sync_lib::LocalStore::open(memory);
    ASSERT_TRUE(opened) << opened.error().to_string();
    // The manager works on the same pool object the fixture keeps, which is how a test can set the
    // served page or look at the subscriptions later. The store is moved out of the result, so
    // `opened` must not be used after this.
    manager = std::make_unique<DocumentManager>(DocumentSessionInputs{.pool = pool, .local_store = std::move(*opened)});
  }

  // Both texts have the form "title | body", read through the manager and not taken from the built
  // node. The answer holds the tool's success text, or "error: " followed by the rendered error,
  // so one string comparison covers both results.
  struct Outcome {
    std::string before;
    std::string answer;
    std::string after;
  };

  // Serves `page` under a new id, calls `tool` with `arguments` plus that id, and reads the
  // page back.
  Outcome call(Tool tool, const Node& page, json arguments) {
    // The counter is raised first and padded to twelve digits, so the first page ends in
    // 000000000001. Afterwards `pages` still names the page just served, and two tests rebuild the
    // id from it to open that page again.
    const std::string id = fmt::format("00000000-0000-4000-8000-{:012}", ++pages);
    editor_core::yjs::CollaborationPlugin plugin(t::schema());
    // An EXPECT and not an ASSERT, because GoogleTest's fatal assertions need a function that
    // returns void.
    EXPECT_TRUE(plugin.populate_from_doc(page));
    // Must happen before the id is first opened by text_of below, since the pool holds a single
    // served page and this assignment replaces the previous one.
    pool->server_page = plugin.get_yjs_state();
    // Adding a key works on a JSON object but not on an array, so calls in array form have to
    // bypass this method and pass their own id to the tool.
    arguments["document_id"] = id;
    std::string before = text_of(id);
    auto answer = rt.block_on(tool(*manager, arguments.dump()));
    return {std::move(before), answer ? *answer : "error: " + answer.error().render(), text_of(id)};
  }
  // Takes read access and returns a string built inside the callback, so nothing refers to the
  // session once the call is over. If the page cannot be opened, the result is the word
  // "unreadable", which then stands in the comparison instead of a page text.
  std::string text_of(const std::string& id) {
    auto text = rt.block_on(manager->open_document(
        id, DocumentAccess::Read, [](HeadlessSession& session) -> std::expected<std::string, ToolError> {
          const Node& doc = session.state().doc();
          // The title has to be added by hand: document_text is given the title along with the
          // other blocks but leaves it out, so a page with nothing else gives an empty body.
          return edit::node_text(doc.child(0)) + " | " + edit::document_text(doc.content().nodes());
        }));
    return text ? *text : "unreadable";
  }

  // Declared first and therefore destroyed last, so the manager, the store and the pool are torn
  // down while the runtime still exists. Keep it above them.
  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
  std::shared_ptr<FakePool> pool = std::make_shared<FakePool>();
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  // Null until SetUp has opened the local store, because the manager takes that store when it is
  // constructed.
  std::unique_ptr<DocumentManager> manager;
  int pages = 0;
};

// One row of the table-driven tests: call `tool` on `page` with `arguments`, then compare the
// answer and the page text. Since the expected page is described as edits to the text before the
// call, a case spells out just the part that changes.
struct Case {
  const char* label;
  Tool tool;
  // A reference, so it must name a node that outlives the generated test parameters. The page
  // functions return function-local statics for this reason; a page built in place inside a Case
  // would dangle.
  const Node& page;
  // Without "document_id", which call() adds once it has made the id.
  json arguments;
  // "{body}" stands for the page's body text before the call.
  std::string answer;
  // What changes in the page's text ("title | body"); none: unchanged.
  std::vector<std::pair<std::string, std::string>> edits;
};

// Ends the expected answer of the text-not-found cases. The marker can stand for the whole body
// because the pages used with it have less than 500 bytes of body text; a longer body would be cut
// and end in "...".
const std::string kExcerpt = "\n\n--- Current document excerpt ---\n{body}";

// GoogleTest finds this overload through the argument's namespace and prints the label when a case
// fails. That is the way to tell which case it was, because the labels contain spaces, which test
// names may not, and the tests are named by their index instead.
void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

// "Notes" is in the title and not in the body, so searching for it shows that the title is left
// out. The third task has no "checked" attribute at all, unlike the first, which has it set to
// false. There is no table, which the add_table_entry failure relies on.
const Node& edit_page() {
  static const Node page =
      t::doc(t::title("Notes"), t::h(1, "Plan"), t::p("Plain ", t::bold("bold word"), " café text."), t::p("Second para."),
             t::task_list(t::task_item(false, t::p("buy milk")), t::task_item(true, t::p("done task")),
                          t::node("task_item", {}, {t::p("no state")})),
             t::blockquote(t::p("quoted")));
  return page;
}

// "Ch. 1179" stands twice in one row, so a case can tell which of two equal cells is taken. The
// two tables differ in width, three columns against two, so the number of cells in a new row shows
// which table it was added to. Naruto's row ends the first table: after "One Piece" and before the
// last row are the same place.
const Node& table_page() {
  static const Node page = t::doc(
      t::title("T"),
      t::node("table", {{"num_columns", 3}},
              {t::table_row(t::table_cell(t::p("Series")), t::table_cell(t::p("Chapter")), t::table_cell(t::p("Note"))),
               t::table_row(t::table_cell(t::p("One Piece")), t::table_cell(t::p("Ch. 1179")),
                            t::table_cell(t::p("Ch. 1179"))),
               t::table_row(t::table_cell(t::p("Naruto")), t::table_cell(t::p("Ch. 700"), t::p("ended")),
                            t::table_cell(t::p("done")))}),
      t::p("between"),
      t::table(t::table_row(t::table_cell(t::p("Key")), t::table_cell(t::p("Value"))),
               t::table_row(t::table_cell(t::p("k1")), t::table_cell(t::p("v1")))));
  return page;
}

// With one row, deleting it leaves no row behind, so the table itself has to go. The paragraph
// "after" shows that the rest of the page stays.
const Node& single_row_page() {
  static const Node page = t::doc(t::title("T"), t::table(t::table_row(t::table_cell(t::p("only")), t::table_cell(t::p("row")))),
                                  t::p("after"));
  return page;
}

// Changes the first occurrence only: in "| Ch. 1179 | Ch. 1179 |" a search for "Ch. 1179" would
// touch the left cell. If `from` is missing, a failure is recorded and the text comes back
// unchanged, so a mistyped expectation is reported at its source as well as in the later
// comparison.
std::string replace(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Adds the Case parameter to the fixture, so that each case runs as a test of its own with its own
// store, pool and manager.
class ToolTableTest : public DocumentToolsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ToolTableTest, AnswersAndLeavesThePage) {
  const Case& c = GetParam();
  const Outcome outcome = call(c.tool, c.page, c.arguments);
  // Cuts at the first " | " and skips its three characters: in "Notes | # Plan" it is found at 5
  // and the body starts at 8. Table rows contain the same separator, but later, so this holds as
  // long as no title contains it.
  const std::string before_body = outcome.before.substr(outcome.before.find(" | ") + 3);
  const std::size_t marker = c.answer.find("{body}");
  EXPECT_EQ(outcome.answer, marker == std::string::npos ? c.answer : replace(c.answer, "{body}", before_body));
  // The edits run in order, each on the result of the one before, over title and body together. A
  // case without edits thus demands that the page is exactly as it was, which is how the error
  // cases prove that nothing was written.
  std::string after = outcome.before;
  for (const auto& [from, to] : c.edits) after = replace(after, from, to);
  EXPECT_EQ(outcome.after, after);
}


// The extent of the match decides the result. Inside a block the text is swapped and other
// characters stay: taking "old wo" out of the bold "bold word" leaves bold "b" and "rd" around a
// plain "ee". A match over several blocks replaces those blocks whole, so "para.\n\n- [ ] buy"
// with a blank replacement removes the paragraph and the entire list, with the two tasks it never
// mentioned. An empty search means the start of the first body text, here just before "Plan" and
// after the hash sign.
INSTANTIATE_TEST_SUITE_P(
    ReplaceContent, ToolTableTest,
    ::testing::Values(
        Case{"swap inside a bold word", &edit::replace_content, edit_page(), {{"search", "old wo"}, {"replacement", "ee"}},
             "Replaced content successfully.", {{"**bold word**", "**b**ee**rd**"}}},
        Case{"markdown in a swap is literal", &edit::replace_content, edit_page(), {{"search", "Second"}, {"replacement", "*New*"}},
             "Replaced content successfully.", {{"Second para.", "*New* para."}}},
        Case{"non-ASCII before the match", &edit::replace_content, edit_page(), {{"search", "text."}, {"replacement", "words!"}},
             "Replaced content successfully.", {{"café text.", "café words!"}}},
        Case{"paragraphs across their blank line", &edit::replace_content, edit_page(),
             {{"search", "café text.\n\nSecond"}, {"replacement", "Merged **one**\n\nand two"}}, "Replaced content successfully.",
             {{"Plain **bold word** café text.\n\nSecond para.", "Merged **one**\n\nand two"}}},
        Case{"a heading by its hash signs", &edit::replace_content, edit_page(), {{"search", "# Plan"}, {"replacement", "## Goals"}},
             "Replaced content successfully.", {{"# Plan", "## Goals"}}},
        Case{"an empty replacement deletes only a phrase inside a block", &edit::replace_content, edit_page(),
             {{"search", "café "}, {"replacement", ""}}, "Replaced content successfully.",
             {{"café text.", "text."}}},
        Case{"an empty replacement of a whole block deletes it", &edit::replace_content, edit_page(),
             {{"search", "Second para."}, {"replacement", ""}}, "Replaced content successfully.",
             {{"Second para.\n\n", ""}}},
        Case{"a blank replacement across blocks deletes them", &edit::replace_content, edit_page(),
             {{"search", "para.\n\n- [ ] buy"}, {"replacement", "  "}}, "Replaced content successfully.",
             {{"Second para.\n\n- [ ] buy milk\n- [x] done task\n- [ ] no state\n\n", ""}}},
        Case{"an empty search inserts before the first body text", &edit::replace_content, edit_page(),
             {{"search", ""}, {"replacement", "My "}}, "Replaced content successfully.",
             {{"# Plan", "# My Plan"}}},
        Case{"text only in the title", &edit::replace_content, edit_page(), {{"search", "Notes"}, {"replacement", "X"}},
             "error: [RETRYABLE] Text not found: 'Notes'" + kExcerpt, {}}),
    [](const auto& info) { return std::to_string(info.index); });

// New content goes between top-level blocks: after "buy milk" means after the whole task list, so
// "Later" lands before the quote and not between two tasks. The failures differ in kind. A wrong
// position or a missing anchor is not retryable, while an anchor that is not on the page is, and
// its message carries the excerpt from which a better anchor can be picked.
INSTANTIATE_TEST_SUITE_P(
    InsertContent, ToolTableTest,
    ::testing::Values(
        Case{"start", &edit::insert_content, edit_page(), {{"content", "Intro"}, {"position", "start"}},
             "Content inserted successfully.", {{"# Plan", "Intro\n\n# Plan"}}},
        Case{"end", &edit::insert_content, edit_page(), {{"content", "## Outro\n\nbye"}, {"position", "end"}},
             // Before the page's closing empty paragraph, not after a blank line.
             "Content inserted successfully.", {{"\u200b", "## Outro\n\nbye\n\n\u200b"}}},
        Case{"before", &edit::insert_content, edit_page(), {{"content", "- one"}, {"position", "before"}, {"anchor", "Second para."}},
             "Content inserted successfully.", {{"Second para.", "- one\n\nSecond para."}}},
        Case{"after", &edit::insert_content, edit_page(), {{"content", "Later"}, {"position", "after"}, {"anchor", "buy milk"}},
             "Content inserted successfully.", {{"> quoted", "Later\n\n> quoted"}}},
        Case{"positions are compared exactly", &edit::insert_content, edit_page(), {{"content", "x"}, {"position", "Start"}},
             "error: [NOT_RETRYABLE] Invalid position 'Start'. Must be one of: start, end, before, after", {}},
        Case{"after without an anchor", &edit::insert_content, edit_page(), {{"content", "x"}, {"position", "after"}},
             "error: [NOT_RETRYABLE] 'anchor' is required when position is 'after'", {}},
        Case{"an anchor not found", &edit::insert_content, edit_page(), {{"content", "x"}, {"position", "before"}, {"anchor", "nope"}},
             "error: [RETRYABLE] Text not found: 'nope'" + kExcerpt, {}}),
    [](const auto& info) { return std::to_string(info.index); });

// A task is found by part of its text, and a task without a "checked" attribute counts as open, so
// its first toggle checks it. "quoted" is on the page but in no task, hence not found. toggle_mark
// sets a state and does not flip it: asking for what is already there succeeds and changes
// nothing. For document_title, a missing new_title reads the title, whereas an empty one clears
// it, leaving " |" at the front of the page text.
INSTANTIATE_TEST_SUITE_P(
    TasksMarksTitle, ToolTableTest,
    ::testing::Values(
        Case{"toggle an open task", &edit::toggle_task, edit_page(), {{"task_text", "milk"}}, "Toggled task: 'milk'",
             {{"- [ ] buy milk", "- [x] buy milk"}}},
        Case{"toggle a done task", &edit::toggle_task, edit_page(), {{"task_text", "done"}}, "Toggled task: 'done'",
             {{"- [x] done", "- [ ] done"}}},
        Case{"a task without checked becomes checked", &edit::toggle_task, edit_page(), {{"task_text", "no state"}},
             "Toggled task: 'no state'", {{"- [ ] no state", "- [x] no state"}}},
        Case{"no such task", &edit::toggle_task, edit_page(), {{"task_text", "quoted"}},
             "error: [RETRYABLE] Text not found: 'quoted'" + kExcerpt, {}},
        Case{"a mark already as asked", &edit::toggle_mark, edit_page(), {{"text", "bold word"}, {"mark", "bold"}, {"enable", true}},
             "Applied bold mark on 'bold word'.", {}},
        Case{"a mark already absent", &edit::toggle_mark, edit_page(), {{"text", "Second"}, {"mark", "code"}, {"enable", false}},
             "Removed code mark on 'Second'.", {}},
        Case{"applying a mark", &edit::toggle_mark, edit_page(), {{"text", "Second"}, {"mark", "italic"}, {"enable", true}},
             "Applied italic mark on 'Second'.", {{"Second para.", "*Second* para."}}},
        Case{"removing a mark", &edit::toggle_mark, edit_page(), {{"text", "bold word"}, {"mark", "bold"}, {"enable", false}},
             "Removed bold mark on 'bold word'.", {{"**bold word**", "bold word"}}},
        Case{"an empty text cannot be marked", &edit::toggle_mark, edit_page(), {{"text", ""}, {"mark", "bold"}, {"enable", true}},
             "error: [NOT_RETRYABLE] Failed to apply bold mark on ''", {}},
        Case{"mark names are exact", &edit::toggle_mark, edit_page(), {{"text", "Second"}, {"mark", "Bold"}, {"enable", true}},
             "error: [NOT_RETRYABLE] Invalid mark 'Bold'. Must be one of: highlight, underline, bold, italic, strikethrough, code", {}},
        Case{"reading the title", &edit::document_title, edit_page(), json::object(), "Notes", {}},
        Case{"setting the title", &edit::document_title, edit_page(), {{"new_title", "Plans für 2027"}},
             "Title set to: 'Plans für 2027'", {{"Notes |", "Plans für 2027 |"}}},
        Case{"clearing the title", &edit::document_title, edit_page(), {{"new_title", ""}}, "Title set to: ''",
             {{"Notes |", " |"}}}),
    [](const auto& info) { return std::to_string(info.index); });


INSTANTIATE_TEST_SUITE_P(
    ModifyTable, ToolTableTest,
    ::testing::Values(
        Case{"a row after the anchor's", &table::modify_table, table_page(),
             {{"operation", "add_row"}, {"anchor_text", "One Piece"}, {"position", "after"}}, "Table row added.",
             {{"| Naruto", "| \u200b | \u200b | \u200b |\n| Naruto"}}},
        Case{"an anchor in no cell falls back to the first table's last row", &table::modify_table, table_page(),
             {{"operation", "add_row"}, {"anchor_text", "zzz"}, {"position", "before"}}, "Table row added.",
             {{"| Naruto", "| \u200b | \u200b | \u200b |\n| Naruto"}}},
        Case{"values padded and dropped, anchor in other case, any position", &table::modify_table, table_page(),
             {{"operation", "add_row"}, {"anchor_text", "one piece"}, {"position", "middle"}, {"values", {"A", "", "C", "D"}}},
             "Table row added.", {{"| Naruto", "| A | \u200b | C |\n| Naruto"}}},
        Case{"an empty values list reads as none", &table::modify_table, table_page(),
             {{"operation", "add_row"}, {"anchor_text", "Key"}, {"position", "after"}, {"values", json::array()}}, "Table row added.",
             {{"| k1", "| \u200b | \u200b |\n| k1"}}},
        Case{"a delete anchor is case-sensitive", &table::modify_table, table_page(),
             {{"operation", "delete_row"}, {"anchor_text", "one piece"}}, "error: [RETRYABLE] Text not found: 'one piece'" + kExcerpt, {}},
        Case{"a delete ignores its position", &table::modify_table, table_page(),
             {{"operation", "delete_row"}, {"anchor_text", "Naruto"}, {"position", "nonsense"}}, "Table row deleted.",
             {{"\n| Naruto | Ch. 700 <br> ended | done |", ""}}},
        Case{"the only row goes with its table", &table::modify_table, single_row_page(),
             {{"operation", "delete_row"}, {"anchor_text", "only"}}, "Table row deleted.", {{"| only | row |\n| --- | --- |\n\n", ""}}},
        Case{"a column after", &table::modify_table, table_page(),
             {{"operation", "add_column"}, {"anchor_text", "v1"}, {"position", "after"}}, "Table column added.",
             {{"| Key | Value |\n| --- | --- |\n| k1 | v1 |",
                     "| Key | Value | \u200b |\n| --- | --- | --- |\n| k1 | v1 | \u200b |"}}},
        Case{"a column delete", &table::modify_table, table_page(), {{"operation", "delete_column"}, {"anchor_text", "Ch. 700"}},
             "Table column deleted.",
             {{"| Series | Chapter | Note |\n| --- | --- | --- |\n| One Piece | Ch. 1179 | Ch. 1179 |\n| Naruto | Ch. 700 <br> ended | done |",
                     "| Series | Note |\n| --- | --- |\n| One Piece | Ch. 1179 |\n| Naruto | done |"}}},
        Case{"a column position checked after the anchor", &table::modify_table, table_page(),
             {{"operation", "add_column"}, {"anchor_text", "v1"}, {"position", "Before"}},
             "error: [NOT_RETRYABLE] Invalid position 'Before'. Must be 'before' or 'after'.", {}},
        Case{"add_row needs a position even with values", &table::modify_table, table_page(),
             {{"operation", "add_row"}, {"anchor_text", "x"}, {"values", {"a"}}},
             "error: [NOT_RETRYABLE] 'position' is required for add_row operation", {}},
        Case{"add_column needs a position", &table::modify_table, table_page(), {{"operation", "add_column"}, {"anchor_text", "x"}},
             "error: [NOT_RETRYABLE] 'position' is required for add_column operation", {}},
        Case{"a deletion needs an anchor", &table::modify_table, table_page(), {{"operation", "delete_row"}},
             "error: [NOT_RETRYABLE] missing field `anchor_text`", {}}),
    [](const auto& info) { return std::to_string(info.index); });

// A row is matched on its cells' text joined without a separator, so "PieceCh." spans "One Piece"
// and "Ch. 1179". Within the row the cell's value is tried first and the column second, where a
// column is named by its header: "Chapter" leads to the second cell of Naruto's row. The empty row
// anchor with "Value" passes over the first table, which has no such column, and changes the
// header cell of the second. An added entry is fitted to the first table's width, dropping
// "surplus" or filling up with empty cells.
INSTANTIATE_TEST_SUITE_P(
    TableCells, ToolTableTest,
    ::testing::Values(
        Case{"by value, the row's first such cell", &table::update_table_cell, table_page(),
             {{"row_anchor", "One Piece"}, {"search", "Ch. 1179"}, {"new_value", "Ch. 1200"}}, "Updated cell to 'Ch. 1200'.",
             {{"| Ch. 1179 | Ch. 1179 |", "| Ch. 1200 | Ch. 1179 |"}}},
        Case{"a row anchor across two cells", &table::update_table_cell, table_page(),
             {{"row_anchor", "PieceCh."}, {"search", "Ch. 1179"}, {"new_value", "x"}}, "Updated cell to 'x'.",
             {{"| Ch. 1179 | Ch. 1179 |", "| x | Ch. 1179 |"}}},
        Case{"an empty search takes the row's first cell", &table::update_table_cell, table_page(),
             {{"row_anchor", "Naruto"}, {"search", ""}, {"new_value", "Boruto"}}, "Updated cell to 'Boruto'.",
             {{"| Naruto", "| Boruto"}}},
        Case{"by column when the value is missing; two paragraphs become one", &table::update_table_cell, table_page(),
             {{"row_anchor", "Naruto"}, {"search", "zzz"}, {"column_anchor", "Chapter"}, {"new_value", "Ch. 701"}},
             "Updated cell to 'Ch. 701'.", {{"Ch. 700 <br> ended", "Ch. 701"}}},
        Case{"anchor_text as the column", &table::update_table_cell, table_page(),
             {{"row_anchor", "Naruto"}, {"anchor_text", "Note"}, {"new_value", "ok"}}, "Updated cell to 'ok'.",
             {{"| done |", "| ok |"}}},
        Case{"the header row itself", &table::update_table_cell, table_page(),
             {{"row_anchor", ""}, {"column_anchor", "Value"}, {"new_value", "Val"}}, "Updated cell to 'Val'.",
             {{"| Value |", "| Val |"}}},
        Case{"neither value nor column", &table::update_table_cell, table_page(), {{"row_anchor", "Naruto"}, {"new_value", "x"}},
             "error: [RETRYABLE] Text not found: 'row='Naruto''" + kExcerpt, {}},
        Case{"an entry after the first table's last row", &table::add_table_entry, table_page(),
             {{"values", {"Bleach", "Ch. 686", "done", "surplus"}}}, "Table row added.",
             {{"| done |\n", "| done |\n| Bleach | Ch. 686 | done |\n"}}},
        Case{"an empty entry", &table::add_table_entry, table_page(), {{"values", json::array()}}, "Table row added.",
             {{"| done |\n", "| done |\n| \u200b | \u200b | \u200b |\n"}}},
        Case{"no top-level table", &table::add_table_entry, edit_page(), {{"values", {"x"}}},
             "error: [RETRYABLE] Text not found: ''" + kExcerpt, {}}),
    [](const auto& info) { return std::to_string(info.index); });

// These calls go to the tools directly with raw argument strings, because call() could neither
// pass text that is not JSON nor leave out the page. No page is served here, so an answer that
// came from the page itself would not match the expected messages.
TEST_F(DocumentToolsTest, RefusalsBeforeOpeningLeaveThePoolAlone) {
  struct Refusal {
    Tool tool;
    std::string arguments;
    std::string error;
  };
  // In array form the arguments are positional, so a wrong length is reported with the number of
  // elements the struct has. Names must match exactly: the trailing space in "add_row " is enough
  // to refuse it. The stub takes no manager, so a lambda without captures, which converts to a
  // function pointer, gives it the Tool signature; its text is not JSON and the answer is still
  // the stub's own message.
  const Refusal refusals[] = {
      {&table::modify_table, R"({"document_id":"#9","operation":"add_row ","anchor_text":"x"})",
       "Invalid operation 'add_row '. Must be one of: add_row, delete_row, add_column, delete_column"},
      {&table::modify_table, R"(["#1","delete_row"])", "invalid length 2, expected struct ModifyTableArgs with 5 elements"},
      {&edit::toggle_mark, R"({"document_id":"#1","text":"a","mark":"Bold","enable":true})",
       "Invalid mark 'Bold'. Must be one of: highlight, underline, bold, italic, strikethrough, code"},
      {&edit::toggle_mark, R"({"document_id":"#1","text":"a","mark":"bold","enable":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {&read::search_document, R"(["#1"])", "invalid length 1, expected struct SearchDocumentArgs with 2 elements"},
      {&table::update_table_cell, R"({"document_id":"#1","new_value":"x"})", "missing field `row_anchor`"},
      {&table::add_table_entry, R"({"document_id":"#1","values":[1]})", "invalid type: integer `1`, expected a string"},
      {[](DocumentManager&, std::string arguments) { return search_workspace_stub(std::move(arguments)); },
       "not even JSON", "search_workspace is handled by the client dispatch layer"},
  };
  for (const Refusal& r : refusals) {
    auto answer = rt.block_on(r.tool(*manager, r.arguments));
    // Fatal, because reading error() from a result that holds a value is undefined behaviour.
    ASSERT_FALSE(answer) << r.arguments;
    EXPECT_EQ(answer.error().message(), r.error) << r.arguments;
    EXPECT_FALSE(answer.error().retryable()) << r.arguments;
  }
  // Checked once after the loop, so it covers all the refusals together: a single one that got as
  // far as subscribing to a page would leave an entry here.
  EXPECT_TRUE(pool->subscribed.empty());
}

// Covers the three outcomes of a search: a match of the whole query, a weaker match on its leading
// words, and no match. The answers are compared in full, so the wording of the hints is part of
// what is tested.
TEST_F(DocumentToolsTest, SearchDocumentEntriesHintsAndFallback) {
  const std::string generic =
      "To ADD content near this block: insert_content(content=..., position=\"before\"|\"after\", anchor=...). To CHANGE "
      "this text: replace_content(search=..., replacement=...).";
  const std::string table_text =
      "| Series | Chapter | Note |\n| --- | --- | --- |\n| One Piece | Ch. 1179 | Ch. 1179 |\n| Naruto | Ch. 700 <br> ended | done |";
  // Shared by two answers. A full match in a table goes on with advice and an example taken from
  // the table's first data row, while a match by leading words stops after the column names.
  const std::string table_hint_start =
      "This is a table cell. Call update_table_cell — NOT replace_content. Table columns: Series, Chapter, Note.";
  struct Search {
    const char* query;
    std::string answer;
  };
  // Queries are trimmed and compared without regard to case, so "  BOLD word " finds "bold word".
  // A hit is shown as its whole top-level block: "MILK" returns both tasks and the list's range
  // 120..147. When the full query fails, leading words are tried: "bold word missing here" still
  // finds the paragraph through "bold word", with a shorter hint, and "one piece's chapter" finds
  // the table through "one piece". "zzz" has no shorter prefix to try.
  const Search searches[] = {
      {"  BOLD word ",
       "Found 1 match(es):\n\nFound in paragraph (positions 25-63):\n```\nPlain **bold word** and café naïve text.\n```\nEdit hint: " +
           generic},
      {"ch. 700", "Found 1 match(es):\n\nFound in table_cell (positions 178-288):\n```\n" + table_text + "\n```\nEdit hint: " +
                      table_hint_start +
                      " row_anchor = text from the row's first column. search = the exact current content of the cell you "
                      "want to change. Example: update_table_cell(row_anchor=\"One Piece\", search=\"Ch. 1179\", "
                      "new_value=\"Ch. 1200\")"},
      {"overview",
       "Found 1 match(es):\n\nFound in heading (positions 15-25):\n```\n## Overview\n```\nEdit hint: To ADD content near this "
       "block: insert_content(content=..., position=\"before\"|\"after\", anchor=\"Overview\"). To CHANGE this text: "
       "replace_content(search=\"Overview\", replacement=...). The node type (heading) is preserved automatically."},
      {"nested",
       "Found 1 match(es):\n\nFound in list_item (positions 87-120):\n```\n- first item\n  - nested item\n```\nEdit hint: To "
       "ADD content near this block: insert_content(content=..., position=\"before\"|\"after\", anchor=\"first item\n  - "
       "nested item\"). To CHANGE this text: replace_content(search=\"first item\n  - nested item\", replacement=...). The "
       "node type (list_item) is preserved automatically."},
      {"MILK", "Found 1 match(es):\n\nFound in task_list_item (positions 120-147):\n```\n- [ ] buy milk\n- [x] done task\n```\n"
               "Edit hint: " + generic},
      {"x = 1", "Found 1 match(es):\n\nFound in code_block (positions 164-176):\n```\n```\nlet x = 1;\n```\n```\nEdit hint: " +
                    generic},
      {"a cat", "Found 1 match(es):\n\nFound in paragraph (positions 176-178):\n```\n[image: A cat]\n```\nEdit hint: " + generic},
      {"READING", "Found 1 match(es):\n\nFound in title:\n```\nReading list\n```\nEdit hint: Use document_title(new_title=...) "
                  "to change the title."},
      {"bold word missing here", "Found 1 match(es):\n\nFound in paragraph (positions 25-63):\n```\nPlain **bold word** and café "
                                 "naïve text.\n```\nEdit hint: Use replace_content or insert_content."},
      {"one piece's chapter", "Found 1 match(es):\n\nFound in table_cell (positions 178-288):\n```\n" + table_text +
                                  "\n```\nEdit hint: " + table_hint_start},
      {"zzz", "No matches found for 'zzz'."},
      // The only prefix, "x", is shorter than 2 bytes.
      {"x yy", "No matches found for 'x yy'."},
      {" \t ", "error: [NOT_RETRYABLE] query cannot be empty"},
  };
  for (const Search& search : searches) {
    // Serves the page again under a new id for each query, so the expected positions do not depend
    // on the queries before.
    EXPECT_EQ(call(&read::search_document, rich_page(), {{"query", search.query}}).answer, search.answer) << search.query;
  }
}

TEST(QueryPiecesTest, EverySeparatorSplits) {
  // Spaces, the apostrophe and the no-break space split alike. Neighbouring separators are not
  // merged, so the two spaces after "s" give one empty piece between them, and the space at the
  // end gives an empty last piece: seven pieces in all.
  EXPECT_EQ(read::query_pieces("one piece's  ch\u00a0x "), (std::vector<std::string>{"one", "piece", "s", "", "ch", "x", ""}));
  EXPECT_EQ(read::query_pieces("word"), (std::vector<std::string>{"word"}));
}

// The writer does not escape asterisks: the model shows that the swap stayed plain text.
TEST(ReplaceInStateTest, MarkdownInASwapStaysTextAndAMarkedWordLosesNothingElse) {
  // Works on an editor state without a manager, so the resulting nodes can be compared directly
  // and not through their markdown.
  auto state = editor_core::model::EditorState::create(
      t::doc(t::title("T"), t::p("say ", t::bold("bold word"), " here")), t::schema());
  ASSERT_TRUE(edit::replace_in_state("here", "*there*", t::schema(), t::default_markdown_parsers(), state));
  ASSERT_TRUE(edit::replace_in_state("old", "ea", t::schema(), t::default_markdown_parsers(), state));
  // Taking "old" out of the bold "bold word" leaves bold "b" and bold " word", and "ea" between
  // them is plain, not bold. If "*there*" had been parsed, an italic run would stand in place of
  // the literal asterisks.
  EXPECT_EQ(state.doc().child(1), t::p("say ", t::bold("b"), "ea", t::bold(" word"), " *there*"));
}

TEST_F(DocumentToolsTest, TheExcerptOfALongPageIsItsFirst500Bytes) {
  const Node long_page = t::doc(t::title("Long"), t::p(std::string(300, 'a')), t::p(std::string(300, 'b')));
  const Outcome outcome = call(&edit::toggle_task, long_page, {{"task_text", "zzz"}});
  // The cut counts the separator too: 300 letters a, two line breaks and 198 letters b make 500
  // bytes, and the three dots come on top. The title is not part of the excerpt.
  EXPECT_EQ(outcome.answer, "error: [RETRYABLE] Text not found: 'zzz'\n\n--- Current document excerpt ---\n" +
                                std::string(300, 'a') + "\n\n" + std::string(198, 'b') + "...");
  EXPECT_EQ(outcome.after, outcome.before);
}

TEST_F(DocumentToolsTest, ArraysReadLikeObjects) {
  // The object form goes first and through call(), which also serves the page that the array form
  // then edits again.
  const Outcome by_object = call(&edit::replace_content, plain_page(), {{"search", "beta"}, {"replacement", "delta"}});
  EXPECT_EQ(by_object.after, replace(by_object.before, "beta", "delta"));
  const std::string id = fmt::format("00000000-0000-4000-8000-{:012}", pages);
  // The elements stand in the order document id, search, replacement. The id must be the one just
  // served, so it is rebuilt from `pages` without raising it.
  auto answer = rt.block_on(edit::replace_content(*manager, json::array({id, "gamma", "omega"}).dump()));
  ASSERT_TRUE(answer) << answer.error().render();
  // Compared with the text after the first edit, so this also shows that the first change was kept
  // when the second call opened the same page.
  EXPECT_EQ(text_of(id), replace(by_object.after, "gamma", "omega"));
}

TEST_F(DocumentToolsTest, TheCursorStaysInTheAnchorCellAfterAnInvalidPosition) {
  // No values are given here, and in that case a wrong position is refused. With values, add_row
  // accepts any position, so adding some would make this call succeed.
  const Outcome outcome =
      call(&table::modify_table, table_page(), {{"operation", "add_row"}, {"anchor_text", "v1"}, {"position", "below"}});
  EXPECT_EQ(outcome.answer, "error: [NOT_RETRYABLE] Invalid position 'below'. Must be 'before' or 'after'.");
  const std::string id = fmt::format("00000000-0000-4000-8000-{:012}", pages);
  // Opens the same id a second time and reads the selection the failed call left behind, which
  // works because the selection is kept between two openings through one manager.
  auto head = rt.block_on(manager->open_document(
      id, DocumentAccess::Read, [](HeadlessSession& session) -> std::expected<std::size_t, ToolError> {
        return session.state().selection().head();
      }));
  ASSERT_TRUE(head);
  // The cursor stands at the start of "v1", so the anchor was selected before the position was
  // judged. A refused call thus leaves the text alone but not necessarily the selection.
  EXPECT_EQ(*head, t::position_of(table_page(), "v1"));
}

}  // namespace
}  // namespace agent_tools::tools
