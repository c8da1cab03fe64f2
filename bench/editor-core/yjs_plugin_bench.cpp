// Opening a page from its cached state: the collaboration plugin applying a whole-document
// update of about 1 MB (formatted paragraphs written by the editor's writer) and reading
// the editor document back from it. npm yjs applies the same bytes to a new document and
// reads the fragment (toJSON) in the same run (vs_yjs: how many times faster we are;
// below 1 is slower).
//
// Typing into a 10,000-paragraph formatted document: one keystroke in the middle through
// EditorState::insert_text, the plugin's mirroring and the encoded update, beside npm yjs
// inserting the same character into the same document; and the size of a keystroke's
// update after 10,000 random edits (ours carries the document's whole delete set) beside
// the update npm yjs emits for a keystroke.
#include "large_document.hpp"

#include <editor_core/model/editor_state.hpp>
#include <editor_core/yjs/layout.hpp>
#include <editor_core/yjs/plugin.hpp>
#include <editor_core/yjs/sync.hpp>
#include <editor_core_test/builders.hpp>

#include <base/log.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <peer_process.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace t = editor_core::test;
using editor_core::yjs::CollaborationPlugin;

// About 1 MB of state.
constexpr int kParagraphs = 2'700;

// Writes the rich document into an empty Yjs document in one transaction and encodes the result
// after that transaction has ended. The static keeps one copy, so the plugin and npm yjs are given
// identical bytes.
const std::vector<std::uint8_t>& cached_state() {
  static const std::vector<std::uint8_t> state = [] {
    crdt::Doc doc;
    auto fragment = editor_core::yjs::root_fragment(doc);
    editor_core::yjs::SyncCache cache;
    doc.transact([&](crdt::Transaction& txn) {
      if (!editor_core::yjs::sync_fragment(txn, fragment, editor_bench::rich_document(kParagraphs), &cache)) std::abort();
    });
    return doc.encode_state_as_update();
  }();
  return state;
}

const nlohmann::json& yjs() {
  static const nlohmann::json figures = [] {
    // The process id in the name keeps two runs at the same time from overwriting each other's
    // file.
    const auto path = std::filesystem::temp_directory_path() / ("varlo_cached_state_" + std::to_string(getpid()) + ".bin");
    {
      // The inner scope closes the stream, and so flushes it, before node opens the file.
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(cached_state().data()), static_cast<std::streamsize>(cached_state().size()));
    }
    // With exceptions turned off, output that is not JSON gives a discarded value instead of a
    // throw, so our own figures are still reported when node or the script fails.
    auto parsed = nlohmann::json::parse(
        test_peers::run_node("'" + test_peers::peer_script("yjs_rich_bench.mjs") + "' apply '" + path.string() + "'"), nullptr,
        false);
    std::filesystem::remove(path);
    return parsed;
  }();
  return figures;
}

// A theirs of 0 means there is no figure from npm yjs: the output was discarded or lacks the key.
// vs_yjs is then left out instead of showing a false ratio. With 30 ms for yjs and 10 ms for us it
// is 3. The discarded check has to come first, because value() throws on anything but a JSON
// object.
void compare(benchmark::State& state, const char* key, double our_ms) {
  const double theirs = yjs().is_discarded() ? 0.0 : yjs().value(key, 0.0);
  state.counters["yjs_ms"] = theirs;
  if (theirs > 0 && our_ms > 0) state.counters["vs_yjs"] = theirs / our_ms;
  state.counters["state_bytes"] = static_cast<double>(cached_state().size());
}

void BM_ApplyCachedState(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Warn));
  double total_ms = 0;
  for (auto _ : state) {
    // A new plugin for each iteration: a Yjs document that already holds an update gains nothing
    // from applying it again, so a reused one would measure next to no work. Creating the plugin
    // lies outside the measured interval.
    CollaborationPlugin plugin(t::schema());
    const auto start = std::chrono::steady_clock::now();
    if (!plugin.apply_cached_state(cached_state())) state.SkipWithError("apply failed");
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    total_ms += elapsed * 1000;
  }
  compare(state, "apply_ms", total_ms / static_cast<double>(state.iterations()));
}

void BM_GetDocFromYdoc(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Warn));
  CollaborationPlugin plugin(t::schema());
  // Loaded once before the loop, since reading leaves the Yjs document as it is and the iterations
  // can share it.
  if (!plugin.apply_cached_state(cached_state())) state.SkipWithError("apply failed");
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto doc = plugin.get_doc_from_ydoc();
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The paragraphs plus the title, 2,701 children. The check runs after the clock has been read,
    // so it adds nothing to the figure.
    if (!doc || doc->child_count() != kParagraphs + 1) state.SkipWithError("read failed");
    state.SetIterationTime(elapsed);
    total_ms += elapsed * 1000;
  }
  compare(state, "read_ms", total_ms / static_cast<double>(state.iterations()));
}

// One node run serves both keystroke benchmarks, which take different keys from it. The size is
// editor_bench::kParagraphs, not the smaller kParagraphs of this file, to match the document that
// TypingEditor installs.
const nlohmann::json& yjs_typing() {
  static const nlohmann::json figures = nlohmann::json::parse(
      test_peers::run_node("'" + test_peers::peer_script("yjs_rich_bench.mjs") + "' " +
                           std::to_string(editor_bench::kParagraphs) + " title"),
      nullptr, false);
  return figures;
}

// Counts what the plugin sends.
class CountingConnection final : public editor_core::yjs::CollabConnection {
 public:
  std::string document_name() const override { return "bench"; }
  void set_message_handler(MessageHandler) override {}
  void set_status_handler(StatusHandler) override {}
  std::expected<void, editor_core::yjs::SendError> send_update(std::vector<std::uint8_t> update) override {
    // Overwritten by each send, not added up, so after a loop it holds the size of the last
    // keystroke's update.
    last_bytes = update.size();
    return {};
  }
  std::expected<void, editor_core::yjs::SendError> send_awareness(std::vector<std::uint8_t>) override { return {}; }
  std::size_t last_bytes = 0;
};

// An editor on the formatted document, mirrored into its plugin's Yjs document by the
// transaction that installs it.
struct TypingEditor {
  // The editor starts on a document with just a title and gets the large one through a
  // transaction, because the plugin mirrors what transactions change. Position 2 is the start of
  // the title's text, after the openings of the document and the title.
  TypingEditor()
      : plugin(std::make_shared<CollaborationPlugin>(t::schema())), connection(std::make_shared<CountingConnection>()),
        state(editor_core::model::EditorState::create(t::doc(t::title("A long document")), t::schema(), std::pair{2u, 2u},
                                                      {plugin})) {
    plugin->attach_connection(connection, false);
    editor_core::model::Transaction install = state.tr();
    install.replace_document(editor_bench::rich_document(editor_bench::kParagraphs));
    state.apply_in_place(install);
  }
  // A transaction that changes only the selection. The position must be one in the current
  // document, so callers compute it after their last edit.
  void place_cursor(std::size_t pos) {
    editor_core::model::Transaction tr = state.tr();
    tr.set_selection(editor_core::model::Selection::cursor(pos));
    state.apply_in_place(tr);
  }
  // Members are initialised in the order they are declared, and state's plugin list uses plugin,
  // so plugin must stay above state.
  std::shared_ptr<CollaborationPlugin> plugin;
  std::shared_ptr<CountingConnection> connection;
  editor_core::model::EditorState state;
};

void BM_Keystroke(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Warn));
  TypingEditor editor;
  // Child 0 is the title, hence the + 1 to reach the middle paragraph.
  const std::size_t middle = editor_bench::text_start_of(editor.state.doc(), editor_bench::kParagraphs / 2 + 1) + 30;
  editor.place_cursor(middle);
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Applied in place, so the document grows by one character per iteration. The fixed iteration
    // count makes that growth the same in every run.
    editor.state.insert_text("x", {});
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    total_ms += elapsed * 1000;
  }
  state.counters["update_bytes"] = static_cast<double>(editor.connection->last_bytes);
  const double theirs = yjs_typing().is_discarded() ? 0.0 : yjs_typing().value("keystroke_ms", 0.0);
  const double ours = total_ms / static_cast<double>(state.iterations());
  state.counters["yjs_ms"] = theirs;
  if (theirs > 0 && ours > 0) state.counters["vs_yjs"] = theirs / ours;
}

void BM_KeystrokeUpdateAfterRandomEdits(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Warn));
  TypingEditor editor;
  // The fixed seed repeats the same 10,000 edits in each run, which keeps the update sizes
  // comparable between runs.
  std::mt19937 random(7);
  for (int i = 0; i < 10'000; ++i) {
    // Gives 1 to kParagraphs, so the title at child 0 is never edited.
    const int paragraph = 1 + static_cast<int>(random() % editor_bench::kParagraphs);
    // Looked up again for each edit, since earlier insertions and deletions have moved the
    // paragraphs behind them.
    const std::size_t start = editor_bench::text_start_of(editor.state.doc(), static_cast<std::size_t>(paragraph));
    // Offsets run from 5 to 14, so a deletion reaches at most 16 characters into the paragraph.
    // Inserting and deleting are equally likely and both cover two characters, which keeps the
    // document near its first size while deletions pile up.
    const std::size_t offset = 5 + random() % 10;
    editor_core::model::Transaction tr = editor.state.tr();
    if (random() % 2 == 0) {
      if (!tr.insert_text(start + offset, "ab")) std::abort();
    } else if (!tr.delete_range(start + offset, start + offset + 2)) {
      std::abort();
    }
    editor.state.apply_in_place(tr);
  }
  // Computed only now, because the random edits have shifted the middle paragraph.
  editor.place_cursor(editor_bench::text_start_of(editor.state.doc(), editor_bench::kParagraphs / 2 + 1) + 30);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    editor.state.insert_text("x", {});
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["update_bytes"] = static_cast<double>(editor.connection->last_bytes);
  state.counters["yjs_update_bytes"] =
      yjs_typing().is_discarded() ? 0.0 : yjs_typing().value("keystroke_update_bytes", 0.0);
}

// With UseManualTime the library reports what SetIterationTime was given, so a loop has to call it
// in each iteration. The counts are fixed because the typing benchmarks change their document as
// they run.
BENCHMARK(BM_ApplyCachedState)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GetDocFromYdoc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Keystroke)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_KeystrokeUpdateAfterRandomEdits)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace
