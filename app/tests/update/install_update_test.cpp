// InstallUpdate against the devserver: the server announces a newer version on the sync connection, the sync
// handler keeps it, and InstallUpdate starts the update run as a new process and only then ends the application;
// a process that cannot be started is logged and the application runs on.
#include "update/install_update.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/log.hpp"
#include "config/app_config.hpp"
#include "eventually.hpp"
#include "platform/process.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "state/app_state.hpp"
#include "state/state_message.hpp"
#include "sync_peer.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace app::update {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace seed = devserver::testing;
namespace message = state::state_message;

std::string read_file(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

class InstallUpdateTest : public ::testing::Test {
 protected:
  InstallUpdateTest() : saved_(update_launcher()) {
    folder_ = fs::temp_directory_path() / fmt::format("install-update-{}", ::getpid());
    fs::create_directories(folder_);
    // The "executable" the update run is started from: it writes down how it was started.
    program_ = folder_ / "varlo";
    std::ofstream(program_) << fmt::format("#!/bin/sh\necho \"$@\" > {}\n", (folder_ / "started").string());
    fs::permissions(program_, fs::perms::owner_all);
    update_launcher().executable = [this]() -> std::expected<fs::path, std::string> { return program_; };
    update_launcher().exit = [this] { ++exits_; };
  }
  ~InstallUpdateTest() override {
    update_launcher() = saved_;
    if (manager_) rt_.block_on(manager_->stop());
    fs::remove_all(folder_);
  }

  // Connects the application's sync layer to `server` and hands the sync events to the state until the
  // announcement arrives.
  void receive_announcement(seed::SeededServer& server) {
    auto client = sync_lib::SyncClient::open(std::make_shared<sync_stack_local::MemoryKvStore>()).value();
    rt_.block_on([](sync_lib::SyncClient& client, std::string token, std::string url) -> runtime::Task<void> {
      co_await client.set_auth_token(std::move(token));
      co_await client.set_server_url(std::move(url));
    }(*client, server.token_for(seed::kAlice), server.sync_url()));
    manager_ = std::make_shared<state::SyncManager>(client);
    // The state's own task starts the engine; here it is started directly.
    (void)state_.update(message::SyncInitialized{manager_});
    client->start_engine();
    ASSERT_TRUE(state_.change_rx);
    auto live = state_.change_rx->activate_cloned();
    while (!state_.available_update_version) {
      auto received = rt_.block_on(runtime::timeout(30s, live.recv()));
      ASSERT_TRUE(received && *received) << "no announcement";
      (void)state_.update(message::SyncEventReceived{std::move(**received)});
    }
  }

  runtime::Runtime rt_{{.worker_threads = 2}};
  platform::rt::InstalledRuntime installed_{rt_};
  runtime::EnterGuard entered_{rt_.handle().enter()};
  UpdateLauncher saved_;
  fs::path folder_;
  fs::path program_;
  int exits_ = 0;
  state::SharedSyncManager manager_;
  state::AppState state_;
};

TEST_F(InstallUpdateTest, AnnouncedVersionStartsTheUpdateRunThenEnds) {
  seed::SeededServer server(seed::kSeed, {.announced_version = "0.20.0"});
  receive_announcement(server);
  EXPECT_EQ(state_.available_update_version, "0.20.0");

  // As the update banner asks for it: through the state dispatcher.
  (void)state_.update(message::InstallUpdate{});
  EXPECT_EQ(exits_, 1);
  EXPECT_TRUE(varlo_test::eventually([&] { return read_file(folder_ / "started").ends_with('\n'); }));
  EXPECT_EQ(read_file(folder_ / "started"),
            fmt::format("--update 0.20.0 {}\n", AppConfig::from_env().update_bucket_name));
}

TEST_F(InstallUpdateTest, ProcessThatCannotStartIsLoggedAndTheApplicationRunsOn) {
  state_.available_update_version = "0.20.0";
  const std::pair<const char*, std::function<std::expected<fs::path, std::string>()>> cases[] = {
      {"missing file", [this]() -> std::expected<fs::path, std::string> { return folder_ / "absent"; }},
      {"not executable",
       [this]() -> std::expected<fs::path, std::string> {
         std::ofstream(folder_ / "plain") << "#!/bin/sh\n";
         return folder_ / "plain";
       }},
      {"no executable path", []() -> std::expected<fs::path, std::string> { return std::unexpected("gone"); }},
  };
  for (const auto& [name, executable] : cases) {
    SCOPED_TRACE(name);
    base::LogCapture capture("app::state::update::modals=error");
    update_launcher().executable = executable;
    (void)install_update(state_);
    EXPECT_EQ(exits_, 0);
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].message.starts_with("Cannot start the update to 0.20.0: ")) << events[0].message;
  }
  EXPECT_EQ(state_.available_update_version, "0.20.0") << "the banner stays for another try";
}

TEST_F(InstallUpdateTest, WithoutAnAnnouncedVersionNothingStarts) {
  (void)install_update(state_);
  EXPECT_EQ(exits_, 0);
  EXPECT_FALSE(fs::exists(folder_ / "started"));
}

}  // namespace
}  // namespace app::update
