// Copying a whole 10,000-block document to the clipboard: collecting the selection,
// writing the slice JSON, its Base64 in the HTML page with the body HTML, and the plain
// text. The baseline in the same run writes the slice JSON alone (vs_json_only: how
// many times the JSON's cost the whole copy takes).
#include <editor_core/clipboard/copy.hpp>
#include <editor_core/clipboard/html_context.hpp>
#include <editor_core/clipboard/selection.hpp>
#include <editor_core/clipboard/slice_format.hpp>
#include <editor_core/extensions/extension.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "large_document.hpp"

namespace {

using editor_core::model::Node;
namespace clipboard = editor_core::clipboard;

std::vector<Node> collect_all(const Node& document) {
  std::vector<Node> nodes;
  clipboard::collect_selection(document, 0, document.node_size(), 0, nodes);
  return nodes;
}

void copy_whole_document(benchmark::State& state, const Node& document) {
  const auto context = clipboard::HtmlContext::from_extensions(editor_core::extensions::default_extensions());
  const std::vector<Node> collected = collect_all(document);
  double copy_ms = 0;
  double json_ms = 0;
  std::size_t page_bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<Node> nodes = collect_all(document);
    clipboard::ClipboardContent content = clipboard::copy_content(nodes, 0, 0, context);
    const auto copied = std::chrono::steady_clock::now();
    std::string json = clipboard::write_slice_json(collected, 0, 0);
    const auto written = std::chrono::steady_clock::now();
    page_bytes = content.html.size();
    benchmark::DoNotOptimize(content);
    benchmark::DoNotOptimize(json);
    copy_ms += std::chrono::duration<double, std::milli>(copied - start).count();
    json_ms += std::chrono::duration<double, std::milli>(written - copied).count();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["copy_ms"] = copy_ms / iterations;
  state.counters["json_only_ms"] = json_ms / iterations;
  state.counters["vs_json_only"] = copy_ms / json_ms;
  state.counters["page_bytes"] = static_cast<double>(page_bytes);
}

void BM_CopyMixedDocument10kBlocks(benchmark::State& state) { copy_whole_document(state, editor_bench::mixed_document()); }
BENCHMARK(BM_CopyMixedDocument10kBlocks)->Unit(benchmark::kMillisecond);

void BM_CopyParagraphs10k(benchmark::State& state) { copy_whole_document(state, editor_bench::large_document()); }
BENCHMARK(BM_CopyParagraphs10k)->Unit(benchmark::kMillisecond);

}  // namespace
