/*
 * Checks how the configuration is put together from the process environment, a dotenv file and
 * built-in defaults, in that order of precedence. Each table row builds a small folder tree, sets
 * variables, changes into a subfolder and compares the whole resulting record. Loading writes the
 * file's pairs into the process environment, so rows would affect each other without the reset at
 * the top of the loop. A separate test covers the parser alone: what it keeps before a malformed
 * line, and which line it reports.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/dotenv.hpp"
#include "support/saved_environment.hpp"

namespace {

namespace fs = std::filesystem;
using app::AppConfig;

// Cleared before each row. A variable that a row's file sets has to be listed here, or loading
// that file would leave it in the environment for the rows after it.
const std::vector<std::string> kVariables = {"QV_ENV",        "AUTH_API_URL", "SYNC_WS_URL",
                                             "COLLAB_WS_URL", "NOTE_STORE_DIR", "SEARCH_API_URL",
                                             "UPDATE_BUCKET_NAME", "UPDATE_REGION", "EXTRA_KEY"};

// A folder tree root/a/b to run in, with the configuration's variables unset; everything is put back afterwards.
class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` writes the final name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/varlo-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "a" / "b");
    environment_.unset_all();
    previous_cwd_ = fs::current_path();
    // The search for a dotenv file climbs past the temporary root, so a file in /tmp or above
    // would change the expected defaults. The test is skipped in that case, not failed.
    for (const char* name : {".env", ".env.", ".env.production", ".env.development", ".env.Production"}) {
      if (app::dotenv::find_upwards(root_, name)) GTEST_SKIP() << "a " << name << " above " << root_ << " would leak in";
    }
  }
  void TearDown() override {
    // The working folder lies inside the tree, so the process moves out before the tree is
    // deleted.
    fs::current_path(previous_cwd_);
    fs::remove_all(root_);
  }

  void write(const std::string& relative, const std::string& text) {
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }

  fs::path root_;
  fs::path previous_cwd_;
  app_test::SavedEnvironment environment_{kVariables};
};

// One row: what is on disk, what is in the environment, where the program runs, and the full
// record expected from it.
struct ConfigCase {
  std::string name;
  std::map<std::string, std::string> files;  // path under root -> content
  std::vector<std::string> folders;          // folders under root named like dotenv files
  std::map<std::string, std::string> environment;
  std::string cwd = "a/b";
  AppConfig expected;
};

// The defaults when QV_ENV is absent, which is also how a value that is not UTF-8 counts.
AppConfig production() {
  return {"https://api.varlo.app", "wss://api.varlo.app/sync", "wss://api.varlo.app", "Varlo", "https://api.varlo.app",
          "varlo-desktop-releases", "us-west-2"};
}

// The defaults for the other names used here, among them "development", "staging", "Production"
// with a capital, and the empty name. The collaboration address has a port of its own, 1234, where
// the other services share 8080.
AppConfig local() {
  return {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/sync", "ws://127.0.0.1:1234", "varlo-dev",
          "http://127.0.0.1:8080", "varlo-desktop-releases", "us-west-2"};
}

// Takes the record by value and returns the changed copy, so a row spells out just the fields that
// differ from the defaults.
template <class F>
AppConfig with(AppConfig config, F change) {
  change(config);
  return config;
}

TEST_F(ConfigFixture, EnvironmentOverFileOverDefaults) {
  // With QV_ENV=staging the search is for .env.staging first and .env second; with an empty name
  // the first becomes ".env." with its trailing dot. Each name is looked for from the working
  // folder upwards.
  const std::vector<ConfigCase> cases = {
      {"no name and no file: production", {}, {}, {}, "a/b", production()},
      {"a production file is read without a name",
       {{".env.production", "NOTE_STORE_DIR=from-production-file\n"}},
       {},
       {},
       "a/b",
       with(production(), [](auto& c) { c.note_store_dir = "from-production-file"; })},
      {"letter case makes another environment", {}, {}, {{"QV_ENV", "Production"}}, "a/b", local()},
      {"that environment's own file",
       {{".env.Production", "NOTE_STORE_DIR=cased\n"}, {".env.production", "NOTE_STORE_DIR=wrong\n"}},
       {},
       {{"QV_ENV", "Production"}},
       "a/b",
       with(local(), [](auto& c) { c.note_store_dir = "cased"; })},
      {"an empty name tries .env. first",
       {{".env.", "NOTE_STORE_DIR=dot\n"}, {".env", "NOTE_STORE_DIR=plain\n"}},
       {},
       {{"QV_ENV", ""}},
       "a/b",
       with(local(), [](auto& c) { c.note_store_dir = "dot"; })},
      {"an empty name falls back to .env",
       {{".env", "NOTE_STORE_DIR=plain\nUPDATE_REGION=eu-central-1\n"}},
       {},
       {{"QV_ENV", ""}},
       "a/b",
       with(local(), [](auto& c) {
         c.note_store_dir = "plain";
         c.update_region = "eu-central-1";
       })},
      {"the environment wins over the file",
       {{".env.development", "NOTE_STORE_DIR=file\nSYNC_WS_URL=ws://file/sync\n"}},
       {},
       {{"QV_ENV", "development"}, {"NOTE_STORE_DIR", "environment"}},
       "a/b",
       with(local(), [](auto& c) {
         // Precedence is settled for each variable, not for the file as a whole: NOTE_STORE_DIR
         // comes from the environment while SYNC_WS_URL still comes from the file.
         c.note_store_dir = "environment";
         c.sync_ws_url = "ws://file/sync";
       })},
      {"the nearest ancestor's file wins",
       {{".env", "NOTE_STORE_DIR=far\n"}, {"a/.env", "NOTE_STORE_DIR=near\n"}},
       {},
       {{"QV_ENV", "development"}},
       "a/b",
       with(local(), [](auto& c) { c.note_store_dir = "near"; })},
      {"a folder of that name is passed over",
       {{".env", "NOTE_STORE_DIR=file-above\n"}},
       {"a/b/.env"},
       {{"QV_ENV", "development"}},
       "a/b",
       with(local(), [](auto& c) { c.note_store_dir = "file-above"; })},
      {"a malformed line ends the load and .env is tried",
       {{".env.staging", "SYNC_WS_URL=ws://before/sync\nthis line is no pair\nCOLLAB_WS_URL=ws://after\n"},
        {".env", "COLLAB_WS_URL=ws://fallback\nSYNC_WS_URL=ws://ignored/sync\n"}},
       {},
       {{"QV_ENV", "staging"}},
       "a/b",
       with(local(), [](auto& c) {
         c.sync_ws_url = "ws://before/sync";
         c.collab_ws_url = "ws://fallback";
       })},
      {"SEARCH_API_URL stands in for AUTH_API_URL",
       {},
       {},
       {{"QV_ENV", "development"}, {"SEARCH_API_URL", "http://search.example"}},
       "a/b",
       with(local(), [](auto& c) { c.auth_api_url = c.search_api_url = "http://search.example"; })},
      {"AUTH_API_URL keeps its own value",
       {{".env", "AUTH_API_URL=http://auth.example\nSEARCH_API_URL=http://search.example\n"}},
       {},
       {{"QV_ENV", "development"}},
       "a/b",
       with(local(), [](auto& c) {
         // SEARCH_API_URL stands in only when AUTH_API_URL is absent; with both present, each
         // address keeps its own value.
         c.auth_api_url = "http://auth.example";
         c.search_api_url = "http://search.example";
       })},
      {"empty values are present",
       {},
       {},
       {{"NOTE_STORE_DIR", ""}, {"AUTH_API_URL", ""}},
       "a/b",
       with(production(), [](auto& c) {
         // An empty value counts as set, so it replaces the default instead of falling back to it.
         c.note_store_dir = "";
         c.auth_api_url = "";
       })},
      {"a variable that is not UTF-8 is absent",
       {},
       {},
       {{"QV_ENV", "dev\xff"}, {"NOTE_STORE_DIR", "caf\xe9"}},
       "a/b",
       production()},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the pairs loaded by the previous row would win over this row's file.
    environment_.unset_all();
    // The working folder still points into the old tree at this moment. That does no harm because
    // `root_` is absolute and the new working folder is set before the configuration is read.
    fs::remove_all(root_);
    fs::create_directories(root_ / "a" / "b");
    for (const auto& folder : c.folders) fs::create_directories(root_ / folder);
    for (const auto& [path, text] : c.files) write(path, text);
    for (const auto& [key, value] : c.environment) setenv(key.c_str(), value.c_str(), 1);
    fs::current_path(root_ / c.cwd);

    const AppConfig first = AppConfig::from_env();
    EXPECT_EQ(first, c.expected);
    // The first call put the file's pairs into the environment; the files may go, the record stays.
    fs::remove_all(root_ / ".env");
    EXPECT_EQ(AppConfig::from_env(), first);
  }
}

TEST(Dotenv, MalformedLineStopsTheFileAfterItsPredecessors) {
  const struct {
    std::string text;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::optional<std::size_t> malformed_line;
  } cases[] = {
      {"A=1\nnot a pair\nB=2\n", {{"A", "1"}}, 2},
      {"A=1\nB=\"never closed\nC=3\n", {{"A", "1"}}, 2},
      {"=no key\n", {}, 1},
      {"A=\"quoted\" trailing\n", {}, 1},
      {"A:no space after the colon\n", {}, 1},
      {"A=\"two\nlines\"\nB\n", {{"A", "two\nlines"}}, 3},
      {"# only a comment\n\n   \nA=1", {{"A", "1"}}, std::nullopt},
      {"A=\xff\xfe\n", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = app::dotenv::parse(c.text);
    EXPECT_EQ(parsed.pairs, c.pairs);
    // An empty optional means the text was read to its end.
    EXPECT_EQ(parsed.malformed_line, c.malformed_line);
  }
}

}  // namespace
