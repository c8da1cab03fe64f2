// The update run as a process against a release bucket on 127.0.0.1 (s3rver): a copy of the test program in a
// bundle's layout is updated and started again, or, when the update fails, started again as it was.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <varlo_test/paths.hpp>

#include "eventually.hpp"
#include "peer_process.hpp"
#include "python_oracle.hpp"
#include "shell_command.hpp"
#include "update/update.hpp"

namespace app::update {
namespace {

namespace fs = std::filesystem;

// Whole updates are run on a copied program, and each is judged by what it leaves behind: exit
// status, error output, start log, executable and property list. The suite shares one bucket
// process and two key pairs, while each test gets a folder of its own with a fresh bundle. A test
// first puts releases in the bucket with publish or put, then calls run_update, which passes the
// bucket's port and the public key through the environment. It reads the result with started_line,
// which waits, because the relaunched program may write its line after the command has returned.
constexpr const char* kBucket = "releases";
// Both versions start at 0.19.0, the value a failed update must leave in place.
constexpr const char* kPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleName</key>\n\t<string>Varlo</string>\n"
    "\t<key>CFBundleShortVersionString</key>\n\t<string>0.19.0</string>\n"
    "\t<key>CFBundleVersion</key>\n\t<string>0.19.0</string>\n</dict>\n</plist>\n";
// The new release's program: it says which one it is and with what it was started.
constexpr const char* kNewProgram = "#!/bin/sh\necho \"new $*\" >> \"$UPDATE_PROBE_LOG\"\n";

// A file that does not exist reads as an empty string, which lets started_line poll for the log
// before anything has created it.
std::string read_file(const fs::path& path) {
  std::ifstream input(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

class UpdateRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new fs::path(fs::temp_directory_path() / fmt::format("update-run-{}", ::getpid()));
    fs::create_directories(*folder_);
    bucket_ = new test_peers::NodePeer("s3_bucket.mjs", {(*folder_ / "store").string(), kBucket});
    // The port is known only once the bucket process reports it, so it has to be read before a
    // test builds an endpoint address.
    port_ = bucket_->read_json_line().at("port").get<int>();
    test_peers::run_command(
        fmt::format("openssl genpkey -algorithm ed25519 -out {}", (*folder_ / "release.pem").string()));
    // The public half of this pair is never handed to the program, so whatever it signs must be
    // refused.
    test_peers::run_command(
        fmt::format("openssl genpkey -algorithm ed25519 -out {}", (*folder_ / "other.pem").string()));
    // The last 32 bytes of the DER form are the raw key. With -w0 the base64 text carries no
    // newline, so it can stand inside run_update's shell command.
    public_key_ = new std::string(test_peers::run_command(fmt::format(
        "openssl pkey -in {} -pubout -outform DER | tail -c 32 | base64 -w0", (*folder_ / "release.pem").string())));
  }
  static void TearDownTestSuite() {
    // The bucket process goes first, since its store lies in the folder that is removed next.
    delete bucket_;
    fs::remove_all(*folder_);
    delete folder_;
    delete public_key_;
  }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    case_ = *folder_ / info->name();
    fs::create_directories(case_ / "Varlo.app" / "Contents" / "MacOS");
    executable_ = case_ / "Varlo.app" / "Contents" / "MacOS" / "varlo";
    // A successful update overwrites the executable it was started from, so each test works on a
    // copy and the built program stays intact.
    fs::copy_file(fs::path(varlo_test::executable_dir()) / "app_update_probe", executable_);
    std::ofstream(case_ / "Varlo.app" / "Contents" / "Info.plist", std::ios::binary) << kPlist;
    // Only the path is set here; the file appears when a started program appends its line.
    log_ = case_ / "started.log";
  }

  // "varlo-{version}-{target}.tar.gz" holding `program` as "varlo"; its bytes.
  std::string make_release(const std::string& version, const std::string& program = kNewProgram) {
    const auto staging = case_ / "staging";
    fs::create_directories(staging);
    std::ofstream(staging / "varlo", std::ios::binary) << program;
    fs::permissions(staging / "varlo", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // A second entry makes the update pick the program out of the archive by name.
    std::ofstream(staging / "README", std::ios::binary) << "release notes\n";
    const auto archive = case_ / release_name(version);
    // With -C both files are stored at the top of the archive, with no folder before their names.
    test_peers::run_command(fmt::format("tar -czf {} -C {} varlo README", archive.string(), staging.string()));
    return read_file(archive);
  }
  static std::string release_name(const std::string& version) {
    return fmt::format("varlo-{}-{}.tar.gz", version, target_triple());
  }
  void put(const std::string& key, const std::string& bytes) {
    const auto file = case_ / "upload";
    std::ofstream(file, std::ios::binary) << bytes;
    // The request carries a path, not the bytes, and every call reuses the same file. The bucket
    // must therefore have read it by the time the request returns.
    bucket_->request({{"put", key}, {"file", file.string()}});
  }
  std::string sign(const std::string& bytes, const std::string& key = "release") {
    const auto file = case_ / "to-sign";
    std::ofstream(file, std::ios::binary) << bytes;
    return test_peers::run_command(fmt::format("openssl pkeyutl -sign -rawin -inkey {} -in {}",
                                               (*folder_ / (key + ".pem")).string(), file.string()));
  }
  // Publishes `archive` as `version` with a signature over `signed_bytes` (the archive's own by default).
  void publish(const std::string& version, const std::string& archive,
               const std::optional<std::string>& signature = std::nullopt) {
    put(release_name(version), archive);
    // The signature is stored under the archive's key with ".sig" added. value_or evaluates its
    // argument in any case, so sign runs even when a signature was passed in, and its result is
    // then dropped.
    put(release_name(version) + ".sig", signature.value_or(sign(archive)));
  }

  struct Run {
    int status = -1;
    std::string errors;
  };
  // The copied program as the application starts it: "--update {version} {bucket}".
  Run run_update(const std::string& version, bool with_public_key = true) {
    const auto errors = case_ / "stderr.txt";
    // "env -u" first removes a public key that the test's own environment may hold; the variable
    // is then set again only when with_public_key asks for it. Otherwise the run without a key
    // could find one.
    const std::string command = fmt::format(
        "cd {} && env -u UPDATE_PUBLIC_KEY QV_ENV=test UPDATE_ENDPOINT=http://127.0.0.1:{} {} UPDATE_PROBE_LOG={} "
        "{} --update {} {} 2>{}",
        case_.string(), port_, with_public_key ? "UPDATE_PUBLIC_KEY=" + *public_key_ : std::string(), log_.string(),
        executable_.string(), version, kBucket, errors.string());
    const int status = std::system(command.c_str());
    // The shell hands on the status of its last command, the program. If the shell did not exit
    // normally, the status is -1, which matches no expected value.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(errors)};
  }
  // The line the relaunched program wrote, once it has.
  std::string started_line() {
    // The closing newline shows that the line is complete. If it never comes, the test is marked
    // as failed but the log's text is still returned, so the caller's comparison shows what was
    // there.
    EXPECT_TRUE(varlo_test::eventually([&] { return read_file(log_).ends_with('\n'); }));
    return read_file(log_);
  }
  std::string plist_versions() {
    return test_peers::run_python(
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "print(d['CFBundleVersion'], d['CFBundleShortVersionString'], d['CFBundleName'], end='')\n",
        read_file(case_ / "Varlo.app" / "Contents" / "Info.plist"));
  }

  static fs::path* folder_;
  static test_peers::NodePeer* bucket_;
  static int port_;
  static std::string* public_key_;
  fs::path case_;
  fs::path executable_;
  fs::path log_;
};

fs::path* UpdateRun::folder_ = nullptr;
test_peers::NodePeer* UpdateRun::bucket_ = nullptr;
int UpdateRun::port_ = 0;
std::string* UpdateRun::public_key_ = nullptr;

TEST_F(UpdateRun, SignedReleaseReplacesTheExecutableAndStartsIt) {
  publish("0.20.0", make_release("0.20.0"));
  const auto run = run_update("0.20.0");
  EXPECT_EQ(run.status, 0) << run.errors;
  // A failed update exits with 0 as well, so the status alone proves nothing; the missing failure
  // message is what tells the two apart.
  EXPECT_EQ(run.errors.find("Update failed"), std::string::npos) << run.errors;
  // "new" comes from the released script, so the replaced file is the one that ran, and it was
  // started with --skip-update in place of the update arguments.
  EXPECT_EQ(started_line(), "new --skip-update\n");
  EXPECT_EQ(read_file(executable_), kNewProgram);
  // The replacement has to be executable by its owner, or the next start would fail.
  EXPECT_TRUE((fs::status(executable_).permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ(plist_versions(), "0.20.0 0.20.0 Varlo");
  // Nothing is left beside the executable but the executable.
  EXPECT_EQ(std::distance(fs::directory_iterator(executable_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(UpdateRun, FailedUpdateStartsTheCurrentVersion) {
  // The program's bytes before any run, which each failed case must find unchanged.
  const std::string probe = read_file(executable_);
  const std::string release = make_release("0.21.0");
  publish("0.21.0", release);
  // Half of a gzip file is broken, but it gets a valid signature of its own, so the run passes the
  // signature check and stops at reading the archive.
  const std::string cut = release.substr(0, release.size() / 2);
  publish("0.21.1", cut);  // signed as it is: the archive itself must fail
  publish("0.21.2", release, sign(release, "other"));
  std::string changed = release;
  // XOR with a nonzero mask always changes the byte. The signature published with it covers the
  // unchanged archive, so the two no longer match.
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x55);
  publish("0.21.3", changed, sign(release));
  put(release_name("0.21.4"), release);  // no signature beside it
  // A readable archive without an entry named varlo. It is published with a valid signature, so
  // only the missing name can stop the update.
  const std::string nameless = [&] {
    const auto staging = case_ / "nameless";
    fs::create_directories(staging);
    std::ofstream(staging / "other-program", std::ios::binary) << kNewProgram;
    test_peers::run_command(
        fmt::format("tar -czf {} -C {} other-program", (case_ / "nameless.tar.gz").string(), staging.string()));
    return read_file(case_ / "nameless.tar.gz");
  }();
  publish("0.21.6", nameless);

  struct Case {
    std::string version;
    bool with_public_key;
    std::string reason;
  };
  // Each reason is a prefix, as the archive error goes on with a detail of its own. Version 0.21.0
  // is published correctly and fails only for want of a key; 9.9.9 was never put in the bucket.
  const Case cases[] = {
      {"0.21.0", false, "No public key to check the release with (UPDATE_PUBLIC_KEY)"},
      {"0.21.1", true, "Cannot read the release archive: "},
      {"0.21.2", true, "The release's signature does not match the public key"},
      {"0.21.3", true, "The release's signature does not match the public key"},
      {"0.21.4", true, "The release " + release_name("0.21.4") + " is not signed"},
      {"0.21.6", true, "The release archive holds no varlo"},
      {"9.9.9", true, "No release 9.9.9 for " + std::string(target_triple()) + " in the bucket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // Without this the previous case's line would satisfy started_line at once, before the new run
    // has started anything.
    fs::remove(log_);
    const auto run = run_update(c.version, c.with_public_key);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.errors.starts_with("Update failed: " + c.reason)) << run.errors;
    EXPECT_TRUE(run.errors.ends_with("\nStarting application with current version...\n")) << run.errors;
    // Two newlines in all: the reason must fit on one line, followed by the line about the current
    // version.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 2) << run.errors;
    EXPECT_EQ(started_line(), "current --skip-update\n");
    EXPECT_EQ(read_file(executable_), probe);
    EXPECT_EQ(plist_versions(), "0.19.0 0.19.0 Varlo");
    // The executable is alone in its folder again, so a failed run leaves no partial file beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(executable_.parent_path()), fs::directory_iterator()), 1);
  }
}

TEST_F(UpdateRun, UnreachableBucketStartsTheCurrentVersion) {
  // The command is written out here because run_update always points at the running bucket's port.
  const auto errors = case_ / "stderr.txt";
  // A port nothing listens on: the listing cannot be fetched.
  const std::string command = fmt::format(
      "cd {} && QV_ENV=test UPDATE_ENDPOINT=http://127.0.0.1:1 UPDATE_PROBE_LOG={} {} --update 1.0.0 {} 2>{}",
      case_.string(), log_.string(), executable_.string(), kBucket, errors.string());
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The command sets no public key, yet the expected reason is the listing, so the bucket has to
  // be asked before the key is missed.
  EXPECT_TRUE(read_file(errors).starts_with("Update failed: Cannot list the releases: ")) << read_file(errors);
  EXPECT_EQ(started_line(), "current --skip-update\n");
}

}  // namespace
}  // namespace app::update
