// Start-up: the data folder's clean-up, where the boot may run it, and the first task.
#include "native_app/native_app.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_resources/images.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "support/saved_environment.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::native_app::AppMessage;
using app::native_app::NativeApp;

// Names directly inside the folder, files and folders alike. A set makes the comparison
// independent of the order in which the file system lists them.
std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Each test gets an empty support folder of its own, which the boot receives in place of the
// user's, so real application data is not touched.
class BootFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varlo-boot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    support_ = pattern;
    // Development: no dotenv of the checkout can reach a temporary working folder's defaults.
    setenv("QV_ENV", "development", 1);
  }
  void TearDown() override {
    fs::remove_all(support_);
  }

  app::native_app::BootEnvironment environment() const { return {support_}; }

  // Boots the program in the harness on a runtime of its own and runs until the first task has answered.
  std::optional<AppMessage> boot_and_first_message() {
    // The declaration order matters: the harness comes last and is torn down first, while the
    // runtime its tasks run on outlives it, the executor and the installed handle.
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
    app::platform::rt::InstalledRuntime installed{runtime};
    toolkit::RuntimeExecutor executor{runtime.handle()};
    auto program = app::native_app::program(environment());
    std::optional<AppMessage> first;
    // The original update is kept as a copy and called from the wrapper, so the program behaves as
    // usual while its first message is recorded.
    auto update = program.update;
    program.update = [&first, update](NativeApp& app, AppMessage message) {
      // Copied before the message is moved on to the real update; later messages leave the record
      // alone.
      if (!first) first = message;
      return update(app, std::move(message));
    };
    toolkit::testing::Harness<NativeApp, AppMessage> harness{program, {1270, 875}, &executor};
    // After 10 seconds without a message a failure is recorded and the result is empty, so callers
    // that look inside assert on it first.
    EXPECT_TRUE(harness.wait_until([&] { return first.has_value(); }, 10s));
    return first;
  }

  app_test::SavedEnvironment saved_{{"QV_ENV", "NOTE_STORE_DIR"}};
  fs::path support_;
};

TEST_F(BootFixture, CleanUpKeepsTheCurrentStoreAndRemovesOlderOnes) {
  const fs::path folder = support_ / "varlo-dev";
  fs::create_directories(folder / "sync-folder.db");  // a folder by a store's name is not removed
  // Three of these go: sync-0a1b2c3d.db, sync.db and caldenmoor.db. The rest show the limits of
  // the match: the current store, an unrelated database, a name that goes on after .db, a capital
  // S, and a name that is too short.
  for (const char* name : {"sync-70d90f25.db", "sync-0a1b2c3d.db", "sync.db", "caldenmoor.db", "notes.db",
                           "sync-0a1b2c3d.db-wal", "Sync-0a1b2c3d.db", "syn"}) {
    touch(folder / name);
  }
  app::native_app::clean_data_folder(folder);
  EXPECT_EQ(entries(folder), (std::set<std::string>{"sync-70d90f25.db", "notes.db", "sync-0a1b2c3d.db-wal",
                                                    "Sync-0a1b2c3d.db", "syn", "sync-folder.db"}));
}

TEST_F(BootFixture, CleanUpRunsOnlyInAFolderOfOurOwn) {
  // Another program's files beside the store folder, in the support folder itself and one level up.
  touch(support_ / "sync-other.db");
  touch(support_.parent_path() / (support_.filename().string() + "-sync-neighbour.db"));
  fs::create_directories(support_ / "Other");
  touch(support_ / "Other" / "sync-other.db");

  // The empty name, "." and "Other/.." all lead to the support folder itself, ".." to its parent,
  // and "/tmp" is absolute. "Other" has to come last, because its boot removes the file that the
  // earlier rows check is still there.
  for (const std::string name : {"", ".", "..", "Other/..", "/tmp", "Other"}) {
    SCOPED_TRACE("NOTE_STORE_DIR=\"" + name + "\"");
    setenv("NOTE_STORE_DIR", name.c_str(), 1);
    auto first = boot_and_first_message();
    EXPECT_TRUE(fs::exists(support_ / "sync-other.db"));
    // For "Other" the file is expected to go, which is checked after the loop.
    if (name != "Other") {
      EXPECT_TRUE(fs::exists(support_ / "Other" / "sync-other.db"));
    }
  }
  // A plain name is a folder of our own: the clean-up runs there.
  EXPECT_FALSE(fs::exists(support_ / "Other" / "sync-other.db"));
  // This file lies beside the support folder, where TearDown does not reach.
  fs::remove(support_.parent_path() / (support_.filename().string() + "-sync-neighbour.db"));
}

TEST_F(BootFixture, FirstTaskOpensTheStoreInTheDataFolder) {
  auto first = boot_and_first_message();
  ASSERT_TRUE(first);
  // The answer is wrapped twice: an application message carries a state message, which in turn
  // carries the opened store's manager.
  auto* state = first->get_if<app::native_app::app_message::State>();
  ASSERT_NE(state, nullptr);
  auto* initialized = state->message.get_if<app::state::state_message::MinimalSyncInitialized>();
  ASSERT_NE(initialized, nullptr);
  EXPECT_NE(initialized->manager, nullptr);
  // The development settings name the store folder varlo-dev, as NOTE_STORE_DIR is not set here.
  EXPECT_TRUE(fs::is_regular_file(support_ / "varlo-dev" / "sync-70d90f25.db"));
  // The image cache goes under "Varlo" even in development, apart from the store folder.
  EXPECT_TRUE(fs::is_directory(support_ / "Varlo" / "image-cache"));
}

TEST(AppIcon, IsA1024SquarePng) {
  const auto bytes = app::resources::app_icon_png();
  // The image reader wants unsigned bytes, so the embedded resource is copied into a vector of
  // that type.
  auto image = toolkit::ImageHandle::from_bytes(
      std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()));
  // The eight bytes that open every PNG file; the size alone would not show which format the icon
  // has.
  ASSERT_TRUE(std::string_view(reinterpret_cast<const char*>(bytes.data()), 8) == "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(image.size(), (toolkit::Size{1024, 1024}));
}

TEST_F(BootFixture, AStoreThatCannotOpenIsReportedAndTheProgramGoesOn) {
  fs::create_directories(support_ / "varlo-dev" / "sync-70d90f25.db");  // a folder where the file should be
  // The failure is printed to standard error during the boot, so capturing has to surround the
  // whole run.
  testing::internal::CaptureStderr();
  auto first = boot_and_first_message();
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first);
  // Without a sync client there is no stored session to read: the restore goes on to a device flow.
  const auto* auth = first->get_if<app::native_app::app_message::Auth>();
  ASSERT_NE(auth, nullptr) << "kind " << first->index();
  // The first message is now the session restore instead of the opened store, which shows that the
  // boot went on after the failure.
  EXPECT_TRUE(std::holds_alternative<app::state::auth_message::RestoreSession>(auth->message.value));
  EXPECT_NE(printed.find("Failed to initialize minimal sync: "), std::string::npos) << printed;
}

// The window action a task carries, if it is exactly one.
std::optional<toolkit::window::Action> window_action_of(toolkit::Task task) {
  // A task with no action or with several gives nothing, as does a single action of another kind.
  if (task.actions().size() != 1) return std::nullopt;
  auto* action = std::get_if<toolkit::Task::WindowAction>(&task.actions().front().kind);
  if (action == nullptr) return std::nullopt;
  return action->action;
}

TEST(NativeAppUpdate, WindowKinds) {
  using namespace app::native_app::app_message;
  using toolkit::window::Action;
  using Kind = toolkit::window::ActionKind;
  // The first five rows have no remembered window, so there is nothing to act on. With window 7
  // remembered, each request acts on 7. An event from window 3 acts on 3 even when no window is
  // remembered.
  const struct {
    std::optional<toolkit::window::Id> remembered;
    AppMessage message;
    std::optional<Action> expected;
  } cases[] = {
      {std::nullopt, CloseWindow{}, std::nullopt},
      {std::nullopt, DragWindow{}, std::nullopt},
      {std::nullopt, MinimizeWindow{}, std::nullopt},
      {std::nullopt, ToggleMaximizeWindow{}, std::nullopt},
      {std::nullopt, ShutdownAndCloseWindow{}, std::nullopt},
      {7, CloseWindow{}, Action{7, Kind::Close}},
      {7, DragWindow{}, Action{7, Kind::Drag}},
      {7, MinimizeWindow{}, Action{7, Kind::Minimize}},
      {7, ToggleMaximizeWindow{}, Action{7, Kind::ToggleMaximize}},
      {7, ShutdownAndCloseWindow{}, Action{7, Kind::Close}},
      // A window's own events carry its id.
      {std::nullopt, Window{3, toolkit::window::CloseRequested{}}, Action{3, Kind::Close}},
      {7, Window{3, toolkit::window::Opened{}}, std::nullopt},
      {7, Window{3, toolkit::window::Focused{}}, std::nullopt},
      {7, Noop{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.index());
    // A new application for each row, so a window remembered in one cannot reach the next.
    NativeApp app;
    app.layout.window_id = c.remembered;
    // The message is passed as a copy because the same row may be sent a second time below.
    toolkit::Task task = app::native_app::update(app, c.message);
    EXPECT_EQ(window_action_of(std::move(task)), c.expected);
    if (!c.expected) {
      // An empty result from `window_action_of` could also mean several actions or one of another
      // kind, so these rows are sent again to check that the task holds nothing at all.
      EXPECT_TRUE(app::native_app::update(app, c.message).is_none());
    }
  }
}

}  // namespace
