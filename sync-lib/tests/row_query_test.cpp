// The row query: its statement, the filter and sort cases one by one, and random files and
// queries whose answer must equal that of the plain statement run by python3's sqlite3;
// then the reader of the stored sort.
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "datasource_fixture.hpp"
#include "python_oracle.hpp"
#include "row_query_reference.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/row_query.hpp"
#include "sync_lib/sort_specs.hpp"

namespace sync_lib::datasource_store {
namespace {

class RowQueryTest : public sync_lib::testing::DatasourceFileTestBase {
 public:
  RowQueryTest() : DatasourceFileTestBase("row-query", "ds") {}

  // Goes through the current store, so a test that assigns another store redirects exec() and the
  // insert helpers below to that file as well.
  SqlConnection& connection() { return *store.connection; }

  // A failed ASSERT in a helper returns from the helper alone; the calling test is marked as
  // failed but goes on.
  void exec(std::string_view sql, std::vector<SqlValue> params = {}) {
    const auto done = connection().execute(sql, params);
    ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().display();
  }
  // The id doubles as the name, since ?1 is bound to both. A deleted column keeps its row in
  // _columns with the flag set, which is different from a column that was never inserted.
  void column(std::string_view id, std::string_view type, std::string_view config, double order_key,
              bool is_primary = false, bool is_deleted = false) {
    exec("INSERT INTO _columns (id, name, column_type, config_json, order_key, is_primary, deleted) "
         "VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6)",
         {id, type, config, order_key, is_primary ? 1 : 0, is_deleted ? 1 : 0});
  }
  // The fixed times and authors, and the document id derived from the row id (r4 gives doc-r4),
  // let a test check that each field lands in its own place.
  void row(std::string_view id, double order_key, bool is_deleted = false) {
    exec("INSERT INTO _rows (id, order_key, document_id, created_at, modified_at, created_by, modified_by, deleted) "
         "VALUES (?1, ?2, 'doc-' || ?1, 7, 8, 'ann', 'bob', ?3)",
         {id, order_key, is_deleted ? 1 : 0});
  }
  // nullopt stores a cell whose value is NULL. That is a third state beside having no cell at all
  // and having a cell with empty text, and the filters are tested on each of them.
  void cell(std::string_view row_id, std::string_view column_id, std::optional<std::string> value_json) {
    exec("INSERT OR REPLACE INTO _cells (row_id, column_id, value_json, hlc) VALUES (?1, ?2, ?3, 1)",
         {row_id, column_id, value_json ? SqlValue(*value_json) : SqlValue()});
  }

  // The ids of the page, after checking that every way of reading it agrees.
  std::vector<std::string> ids(const RowQuery& query) {
    // Each query runs through both the fast path and the plain statement, and whole rows are
    // compared, cells included. An expected id list in a test therefore checks both.
    const auto rows = query_rows(connection(), query);
    EXPECT_TRUE(rows.has_value()) << rows.error().to_string();
    const auto reference = query_rows_reference(connection(), query);
    EXPECT_TRUE(reference.has_value());
    // The expectations above do not stop the function, so this keeps a failed result from being
    // dereferenced below.
    if (!rows || !reference) return {};
    EXPECT_EQ(*rows, *reference);
    std::vector<std::string> out;
    for (const auto& row : *rows) out.push_back(row.id);
    return out;
  }
};

// The text goes in unescaped, so a caller must pass it already JSON-escaped. The compact form
// without spaces matters because Equals compares the stored bytes: 50% becomes
// {"type":"Text","value":"50%"}.
std::string text_cell(std::string_view text) { return fmt::format(R"({{"type":"Text","value":"{}"}})", text); }
// The number is taken as text and written without quotes, so a test can store spellings such as
// 3.0 or 1e999 exactly as given.
std::string number_cell(std::string_view number) { return fmt::format(R"({{"type":"Number","value":{}}})", number); }
std::string select_cell(std::string_view id) { return fmt::format(R"({{"type":"Select","value":"{}"}})", id); }

TEST_F(RowQueryTest, TheStatementBindsEveryOutsideValue) {
  struct Case {
    RowQuery query;
    std::string ending;
    std::size_t params;
  };
  // The counts follow from the bindings. An Equals filter binds column and value, IsEmpty the
  // column alone, together 3. A sort binds its column six times, four in the term that puts
  // missing values last and two in the key, so two sorts give 12.
  const std::vector<Case> cases = {
      {{{}, {}, 500, 0}, " ORDER BY r.order_key ASC LIMIT ?", 1},
      {{{}, {}, std::nullopt, 20}, " ORDER BY r.order_key ASC LIMIT -1 OFFSET ?", 1},
      {{{}, {}, 5, 20}, " LIMIT ? OFFSET ?", 2},
      {{}, "FROM _rows r WHERE r.deleted = 0 ORDER BY r.order_key ASC", 0},
      {{{}, {{"x'); DROP TABLE _rows; --", "v", FilterOp::Equals}, {"x", "", FilterOp::IsEmpty}}, std::nullopt, 0},
       " AND EXISTS (SELECT 1 FROM _cells c0 WHERE c0.row_id = r.id AND c0.column_id = ? AND c0.value_json = ?)"
       " AND NOT EXISTS (SELECT 1 FROM _cells c1 WHERE c1.row_id = r.id AND c1.column_id = ? AND c1.value_json IS "
       "NOT NULL AND c1.value_json != '') ORDER BY r.order_key ASC",
       3},
      {{{{"a", true}, {"b'", false}}, {}, std::nullopt, 0}, "END) ASC, r.order_key ASC", 12},
  };
  for (const auto& c : cases) {
    const auto statement = reference_statement(connection(), c.query);
    EXPECT_TRUE(statement.sql.ends_with(c.ending)) << statement.sql;
    EXPECT_EQ(statement.params.size(), c.params) << statement.sql;
    // Neither the hostile column id nor the quoted one may show up in the text; they may reach the
    // statement as parameters only.
    EXPECT_EQ(statement.sql.find("DROP"), std::string::npos);
    EXPECT_EQ(statement.sql.find("b'"), std::string::npos);
  }
  const auto two_sorts = reference_statement(connection(), {{{"a", true}, {"b", false}}, {}, std::nullopt, 0}).sql;
  // The first and the last occurrence are the same, so the stored order is added once, after both
  // sorts, and not after each of them.
  EXPECT_EQ(two_sorts.find(", r.order_key ASC"), two_sorts.rfind(", r.order_key ASC"));
}

TEST_F(RowQueryTest, FiltersSortsAndPages) {
  // The primary column has order key 2.0, behind num at 1.0, so that the cell order checked at the
  // end can tell primary first from plain column order.
  column("name", "text", "{}", 2.0, true);
  column("num", "number", "{}", 1.0);
  column("sel", "select",
         R"({"options":[{"id":"b","label":"beta","color":"red"},{"id":"a","label":"Alpha","color":"red"},)"
         R"({"id":"g","label":"gamma","color":"red"}]})",
         3.0);
  // These options lack a color, so the list is not used and the stored ids are compared instead:
  // x, y, z give r3, r1, r2. By label, z is a and y is b, which would put r2 before r1.
  column("nocolor", "select", R"({"options":[{"id":"z","label":"a"},{"id":"y","label":"b"}]})", 4.0);
  column("multi", "multi_select",
         R"({"options":[{"id":"b","label":"beta","color":"red"},{"id":"a","label":"Alpha","color":"red"}]})", 5.0);
  column("check", "checkbox", "{}", 6.0);
  // Removed, yet with the lowest order key. Its cells are still read and can still be filtered and
  // sorted on.
  column("gone", "text", "{}", 0.5, false, true);
  for (int index = 1; index <= 8; ++index) row(fmt::format("r{}", index), index);
  // Order key 0.0 would put this row first in each unsorted page if deleted rows were not left
  // out, and its cell matches the 50% filters.
  row("dead", 0.0, true);
  cell("dead", "name", text_cell("50%"));

  cell("r1", "name", text_cell("50%"));
  cell("r2", "name", text_cell("500"));
  cell("r3", "name", text_cell("a_b"));
  cell("r4", "name", text_cell("axb"));
  // The same value as r1 with spaces after the colons: Contains finds it, Equals does not.
  cell("r5", "name", R"({"type": "Text", "value": "50%"})");
  // r6, r7 and r8 hold an empty text value, NULL and empty JSON text. IsEmpty looks at the stored
  // JSON, so it keeps r7 and r8 but not r6, whose JSON is not empty.
  cell("r6", "name", text_cell(""));
  cell("r7", "name", std::nullopt);
  cell("r8", "name", "");

  cell("r1", "num", number_cell("9"));
  cell("r2", "num", number_cell("10"));
  cell("r3", "num", number_cell("-1.5"));
  // Casting this text to a number reads its leading digits, so r4 counts as 12 and leads the
  // descending order before 10, 9 and -1.5.
  cell("r4", "num", R"({"type":"Number","value":"12abc"})");
  // Invalid JSON counts as no value, so r5 sorts after the numbers in both directions.
  cell("r5", "num", "{broken");

  // Labels are compared without case, so Alpha, beta and gamma take places 0, 1 and 2. An unknown
  // id takes place 3, after the known ones and still before rows without a value; descending order
  // therefore begins with it.
  cell("r1", "sel", select_cell("g"));
  cell("r2", "sel", select_cell("b"));
  cell("r3", "sel", select_cell("a"));
  cell("r4", "sel", select_cell("unknown"));
  // Ties with r3 on the same option. The stored order breaks the tie ascending even when the sort
  // descends, so r3 precedes r6 both ways.
  cell("r6", "sel", select_cell("a"));

  cell("r1", "nocolor", select_cell("y"));
  cell("r2", "nocolor", select_cell("z"));
  cell("r3", "nocolor", select_cell("x"));

  // The first element decides: b puts r1 at place 1, a puts r2 at place 0. The empty list has no
  // first element and takes place 2, but it is still a value, so descending order puts r3 first
  // rather than among the rows without a cell.
  cell("r1", "multi", R"({"type":"MultiSelect","value":["b","a"]})");
  cell("r2", "multi", R"({"type":"MultiSelect","value":["a"]})");
  cell("r3", "multi", R"({"type":"MultiSelect","value":[]})");

  // Booleans come out of the JSON as 1 and 0, so false sorts before true.
  cell("r1", "check", R"({"type":"Checkbox","value":true})");
  cell("r2", "check", R"({"type":"Checkbox","value":false})");
  cell("r3", "check", R"({"type":"Checkbox","value":true})");

  cell("r4", "gone", text_cell("kept"));

  using Ids = std::vector<std::string>;
  const auto filter = [](std::string column_id, std::string value, FilterOp op) {
    return RowFilter{std::move(column_id), std::move(value), op};
  };
  struct Case {
    std::string name;
    RowQuery query;
    Ids expected;
  };
  // The two-sort case shows how the keys nest. Checked r3 and r1 come first, ordered by their
  // labels Alpha and gamma, then unchecked r2. Rows without a checkbox follow, and among them the
  // second sort still applies: r6 with a label, r4 with an unknown option, then the rest.
  const std::vector<Case> cases = {
      {"all live rows in stored order", {}, {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8"}},
      {"limit and offset", {{}, {}, 3, 2}, {"r3", "r4", "r5"}},
      {"offset without limit", {{}, {}, std::nullopt, 6}, {"r7", "r8"}},
      {"Contains 50% is no wildcard", {{}, {filter("name", "50%", FilterOp::Contains)}}, {"r1", "r5"}},
      {"Contains an underscore matches only one", {{}, {filter("name", "a_b", FilterOp::Contains)}}, {"r3"}},
      {"Contains matches the type tag", {{}, {filter("name", "text", FilterOp::Contains)}}, {"r1", "r2", "r3", "r4", "r5", "r6"}},
      {"Equals byte for byte", {{}, {filter("name", text_cell("50%"), FilterOp::Equals)}}, {"r1"}},
      {"NotEquals keeps rows without a cell",
       {{}, {filter("name", text_cell("50%"), FilterOp::NotEquals)}},
       {"r2", "r3", "r4", "r5", "r6", "r7", "r8"}},
      {"IsEmpty keeps no cell, NULL and the empty text", {{}, {filter("check", "", FilterOp::IsEmpty)}}, {"r4", "r5", "r6", "r7", "r8"}},
      {"IsEmpty does not keep an empty text value", {{}, {filter("name", "", FilterOp::IsEmpty)}}, {"r7", "r8"}},
      {"two filters on one column c0 and c1",
       {{}, {filter("name", "5", FilterOp::Contains), filter("name", "%", FilterOp::Contains)}},
       {"r1", "r5"}},
      {"a filter on a missing column", {{}, {filter("none", "", FilterOp::IsNotEmpty)}}, {}},
      {"a filter on a removed column", {{}, {filter("gone", "kept", FilterOp::Contains)}}, {"r4"}},
      {"numbers descending, no value last",
       {{{"num", true}}, {}, 500},
       {"r4", "r2", "r1", "r3", "r5", "r6", "r7", "r8"}},
      {"numbers ascending", {{{"num", false}}, {}, 3}, {"r3", "r1", "r2"}},
      {"select by label", {{{"sel", false}}, {}, 500}, {"r3", "r6", "r2", "r1", "r4", "r5", "r7", "r8"}},
      {"select by label descending", {{{"sel", true}}, {}, 500}, {"r4", "r1", "r2", "r3", "r6", "r5", "r7", "r8"}},
      {"select page in the middle", {{{"sel", false}}, {}, 3, 1}, {"r6", "r2", "r1"}},
      {"options without color sort by id", {{{"nocolor", false}}, {}, 500}, {"r3", "r1", "r2", "r4", "r5", "r6", "r7", "r8"}},
      {"multi-select by first option, an empty list after them",
       {{{"multi", false}}, {}, 500},
       {"r2", "r1", "r3", "r4", "r5", "r6", "r7", "r8"}},
      {"multi-select descending keeps an empty list before no cell",
       {{{"multi", true}}, {}, 500},
       {"r3", "r1", "r2", "r4", "r5", "r6", "r7", "r8"}},
      {"checkboxes as 0 and 1", {{{"check", false}}, {}, 500}, {"r2", "r1", "r3", "r4", "r5", "r6", "r7", "r8"}},
      {"two sorts, then order_key", {{{"check", true}, {"sel", false}}, {}, 500}, {"r3", "r1", "r2", "r6", "r4", "r5", "r7", "r8"}},
      {"sorted and filtered", {{{"num", true}}, {filter("name", "50", FilterOp::Contains)}, 2}, {"r2", "r1"}},
      {"a removed column sorts as text", {{{"gone", true}}, {}, 2}, {"r4", "r1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.query), c.expected) << c.name;

  // This filter selects r4 alone, the one row with a cell in the removed column.
  const auto rows = query_rows(connection(), {{}, {filter("gone", "kept", FilterOp::Contains)}}).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].document_id, "doc-r4");
  EXPECT_EQ(rows[0].created_by, "ann");
  EXPECT_EQ(rows[0].created_at, 7);
  EXPECT_EQ(rows[0].modified_at, 8);
  std::vector<std::string> columns;
  for (const auto& row_cell : rows[0].cells) columns.push_back(row_cell.column_id);
  // name leads as primary despite its 2.0; gone at 0.5, num at 1.0 and sel at 3.0 follow, so the
  // removed column still takes its place.
  EXPECT_EQ(columns, (Ids{"name", "gone", "num", "sel"})) << "primary first, then in column order";

  // A row read alone is the row the query gives, cells and their order included; a deleted
  // or unknown row is none.
  const auto every_row = query_rows(connection(), {}).value();
  for (const auto& listed : every_row) {
    EXPECT_EQ(query_row(connection(), listed.id).value(), listed) << listed.id;
  }
  for (const char* missing : {"dead", "nobody"}) EXPECT_FALSE(query_row(connection(), missing).value()) << missing;
}

TEST_F(RowQueryTest, AFailureReturnsNoRows) {
  column("c", "number", "{}", 1.0);
  row("r1", 1.0);
  cell("r1", "c", number_cell("1"));
  // No column has this id, so the cell cannot be placed in column order and must not appear in the
  // row.
  cell("r1", "unknown", number_cell("1"));
  EXPECT_EQ(query_rows(connection(), {}).value()[0].cells.size(), 1u) << "a cell of no column is left out";

  // Fresh connections, so that no statement prepared before the change is reused.
  exec("ALTER TABLE _columns RENAME TO _columns_moved");
  // The second query sorts by a column whose type is kept in the missing table, yet the same
  // message is expected from both. Neither may return rows stripped of their cells.
  for (const auto& query : {RowQuery{}, RowQuery{{{"c", true}}, {}, 10}}) {
    EXPECT_EQ(query_rows(*open_connection(path.string()).value(), query).error().to_string(),
              "Other error: cell query failed: storage error: prepare failed: no such table: _columns");
  }
  // _columns is still missing here, but the message names _rows, so the rows are read before their
  // cells.
  exec("ALTER TABLE _rows RENAME TO _rows_moved");
  EXPECT_EQ(query_rows(*open_connection(path.string()).value(), {}).error().to_string(),
            "Other error: get_rows query failed: storage error: prepare failed: no such table: _rows");
}

// Option groups too large to read through the index are found by walking the rows in
// their stored order; the plain statement must agree on pages anywhere in them.
TEST_F(RowQueryTest, LargeGroupsAgreeWithThePlainStatement) {
  // The labels run against the ids, o1 being b and o2 being a, so an answer in id order would be
  // wrong.
  column("name", "text", "{}", 1.0, true);
  column("sel", "select",
         R"({"options":[{"id":"o1","label":"b","color":"red"},{"id":"o2","label":"a","color":"red"}]})", 2.0);
  column("num", "number", "{}", 3.0);
  std::mt19937 random(5);
  // One transaction for the whole load; without it SQLite would commit after each insert, which is
  // far slower.
  exec("BEGIN");
  // 7919 shares no factor with 2600, so the products modulo 2600 give each order key once: index 1
  // gets 119, index 2 gets 238. One row in fifty is deleted, which leaves 2548 live rows.
  for (int index = 0; index < 2600; ++index) {
    const auto id = fmt::format("r{}", index);
    // Distinct order keys, not in id order: the answer is then one exact list.
    row(id, static_cast<double>((index * 7919) % 2600), index % 50 == 0);
    // One draw splits the rows into about 90 percent o1, 5 percent o2, 2 percent an unknown option
    // and 3 percent without a cell, so one group is far larger than the others.
    const auto pick = random() % 100;
    if (pick < 90) cell(id, "sel", select_cell("o1"));
    else if (pick < 95) cell(id, "sel", select_cell("o2"));
    else if (pick < 97) cell(id, "sel", select_cell("zz"));
    if (random() % 3 != 0) cell(id, "num", number_cell(fmt::format("{}", random() % 40)));
    cell(id, "name", text_cell(random() % 2 == 0 ? "Apple" : "apple"));
  }
  exec("COMMIT");
  for (const bool descending : {false, true}) {
    // The first page lies at the start of the order, the second deep in it, after most of the
    // large group has been passed over.
    for (const auto& [limit, offset] : {std::pair{10u, 0u}, {60u, 2330u}}) {
      RowQuery query{{{"sel", descending}}, {}, limit, offset};
      // The walk returns an optional that is empty when it does not answer a query. An empty
      // optional does not equal a list of rows, so this also requires that the walk was used.
      EXPECT_EQ(query_rows_walked(connection(), query).value(), query_rows_reference(connection(), query).value())
          << descending << offset;
      query.filters = {{"num", "1", FilterOp::Contains}};
      // The filter leaves fewer rows, so the offset shrinks with it, from 2330 to 233, to stay
      // within the answer.
      query.offset = offset / 10;
      EXPECT_EQ(query_rows_walked(connection(), query).value(), query_rows_reference(connection(), query).value())
          << descending << offset << " filtered";
    }
  }
}

// ---- Random files against the plain statement in python3 ----

// Builds the plain statement from the query as written for the reader, runs it, and
// prints every live row, the page and the full ordering with each row's sort keys.
constexpr std::string_view kOracle = R"PY(
import json, math, sqlite3, sys
db = None

def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate")
    return dict(pairs)

def options_of(config):
    if not isinstance(config, str):
        return None
    try:
        value = json.loads(config, object_pairs_hook=no_duplicates)
    except Exception:
        return None
    names = ["format", "precision", "options", "include_time", "date_format", "width"]
    if isinstance(value, list):
        if len(value) != 6:
            return None
        value = dict(zip(names, value))
    if not isinstance(value, dict):
        return None
    options = value.get("options")
    if options is None:
        return None
    result = []
    for option in options:
        if isinstance(option, list) and len(option) == 3:
            option = dict(zip(["id", "label", "color"], option))
        if not isinstance(option, dict) or not all(isinstance(option.get(k), str) for k in ("id", "label", "color")):
            return None
        result.append(option)
    return result or None

def value_expression(column, path):
    return ("CASE WHEN json_valid((SELECT c.value_json FROM _cells c WHERE c.row_id = r.id AND c.column_id = ?)) "
            "THEN json_extract((SELECT c.value_json FROM _cells c WHERE c.row_id = r.id AND c.column_id = ?), '"
            + path + "') ELSE NULL END", [column, column])

def sort_key(column):
    found = db.execute("SELECT column_type, config_json FROM _columns WHERE id = ?1 AND deleted = 0", [column]).fetchone()
    kind, config = ("text", "{}")
    if found is not None and isinstance(found[0], str):
        kind, config = found
    expression, params = value_expression(column, "$.value")
    if kind == "number":
        return "CAST(" + expression + " AS REAL)", params
    if kind in ("select", "multi_select"):
        options = options_of(config)
        if options:
            options = sorted(options, key=lambda option: option["label"].lower())
            path = "$.value" if kind == "select" else "$.value[0]"
            text, out = "CASE ", []
            for position, option in enumerate(options):
                e, p = value_expression(column, path)
                text += "WHEN " + e + " = ? THEN ? "
                out += p + [option["id"], position]
            return text + "ELSE ? END", out + [len(options)]
        return expression, params
    return "lower(" + expression + ")", params

def filters_of(query):
    text, params = "", []
    for position, (column, value, op) in enumerate(query["filters"]):
        a = "c%d" % position
        head = " AND %s (SELECT 1 FROM _cells " + a + " WHERE " + a + ".row_id = r.id AND " + a + ".column_id = ?"
        if op == 0:
            text += head % "EXISTS" + " AND " + a + ".value_json = ?)"; params += [column, value]
        elif op == 1:
            text += head % "NOT EXISTS" + " AND " + a + ".value_json = ?)"; params += [column, value]
        elif op == 2:
            pattern = "%" + value.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_") + "%"
            text += head % "EXISTS" + " AND " + a + ".value_json LIKE ? ESCAPE '\\')"; params += [column, pattern]
        elif op == 3:
            text += head % "NOT EXISTS" + " AND " + a + ".value_json IS NOT NULL AND " + a + ".value_json != '')"; params += [column]
        else:
            text += head % "EXISTS" + " AND " + a + ".value_json IS NOT NULL AND " + a + ".value_json != '')"; params += [column]
    return text, params

def terms_of(query):
    terms = []
    for column, descending in query["sorts"]:
        e, p = value_expression(column, "$.value")
        terms.append(("CASE WHEN " + e + " IS NULL OR " + e + " = '' THEN 1 ELSE 0 END", p + p, "ASC"))
        k, kp = sort_key(column)
        terms.append((k, kp, "DESC" if descending else "ASC"))
    return terms

def run(query, paged, with_keys):
    terms = terms_of(query)
    select = "r.id, r.order_key, r.document_id, r.created_at, r.modified_at, r.created_by"
    params = []
    if with_keys:
        for text, p, _ in terms:
            select += ", " + text; params += p
    sql = "SELECT " + select + " FROM _rows r WHERE r.deleted = 0"
    f, fp = filters_of(query)
    sql += f; params += fp
    if not terms:
        sql += " ORDER BY r.order_key ASC"
    else:
        sql += " ORDER BY " + ", ".join(t + " " + d for t, _, d in terms) + ", r.order_key ASC"
        for _, p, _ in terms:
            params += p
    if paged:
        if query["limit"] is not None:
            sql += " LIMIT ?"; params.append(query["limit"])
            if query["offset"] != 0:
                sql += " OFFSET ?"; params.append(query["offset"])
        elif query["offset"] != 0:
            sql += " LIMIT -1 OFFSET ?"; params.append(query["offset"])
    return db.execute(sql, params).fetchall()

def plain(value):
    if isinstance(value, float) and not math.isfinite(value):
        return "float:" + repr(value)
    return value

def answer(spec):
    global db
    db = sqlite3.connect(spec["path"])
    rows = {}
    for row in db.execute("SELECT id, order_key, document_id, created_at, modified_at, created_by FROM _rows WHERE deleted = 0"):
        cells = db.execute("SELECT c.column_id, c.value_json FROM _cells c JOIN _columns col ON col.id = c.column_id "
                           "WHERE c.row_id = ?1 ORDER BY col.is_primary DESC, col.order_key ASC", [row[0]]).fetchall()
        rows[row[0]] = {"fields": list(row[1:]), "cells": [[c, v] for c, v in cells]}
    answers = []
    for query in spec["queries"]:
        page = [r[0] for r in run(query, True, False)]
        full = [[r[0], [plain(v) for v in r[6:]] + [r[1]]] for r in run(query, False, True)]
        answers.append({"page": page, "full": full})
    return {"rows": rows, "answers": answers}

print(json.dumps([answer(spec) for spec in json.load(open(sys.argv[1]))]))
)PY";

// Fills one file with odd values and then makes queries for it. The generator is held by
// reference, so successive files continue one sequence instead of repeating the same content.
struct RandomFile {
  std::mt19937& random;
  RowQueryTest& test;
  // Filled by build(), which has to run before query(): picking from an empty list would divide by
  // zero.
  std::vector<std::string> column_ids;

  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[random() % items.size()];
  }
  bool chance(int percent) { return static_cast<int>(random() % 100) < percent; }

  void build() {
    // By label without case the order is 0, aa, Alpha, alpha, beta, Gamma. The id o1 occurs twice
    // and its first place counts, so it sorts as aa at place 1, not as beta at 4. Alpha and alpha
    // tie and keep their listed order, o2 before o3. The last option is written as an array of id,
    // label and color.
    const std::string options =
        R"({"options":[{"id":"o1","label":"beta","color":"red"},{"id":"o2","label":"Alpha","color":"red"},)"
        R"({"id":"o3","label":"alpha","color":"red"},{"id":"o1","label":"aa","color":"red"},)"
        R"({"id":"","label":"0","color":"red"},["o4","Gamma","blue"]]})";
    struct Column {
      std::string id, type, config;
    };
    // sel-bare, sel-empty, sel-dup and multi-bare have option lists that give no usable options: a
    // missing color, an empty list, a repeated key and broken JSON. Sorting by them has to fall
    // back to the stored value.
    const std::vector<Column> columns = {
        {"name", "text", "{}"},
        {"num", "number", "{}"},
        {"sel", "select", options},
        {"sel-bare", "select", R"({"options":[{"id":"o1","label":"x"}]})"},
        {"sel-empty", "select", R"({"options":[]})"},
        {"sel-dup", "select", R"({"options":[],"options":[]})"},
        {"multi", "multi_select", options},
        {"multi-bare", "multi_select", "{oops"},
        {"date", "date", "{}"},
        {"check", "checkbox", "{}"},
        {"person", "person", "{}"},
        {"gone-num", "number", "{}"},
    };
    for (std::size_t index = 0; index < columns.size(); ++index) {
      // Order keys rise by one from 1.0, so cell order has no ties. The first column is primary,
      // and a name beginning with gone marks the column as removed.
      test.column(columns[index].id, columns[index].type, columns[index].config, 1.0 + static_cast<double>(index),
                  index == 0, columns[index].id.starts_with("gone"));
      column_ids.push_back(columns[index].id);
    }
    // Added after the loop, so it has no row in _columns. Cells are still stored under it, and
    // filters and sorts may name it, but rows must come back without those cells.
    column_ids.push_back("missing");

    // The pool mixes absent, broken and valid JSON for any column, whatever its type, so a number
    // column may hold text or a list. An entry listed twice, such as option o1, is drawn twice as
    // often.
    const std::vector<std::optional<std::string>> values = {
        std::nullopt, "", "{", "null", "[1,2]", R"({"type":"Text"})", R"({"value":null})",
        text_cell("apple"), text_cell("Apple"), text_cell("banana"), text_cell("50%"), text_cell("500"),
        text_cell("a_b"), text_cell("axb"), text_cell("back\\\\slash"), text_cell(""), text_cell("12abc"),
        text_cell("É"), text_cell("é"),
        number_cell("10"), number_cell("9"), number_cell("-1"), number_cell("2.5"), number_cell("0"),
        number_cell("3.0"), number_cell("1e999"), number_cell("10"),
        select_cell("o1"), select_cell("o2"), select_cell("o3"), select_cell("o4"), select_cell("zz"),
        select_cell("O1"), select_cell(""), select_cell("o1"), select_cell("o2"),
        R"({"type":"MultiSelect","value":["o2","o1"]})", R"({"type":"MultiSelect","value":[]})",
        R"({"type":"MultiSelect","value":["o4"]})",
        R"({"type":"Checkbox","value":true})", R"({"type":"Checkbox","value":false})",
        R"({"type":"Date","value":{"iso":"2024-01-02","include_time":false}})",
        R"({"type":"Person","value":["u1"]})", R"({"type":"Object","value":{"a":1}})",
    };
    // Zero rows is a possible draw, so an empty file can be among those tested.
    const int rows = static_cast<int>(random() % 30);
    for (int index = 0; index < rows; ++index) {
      const auto id = fmt::format("row-{}", index);
      // There are just 12 possible order keys, 0.0 to 5.5, so a file with more than 12 rows is
      // sure to have ties. The comparison of pages has to allow for them.
      test.row(id, static_cast<double>(random() % 12) / 2.0, chance(10));
      for (const auto& column_id : column_ids) {
        // Leaves the row without a cell in this column, which is not the same as the NULL that the
        // pool can supply.
        if (chance(35)) continue;
        auto value = pick(values);
        // This is 2^53 + 1, which a double cannot hold. Read as a real number it rounds to
        // 9007199254740992, and both sides must round alike.
        if (column_id == "num" && chance(2)) value = number_cell("9007199254740993");
        test.cell(id, column_id, value);
      }
    }
  }

  RowQuery query() {
    const std::vector<std::string> filter_values = {
        "", "Text", "value", "50%", "_", "\\", "a", "APPLE", "o1", text_cell("apple"), number_cell("10"), "{"};
    // Starts without limit and with offset 0, which stay in place when the draws below leave them
    // out.
    RowQuery query;
    const std::size_t filters = chance(50) ? 0 : random() % 4;
    for (std::size_t index = 0; index < filters; ++index) {
      // The five operators are drawn by number, 0 to 4, and the Python side branches on the same
      // numbers. Reordering the enum would make the two sides run different filters.
      query.filters.push_back({pick(column_ids), pick(filter_values), static_cast<FilterOp>(random() % 5)});
    }
    // Mostly one sort, otherwise none to three. A column can be drawn twice, so repeated sorts on
    // one column are covered as well.
    const std::size_t sorts = chance(60) ? 1 : random() % 4;
    for (std::size_t index = 0; index < sorts; ++index) query.sorts.push_back({pick(column_ids), chance(50)});
    // A limit of 0 can be drawn and must give an empty page; it is not the same as having no
    // limit.
    if (!chance(15)) query.limit = static_cast<std::uint32_t>(random() % 25);
    if (chance(50)) query.offset = static_cast<std::uint32_t>(random() % 10);
    return query;
  }
};

// Writes the query in the form that the Python program reads. A missing limit becomes null, which
// it takes as no LIMIT clause, while an offset of 0 is written as a number.
nlohmann::json query_json(const RowQuery& query) {
  nlohmann::json out = {{"sorts", nlohmann::json::array()}, {"filters", nlohmann::json::array()}};
  // The target is an array, so the two-element list is added as an inner pair, not as an object
  // entry.
  for (const auto& sort : query.sorts) out["sorts"].push_back({sort.column_id, sort.descending});
  for (const auto& filter : query.filters) {
    out["filters"].push_back({filter.column_id, filter.value, static_cast<int>(filter.op)});
  }
  out["limit"] = query.limit ? nlohmann::json(*query.limit) : nlohmann::json();
  out["offset"] = query.offset;
  return out;
}

std::string describe(const RowQuery& query) { return query_json(query).dump(); }

TEST_F(RowQueryTest, RandomFilesAnswerAsThePlainStatementInPython) {
  std::mt19937 random(2025);
  // Counts the queries that the index walk answered, so that the last check can tell a tested walk
  // from one that declined them.
  int walked = 0;
  int compared = 0;
  // One python3 run for all files: starting a process from this one is slow.
  std::vector<DatasourceStore> files;
  std::vector<std::vector<RowQuery>> queries_of;
  nlohmann::json specs = nlohmann::json::array();
  for (int file = 0; file < 12; ++file) {
    const auto file_path = folder / fmt::format("random-{}.sqlite", file);
    // exec() and the insert helpers work on the current store, so it has to be replaced before the
    // file is built.
    store = open(file_path.string(), "ds").value();
    exec("BEGIN");
    RandomFile generated{random, *this, {}};
    generated.build();
    exec("COMMIT");
    auto& queries = queries_of.emplace_back();
    for (int index = 0; index < 30; ++index) queries.push_back(generated.query());
    nlohmann::json spec = {{"path", file_path.string()}, {"queries", nlohmann::json::array()}};
    for (const auto& query : queries) spec["queries"].push_back(query_json(query));
    // The specs, the stores and the query lists grow together, and the answers are later matched
    // to them by position.
    specs.push_back(std::move(spec));
    files.push_back(std::move(store));
  }
  // Python opens the files by path, so each one has to be committed before this point. Its answers
  // come back in the order of the specs.
  const auto oracles = nlohmann::json::parse(test_peers::run_python(kOracle, specs.dump()));
  ASSERT_EQ(oracles.size(), files.size());
  for (std::size_t file = 0; file < files.size(); ++file) {
    // Makes this file's store current again, so that connection() below reads the file the answers
    // belong to.
    store = files[file];
    const auto& oracle = oracles[file];
    const auto& queries = queries_of[file];
    const auto& all_rows = oracle["rows"];
    for (std::size_t index = 0; index < queries.size(); ++index) {
      const auto& query = queries[index];
      const auto& answer = oracle["answers"][index];
      // The expected page cut from the full order: rows equal in every key may come in
      // either order, so the page is compared by the keys at each place.
      std::map<std::string, nlohmann::json> key_of;
      std::vector<nlohmann::json> expected_keys;
      // A row's key is the list of its sort terms followed by its order key. One sort gives three
      // entries: the missing-value flag, the sort value and the order key.
      for (const auto& entry : answer["full"]) key_of[entry[0].get<std::string>()] = entry[1];
      // Clamped, since an offset may lie past the last row: offset 9 with 4 rows begins and ends
      // at 4 and expects an empty page.
      const std::size_t begin = std::min<std::size_t>(query.offset, answer["full"].size());
      const std::size_t end =
          query.limit ? std::min<std::size_t>(begin + *query.limit, answer["full"].size()) : answer["full"].size();
      for (std::size_t place = begin; place < end; ++place) expected_keys.push_back(answer["full"][place][1]);
      // Checks the Python side against itself, its paged statement against the cut made here,
      // before its keys are used to judge the answers.
      ASSERT_EQ(answer["page"].size(), expected_keys.size()) << "the plain statement pages as cut";

      // An ASSERT inside the lambda leaves the lambda alone, so the remaining queries still run
      // after a mismatch.
      const auto check = [&](const std::vector<DatasourceRow>& rows, std::string_view how) {
        ASSERT_EQ(rows.size(), expected_keys.size()) << how << " " << describe(query);
        // In a tie, a repeated row would have the right key at both places; the set catches that.
        std::set<std::string> seen;
        for (std::size_t place = 0; place < rows.size(); ++place) {
          const auto& row = rows[place];
          // Has to come before the lookup below, which would insert a null key for an unknown id.
          // It also shows that the row is live and therefore present in all_rows.
          ASSERT_TRUE(key_of.contains(row.id)) << how << " " << row.id << " " << describe(query);
          EXPECT_EQ(key_of[row.id], expected_keys[place]) << how << " place " << place << " " << describe(query);
          EXPECT_TRUE(seen.insert(row.id).second);
          const auto& stored = all_rows[row.id];
          EXPECT_EQ(row.order_key, stored["fields"][0].get<double>());
          EXPECT_EQ(row.document_id, stored["fields"][1].get<std::string>());
          EXPECT_EQ(row.created_at, stored["fields"][2].get<std::int64_t>());
          EXPECT_EQ(row.modified_at, stored["fields"][3].get<std::int64_t>());
          EXPECT_EQ(row.created_by, stored["fields"][4].get<std::string>());
          // Cells are compared as an ordered list, so their order counts too, and a NULL value is
          // kept apart from empty text.
          nlohmann::json cells = nlohmann::json::array();
          for (const auto& row_cell : row.cells) {
            cells.push_back({row_cell.column_id, row_cell.value_json ? nlohmann::json(*row_cell.value_json) : nlohmann::json()});
          }
          EXPECT_EQ(cells, stored["cells"]) << how << " " << row.id;
        }
      };
      const auto rows = query_rows(connection(), query);
      ASSERT_TRUE(rows.has_value()) << rows.error().to_string();
      check(*rows, "query_rows");
      const auto by_index = query_rows_walked(connection(), query);
      ASSERT_TRUE(by_index.has_value()) << by_index.error().to_string();
      // An empty optional means that the walk does not take this kind of query. That is no
      // failure, and the query is then left out of the walked count.
      if (*by_index) {
        check(**by_index, "walked");
        ++walked;
      }
      ++compared;
    }
  }
  // Twelve files with 30 queries each make 360, so more than 72 must have been walked. Without
  // this the test would still pass if the walk declined each query.
  EXPECT_GT(walked, compared / 5) << "the index walk should answer many of the queries";
}

// ---- The stored sort ----

TEST(SortSpecs, ReadStrictlyOrNotAtAll) {
  using Sorts = std::optional<std::vector<RowSort>>;
  struct Case {
    std::string json;
    Sorts expected;
  };
  // One bad entry rejects the whole list, so a sort is not applied in part. An entry is an object
  // whose unknown fields are skipped, or an array of exactly two. The direction must be a string,
  // but anything other than desc in lower case means ascending. An empty list is a valid result,
  // distinct from no result.
  const std::vector<Case> cases = {
      {"[]", std::vector<RowSort>{}},
      {"null", std::nullopt},
      {R"({"column_id":"a","direction":"desc"})", std::nullopt},
      {R"( [{"column_id":"a","direction":"desc"}] )", std::vector<RowSort>{{"a", true}}},
      {R"([{"column_id":"a","direction":"DESC"}])", std::vector<RowSort>{{"a", false}}},
      {R"([{"direction":"asc","column_id":"a","view":"v1"},["b","desc"]])", std::vector<RowSort>{{"a", false}, {"b", true}}},
      {R"([{"column_id":"a","direction":"desc"},{"column_id":"b"}])", std::nullopt},
      {R"([["a","desc","x"]])", std::nullopt},
      {R"([["a"]])", std::nullopt},
      {R"([{"column_id":"a","direction":null}])", std::nullopt},
      {R"([{"column_id":"a","column_id":"b","direction":"desc"}])", std::nullopt},
      {R"([{"column_id":1,"direction":"desc"}])", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"([] x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sort_specs(c.json), c.expected) << c.json;
}

TEST_F(RowQueryTest, ThePersistedSortGivesTheQueryOrNone) {
  // Nothing has been stored yet, and that gives the plain query without sorts rather than an
  // error.
  EXPECT_EQ(persisted_sort_query(connection()), RowQuery{});
  ASSERT_TRUE(set_meta(connection(), "sort_specs", R"([{"column_id":"a","direction":"desc"},["b","asc"]])"));
  EXPECT_EQ(persisted_sort_query(connection()), (RowQuery{{{"a", true}, {"b", false}}, {}, std::nullopt, 0}));
  // Replaces the valid sort with one that lacks a direction. The result is no sort at all, not the
  // earlier one.
  ASSERT_TRUE(set_meta(connection(), "sort_specs", R"([{"column_id":"a"}])"));
  EXPECT_EQ(persisted_sort_query(connection()), RowQuery{});
  // A failing read ends the same way as an absent sort, so the rows can still be listed in their
  // stored order.
  exec("DROP TABLE _meta");
  EXPECT_EQ(persisted_sort_query(connection()), RowQuery{});
}

}  // namespace
}  // namespace sync_lib::datasource_store
