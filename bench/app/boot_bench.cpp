// Start-up without a window: from the boot to the first rendered image, in the offscreen harness, for the
// application and, in the same run, for the toolkit's demonstration program (the baseline). Each iteration builds
// a fresh program: boot (configuration, data-folder clean-up, image cache, the first task started), first view,
// layout and a render at the window's size. Fonts are registered once per process in both (the application's are
// compiled in and registered in place; the demo's is registered before the loop).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "demo_font.hpp"
#include "demo_view.hpp"
#include "native_app/native_app.hpp"
#include "platform/rt.hpp"
#include "platform/secret_store.hpp"
#include "runtime/runtime.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/testing.hpp"

namespace {

namespace fs = std::filesystem;

struct Runtime {
  runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
  app::platform::rt::InstalledRuntime installed{runtime};
  toolkit::RuntimeExecutor executor{runtime.handle()};
};

Runtime& shared_runtime() {
  static Runtime instance;
  return instance;
}

void BM_BootToFirstImage_App(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QV_ENV", "development", 1);
  char pattern[] = "/tmp/varlo-boot-bench-XXXXXX";
  const fs::path support = mkdtemp(pattern);
  auto& rt = shared_runtime();
  const auto program = app::native_app::program({support});
  for (auto _ : state) {
    toolkit::testing::Harness<app::native_app::NativeApp, app::native_app::AppMessage> harness{
        program, {app::native_app::kInitialWidth, app::native_app::kInitialHeight}, &rt.executor,
        toolkit::Font{"Figtree"}, 16};
    auto image = harness.render();
    benchmark::DoNotOptimize(image);
  }
  fs::remove_all(support);
}

// The same start with a session kept from an earlier run: from the boot until the stored session is restored (the
// first sync client built, the session read, signed in) and the first image. The servers of the development
// configuration are not there; their connections fail on their own time and are not waited for.
void BM_BootToSignedIn_StoredSession(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QV_ENV", "development", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  char pattern[] = "/tmp/varlo-boot-bench-XXXXXX";
  const fs::path support = mkdtemp(pattern);
  auto& rt = shared_runtime();
  const auto program = app::native_app::program({support});
  const auto config = app::AppConfig::from_env();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(support);
    fs::create_directories(support / config.note_store_dir);
    (void)app::platform::FileSecretStore(support / config.note_store_dir)
        .write({"header.eyJzdWIiOiJ1LTEiLCJleHAiOjQwMDAwMDAwMDB9.signature", "refresh"});
    state.ResumeTiming();
    toolkit::testing::Harness<app::native_app::NativeApp, app::native_app::AppMessage> harness{
        program, {app::native_app::kInitialWidth, app::native_app::kInitialHeight}, &rt.executor,
        toolkit::Font{"Figtree"}, 16};
    if (!harness.wait_until([&] { return harness.state().auth.is_authenticated(); }, std::chrono::seconds(20))) {
      state.SkipWithError("the stored session was not restored");
      break;
    }
    auto image = harness.render();
    benchmark::DoNotOptimize(image);
    state.PauseTiming();
    if (const auto& manager = harness.state().app_state.sync_manager) rt.runtime.block_on((*manager)->stop());
    state.ResumeTiming();
  }
  fs::remove_all(support);
}

// state.range(0): 0 at the demo's own window size (400 x 200), 1 at the application's.
void BM_BootToFirstImage_ToolkitDemo(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  auto& rt = shared_runtime();
  const std::string family = toolkit::demo::font_family;
  (void)toolkit::register_font(toolkit::demo::font_bytes());
  toolkit::Program<toolkit::demo::State, toolkit::demo::Message> program;
  program.boot = [] { return std::pair{toolkit::demo::State{}, toolkit::Task::none()}; };
  program.update = [](toolkit::demo::State&, toolkit::demo::Message) { return toolkit::Task::none(); };
  program.view = [family](const toolkit::demo::State& s) { return toolkit::demo::view(s, family); };
  const toolkit::Size size = state.range(0) == 0 ? toolkit::Size{400, 200}
                                                 : toolkit::Size{app::native_app::kInitialWidth,
                                                                 app::native_app::kInitialHeight};
  for (auto _ : state) {
    toolkit::testing::Harness<toolkit::demo::State, toolkit::demo::Message> harness{
        program, size, &rt.executor, toolkit::Font{family}, 16};
    auto image = harness.render();
    benchmark::DoNotOptimize(image);
  }
}

BENCHMARK(BM_BootToFirstImage_ToolkitDemo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BootToFirstImage_App)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BootToSignedIn_StoredSession)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

