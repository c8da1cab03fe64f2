// Editing commands in the middle of a 10,000-paragraph document, beside resolving the same
// position: a caret move should cost a few resolutions, never a walk of the whole document.
#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/list_commands.hpp>
#include <editor_core/model/resolved_pos.hpp>
#include <editor_core_test/builders.hpp>

#include <benchmark/benchmark.h>

#include "large_document.hpp"

namespace {

using editor_core::model::EditorState;
using editor_core::model::Transaction;
namespace bc = editor_core::model::base_commands;
namespace lc = editor_core::model::list_commands;

using Command = bool (*)(const EditorState&, Transaction*);

std::size_t middle_position() {
  return editor_bench::text_start_of(editor_bench::large_document(), editor_bench::kParagraphs / 2) + 5;
}

void BM_BaselineResolve(benchmark::State& state) {
  const auto& document = editor_bench::large_document();
  std::size_t pos = middle_position();
  for (auto _ : state) benchmark::DoNotOptimize(document.resolve(pos));
}
BENCHMARK(BM_BaselineResolve);

// Any change of a block rebuilds the root's 10,000-entry child list once; commands that
// change the document are measured against typing one character at the same place.
void BM_BaselineInsertText(benchmark::State& state) {
  std::size_t pos = middle_position();
  EditorState editor =
      EditorState::create(editor_bench::large_document(), editor_core::test::schema(), std::pair{pos, pos});
  for (auto _ : state) {
    Transaction tr = editor.tr();
    if (!tr.insert_text(pos, "x")) state.SkipWithError("insert failed");
    benchmark::DoNotOptimize(tr.doc());
  }
}
BENCHMARK(BM_BaselineInsertText);

template <Command command>
void BM_Command(benchmark::State& state) {
  std::size_t pos = middle_position();
  EditorState editor =
      EditorState::create(editor_bench::large_document(), editor_core::test::schema(), std::pair{pos, pos});
  for (auto _ : state) {
    Transaction tr = editor.tr();
    if (!command(editor, &tr)) state.SkipWithError("command did not apply");
    benchmark::DoNotOptimize(tr.selection());
  }
}
BENCHMARK(BM_Command<bc::cursor_down>)->Name("BM_ArrowDown");
BENCHMARK(BM_Command<bc::word_right>)->Name("BM_AltArrowRight");
BENCHMARK(BM_Command<bc::split_block>)->Name("BM_SplitBlock");

// The list commands on item 500 of the 1,000-item list: Tab and Backspace at the start of
// its text, Enter in the middle, beside typing one character there.
std::size_t middle_item_text() {
  const auto& document = editor_bench::document_with_list();
  std::size_t list_pos = 1 + document.content().offset_of(editor_bench::kParagraphs / 2 + 1);
  const auto& list = document.child(editor_bench::kParagraphs / 2 + 1);
  return list_pos + 1 + list.content().offset_of(editor_bench::kListItems / 2) + 2;
}

void BM_ListBaselineInsertText(benchmark::State& state) {
  std::size_t pos = middle_item_text();
  EditorState editor =
      EditorState::create(editor_bench::document_with_list(), editor_core::test::schema(), std::pair{pos, pos});
  for (auto _ : state) {
    Transaction tr = editor.tr();
    if (!tr.insert_text(pos, "x")) state.SkipWithError("insert failed");
    benchmark::DoNotOptimize(tr.doc());
  }
}
BENCHMARK(BM_ListBaselineInsertText);

template <Command command>
void BM_ListCommand(benchmark::State& state) {
  std::size_t pos = middle_item_text() + static_cast<std::size_t>(state.range(0));
  EditorState editor =
      EditorState::create(editor_bench::document_with_list(), editor_core::test::schema(), std::pair{pos, pos});
  for (auto _ : state) {
    Transaction tr = editor.tr();
    if (!command(editor, &tr)) state.SkipWithError("command did not apply");
    benchmark::DoNotOptimize(tr.doc());
  }
}
bool tab(const EditorState& state, Transaction* tr) { return lc::sink_list_item("list_item", state, tr); }
bool enter(const EditorState& state, Transaction* tr) { return lc::split_list_item("list_item", state, tr); }
BENCHMARK(BM_ListCommand<tab>)->Name("BM_ListTab")->Arg(0);
BENCHMARK(BM_ListCommand<enter>)->Name("BM_ListEnter")->Arg(4);
BENCHMARK(BM_ListCommand<editor_core::model::list_keymap::backspace>)->Name("BM_ListBackspace")->Arg(0);

// Backspace: joining a paragraph into the one before and deleting a selected range of 100
// paragraphs between two lists (the lists' edge items emptied, lifted and repaired),
// beside deleting one character of the same document.
void BM_DeleteBaselineOneCharacter(benchmark::State& state) {
  std::size_t pos = middle_position();
  EditorState editor =
      EditorState::create(editor_bench::large_document(), editor_core::test::schema(), std::pair{pos, pos});
  for (auto _ : state) {
    Transaction tr = editor.tr();
    if (!tr.delete_range(pos - 1, pos)) state.SkipWithError("delete failed");
    benchmark::DoNotOptimize(tr.doc());
  }
}
BENCHMARK(BM_DeleteBaselineOneCharacter);

void BM_BackspaceJoin(benchmark::State& state) {
  std::size_t pos = editor_bench::text_start_of(editor_bench::large_document(), editor_bench::kParagraphs / 2);
  EditorState editor =
      EditorState::create(editor_bench::large_document(), editor_core::test::schema(), std::pair{pos, pos});
  for (auto _ : state) {
    Transaction tr = editor.tr();
    if (!bc::backspace(editor, &tr)) state.SkipWithError("backspace did not apply");
    benchmark::DoNotOptimize(tr.doc());
  }
}
BENCHMARK(BM_BackspaceJoin);

void BM_BackspaceRangeAcrossLists(benchmark::State& state) {
  const auto& document = editor_bench::document_with_two_lists();
  // From the start of the first list's last item's text to the end of the second list's
  // first item's text.
  std::size_t first_list = editor_bench::kParagraphs / 2 - 50;
  std::size_t second_list = editor_bench::kParagraphs / 2 + 51;
  const auto& first = document.child(first_list);
  std::size_t first_pos = 1 + document.content().offset_of(first_list);
  std::size_t from = first_pos + 1 + first.content().offset_of(editor_bench::kSmallListItems - 1) + 2;
  std::size_t second_pos = 1 + document.content().offset_of(second_list);
  std::size_t to = second_pos + 1 + document.child(second_list).child(0).node_size() - 2;
  EditorState editor = EditorState::create(document, editor_core::test::schema(), std::pair{from, to});
  for (auto _ : state) {
    Transaction tr = editor.tr();
    if (!bc::backspace(editor, &tr)) state.SkipWithError("backspace did not apply");
    benchmark::DoNotOptimize(tr.doc());
  }
}
BENCHMARK(BM_BackspaceRangeAcrossLists);

}  // namespace
