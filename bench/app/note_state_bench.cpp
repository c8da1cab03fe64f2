// Opening a document in the note state: `NoteMessage::OpenDocument` for a page with a cached state of about 1 MB,
// until the pane's editor is set, by the offline road (the collaboration server's port closed, so the
// collaborative build fails and the offline editor opens) and the collaborative road (the collaboration server of
// the integration tests on 127.0.0.1). The baseline in the same run is SessionBuilder::build alone from the same
// cached state with a pool that answers at once (ratio: the opening over it).
//
// A keystroke through the note state (read-only check, the editor's update, the presence, the caching task's
// start, the title check) against the editor's own update of the same text on the same page (added_us: the
// difference per keystroke).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <base/log.hpp>
#include <editor_core/yjs/plugin.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_headless/builder.hpp>
#include <editor_headless/session.hpp>
#include <runtime/mpsc.hpp>
#include <runtime/runtime.hpp>
#include <sync_lib/local_store.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "../editor-headless/cached_page.hpp"
#include "cached_page_manager.hpp"
#include "closed_port.hpp"
#include "collab_backend.hpp"
#include "editor_widgets/editor.hpp"
#include "state/note_state.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"

namespace {

namespace t = editor_core::test;
using app::state::NoteMessage;
using app::state::NoteStateSimple;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kPage = "5a0c7e4e-2f7b-4c61-9d0a-3b8e6f1c2d47";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using editor_bench::cached_page;
using editor_bench::ReadyPool;

std::shared_ptr<app::state::SyncManager> manager_with_cached_page(runtime::Runtime& rt, const std::string& server,
                                                                  const std::string& token) {
  return bench_app::manager_with_cached_page(rt, kPage, cached_page(), server, token);
}

double baseline_build_ms(runtime::Runtime& rt) {
  auto store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>(false));
  if (!store || !sync_lib::local_store::put_document_content(**store, kPage, cached_page())) std::abort();
  const auto start = std::chrono::steady_clock::now();
  auto session = rt.block_on(editor_headless::SessionBuilder::build(
      editor_headless::builder::default_extensions(), kPage, std::make_shared<ReadyPool>(), *store, "Ada", "#f00", {}));
  const double ms = seconds_since(start) * 1000;
  if (!session) std::abort();
  session->set_read_only(true);  // its end writes nothing
  return ms;
}

void open_by(benchmark::State& state, bool collaborative) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  toolkit::ensure_gui_application();
  std::optional<collab_testing::CollabBackend> backend;
  if (collaborative) backend.emplace();
  runtime::Runtime rt({.worker_threads = 2});
  auto entered = rt.handle().enter();
  const std::string server =
      collaborative ? backend->url() : "ws://127.0.0.1:" + std::to_string(test_support::closed_port());
  const std::string token = collaborative ? backend->token() : "token";
  double open_ms = 0;
  double build_ms = 0;
  for (auto _ : state) {
    auto manager = manager_with_cached_page(rt, server, token);
    NoteStateSimple note;
    const std::optional<app::state::SharedSyncManager> shared = manager;
    const auto start = std::chrono::steady_clock::now();
    (void)note.update(NoteMessage{NoteMessage::OpenDocument{kPage}}, shared, 0, 905);
    const double opened = seconds_since(start);
    if (!note.editor || (note.collab_plugin->connection() != nullptr) != collaborative) {
      state.SkipWithError("the page did not open by the expected road");
    }
    note.editor->session->set_read_only(true);  // its end writes nothing
    state.SetIterationTime(opened);
    open_ms += opened * 1000;
    build_ms += baseline_build_ms(rt);
    note.editor.reset();
  }
  const double runs = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.counters["open_ms"] = open_ms / runs;
  state.counters["build_ms"] = build_ms / runs;
  state.counters["ratio"] = open_ms / std::max(build_ms, 1e-9);
  state.counters["state_bytes"] = static_cast<double>(cached_page().size());
}

void BM_OpenDocumentOffline(benchmark::State& state) { open_by(state, false); }
void BM_OpenDocumentCollaborative(benchmark::State& state) { open_by(state, true); }
BENCHMARK(BM_OpenDocumentOffline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenDocumentCollaborative)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Keystrokes in the 1 MB page, opened offline, through the note state and straight into its editor in turn.
void BM_KeystrokeThroughNoteState(benchmark::State& state) {
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  toolkit::ensure_gui_application();
  runtime::Runtime rt({.worker_threads = 2});
  auto entered = rt.handle().enter();
  auto manager = manager_with_cached_page(rt, "ws://127.0.0.1:" + std::to_string(test_support::closed_port()), "token");
  const std::optional<app::state::SharedSyncManager> shared = manager;
  NoteStateSimple note;
  (void)note.update(NoteMessage{NoteMessage::OpenDocument{kPage}}, shared, 0, 905);
  if (!note.editor) std::abort();
  using M = editor_widgets::EditorMessage;
  double through_us = 0;
  double direct_us = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    (void)note.update(NoteMessage{NoteMessage::Editor{M{M::TextInput{"a"}}}}, shared, 0, 905);
    const double through = seconds_since(start);
    // The keystroke's caching write (an encode of the whole page on a worker) takes the plugin's lock; it ends
    // before the editor's own update is timed, so that neither side pays for the other's background work.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    start = std::chrono::steady_clock::now();
    (void)note.editor->update(M{M::TextInput{"b"}});
    direct_us += seconds_since(start) * 1e6;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    through_us += through * 1e6;
    state.SetIterationTime(through);
  }
  note.editor->session->set_read_only(true);
  const double runs = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.counters["note_state_us"] = through_us / runs;
  state.counters["editor_us"] = direct_us / runs;
  state.counters["added_us"] = (through_us - direct_us) / runs;
  state.counters["ratio"] = through_us / std::max(direct_us, 1e-9);
  // Let the caching writes still in flight end before the store goes.
  rt.shutdown();
}
BENCHMARK(BM_KeystrokeThroughNoteState)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
