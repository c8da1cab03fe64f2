// A key press of the main pane with a table open: through the application's note handler (the shortcut rules, the
// key guard and the follow-ups around the note state) beside the same key handed to the note state directly. The
// difference is what the handler adds to every key the editor receives.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "editor_core_test/builders.hpp"
#include "native_app/message_handlers.hpp"
#include "native_app/native_app.hpp"
#include "runtime/runtime.hpp"
#include "support/offline_editor.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace {

using app::native_app::NativeApp;

// A table of 200 rows open in the main pane, a page open in its editor, the caret at the page's end.
struct Fixture {
  Fixture() : folder(std::filesystem::temp_directory_path() / fmt::format("note-messages-bench-{}", ::getpid())) {
    using namespace editor_core::test;
    store = sync_lib::LocalStore::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
    auto& database = app.app_state.database_state;
    database.controller.emplace(folder, store);
    const auto database_id = store->create_database("col-1", "Projects", "org-1").value();
    (void)database.load_datasource(database_id);
    for (int row = 0; row < 200; ++row) (void)database.controller->create_row();
    database.refresh_rows();
    app.app_state.open_database_id = database_id;
    app.app_state.open_document_id = "page-1";
    app.note_state.editor = app_test::offline_editor_over(doc(title(text("Plan")), p(text("Some text"))),
                                                          editor_core::model::Selection::text(1, 1));
  }
  ~Fixture() {
    app.note_state.editor.reset();
    app.app_state.database_state.controller.reset();
    std::filesystem::remove_all(folder);
  }

  static app::state::NoteMessage key(toolkit::keyboard::Named named) {
    return app::state::NoteMessage{app::state::NoteMessage::Editor{
        editor_widgets::EditorMessage{editor_widgets::EditorMessage::KeyPressed{named, {}}}}};
  }

  runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 1}};
  runtime::EnterGuard entered = rt.handle().enter();
  std::filesystem::path folder;
  sync_lib::SharedLocalStore store;
  NativeApp app;
};

// Right and left in turn: the caret moves, the text stays, and no rule of the handler takes the key.
constexpr toolkit::keyboard::Named kKeys[] = {toolkit::keyboard::Named::ArrowRight, toolkit::keyboard::Named::ArrowLeft};

void BM_KeyPress_ThroughNoteHandler(benchmark::State& state) {
  Fixture fixture;
  std::size_t turn = 0;
  for (auto _ : state) {
    auto task = app::native_app::handle_note_message(fixture.app, Fixture::key(kKeys[turn++ % 2]), false);
    benchmark::DoNotOptimize(task);
  }
}

void BM_KeyPress_NoteStateDirectly(benchmark::State& state) {
  Fixture fixture;
  auto& app = fixture.app;
  std::size_t turn = 0;
  for (auto _ : state) {
    auto task = app.note_state.update(Fixture::key(kKeys[turn++ % 2]), app.app_state.sync_manager,
                                      app.layout.sidebar_width, app.layout.window_width);
    benchmark::DoNotOptimize(task);
  }
}

BENCHMARK(BM_KeyPress_NoteStateDirectly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyPress_ThroughNoteHandler)->Unit(benchmark::kMicrosecond);

}  // namespace
