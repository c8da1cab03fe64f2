/*
 * Runs the thumbnail download and disk read tasks to their end and checks the message each gives
 * and the lines they log. The fixture supplies a temporary folder for disk copies, a scripted HTTP
 * server as the API, and a runtime driven through block_on. A download takes the network's bytes
 * if it can, else the disk copy, else it fails; a read knows only the disk. Answers have to be
 * scripted before the download that uses them, and log lines pile up in one capture until it is
 * cleared.
 */
#include "native_app/thumbnail_tasks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <scripted_http.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "runtime/runtime.hpp"

namespace app::native_app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

class ThumbnailTasksTest : public ::testing::Test {
 protected:
  ThumbnailTasksTest() {
    // mkdtemp writes the final name over the six X's in place, so it needs a buffer that may be
    // changed.
    std::string pattern = (std::filesystem::temp_directory_path() / "thumbnails-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
  }
  ~ThumbnailTasksTest() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path cached(std::string_view name, std::string_view content) const {
    const auto path = folder_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::filesystem::path missing(std::string_view name) const { return folder_ / name; }

  AppMessage download(std::string key, std::string address, std::filesystem::path disk_path) {
    return runtime_.block_on(thumbnail_download_task(std::move(key), std::move(address), std::move(disk_path),
                                                     http::Client(), "tok", api_.base_url()));
  }
  AppMessage read(std::string key, std::filesystem::path disk_path) {
    return runtime_.block_on(thumbnail_read_task(std::move(key), std::move(disk_path)));
  }

  // An ASSERT in a helper leaves only that helper: a wrong message kind stops these checks before
  // the null pointer is used, while the calling test goes on.
  static void expect_loaded(const AppMessage& message, std::string_view key, std::string_view content) {
    const auto* loaded = message.get_if<app_message::ImageLoaded>();
    ASSERT_NE(loaded, nullptr) << "message kind " << message.index();
    EXPECT_EQ(loaded->key, key);
    EXPECT_EQ(loaded->bytes, bytes(content));
  }
  static void expect_failed(const AppMessage& message, std::string_view key) {
    const auto* failed = message.get_if<app_message::ImageFailed>();
    ASSERT_NE(failed, nullptr) << "message kind " << message.index();
    EXPECT_EQ(failed->key, key);
  }

  std::filesystem::path folder_;
  test_peers::ScriptedHttp api_;
  runtime::Runtime runtime_{{.worker_threads = 0}};
};

TEST_F(ThumbnailTasksTest, TheNetworkFirstThenTheDiskCopyThenFailure) {
  // The answers are used up in order, one for each download below: 200, 404, 500.
  api_.script({{{"status", 200}, {"body", "from network"}},
               {{"status", 404}, {"body", "gone"}},
               {{"status", 500}, {"body", ""}}});
  base::LogCapture capture("off,app::native_app=debug");

  expect_loaded(download("d1", api_.base_url() + "/t1", cached("d1.png", "stale disk copy")), "d1", "from network");
  EXPECT_THAT(capture.lines(), IsEmpty());

  expect_loaded(download("d2", api_.base_url() + "/t2", cached("d2.png", "disk copy")), "d2", "disk copy");
  // The first download logged nothing, so these two lines are the whole capture even though it was
  // not cleared.
  EXPECT_THAT(capture.lines(),
              ElementsAre("WARN app::native_app: Thumbnail download failed for key=d2: HTTP error: 404 Not Found",
                          "DEBUG app::native_app: Serving thumbnail from disk cache for key=d2"));

  capture.clear();
  // The key d3-dark and the file d3.png differ on purpose of the check: message and log lines must
  // carry the key, not the file name.
  expect_failed(download("d3-dark", api_.base_url() + "/t3", missing("d3.png")), "d3-dark");
  EXPECT_THAT(capture.lines(),
              ElementsAre("WARN app::native_app: Thumbnail download failed for key=d3-dark: "
                          "HTTP error: 500 Internal Server Error",
                          "DEBUG app::native_app: Disk cache miss for key=d3-dark: No such file or directory",
                          "ERROR app::native_app: Failed to load thumbnail: HTTP error: 500 Internal Server Error"));

  const auto requests = api_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer tok");
}

TEST_F(ThumbnailTasksTest, TheTokenStaysWithTheApiHostWhateverHostTheAddressNames) {
  test_peers::ScriptedHttp elsewhere;
  elsewhere.script({{{"status", 200}, {"body", "elsewhere"}}});
  expect_loaded(download("d1", elsewhere.base_url() + "/t.png", missing("d1.png")), "d1", "elsewhere");
  const auto requests = elsewhere.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The task was given tok and the API's base URL, but the address lies on the other server, so
  // the header must be missing altogether.
  EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
}

TEST_F(ThumbnailTasksTest, AnUnreachableServerFallsBackToTheDisk) {
  const auto address = test_peers::ScriptedHttp::closed_base_url() + "/t.png";
  expect_loaded(download("d1", address, cached("d1.png", "disk copy")), "d1", "disk copy");
  // The disk path is the folder itself, which exists but cannot be read as a file, so the fallback
  // fails too.
  expect_failed(download("d2", address, folder_), "d2");
}

TEST_F(ThumbnailTasksTest, TheDiskReadGivesTheFileOrFailsQuietly) {
  const base::LogCapture capture("off,app::native_app=trace");
  expect_loaded(read("d1", cached("d1.png", "disk copy")), "d1", "disk copy");
  // An empty file is still a hit: the message is ImageLoaded with zero bytes, not ImageFailed.
  expect_loaded(read("empty", cached("empty.png", "")), "empty", "");
  expect_failed(read("d2", missing("d2.png")), "d2");
  expect_failed(read("dir", folder_), "dir");
  EXPECT_THAT(capture.lines(), IsEmpty());
}

}  // namespace
}  // namespace app::native_app
