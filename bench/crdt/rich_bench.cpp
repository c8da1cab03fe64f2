// A 10,000-paragraph formatted document (XML elements holding formatted XML
// texts): full encode, full decode, and one character typed in the middle
// including the update it emits. npm yjs runs the same document in the same
// run; the *_vs_yjs counters are how many times faster we are.
#include <benchmark/benchmark.h>
#include <varlo_test/paths.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "crdt/doc.hpp"

namespace {

// Also passed to the yjs script, so both sides build the same number of paragraphs.
constexpr int kParagraphs = 10'000;

std::unique_ptr<crdt::Doc> build() {
  auto doc = std::make_unique<crdt::Doc>(crdt::DocOptions{1});
  auto fragment = doc->get_xml_fragment("prosemirror");
  doc->transact([&](crdt::Transaction&) {
    for (int i = 0; i < kParagraphs; ++i) {
      auto paragraph = fragment.insert_element(static_cast<std::uint64_t>(i), "paragraph").value();
      auto text = paragraph.insert_text(0);
      text.insert(0, fmt::format("Paragraph {} has some bold words, some italic ones and a link to élsewhere.", i));
      // The ranges are fixed while the paragraph number grows from one to four digits, so they
      // slide over the words by up to three characters. They never overlap, and all end before the
      // accented letter, so each paragraph carries three separate formatted runs.
      text.format(19, 10, {{"bold", crdt::Any::boolean(true)}});
      text.format(36, 6, {{"italic", crdt::Any::boolean(true)}});
      text.format(57, 4, {{"link", crdt::Any::object({"href"}, {crdt::Any::string(fmt::format("https://example.org/{}", i))})}});
    }
  });
  return doc;
}

// Built on first use and shared by the three benchmarks. Each calls this before starting its
// clock, so the build is not part of any figure.
crdt::Doc& document() {
  static auto doc = build();
  return *doc;
}

// Node runs once per process, on the first call, and all later readers share its answer. The
// benchmarks first ask for it after taking their own time, so the wait for node does not enter
// that time.
const nlohmann::json& yjs() {
  static const nlohmann::json figures = [] {
    const std::string command = "node '" + varlo_test::peers_dir() + "/yjs_rich_bench.mjs' " + std::to_string(kParagraphs);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return nlohmann::json::parse(out, nullptr, false);
  }();
  return figures;
}

// Gives 0 when the output did not parse or lacks the key, which ratio() takes as no figure.
double yjs_ms(const char* key) {
  const auto& figures = yjs();
  return figures.is_discarded() ? 0.0 : figures.value(key, 0.0);
}

void ratio(benchmark::State& state, const char* key, double our_ms) {
  const double theirs = yjs_ms(key);
  // Left out when either side has no time. With 30 ms for yjs and 10 ms here the counter reads 3.
  if (theirs > 0 && our_ms > 0) state.counters["vs_yjs"] = theirs / our_ms;
  state.counters["yjs_ms"] = theirs;
}

void BM_RichEncode(benchmark::State& state) {
  auto& doc = document();
  std::size_t bytes = 0;
  // A clock of its own beside the library's, because the ratio needs the mean time per iteration
  // while still inside the function.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto update = doc.encode_state_as_update();
    bytes = update.size();
    benchmark::DoNotOptimize(update.data());
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  state.counters["doc_bytes"] = static_cast<double>(bytes);
  state.counters["yjs_doc_bytes"] = yjs().is_discarded() ? 0.0 : yjs().value("doc_bytes", 0.0);
  ratio(state, "encode_ms", ms);
}

void BM_RichDecode(benchmark::State& state) {
  const auto update = document().encode_state_as_update();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A new document each time, so that every iteration takes in the whole update; a document that
    // already held the content would have little to do. Creating and destroying it is part of the
    // time.
    crdt::Doc doc;
    if (!doc.apply_update(update)) state.SkipWithError("decode failed");
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  ratio(state, "decode_ms", ms);
}

void BM_RichKeystroke(benchmark::State& state) {
  auto& doc = document();
  // Goes from the fragment to paragraph 5,000, views that element's branch as a fragment, and
  // takes its first child, the text that build() inserted.
  auto middle = crdt::XmlText(crdt::XmlFragment(doc.get_xml_fragment("prosemirror").get(kParagraphs / 2)->branch()).get(0)->branch());
  std::size_t emitted = 0;
  std::size_t count = 0;
  // The handler holds references to the two locals above, and the document outlives this function,
  // so it must be unsubscribed before returning.
  const auto subscription = doc.on_update([&](std::span<const std::uint8_t> update, const crdt::Transaction&) {
    emitted += update.size();
    ++count;
  });
  std::uint64_t at = 0;
  const auto start = std::chrono::steady_clock::now();
  // Positions run from 30 to 49 and then start over: each x lands right behind the one before, as
  // in typing, and after twenty the cursor jumps back. This stays inside the paragraph, whose text
  // has more than 70 characters.
  for (auto _ : state) middle.insert(30 + (at++ % 20), "x");
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  doc.off_update(subscription);
  // Mean size of an emitted update, or 0 if none was seen.
  state.counters["update_bytes"] = count > 0 ? static_cast<double>(emitted) / static_cast<double>(count) : 0.0;
  ratio(state, "keystroke_ms", ms);
}

// The keystrokes change the shared document, so they are registered last; encode and decode then
// measure it as built.
BENCHMARK(BM_RichEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RichDecode)->Unit(benchmark::kMillisecond);
// As many keystrokes as the yjs run types, into one paragraph.
BENCHMARK(BM_RichKeystroke)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace


