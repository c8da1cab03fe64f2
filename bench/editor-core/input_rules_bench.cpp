// Typing at the end of a long paragraph in a 10,000-paragraph document, with the default
// input rules (none of which fires) and, as the baseline in the same run, with none: the
// difference is what the rules cost a keystroke.
#include <editor_core/extensions/input_rule.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core_test/builders.hpp>

#include <benchmark/benchmark.h>

#include "large_document.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using editor_core::extensions::InputRule;
using editor_core::model::EditorState;
using editor_core::model::Node;

constexpr int kTyped = 1'000;
constexpr int kParagraphLength = 500;

// Plain words and spaces: no shorthand any rule looks for.
std::string plain_text(int length) {
  static const std::string words = "the quick brown fox jumps over a lazy dog while typing ";
  std::string text;
  for (int i = 0; i < length; ++i) text += words[static_cast<std::size_t>(i) % words.size()];
  return text;
}

// The large document with its middle paragraph replaced by one of 500 characters, and the
// position at that paragraph's end.
std::pair<Node, std::size_t> document_and_end() {
  const Node& plain = editor_bench::large_document();
  std::vector<Node> children(plain.content().begin(), plain.content().end());
  std::size_t index = editor_bench::kParagraphs / 2;
  children[index] = editor_core::test::p(plain_text(kParagraphLength));
  Node document = plain.with_content(editor_core::model::Fragment(std::move(children)));
  if (!document.validate_tree()) std::abort();
  std::size_t end = editor_bench::text_start_of(document, index) + kParagraphLength;
  return {document, end};
}

void type_one_by_one(benchmark::State& state, const std::vector<InputRule>& rules) {
  auto [document, end] = document_and_end();
  const EditorState start = EditorState::create(document, editor_core::test::schema(), std::pair{end, end});
  const std::string typed = plain_text(kTyped);
  for (auto _ : state) {
    EditorState editor = start;
    for (char c : typed) editor.insert_text(std::string_view(&c, 1), rules);
    benchmark::DoNotOptimize(editor.doc());
    if (editor.selection().head() != end + kTyped) state.SkipWithError("a rule fired or the text went astray");
  }
  state.counters["per_keystroke"] =
      benchmark::Counter(static_cast<double>(kTyped), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_BaselineTypingWithoutRules(benchmark::State& state) { type_one_by_one(state, {}); }
BENCHMARK(BM_BaselineTypingWithoutRules)->Unit(benchmark::kMillisecond);

void BM_TypingWithDefaultRules(benchmark::State& state) {
  const std::vector<InputRule> rules = editor_core::test::default_input_rules();
  if (rules.size() != 21) state.SkipWithError("expected the 21 default rules");
  type_one_by_one(state, rules);
}
BENCHMARK(BM_TypingWithDefaultRules)->Unit(benchmark::kMillisecond);

}  // namespace
