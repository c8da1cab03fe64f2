// A keystroke through the program's own path, in a page of 10,000 formatted paragraphs at 1280 × 800: the window's
// key press handed to the program's loop (the toolkit's test harness runs the window's loop without a window), its
// widgets, then the application's subscription (the page's editor turns the event into its message, the note pane's
// mapping into a note message), the application's update (the note handler's rules, the note state, the editor's
// update), and the frame that follows (native_app::view, reconciled, laid out, drawn off screen into a target kept
// from frame to frame). The program runs signed in with 1,000 documents listed, the page opened from its cached state
// without a connection, as the program opens it offline.
//
// Beside it, in the same iterations: the editor alone doing the same keystroke to its frame (Editor::update, then
// its element alone in a scroll area filling the window), over the same page opened the same way (its cached state,
// a collaborative editor without a connection).
//
// The first argument chooses the key: 0 types "x", 1 presses Down and Up in turn. Counters, per keystroke:
// program_ms and editor_ms (the two paths, key to drawn frame), added_ms (their difference), ratio (program over
// editor), program_cpu_ms and editor_cpu_ms (the main thread's processor time on each: below the wall time when it
// waited), program_draw_ms and editor_draw_ms (the drawing alone), views (how often the program built its view),
// program_reshapes and editor_reshapes (paragraphs shaped); program_worst_ms and editor_worst_ms are the slowest key
// of each. page_encode_ms is the longest of three encodes of the page's whole state, which the note state starts on a
// worker after each editor message to cache the page; the keys are spaced so that it ends before the next one is
// timed, and each path's key comes after the same pause.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "../editor-widgets/formatted_page.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "cached_page_manager.hpp"
#include "closed_port.hpp"
#include "editor_core/core/collaboration_bridge.hpp"
#include "native_app/native_app.hpp"
#include "platform/appearance.hpp"
#include "platform/qt_menu_bar.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "sample_workspace.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/testing.hpp"
#include "view_frame.hpp"

namespace {

using app::native_app::AppMessage;
using app::native_app::NativeApp;
using editor_widgets::EditorMessage;
using toolkit::keyboard::Named;
namespace page = editor_widgets::bench;

constexpr const char* kPage = "3f6b1c2e-8d4a-4e7b-9c15-2a7d0e9b4f61";
constexpr toolkit::Size kWindow = page::kPageWindow;
constexpr int kListedDocuments = 1000;

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The calling thread's processor time: what the main thread spent working, without its waits.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

class LightAppearance final : public app::platform::AppearanceSource {
 public:
  bool is_dark() const override { return false; }
};

// The program as its main builds it, booted signed in with the workspace loaded: its update, view and subscription
// are the program's own.
toolkit::Program<NativeApp, AppMessage> signed_in_program(std::shared_ptr<app::state::SyncManager> manager,
                                                          const base::Clock& clock) {
  toolkit::Program<NativeApp, AppMessage> program;
  program.boot = [manager = std::move(manager), &clock] {
    NativeApp app;
    app.clock = &clock;
    app.note_state.editor_settings = app::native_app::note_editor_settings();
    app.slide_out_note_state.editor_settings = app::native_app::note_editor_settings();
    app.auth.state = app::state::auth_state::Authenticated{"refresh", "access"};
    app.auth.access_token = "access";
    app.layout.window_width = kWindow.width;
    app.layout.window_height = kWindow.height;
    app.appearance = std::make_shared<LightAppearance>();
    app.menu_backend = std::make_shared<app::platform::QtMenuBar>(
        std::make_shared<app::platform::SharedSlot<app::menu::MenuAction>>());
    auto& state = app.app_state;
    state.sync_manager = manager;
    bench_app::fill_sample_workspace(state, clock, kListedDocuments);
    app::state::document_list::DocumentListItem item;
    item.id = kPage;
    item.collection_id = "c0";
    item.title = "A formatted document";
    item.owner_name = "Ada Lovelace";
    item.effective_role = "owner";
    item.last_update = clock.system_now();
    state.documents.insert(state.documents.begin(), std::move(item));
    return std::pair{std::move(app), toolkit::Task::none()};
  };
  program.update = app::native_app::update;
  program.view = app::native_app::view;
  program.subscription = app::native_app::subscription;
  return program;
}

toolkit::Event key_event(int key, std::size_t turn) {
  using namespace toolkit::keyboard;
  if (key == 0) return Event{KeyPressed{Key{std::string{"x"}}, Key{std::string{"x"}}, {}, std::string{"x"}, false}};
  const Key named{turn % 2 == 0 ? Named::ArrowDown : Named::ArrowUp};
  return Event{KeyPressed{named, named, {}, std::nullopt, false}};
}

EditorMessage editor_message(int key, std::size_t turn) {
  if (key == 0) return EditorMessage{EditorMessage::TextInput{"x"}};
  return EditorMessage{EditorMessage::KeyPressed{turn % 2 == 0 ? Named::ArrowDown : Named::ArrowUp, {}}};
}

void put_caret(editor_widgets::Editor& editor) {
  auto tr = editor.state.tr();
  tr.set_selection(editor_core::model::Selection::cursor(page::caret_position(editor.state.doc())));
  editor.state = editor.state.apply(tr);
  editor.refresh_state_snapshot();
}

double page_encode_ms(editor_core::core::CollaborationBridge& bridge) {
  const auto start = std::chrono::steady_clock::now();
  auto lock = bridge.lock();
  benchmark::DoNotOptimize(bridge.plugin(lock).get_yjs_state());
  return ms_since(start);
}

void BM_Keystroke_ProgramPath(benchmark::State& state) {
  const int key = static_cast<int>(state.range(0));
  // As the program's main has it: large child lists rebuilt after each edit keep their memory.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  base::log::set_filter(base::LogFilter(base::LogLevel::Off));
  bench_app::register_app_fonts();

  runtime::Runtime rt({.worker_threads = 2});
  app::platform::rt::InstalledRuntime installed{rt};
  toolkit::RuntimeExecutor executor{rt.handle()};
  auto manager = bench_app::manager_with_cached_page(
      rt, kPage, page::formatted_page_state(), "ws://127.0.0.1:" + std::to_string(test_support::closed_port()),
      "access");
  base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'780'000'000}}};

  // The window's default face and size are the program's.
  toolkit::testing::Harness<NativeApp, AppMessage> program(signed_in_program(manager, clock), kWindow, &executor,
                                                           toolkit::Font{"Figtree"}, 16);
  program.deliver(AppMessage{app::native_app::app_message::State{
      app::state::StateMessage{app::state::state_message::OpenDocument{kPage}}}});
  auto& note = program.state().note_state;
  if (!note.editor || !note.collab_bridge) {
    state.SkipWithError("the page did not open in the note state");
    return;
  }
  put_caret(*note.editor);
  toolkit::OffscreenCanvas screen{kWindow, 1, toolkit::Color::white(), toolkit::Font{"Figtree"}, 16};

  page::Page alone{page::collaborative_editor()};

  // The page's caching write (on a worker, under the page's lock) ends before the next key is timed. Both paths'
  // keys come after the same pause, so that neither finds the caches warmer than the other.
  double encode = 0;
  for (int i = 0; i < 3; ++i) encode = std::max(encode, page_encode_ms(*note.collab_bridge));
  const auto pause = [interval = std::max(40.0, 2 * encode)] {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(interval));
  };
  std::size_t turn = 0;
  const auto program_key = [&] {
    program.send(key_event(key, turn));
    const auto drawn = std::chrono::steady_clock::now();
    program.draw(screen.renderer());
    return ms_since(drawn);
  };
  const auto editor_key = [&] {
    (void)alone.editor.update(editor_message(key, turn));
    alone.build();
    const auto drawn = std::chrono::steady_clock::now();
    alone.draw();
    return ms_since(drawn);
  };

  // Warm: the first frames shape every visible text, the first key renames the document after its title.
  const std::size_t size_before = note.editor->state.doc().content_size();
  for (int i = 0; i < 2; ++i, ++turn) {
    pause();
    (void)program_key();
    pause();
    (void)editor_key();
  }
  if (key == 0 && note.editor->state.doc().content_size() != size_before + 2) {
    state.SkipWithError("the typed keys did not reach the page's editor");
    return;
  }

  double program_ms = 0;
  double editor_ms = 0;
  double program_draw_ms = 0;
  double editor_draw_ms = 0;
  double program_cpu_ms = 0;
  double editor_cpu_ms = 0;
  double program_worst_ms = 0;
  double editor_worst_ms = 0;
  std::size_t program_reshapes = 0;
  std::size_t editor_reshapes = 0;
  const std::size_t views_before = program.view_count();
  for (auto _ : state) {
    pause();
    std::size_t shaped = toolkit::shaped_paragraph_count();
    double cpu = thread_cpu_ms();
    auto start = std::chrono::steady_clock::now();
    program_draw_ms += program_key();
    const double through = ms_since(start);
    program_cpu_ms += thread_cpu_ms() - cpu;
    program_reshapes += toolkit::shaped_paragraph_count() - shaped;

    pause();
    shaped = toolkit::shaped_paragraph_count();
    cpu = thread_cpu_ms();
    start = std::chrono::steady_clock::now();
    editor_draw_ms += editor_key();
    const double alone_ms = ms_since(start);
    editor_ms += alone_ms;
    editor_worst_ms = std::max(editor_worst_ms, alone_ms);
    editor_cpu_ms += thread_cpu_ms() - cpu;
    editor_reshapes += toolkit::shaped_paragraph_count() - shaped;

    program_ms += through;
    program_worst_ms = std::max(program_worst_ms, through);
    state.SetIterationTime(through / 1000);
    ++turn;
  }
  const double keys = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.SetLabel(key == 0 ? "typing x" : "Down and Up");
  state.counters["program_ms"] = program_ms / keys;
  state.counters["editor_ms"] = editor_ms / keys;
  state.counters["added_ms"] = (program_ms - editor_ms) / keys;
  state.counters["ratio"] = program_ms / std::max(editor_ms, 1e-9);
  state.counters["program_cpu_ms"] = program_cpu_ms / keys;
  state.counters["editor_cpu_ms"] = editor_cpu_ms / keys;
  state.counters["program_worst_ms"] = program_worst_ms;
  state.counters["editor_worst_ms"] = editor_worst_ms;
  state.counters["program_draw_ms"] = program_draw_ms / keys;
  state.counters["editor_draw_ms"] = editor_draw_ms / keys;
  state.counters["views"] = static_cast<double>(program.view_count() - views_before) / keys;
  state.counters["program_reshapes"] = static_cast<double>(program_reshapes) / keys;
  state.counters["editor_reshapes"] = static_cast<double>(editor_reshapes) / keys;
  state.counters["page_encode_ms"] = encode;
  // The caching writes still in flight end before the store goes.
  pause();
}
BENCHMARK(BM_Keystroke_ProgramPath)
    ->ArgName("arrows")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

}  // namespace
