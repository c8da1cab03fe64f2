// The document diff that a remote change costs, in a 10,000-paragraph document: after one
// typed character and after one pasted paragraph, with the new tree built afresh (as a
// document read back from its Yjs form is) or sharing its unchanged children. Baseline:
// deep equality of the two fresh trees, the walk any diff has to make at least once.
#include <editor_core/yjs/diff.hpp>
#include <editor_core_test/builders.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using editor_core::model::Node;
using editor_core::model::Step;
namespace diff = editor_core::yjs::diff;
namespace t = editor_core::test;

constexpr int kParagraphs = 10'000;
constexpr int kEdited = kParagraphs / 2;

std::string paragraph_text(int index) {
  return "Paragraph " + std::to_string(index) + " holds a sentence of ordinary length, caf\xC3\xA9.";
}

enum class Edit { None, Typed, Pasted };

std::vector<t::Child> fresh_children(Edit edit) {
  std::vector<t::Child> children;
  children.emplace_back(t::title("A long document"));
  for (int i = 0; i < kParagraphs; ++i) {
    std::string text = paragraph_text(i);
    if (edit == Edit::Typed && i == kEdited) text.insert(10, "x");
    children.emplace_back(t::p(text));
    if (edit == Edit::Pasted && i == kEdited) children.emplace_back(t::p("A pasted paragraph of some length."));
  }
  return children;
}

const Node& old_document() {
  static const Node document = t::node("doc", {}, fresh_children(Edit::None));
  return document;
}

Node fresh_document(Edit edit) { return t::node("doc", {}, fresh_children(edit)); }

Node shared_document(Edit edit) {
  std::vector<t::Child> children;
  for (const Node& child : old_document().content()) children.emplace_back(child);
  if (edit == Edit::Typed) {
    std::string text = paragraph_text(kEdited);
    text.insert(10, "x");
    children[kEdited + 1] = t::p(text);
  } else {
    children.insert(children.begin() + kEdited + 2, t::p("A pasted paragraph of some length."));
  }
  return t::node("doc", {}, children);
}

void BM_BaselineNodesEqualFreshTrees(benchmark::State& state) {
  Node other = fresh_document(Edit::None);
  for (auto _ : state) {
    bool equal = diff::nodes_equal(old_document(), other);
    if (!equal) std::abort();
    benchmark::DoNotOptimize(equal);
  }
}

void run_diff(benchmark::State& state, const Node& new_document) {
  std::vector<Step> steps;
  for (auto _ : state) {
    steps.clear();
    diff::diff_documents(old_document(), new_document, 0, steps);
    benchmark::DoNotOptimize(steps.data());
  }
  if (steps.size() != 1) std::abort();
}

void BM_DiffTypedCharacterFreshTree(benchmark::State& state) { run_diff(state, fresh_document(Edit::Typed)); }
void BM_DiffTypedCharacterSharedTree(benchmark::State& state) { run_diff(state, shared_document(Edit::Typed)); }
void BM_DiffPastedParagraphFreshTree(benchmark::State& state) { run_diff(state, fresh_document(Edit::Pasted)); }
void BM_DiffPastedParagraphSharedTree(benchmark::State& state) { run_diff(state, shared_document(Edit::Pasted)); }

BENCHMARK(BM_BaselineNodesEqualFreshTrees)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiffTypedCharacterFreshTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiffTypedCharacterSharedTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiffPastedParagraphFreshTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiffPastedParagraphSharedTree)->Unit(benchmark::kMicrosecond);

}  // namespace
