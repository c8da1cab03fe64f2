// Restoring the session's pair at start-up, from each store, against reading a file of the
// same bytes in the same run: the file store adds the JSON reading, the Secret Service a
// D-Bus round trip to a gnome-keyring-daemon of the benchmark's own (on a private session
// bus, started as the tests start it).
#include <benchmark/benchmark.h>
#include <line_process.hpp>
#include <varlo_test/paths.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/secret_store.hpp"
#include "state/auth_manager.hpp"

namespace {

namespace fs = std::filesystem;
using app::platform::SessionTokens;

// A JWT of a usual size and a base64url refresh token.
const SessionTokens kPair{"eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9." + std::string(700, 'e') + ".sig" + std::string(40, 's'),
                          std::string(43, 'r')};

const fs::path& folder() {
  static const fs::path path = [] {
    auto made = fs::temp_directory_path() / ("varlo-secret-bench-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  return path;
}

void BM_ReadPlainFileBaseline(benchmark::State& state) {
  const auto file = folder() / "plain.json";
  {
    const std::string text = app::platform::encode_session_tokens(kPair);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
  }
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    std::string text(4096, '\0');
    const auto count = ::read(fd, text.data(), text.size());
    ::close(fd);
    text.resize(static_cast<std::size_t>(count));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ReadPlainFileBaseline);

void BM_RestoreFromFile(benchmark::State& state) {
  app::platform::FileSecretStore store(folder());
  if (!store.write(kPair)) state.SkipWithError("cannot write the file");
  for (auto _ : state) {
    auto tokens = app::state::auth_manager::restore_tokens(store);
    if (!tokens) state.SkipWithError(tokens.error().c_str());
    benchmark::DoNotOptimize(tokens);
  }
}
BENCHMARK(BM_RestoreFromFile);

// A private session bus with its own keyring for the rest of the run; none when the tools
// are missing.
test_peers::LineProcess* keyring_session() {
  static std::unique_ptr<test_peers::LineProcess> session = []() -> std::unique_ptr<test_peers::LineProcess> {
    if (std::system("command -v dbus-run-session gnome-keyring-daemon >/dev/null 2>&1") != 0) return nullptr;
    const auto root = folder() / "keyring";
    auto started = std::make_unique<test_peers::LineProcess>(
        std::vector<std::string>{"dbus-run-session", "--", "sh",
                                 varlo_test::source_dir() + "/app/tests/platform/keyring_session.sh", root.string()},
        std::vector<std::string>{}, (folder() / "session.log").string());
    const auto address = started->read_line(std::chrono::seconds(10));
    if (!address || address->empty()) return nullptr;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    return started;
  }();
  return session.get();
}

void BM_RestoreFromSecretService(benchmark::State& state) {
  if (keyring_session() == nullptr) {
    state.SkipWithError("no keyring session (dbus-run-session and gnome-keyring-daemon are needed)");
    return;
  }
  auto store = app::platform::SecretServiceStore::connect(folder());
  if (!store || !store->write(kPair)) {
    state.SkipWithError("the Secret Service does not answer");
    return;
  }
  for (auto _ : state) {
    auto tokens = app::state::auth_manager::restore_tokens(*store);
    if (!tokens) state.SkipWithError(tokens.error().c_str());
    benchmark::DoNotOptimize(tokens);
  }
}
BENCHMARK(BM_RestoreFromSecretService)->Unit(benchmark::kMicrosecond);

}  // namespace
