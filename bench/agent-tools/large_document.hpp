// A page of about 1 MB of text in 5,000 top-level blocks, for the assistant's benchmarks:
// marked paragraphs with accented text, headings, lists, task lists and a 500-row table in
// the middle (or one of a given size), ending on a paragraph that holds "the needle".
#pragma once

#include <editor_core/model/node.hpp>
#include <editor_core_test/builders.hpp>

#include <fmt/format.h>

#include <cstdlib>
#include <vector>

namespace agent_tools_bench {

namespace t = editor_core::test;
using editor_core::model::Node;

constexpr int kBlocks = 5'000;
constexpr int kTableRows = 500;

// The page with a table of `table_rows` rows.
inline Node build_large_document(int table_rows) {
  std::vector<t::Child> children;
  children.emplace_back(t::title("Quarterly notes"));
  for (int i = 0; i < kBlocks; ++i) {
    if (i == kBlocks / 2) {
      std::vector<t::Child> rows;
      for (int r = 0; r < table_rows; ++r) {
        rows.emplace_back(t::table_row(t::table_cell(t::p(fmt::format("Row {}", r))),
                                       t::table_cell(t::p(fmt::format("Zürich {}", r * 7))),
                                       t::table_cell(t::p("open"))));
      }
      children.emplace_back(t::node("table", {}, std::move(rows)));
    }
    switch (i % 5) {
      case 0:
        children.emplace_back(t::h(2, fmt::format("Section {} — résumé and the plan ahead", i)));
        break;
      case 1:
        children.emplace_back(t::bullet_list(t::li(t::p(fmt::format("Point {} about the naïve café plan — see the notes of the weekly meeting", i))),
                                             t::li(t::p(fmt::format("Point {} with more words in it — see the notes of the weekly meeting", i)))));
        break;
      case 2:
        children.emplace_back(
            t::task_list(t::task_item(i % 2 == 0, t::p(fmt::format("Task {}: review the Straße report — see the notes of the weekly meeting", i))),
                         t::task_item(false, t::p(fmt::format("Task {}: send the summary — see the notes of the weekly meeting", i)))));
        break;
      default:
        children.emplace_back(t::p(fmt::format("Paragraph {} opens with plain words, then ", i),
                                   t::bold(fmt::format("a bold claim {}", i)), " and ",
                                   t::italic("an italic aside about Ærøskøbing"),
                                   " before it closes on an ordinary sentence of about average length here. It goes on with a second "
                                   "sentence that names the Überlingen office, the café on the corner and the budget for the "
                                   "coming quarter."));
    }
  }
  children.emplace_back(t::p("The closing paragraph holds ", t::bold("the needle"), " near the end."));
  Node built = t::node("doc", {}, std::move(children));
  if (!built.validate_tree()) std::abort();
  return built;
}

inline const Node& large_document() {
  static const Node document = build_large_document(kTableRows);
  return document;
}

}  // namespace agent_tools_bench
