// The HTML import's fixture table: foreign HTML and the blocks it becomes. The import
// test checks the blocks; the parser peer test checks that gumbo's tree of every HTML
// text is the tree of the browsers' parsing algorithm.
#pragma once

#include <editor_core_test/builders.hpp>

#include <string>
#include <vector>

namespace editor_core::test {

// One row of the table. The import test passes html through import_html with the default
// extensions and compares the entire result with blocks. The peer test uses only html, so adding a
// row extends both tests at once.
struct ImportCase {
  // Shown in front of the HTML when the import test fails on the row. It takes no part in a
  // comparison.
  std::string label;
  // Has to be valid UTF-8, because the peer test serialises every row's text with json::dump,
  // which by default throws on invalid bytes. The input with a stray 0xFF byte therefore stands in
  // WholePagesAndTheirHeads, outside this table.
  std::string html;
  // The expected top-level blocks in document order. An empty list is an expectation too: the
  // import must give nothing, as for a lone image or an empty table. Marks are built from the
  // inside out, so the outer element is the inner builder call: <b><i>x</i></b> is
  // italic(bold("x")).
  std::vector<model::Node> blocks;
};

// Takes the column count as an argument instead of counting the cells, so that a row states the
// number the import has to work out. In "uneven rows" the first row has two cells and the second
// one, and the expected count is 2 with the short row left unpadded.
inline Node table_of(std::uint64_t columns, std::vector<Child> rows) {
  return node("table", {{"num_columns", columns}}, std::move(rows));
}

// The function is inline, so test files linked into one program share a single table.
inline const std::vector<ImportCase>& import_cases() {
  // Built on the first call, after which the rows stay fixed. A namespace-scope table would
  // instead run the builders during static initialization, where the order between source files is
  // not defined. One raw string below uses the delimiter x because its text contains a closing
  // parenthesis followed by a quote, which would end a plain raw string early.
  static const std::vector<ImportCase> cases = {
      {"br at the top ends the run", "a<br>b", {p("a"), p("b")}},
      {"br inside p is a space", "<p>a<br>b</p>", {p("a", " ", "b")}},
      {"blank paragraphs dropped", "<p>word</p><p> </p><p></p>", {p("word")}},
      {"heading inside a div, then text", "<div><h2>word</h2>text</div>", {h(2, "word"), p("text")}},
      {"all six heading levels", "<h1>a</h1><h6>f</h6>", {h(1, "a"), h(6, "f")}},
      {"pre with code collapses white space", "<pre><code>line one\n  two</code></pre>",
       {code_block(code("line one two"))}},
      {"nested marks, outermost first", "<b><i>x</i></b>", {p(italic(bold("x")))}},
      {"repeated marks", "<b><strong>x</strong></b>", {p(bold(bold("x")))}},
      {"every mark element", "<u>u</u><s>s</s><del>d</del><strike>k</strike><code>c</code><mark>m</mark><em>e</em>",
       {p(underline("u"), strike("s"), strike("d"), strike("k"), code("c"), highlight("m"), italic("e"))}},
      {"a without href", "<a>x</a>", {p(link("", "x"))}},
      {"a keeps its href as text", R"x(<p><a href="javascript:alert(1)">x</a></p>)x", {p(link("javascript:alert(1)", "x"))}},
      {"an image alone", R"(<img src="x.png">)", {}},
      {"a paragraph holding only an image", R"(<p><img src="x.png"></p>)", {}},
      {"p, a line feed, then a table", "<p>a</p>\n<table><tr><td>c</td></tr></table>",
       {p("a"), p(" "), table_of(1, {table_row(table_cell(p("c")))})}},
      {"style and script content skipped", "<style>p { color: red }</style>text<script>alert(1)</script>",
       {p("text")}},
      {"span continues the run", "<span>a</span>b", {p("a", "b")}},
      {"font ends the run", "<font>a</font>b", {p("a"), p("b")}},
      {"no-break space alone is a space", "<p>x<b>\u00a0</b>y</p>", {p("x", bold(" "), "y")}},
      {"white space collapsed, ends kept", "<p>  a \n\t b  </p>", {p(" a b ")}},
      {"Unicode white space collapsed", "<p>a\u2003\u3000b</p>", {p("a b")}},
      {"blockquote", "<blockquote><p>q</p>r</blockquote>", {blockquote(p("q"), p("r"))}},
      {"an empty blockquote dropped", "<blockquote> </blockquote>", {}},
      {"ul of two items", "<ul><li>one</li><li>two</li></ul>", {bullet_list(li(p("one")), li(p("two")))}},
      {"ol item split at its paragraphs", "<ol><li><p>a</p><p>b</p></li></ol>", {ordered_list(li(p("a")), li(p("b")))}},
      {"paragraph, list, paragraph in one li", "<ul><li><p>a</p><ul><li>n</li></ul><p>b</p></li></ul>",
       {bullet_list(li(p("a"), bullet_list(li(p("n")))), li(p("b")))}},
      {"text then a nested list", "<ul><li>a<ol><li>n</li></ol></li></ul>",
       {bullet_list(li(p("a"), ordered_list(li(p("n")))))}},
      {"an empty li makes a blank list", "<ul><li></li></ul>", {}},
      {"a ul directly in a ul is ignored", "<ul><li>a</li><ul><li>n</li></ul></ul>", {bullet_list(li(p("a")))}},
      {"li elements at the top", "<li>a</li><li>b</li>", {bullet_list(li(p("a")), li(p("b")))}},
      {"a list item flattens other elements", "<ul><li><div>a</div><span>b</span><h3>c</h3></li></ul>",
       {bullet_list(li(p("a", "b", "c")))}},
      {"task list with checked cases",
       R"(<ul data-type="taskList"><li data-checked="true">  two   words  </li><li>x</li><li data-checked="TRUE">y</li></ul>)",
       {task_list(task_item(true, p("two   words")), task_item(false, p("x")), task_item(false, p("y")))}},
      {"b directly in a task item loses its mark", R"(<ul data-type="taskList"><li><b>bo</b> <i><b>x</b></i></li></ul>)",
       {task_list(task_item(false, p("bo", bold("x"))))}},
      {"b directly in a list item keeps its mark", "<ul><li><b>bo</b></li></ul>", {bullet_list(li(p(bold("bo"))))}},
      {"task item with paragraphs and a nested task list",
       R"(<ul data-type="taskList"><li data-checked="false"><p>a</p><ul data-type="taskList"><li data-checked="true">b</li></ul></li></ul>)",
       {task_list(task_item(false, p("a"), task_list(task_item(true, p("b")))))}},
      {"an empty task item", R"(<ul data-type="taskList"><li></li></ul>)", {}},
      {"uneven rows", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
       {table_of(2, {table_row(table_cell(p("a")), table_cell(p("b"))), table_row(table_cell(p("c")))})}},
      {"thead and tbody", "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>",
       {table_of(1, {table_row(table_cell(p("h"))), table_row(table_cell(p("d")))})}},
      {"an empty cell", "<table><tr><td></td></tr></table>", {table_of(1, {table_row(table_cell(p("")))})}},
      {"a cell of blocks", "<table><tr><td><p>a</p><ul><li>b</li></ul></td></tr></table>",
       {table_of(1, {table_row(table_cell(p("a"), bullet_list(li(p("b")))))})}},
      {"an empty table", "<table></table>", {}},
      {"a table in a list item flattens", "<ul><li>a<table><tr><td>b</td><td>c</td></tr></table></li></ul>",
       {bullet_list(li(p("a", "b", "c")))}},
      {"comments ignored", "<p>a<!-- c -->b</p>", {p("a", "b")}},
  };
  // Refers to the static table, so callers may keep references to rows while the tests run.
  return cases;
}

}  // namespace editor_core::test
