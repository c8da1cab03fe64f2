// The session's secret stores: the owner-only file (its mode, its replacement by rename, a
// writer killed half way), the Secret Service through a private gnome-keyring-daemon with
// secret-tool as the other client, and the token storage of the sign-in state on them.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <line_process.hpp>
#include <shell_command.hpp>
#include <varlo_test/paths.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. run_writer hands it on so that the child gets the
// test's environment.
extern char** environ;

#include "platform/secret_store.hpp"
#include "state/auth_manager.hpp"

namespace app::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process id keeps runs at the same time apart, and removing first clears what an earlier run
// may have left. Within one process a name must be used once, as a second call empties the folder.
fs::path fresh_folder(std::string_view name) {
  const auto folder = fs::temp_directory_path() / fmt::format("varlo-secret-{}-{}", ::getpid(), name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// The mask drops the file type bits: a regular file's 0100600 becomes 0600.
unsigned mode_of(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 0777;
}

TEST(FileSecretStoreTest, KeepsThePairInAnOwnerOnlyFileReplacedWhole) {
  const auto folder = fresh_folder("file");
  FileSecretStore store(folder);
  // read has three outcomes: a pair, an empty optional when nothing is stored, and an error. A
  // missing file is the second, not an error.
  EXPECT_EQ(store.read(), std::nullopt);

  // A file that others could read is replaced, not rewritten in place.
  std::ofstream(store.file()) << "{}";
  // This is mode 0644. Writing into the existing file would keep it, so finding 0600 afterwards
  // shows that a new file took its place.
  fs::permissions(store.file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
  // The quotes, the line break and the two-byte UTF-8 letter must come back unchanged from the
  // stored text.
  const SessionTokens first{"eyJ.a.b", "refresh \"one\"\n\xC3\xA9"};
  ASSERT_TRUE(store.write(first));
  EXPECT_EQ(mode_of(store.file()), 0600u);
  EXPECT_EQ(store.read(), first);
  EXPECT_EQ(FileSecretStore(folder).read(), first) << "another run reads the same pair";
  EXPECT_FALSE(fs::exists(folder / (std::string(FileSecretStore::kFileName) + ".partial")));

  ASSERT_TRUE(store.erase());
  EXPECT_EQ(store.read(), std::nullopt);
  EXPECT_TRUE(store.erase()) << "nothing stored is no error";

  // What is not a stored pair is an error, never half a session.
  for (const std::string text : {"", "{\"access_token\":\"a\"}", "{\"access_token\":\"a\",\"refresh_token\":1}"}) {
    std::ofstream(store.file(), std::ios::trunc) << text;
    const auto read = store.read();
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error(), "Failed to read the session file: it does not hold a session");
  }
  fs::remove_all(folder);
}

// Runs the writer program with `arguments` under a file size limit (none when 0), and gives
// the signal that ended it (0 for a normal exit, with its status in `exit_status`).
int run_writer(const fs::path& folder, std::size_t token_size, std::size_t size_limit, int& exit_status) {
  std::vector<std::string> argv;
  // prlimit sets the limit and then executes the writer in its own process, so waitpid sees the
  // signal that ended the writer itself.
  if (size_limit > 0) argv = {"prlimit", fmt::format("--fsize={}", size_limit)};
  argv.push_back(varlo_test::executable_dir() + "/app_secret_writer");
  argv.push_back(folder.string());
  argv.push_back(std::to_string(token_size));
  // Filled only once argv is complete: these pointers lead into its strings, and a later push_back
  // could move them. The array has to end with a null pointer.
  std::vector<char*> pointers;
  for (auto& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  // The p variant finds prlimit through PATH; the writer's path contains a slash and is used as it
  // is. A failed start gives -1, which is no signal number.
  if (::posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(FileSecretStoreTest, WriterKilledMidWriteLeavesTheOldPair) {
  const auto folder = fresh_folder("killed");
  FileSecretStore store(folder);
  const SessionTokens old{"old-access", "old-refresh"};
  ASSERT_TRUE(store.write(old));
  const auto partial = folder / (std::string(FileSecretStore::kFileName) + ".partial");

  // The kernel ends the writer inside its write, a quarter of the way.
  constexpr std::size_t kLimit = 256 << 10;
  int exit_status = 0;
  // The token has 1,048,576 bytes and the limit is 262,144. The kernel sends SIGXFSZ when the file
  // would grow past it, so the writer dies before it can rename the partial file.
  ASSERT_EQ(run_writer(folder, 1 << 20, kLimit, exit_status), SIGXFSZ) << "exit status " << exit_status;
  ASSERT_TRUE(fs::exists(partial));
  EXPECT_EQ(fs::file_size(partial), kLimit) << "stopped half way";
  EXPECT_EQ(store.read(), old);

  // A writer that finishes replaces the pair whole.
  ASSERT_EQ(run_writer(folder, 1 << 20, 0, exit_status), 0);
  // The partial file of the killed writer was still there when this one started, so a leftover
  // must not stand in the way of a later write.
  ASSERT_EQ(exit_status, 0);
  const auto read = store.read();
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->access_token, std::string(1 << 20, 'n'));
  EXPECT_EQ((*read)->refresh_token, "new-refresh");
  EXPECT_EQ(mode_of(store.file()), 0600u);

  // A leftover goes with an erase.
  ASSERT_EQ(run_writer(folder, 1 << 20, kLimit, exit_status), SIGXFSZ);
  ASSERT_TRUE(store.erase());
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(store.file()));
  fs::remove_all(folder);
}

TEST(TokenStorageTest, PairIsStoredRestoredAndClearedTogether) {
  using state::auth_manager::clear_tokens;
  using state::auth_manager::restore_tokens;
  using state::auth_manager::store_tokens;
  MemorySecretStore store;
  // At this level an empty store is an error with a text, whereas the store's own read gives an
  // empty optional.
  EXPECT_EQ(restore_tokens(store).error(), "No access token found");
  ASSERT_TRUE(store_tokens(store, "access-1", "refresh-1"));
  EXPECT_EQ(restore_tokens(store), (SessionTokens{"access-1", "refresh-1"}));
  // An empty refresh token is stored as such; "refresh-1" from the pair before must not live on
  // beside the new access token.
  ASSERT_TRUE(store_tokens(store, "access-2", ""));
  EXPECT_EQ(restore_tokens(store), (SessionTokens{"access-2", ""}));

  // From here the store refuses writes and erases with this text, and both calls must pass it on
  // unchanged. Giving nullopt ends the failing.
  store.fail_with("Secret Service: failed to store the session: locked");
  EXPECT_EQ(store_tokens(store, "access-3", "refresh-3").error(), "Secret Service: failed to store the session: locked");
  EXPECT_EQ(clear_tokens(store).error(), "Secret Service: failed to store the session: locked");
  store.fail_with(std::nullopt);
  EXPECT_EQ(restore_tokens(store), (SessionTokens{"access-2", ""})) << "a failed write leaves the pair";
  ASSERT_TRUE(clear_tokens(store));
  EXPECT_EQ(store.stored(), std::nullopt);
}

// A private session bus with a gnome-keyring-daemon on it, on folders of the test's own, for
// as long as the suite runs.
class SecretServiceStoreTest : public ::testing::Test {
 protected:
  // Starts the private bus once for all tests of the suite. A missing tool or a session that does
  // not come up only records a reason, which SetUp turns into a skip of each test.
  static void SetUpTestSuite() {
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"}) {
      if (std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) != 0) {
        skip_reason = fmt::format("{} is not installed (scripts/bootstrap installs it)", tool);
        return;
      }
    }
    root = fresh_folder("keyring");
    session = std::make_unique<test_peers::LineProcess>(
        std::vector<std::string>{"dbus-run-session", "--", "sh",
                                 varlo_test::source_dir() + "/app/tests/platform/keyring_session.sh", root.string()},
        std::vector<std::string>{}, (root / "session.log").string());
    // The script's first line of output is the address of the private bus. Waiting for it also
    // makes sure the bus is up before a test connects.
    const auto address = session->read_line(10s);
    if (!address || address->empty()) {
      skip_reason = "the keyring session did not start; see " + (root / "session.log").string();
      return;
    }
    previous_address = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  }

  static void TearDownTestSuite() {
    // The session ends first because its log and folders lie under root, which is deleted last.
    session.reset();
    if (previous_address.empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_address.c_str(), 1);
    if (!root.empty()) fs::remove_all(root);
  }

  void SetUp() override {
    if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
  }

  // The folder is the attribute's value that tells sessions apart. It is quoted because the test's
  // folder name contains a space.
  static std::string lookup_command(const fs::path& folder) {
    return fmt::format("secret-tool lookup {} '{}'", SecretServiceStore::kAttribute, folder.string());
  }

  static inline fs::path root;
  static inline std::unique_ptr<test_peers::LineProcess> session;
  static inline std::string skip_reason;
  static inline std::string previous_address;
};

TEST_F(SecretServiceStoreTest, PairIsSharedWithOtherClientsOfTheService) {
  const fs::path folder = root / "data folder";
  auto store = SecretServiceStore::connect(folder);
  ASSERT_NE(store, nullptr) << "the Secret Service does not answer";
  EXPECT_EQ(store->read(), std::nullopt);

  // Written here, read by secret-tool.
  const SessionTokens pair{"eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjF9.c2ln", "refresh-1"};
  ASSERT_TRUE(state::auth_manager::store_tokens(*store, pair.access_token, pair.refresh_token));
  // secret-tool prints the stored secret, so this fixes the stored form as exactly the encoded
  // pair.
  EXPECT_EQ(test_peers::run_command(lookup_command(folder)), encode_session_tokens(pair));

  // Written by secret-tool, read here; each data folder keeps its own session.
  const SessionTokens other{"access-from-tool", "refresh-from-tool"};
  // printf '%s' adds no line break, which would otherwise become part of the secret. The single
  // quotes hold because the encoded tokens contain none.
  test_peers::run_command(fmt::format("printf '%s' '{}' | secret-tool store --label=test {} '{}'",
                                      encode_session_tokens(other), SecretServiceStore::kAttribute, folder.string()));
  EXPECT_EQ(state::auth_manager::restore_tokens(*store), other);
  EXPECT_EQ(SecretServiceStore::connect(root / "elsewhere")->read(), std::nullopt);

  ASSERT_TRUE(state::auth_manager::clear_tokens(*store));
  EXPECT_EQ(store->read(), std::nullopt);
  // secret-tool ends with a status other than 0 when it finds no item.
  EXPECT_NE(std::system((lookup_command(folder) + " >/dev/null 2>&1").c_str()), 0) << "the item is gone";

  // The service is chosen over the file while it answers.
  auto chosen = open_secret_store(folder);
  EXPECT_NE(dynamic_cast<SecretServiceStore*>(chosen.get()), nullptr);
}

TEST(SecretStoreChoiceTest, FileWhenNoSecretServiceAnswers) {
  const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because setenv may invalidate the text getenv returned; afterwards previous serves only
  // to tell whether the variable was set.
  const std::string saved = previous ? previous : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varlo-test-bus", 1);
  const auto folder = fresh_folder("choice");
  // No socket exists at that path, so connecting to the service fails and the choice falls on the
  // file in the same folder.
  auto chosen = open_secret_store(folder);
  auto* file = dynamic_cast<FileSecretStore*>(chosen.get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->file(), folder / FileSecretStore::kFileName);
  if (previous) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace app::platform
