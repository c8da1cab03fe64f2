// The application subscription after an update, signed in with every stream running (sync, chat, menu,
// appearance, the reply tick), through the toolkit's loop, which evaluates it and compares it with what runs;
// beside the same loop with an empty subscription. Each iteration delivers one message that changes nothing.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "native_app/native_app.hpp"
#include "platform/qt_menu_bar.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/runtime.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace {

using app::native_app::AppMessage;
using app::native_app::NativeApp;

// A fixed answer, so the run does not depend on the desktop's own setting.
class LightAppearance final : public app::platform::AppearanceSource {
 public:
  bool is_dark() const override { return false; }
};

// Member order matters. The executor takes its handle from the runtime, and make_keepalive(),
// called while keepalive is being initialised, writes into changes, which must already be
// constructed by then.
struct Fixture {
  runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 1}};
  toolkit::RuntimeExecutor executor{runtime.handle()};
  // Empty until make_keepalive() fills it. The sender stays here for the fixture's life, though no
  // event is sent through it.
  std::optional<runtime::broadcast::Sender<sync_lib::SyncEvent>> changes;
  sync_lib::ChangeKeepalive keepalive;

  Fixture() : keepalive(make_keepalive()) {}

  sync_lib::ChangeKeepalive make_keepalive() {
    auto [sender, receiver] = runtime::broadcast::channel<sync_lib::SyncEvent>(100);
    changes.emplace(std::move(sender));
    return std::move(receiver).deactivate();
  }

  // The boot function captures this, so the fixture must outlive whatever runs the program. Both
  // variants share boot, update and view; only the subscription differs.
  toolkit::Program<NativeApp, AppMessage> program(bool with_subscription) {
    toolkit::Program<NativeApp, AppMessage> program;
    program.boot = [this] {
      NativeApp app;
      app.auth.state = app::state::auth_state::Authenticated{};
      // Assigned from the member without moving it, so the fixture still holds its own after boot.
      app.app_state.change_rx = keepalive;
      app.app_state.chat_state.streaming = true;
      app.search_popup.open = true;
      app.appearance = std::make_shared<LightAppearance>();
      app.menu_backend = std::make_shared<app::platform::QtMenuBar>(
          std::make_shared<app::platform::SharedSlot<app::menu::MenuAction>>());
      return std::pair{std::move(app), toolkit::Task::none()};
    };
    // Leaves the state as boot made it and starts no task, so the subscription is evaluated
    // against the same state after each message.
    program.update = [](NativeApp&, AppMessage) { return toolkit::Task::none(); };
    // One empty text keeps the view's share of an iteration small and equal in both variants.
    program.view = [](const NativeApp&) { return toolkit::Element{toolkit::text("")}; };
    if (with_subscription) program.subscription = app::native_app::subscription;
    return program;
  }
};

void run(benchmark::State& state, bool with_subscription) {
  Fixture fixture;
  // Declared after the fixture, so it is destroyed first, while the runtime and executor it uses
  // still exist.
  toolkit::testing::Harness<NativeApp, AppMessage> harness(fixture.program(with_subscription), {400, 300},
                                                           &fixture.executor);
  // Lets the work that boot sets off settle before timing starts.
  harness.run_until_idle();
  for (auto _ : state) {
    harness.deliver(AppMessage{app::native_app::app_message::Noop{}});
  }
  // Read after the timed loop; it shows how many subscriptions the measured figure stands for.
  state.counters["running"] = static_cast<double>(harness.running_subscriptions());
}

void BM_UpdateWithEmptySubscription(benchmark::State& state) { run(state, false); }
void BM_UpdateWithSignedInSubscription(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_UpdateWithEmptySubscription)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateWithSignedInSubscription)->Unit(benchmark::kMicrosecond);

}  // namespace
