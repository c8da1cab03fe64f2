// A collaborator's keystroke reaching an open page: a one-character update, as the pool
// hands it over, through the plugin's message handler (dominance test, the document read
// before and after, the comparison, the event) and the session's apply_event (the remote
// transaction), in pages of 1,000 and 10,000 paragraphs. npm yjs applies the same updates
// to the same document in the same run (yjs_ms: its time per update; ratio: ours over
// its).
//
// A collaborator's word in a page of 10,000 paragraphs, from the update to the editor's
// view, beside the whole-document path (BM_RemoteWord, described there).
//
// Opening a page: SessionBuilder::build from a cached state of about 1 MB with a pool that
// answers at once, beside apply_cached_state of the same bytes alone (ratio: the build over
// it). Typing: run_editor_command(InsertText) in a 10,000-paragraph page, beside
// EditorState::insert_text on the same document without the collaboration plugin (ratio:
// the command over it).
#include "../editor-headless/cached_page.hpp"

#include <editor_headless/builder.hpp>
#include <editor_headless/session.hpp>

#include <runtime/mpsc.hpp>
#include <runtime/runtime.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include <editor_core/extensions/extension.hpp>
#include <editor_core/core/remote_transaction.hpp>
#include <editor_core/yjs/diff.hpp>
#include <editor_core/yjs/layout.hpp>
#include <editor_core/yjs/plugin.hpp>
#include <editor_core_test/builders.hpp>

#include <base/log.hpp>

#include <crdt/encoding.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <peer_process.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace t = editor_core::test;
using editor_core::yjs::CollaborationPlugin;
using Bytes = std::vector<std::uint8_t>;

// Sets both the number of prepared updates and the iteration count of the two remote benchmarks,
// so one run uses each update once.
constexpr int kUpdates = 200;

// Returns seconds as a double, the unit SetIterationTime expects; callers multiply by 1000 for
// their millisecond counters.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The page as stored, and a collaborator's keystrokes in its middle paragraph, one update
// each.
struct Workload {
  Bytes state;
  // In the order they were made, and to be applied to state in that order, as each edit builds on
  // the text the one before it left.
  std::vector<Bytes> updates;
  // Stays 0 when npm yjs gave no figure.
  double yjs_ms = 0;
};

// Made once per page size and kept, so a second benchmark on the same size reuses the bytes and
// the node run. The returned reference stays valid when another size is added, because std::map
// does not move its elements.
const Workload& workload(int paragraphs) {
  static std::map<int, Workload> made;
  auto found = made.find(paragraphs);
  if (found != made.end()) return found->second;
  Workload work;
  // The title is child 0 and shifts the paragraphs by one: for 1,000 paragraphs, child 500 is
  // "Paragraph 499".
  std::vector<t::Child> blocks{t::title("A long page")};
  for (int i = 0; i < paragraphs; ++i) {
    blocks.emplace_back(t::p("Paragraph " + std::to_string(i) + " of the page, with a few words in it."));
  }
  // The plugin itself writes the page, so the stored bytes have the layout that the sessions
  // opened later read.
  CollaborationPlugin seed(t::schema());
  if (!seed.populate_from_doc(t::node("doc", {}, blocks))) std::abort();
  work.state = seed.get_yjs_state();

  // A second Yjs document plays the other person. It takes the stored state before the update
  // handler is registered; the other way round, the whole page would be recorded as the first
  // update.
  crdt::Doc collaborator;
  if (!collaborator.apply_update(work.state)) std::abort();
  auto paragraph = editor_core::yjs::root_fragment(collaborator).get(static_cast<std::uint64_t>(paragraphs / 2));
  crdt::XmlText text(crdt::XmlElement(paragraph->branch()).get(0)->branch());
  collaborator.on_update([&](std::span<const std::uint8_t> update, const crdt::Transaction&) {
    work.updates.emplace_back(update.begin(), update.end());
  });
  // One transaction per character gives one update per keystroke. "Paragraph " is 10 characters
  // long, so the x goes in front of the number: "Paragraph 499" becomes "Paragraph x499", then
  // "Paragraph xx499".
  for (int i = 0; i < kUpdates; ++i) collaborator.transact([&](crdt::Transaction&) { text.insert(10, "x"); });

  const auto path = std::filesystem::temp_directory_path() / ("varlo_updates_" + std::to_string(getpid()) + ".json");
  {
    // The bytes travel as hex text because JSON has no binary type.
    nlohmann::json input{{"state", test_peers::hex(work.state)}, {"updates", nlohmann::json::array()}};
    for (const Bytes& update : work.updates) input["updates"].push_back(test_peers::hex(update));
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // node reads it.
    std::ofstream(path) << input.dump();
  }
  const auto figures = nlohmann::json::parse(
      test_peers::run_node("'" + test_peers::peer_script("yjs_update_bench.mjs") + "' '" + path.string() + "'"), nullptr,
      false);
  std::filesystem::remove(path);
  if (!figures.is_discarded()) work.yjs_ms = figures.value("apply_ms", 0.0);
  return made.emplace(paragraphs, std::move(work)).first->second;
}

// The pool's side of one document: the handler the plugin installs, called directly.
class DirectConnection final : public editor_core::yjs::CollabConnection {
 public:
  std::string document_name() const override { return "bench"; }
  void set_message_handler(MessageHandler handler) override { handler_ = std::move(handler); }
  void set_status_handler(StatusHandler) override {}
  // Reports success and drops the bytes, so no transport cost enters the measurements.
  std::expected<void, editor_core::yjs::SendError> send_update(Bytes) override { return {}; }
  std::expected<void, editor_core::yjs::SendError> send_awareness(Bytes) override { return {}; }
  // Runs the handler on the caller's thread and returns when it is done. attach_connection must
  // have installed a handler first.
  void deliver(const Bytes& message) { handler_(message); }

 private:
  MessageHandler handler_;
};

// Frames an update the way the plugin's handler takes it: a byte 0, the number 2, then the update
// with its length in front. An update of 20 bytes becomes 0, 2, 20 and those 20 bytes, 23 in all.
Bytes update_message(const Bytes& update) {
  crdt::Encoder encoder;
  encoder.write_u8(0);
  encoder.write_var_uint(2);
  encoder.write_var_bytes(update);
  return encoder.take();
}

void BM_RemoteKeystroke(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Error));
  const int paragraphs = static_cast<int>(state.range(0));
  const Workload& work = workload(paragraphs);
  std::vector<Bytes> messages;
  // Framed ahead of the loop, so that building the messages is not timed.
  for (const Bytes& update : work.updates) messages.push_back(update_message(update));

  // Opens the page from the stored state and replaces the caller's connection with the one whose
  // handler belongs to the new plugin. The state is applied before the editor is created, because
  // the editor starts from the document read back out of the plugin.
  auto open_session = [&](std::shared_ptr<DirectConnection>& connection) {
    auto plugin = std::make_shared<CollaborationPlugin>(t::schema());
    if (!plugin->apply_cached_state(work.state)) std::abort();
    connection = std::make_shared<DirectConnection>();
    plugin->attach_connection(connection, false);
    auto document = plugin->get_doc_from_ydoc();
    if (!document) std::abort();
    // The cursor sits at the start of the title, in front of the paragraph that the remote edits
    // change.
    auto editor = editor_core::model::EditorState::create(*document, t::schema(), std::pair{2u, 2u}, {plugin});
    editor_core::core::EditorCore core(editor_core::extensions::default_extensions(), std::move(editor),
                                       {std::make_shared<editor_core::core::CollaborationBridge>(plugin), {}, "bench"});
    return std::make_unique<editor_headless::HeadlessSession>(std::move(core), std::nullopt);
  };

  std::shared_ptr<DirectConnection> connection;
  auto session = open_session(connection);
  auto receiver = session->take_plugin_receiver();
  std::size_t next = 0;
  double total_ms = 0;
  for (auto _ : state) {
    // An update counts only once per page, so when they run out a fresh page is needed. With
    // kUpdates iterations the loop ends just as the last one is used; this branch matters if the
    // iteration count is raised above that.
    if (next == messages.size()) {
      state.PauseTiming();
      // Drops the old page before the new one is opened, so that two large pages are not held at
      // once.
      session.reset();
      session = open_session(connection);
      receiver = session->take_plugin_receiver();
      next = 0;
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    connection->deliver(messages[next++]);
    // No waiting is needed: deliver has already run the handler, so its event is in the queue by
    // now.
    auto event = receiver->try_recv();
    if (!event || !event->doc) {
      state.SkipWithError("no document event");
      // SkipWithError does not end a range-based loop by itself, and the code below dereferences
      // the event.
      break;
    }
    benchmark::DoNotOptimize(session->apply_event(*event));
    const double elapsed = seconds_since(start);
    state.SetIterationTime(elapsed);
    total_ms += elapsed * 1000;
  }
  // The lower bound of 1 avoids a division by zero.
  const double ours = total_ms / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.counters["ours_ms"] = ours;
  state.counters["yjs_ms"] = work.yjs_ms;
  // Ours over theirs, so above 1 means we are slower: 0.2 ms against 0.1 ms gives 2.
  if (work.yjs_ms > 0) state.counters["ratio"] = ours / work.yjs_ms;
}
BENCHMARK(BM_RemoteKeystroke)->Arg(1'000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kUpdates);

// A collaborator's word reaching a page of 10,000 paragraphs, from the update as the pool
// hands it over to the editor showing it: the plugin applies the update and reports the
// change, and the session brings the editor to the Yjs document (ours_ms). Beside it in the
// same run, on a second copy of the page, the whole-document path: the document that the
// event carries, read on the connection's task, installed in the editor as a remote
// transaction (whole_document_ms; ratio: ours over it).
void BM_RemoteWord(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Error));
  const int paragraphs = static_cast<int>(state.range(0));
  const Workload& work = workload(paragraphs);
  std::vector<Bytes> messages;
  {
    // Makes its own updates from the same stored page, as the workload's are single characters.
    // They do not build on those keystrokes, so the pages below must start from work.state.
    crdt::Doc collaborator;
    if (!collaborator.apply_update(work.state)) std::abort();
    auto paragraph = editor_core::yjs::root_fragment(collaborator).get(static_cast<std::uint64_t>(paragraphs / 2));
    crdt::XmlText text(crdt::XmlElement(paragraph->branch()).get(0)->branch());
    collaborator.on_update([&](std::span<const std::uint8_t> update, const crdt::Transaction&) {
      messages.push_back(update_message(Bytes(update.begin(), update.end())));
    });
    for (int i = 0; i < kUpdates; ++i) {
      // The length is read again in each transaction, so every word lands at the current end of
      // the paragraph. " word0" has 6 characters, " word199" has 8.
      collaborator.transact([&](crdt::Transaction&) { text.insert(text.length(), " word" + std::to_string(i)); });
    }
  }

  // One complete page. Each path needs its own, plugin and connection included, since a delivered
  // update changes the plugin's Yjs document and would leave nothing new for the other path.
  struct Page {
    std::shared_ptr<CollaborationPlugin> plugin;
    std::shared_ptr<DirectConnection> connection = std::make_shared<DirectConnection>();
    std::unique_ptr<editor_headless::HeadlessSession> session;
    std::optional<editor_core::yjs::CollabEventReceiver> events;
  };
  auto open_page = [&] {
    Page page;
    page.plugin = std::make_shared<CollaborationPlugin>(t::schema());
    if (!page.plugin->apply_cached_state(work.state)) std::abort();
    page.plugin->attach_connection(page.connection, false);
    auto document = page.plugin->get_doc_from_ydoc();
    if (!document) std::abort();
    auto editor = editor_core::model::EditorState::create(*document, t::schema(), std::pair{2u, 2u}, {page.plugin});
    editor_core::core::EditorCore core(editor_core::extensions::default_extensions(), std::move(editor),
                                       {std::make_shared<editor_core::core::CollaborationBridge>(page.plugin), {}, "bench"});
    page.session = std::make_unique<editor_headless::HeadlessSession>(std::move(core), std::nullopt);
    page.events = page.session->take_plugin_receiver();
    return page;
  };

  Page ours = open_page();
  Page whole = open_page();
  std::size_t next = 0;
  double ours_ms = 0;
  double whole_ms = 0;
  for (auto _ : state) {
    if (next == messages.size()) {
      state.PauseTiming();
      // Both pages are replaced together, since they must have received the same updates for the
      // comparison at the end.
      ours = open_page();
      whole = open_page();
      next = 0;
      state.ResumeTiming();
    }
    auto start = std::chrono::steady_clock::now();
    ours.connection->deliver(messages[next]);
    auto event = ours.events->try_recv();
    if (!event || !event->doc) {
      state.SkipWithError("no document event");
      break;
    }
    benchmark::DoNotOptimize(ours.session->apply_event(*event));
    // Taken before the second path starts, so the reported iteration time covers our path alone.
    const double elapsed = seconds_since(start);

    start = std::chrono::steady_clock::now();
    whole.connection->deliver(messages[next]);
    auto whole_event = whole.events->try_recv();
    if (!whole_event || !whole_event->doc) {
      state.SkipWithError("no document event");
      break;
    }
    // A reference into the session's core, so the transaction below changes the page that is
    // compared later and not a copy.
    auto& editor = whole.session->core().state();
    const auto target = editor_core::model::with_trailing_paragraph(*whole_event->doc, t::schema());
    // Built from the editor's current state and applied to that same state. This goes around
    // apply_event, which is the other path being measured.
    editor.apply_in_place(editor_core::core::remote_doc_transaction(editor, target));
    whole_ms += seconds_since(start) * 1000;
    // Moves on only after both pages have taken this message, which keeps them in step.
    ++next;

    state.SetIterationTime(elapsed);
    ours_ms += elapsed * 1000;
  }
  // Checked once, outside the timed intervals: a faster path that ends in a different document is
  // reported as an error, not as a gain.
  if (!editor_core::yjs::diff::nodes_equal(ours.session->state().doc(), whole.session->state().doc())) {
    state.SkipWithError("the two paths disagree");
  }
  const double runs = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.counters["ours_ms"] = ours_ms / runs;
  state.counters["whole_document_ms"] = whole_ms / runs;
  // Both averages share the same divisor, so the totals give the same ratio: 40 ms against 400 ms
  // is 0.1. The tiny lower bound avoids a division by zero.
  state.counters["ratio"] = ours_ms / std::max(whole_ms, 1e-9);
}
BENCHMARK(BM_RemoteWord)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kUpdates);

using editor_bench::cached_page;
using editor_bench::ReadyPool;

void BM_BuildFromCachedState(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Error));
  const auto extensions = editor_headless::builder::default_extensions();
  auto pool = std::make_shared<ReadyPool>();
  double build_ms = 0;
  double apply_ms = 0;
  for (auto _ : state) {
    // A new store per iteration, so that a build does not find anything an earlier session left
    // behind.
    auto memory = std::make_shared<sync_stack_local::MemoryKvStore>(false);
    auto store = sync_lib::LocalStore::open(memory);
    // Stored under "page", the same id the build is given. This is also where cached_page() is
    // first called, so the bytes are made before the clock starts.
    if (!store || !sync_lib::local_store::put_document_content(**store, "page", cached_page())) std::abort();
    runtime::Runtime rt({.worker_threads = 0});
    auto start = std::chrono::steady_clock::now();
    auto session = rt.block_on(editor_headless::SessionBuilder::build(extensions, "page", pool, *store, "Ada", "#f00", {}));
    const double build = seconds_since(start);
    // A lower bound, as the title comes on top of the 2,700 paragraphs.
    if (!session || session->state().doc().child_count() < 2'700) state.SkipWithError("build failed");
    session->set_read_only(true);  // its end writes nothing

    // The baseline also starts from an empty plugin and takes the same bytes, so the ratio shows
    // what the rest of the build costs on top of applying them.
    CollaborationPlugin plugin(t::schema());
    start = std::chrono::steady_clock::now();
    if (!plugin.apply_cached_state(cached_page())) state.SkipWithError("apply failed");
    apply_ms += seconds_since(start) * 1000;
    state.SetIterationTime(build);
    build_ms += build * 1000;
  }
  const double runs = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.counters["build_ms"] = build_ms / runs;
  state.counters["apply_ms"] = apply_ms / runs;
  state.counters["ratio"] = build_ms / std::max(apply_ms, 1e-9);
  state.counters["state_bytes"] = static_cast<double>(cached_page().size());
}
BENCHMARK(BM_BuildFromCachedState)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_InsertTextCommand(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Error));
  const auto& document = editor_bench::large_document();
  auto plugin = std::make_shared<CollaborationPlugin>(t::schema());
  // Fills the Yjs document from the same document the editor is created with, so the two agree
  // before the first keystroke has to be mirrored.
  if (!plugin->populate_from_doc(document)) std::abort();
  auto connection = std::make_shared<DirectConnection>();
  plugin->attach_connection(connection, false);
  const std::size_t middle = editor_bench::text_start_of(document, document.child_count() / 2);
  auto editor = editor_core::model::EditorState::create(document, t::schema(), std::pair{middle, middle}, {plugin});
  editor_core::core::EditorCore core(editor_core::extensions::default_extensions(), std::move(editor),
                                     {std::make_shared<editor_core::core::CollaborationBridge>(plugin), {}, "bench"});
  editor_headless::HeadlessSession session(std::move(core), std::nullopt);
  // The same document and cursor with no plugins. The gap between the two times is thus the cost
  // of the session, its extensions and the collaboration plugin.
  auto bare = editor_core::model::EditorState::create(document, t::schema(), std::pair{middle, middle});

  double command_ms = 0;
  double bare_ms = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(session.run_editor_command({editor_headless::SessionCommand::InsertText{"x"}}));
    const double command = seconds_since(start);
    start = std::chrono::steady_clock::now();
    // Typed once per iteration like the command, so both documents grow at the same pace and stay
    // comparable.
    bare.insert_text("x", {});
    bare_ms += seconds_since(start) * 1000;
    state.SetIterationTime(command);
    command_ms += command * 1000;
  }
  const double runs = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.counters["command_ms"] = command_ms / runs;
  state.counters["insert_text_ms"] = bare_ms / runs;
  state.counters["ratio"] = command_ms / std::max(bare_ms, 1e-9);
}
BENCHMARK(BM_InsertTextCommand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace
