// The Yjs binding on a 10,000-paragraph formatted document (bold, italic and a link in
// every paragraph, a title first): the writer after one character typed in the middle,
// with its cache and without (every child compared and restated, as a baseline), a full
// rebuild into an empty document, and the reader of the whole fragment. npm yjs types
// the same character into the same document in the same run (vs_yjs: how many times
// faster we are; below 1 is slower), and its toJSON of the fragment stands beside the
// reader.
#include "large_document.hpp"

#include <editor_core/yjs/binding.hpp>
#include <editor_core/yjs/layout.hpp>
#include <editor_core/yjs/sync.hpp>
#include <editor_core_test/builders.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <peer_process.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace {

namespace t = editor_core::test;
using editor_core::model::Node;

constexpr int kParagraphs = 10'000;
constexpr std::size_t kMiddle = kParagraphs / 2 + 1;  // after the title

const Node& rich_document() {
  static const Node document = editor_bench::rich_document(kParagraphs);
  return document;
}

// `document` with "x" typed into the middle paragraph's first text at `offset`.
Node typed(const Node& document, std::size_t offset) {
  const Node& old_paragraph = document.child(kMiddle);
  const Node& first = old_paragraph.child(0);
  std::string text(first.text_view());
  text.insert(offset, "x");
  std::vector<Node> children(old_paragraph.content().begin(), old_paragraph.content().end());
  children[0] = first.with_text(std::move(text));
  Node new_paragraph = old_paragraph.with_content(editor_core::model::Fragment(std::move(children)));
  return document.with_content(editor_core::model::Fragment::splice(document.content(), kMiddle, kMiddle + 1, {new_paragraph}));
}

const nlohmann::json& yjs() {
  static const nlohmann::json figures = nlohmann::json::parse(
      test_peers::run_node("'" + test_peers::peer_script("yjs_rich_bench.mjs") + "' " + std::to_string(kParagraphs) + " title"),
      nullptr, false);
  return figures;
}

void compare(benchmark::State& state, const char* key, double our_ms) {
  const double theirs = yjs().is_discarded() ? 0.0 : yjs().value(key, 0.0);
  state.counters["yjs_ms"] = theirs;
  if (theirs > 0 && our_ms > 0) state.counters["vs_yjs"] = theirs / our_ms;
}

// A document holding the rich document, written once, with the update of each later
// transaction encoded as the plugin would send it.
struct Mirror {
  explicit Mirror(bool use_cache) : doc(crdt::DocOptions{1}), fragment(editor_core::yjs::root_fragment(doc)), current(rich_document()) {
    if (use_cache) cache.emplace();
    write(current);
    doc.on_update([this](std::span<const std::uint8_t> update, const crdt::Transaction&) { update_bytes += update.size(); });
  }
  void write(const Node& document) {
    doc.transact([&](crdt::Transaction& txn) {
      if (!editor_core::yjs::sync_fragment(txn, fragment, document, cache ? &*cache : nullptr)) std::abort();
    });
  }
  crdt::Doc doc;
  crdt::XmlFragment fragment;
  std::optional<editor_core::yjs::SyncCache> cache;
  Node current;
  std::size_t update_bytes = 0;
};

void keystrokes(benchmark::State& state, bool use_cache) {
  Mirror mirror(use_cache);
  std::size_t at = 0;
  double total_ms = 0;
  for (auto _ : state) {
    mirror.current = typed(mirror.current, 10 + at++ % 8);
    const auto start = std::chrono::steady_clock::now();
    mirror.write(mirror.current);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    total_ms += elapsed * 1000;
  }
  state.counters["update_bytes"] = static_cast<double>(mirror.update_bytes) / static_cast<double>(state.iterations());
  compare(state, "keystroke_ms", total_ms / static_cast<double>(state.iterations()));
}

void BM_SyncKeystroke(benchmark::State& state) { keystrokes(state, true); }
void BM_SyncKeystrokeWithoutCache(benchmark::State& state) { keystrokes(state, false); }

void BM_FullRebuild(benchmark::State& state) {
  for (auto _ : state) {
    crdt::Doc doc(crdt::DocOptions{1});
    auto fragment = editor_core::yjs::root_fragment(doc);
    editor_core::yjs::SyncCache cache;
    const auto start = std::chrono::steady_clock::now();
    doc.transact([&](crdt::Transaction& txn) {
      if (!editor_core::yjs::sync_fragment(txn, fragment, rich_document(), &cache)) std::abort();
    });
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_FragmentToDoc(benchmark::State& state) {
  Mirror mirror(true);
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto read = editor_core::yjs::fragment_to_doc(t::schema(), mirror.fragment);
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!read || read->child_count() != kParagraphs + 1) state.SkipWithError("read failed");
    state.SetIterationTime(elapsed);
    total_ms += elapsed * 1000;
  }
  compare(state, "read_ms", total_ms / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_SyncKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_SyncKeystrokeWithoutCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FullRebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FragmentToDoc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
