/*
 * Checks an image cache that keeps pictures in memory and on disk, and the downloads that can feed
 * it. The cache does not fetch anything in these tests: load only answers what to do next, and the
 * test plays the caller, reporting the outcome for that key through handle_load_event or
 * handle_load_failure. Later answers depend on what was reported, so the order of the calls in a
 * test matters. The download tests are separate from the cache: they run each task to its end
 * against scripted HTTP servers, then compare the result or the requests the servers recorded.
 */
#include "ui_extensions/cached_image.hpp"

#include <base/log.hpp>
#include <runtime/runtime.hpp>

#include <gtest/gtest.h>
#include <scripted_http.hpp>
#include <unistd.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "toolkit/painter_renderer.hpp"

namespace ui_extensions::cached_image {
namespace {

namespace fs = std::filesystem;

// A folder of its own per test, removed afterwards.
struct TempFolder {
  // The process id keeps test processes running side by side apart, and the counter keeps folders
  // within one process apart. Anything left under the same name is cleared, but the folder is not
  // created: that is up to the cache or the test.
  TempFolder() {
    static std::atomic<int> counter{0};
    path = fs::temp_directory_path() / fmt::format("cached-image-test-{}-{}", ::getpid(), counter++);
    fs::remove_all(path);
  }
  // The overload with an error code is used so that a failed removal does not throw out of a
  // destructor.
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// Encodes a plain one-colour picture in memory. The tests tell pictures apart by their size, so
// the width and height matter more than the colour.
std::vector<std::uint8_t> png_bytes(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {data.begin(), data.end()};
}

// A file of `size` bytes (sparse: nothing is written).
void write_file(const fs::path& path, std::size_t size) {
  // The temporary stream is closed at the end of this statement, so the file exists with its one
  // byte before it is stretched to the wanted size.
  std::ofstream(path, std::ios::binary).put('x');
  fs::resize_file(path, size);
}

// Turns a decision into text so that a failed comparison prints something readable. FromDisk
// carries the file name too, which lets a test check that the right file was chosen. An
// alternative added to the variant needs a branch here, or the lambda would end without returning
// a string.
std::string name_of(const LoadDecision& decision) {
  return std::visit(
      [](const auto& d) -> std::string {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, InMemory>) return "InMemory";
        if constexpr (std::is_same_v<D, FromDisk>) return "FromDisk " + d.path.filename().string();
        if constexpr (std::is_same_v<D, Download>) return "Download";
        if constexpr (std::is_same_v<D, Wait>) return "Wait";
      },
      decision);
}

class CachedImageTest : public ::testing::Test {
 protected:
  void SetUp() override { toolkit::ensure_gui_application(); }
  std::string file_of(const CachedImage& cache, const std::string& key) {
    return "FromDisk " + cache.disk_path(key).filename().string();
  }
  // Outlives the cache, which is a local of the test body, so the files are removed only after the
  // cache is gone.
  TempFolder folder;
};

TEST_F(CachedImageTest, LoadDecisionsFollowEachImagesLoads) {
  CachedImage cache{folder.path};
  const auto red = png_bytes(4, 3, Qt::red), blue = png_bytes(2, 2, Qt::blue);
  // Written after the cache was constructed, so load has to notice files that appear later. A
  // single byte is no picture, but load only picks the source and does not decode it.
  std::ofstream(cache.disk_path("on-disk"), std::ios::binary).write("x", 1);

  // Two asks before a load ends: the first starts it, the second waits.
  EXPECT_EQ(name_of(cache.load("fresh", "https://a/1")), "Download");
  EXPECT_EQ(name_of(cache.load("fresh", "https://a/1")), "Wait");
  EXPECT_EQ(name_of(cache.load("on-disk", "https://a/2")), file_of(cache, "on-disk"));
  EXPECT_EQ(name_of(cache.load("on-disk", "https://a/2")), "Wait");

  // A failure: the same address is not tried again, another one is (from the file when there is one).
  cache.handle_load_failure("fresh");
  cache.handle_load_failure("on-disk");
  EXPECT_TRUE(cache.has_failed("fresh"));
  EXPECT_EQ(name_of(cache.load("fresh", "https://a/1")), "Wait");
  EXPECT_EQ(name_of(cache.load("fresh", "https://a/1b")), "Download");
  // Asking with the new address has already cleared the mark, before the outcome of that load is
  // known.
  EXPECT_FALSE(cache.has_failed("fresh"));
  EXPECT_EQ(name_of(cache.load("on-disk", "https://a/2")), "Wait");
  EXPECT_EQ(name_of(cache.load("on-disk", "https://a/2b")), file_of(cache, "on-disk"));

  // Bytes arrive: the image is in memory and its file holds the bytes.
  cache.handle_load_event("fresh", red);
  ASSERT_TRUE(cache.get("fresh").has_value());
  EXPECT_EQ(cache.get("fresh")->size(), (toolkit::Size{4, 3}));
  EXPECT_EQ(fs::file_size(cache.disk_path("fresh")), red.size());
  EXPECT_EQ(name_of(cache.load("fresh", "https://a/1b")), "InMemory");

  // A new address while in memory: one download, the old image drawable until the new one is in.
  EXPECT_EQ(name_of(cache.load("fresh", "https://a/1c")), "Download");
  EXPECT_EQ(name_of(cache.load("fresh", "https://a/1c")), "InMemory");
  // A third address while 1c is still loading starts no second download; the old picture is in
  // memory, so the answer is InMemory rather than Wait.
  EXPECT_EQ(name_of(cache.load("fresh", "https://a/1d")), "InMemory");
  EXPECT_EQ(cache.get("fresh")->size(), (toolkit::Size{4, 3}));
  cache.handle_load_event("fresh", blue);
  EXPECT_EQ(cache.get("fresh")->size(), (toolkit::Size{2, 2}));
  EXPECT_FALSE(cache.is_loading("fresh"));

  // Bytes that do not decode: failed, and the file stays (new bytes replace it).
  base::LogCapture logs("ui_extensions::cached_image=error");
  const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_EQ(name_of(cache.load("junk", "https://a/3")), "Download");
  cache.handle_load_event("junk", junk);
  EXPECT_TRUE(cache.has_failed("junk"));
  EXPECT_FALSE(cache.get("junk").has_value());
  // The bytes reach the disk even though decoding failed: the file holds all 12 of them.
  EXPECT_EQ(fs::file_size(cache.disk_path("junk")), junk.size());
  EXPECT_EQ(logs.lines(),
            std::vector<std::string>{"ERROR ui_extensions::cached_image: Failed to decode image for key: junk"});
  // The failed mark outweighs the file on disk: the same address gives Wait, not FromDisk, so bad
  // bytes are not read over and over.
  EXPECT_EQ(name_of(cache.load("junk", "https://a/3")), "Wait");
}

TEST_F(CachedImageTest, TheTwoHundredAndFirstImageDropsTheLeastRecentlyStoredHoweverOftenDrawn) {
  CachedImage cache{folder.path};
  const auto bytes = png_bytes(1, 1, Qt::green);
  for (int i = 0; i < 200; ++i) {
    const std::string key = fmt::format("k{}", i);
    EXPECT_EQ(name_of(cache.load(key, "https://a/" + key)), "Download");
    cache.handle_load_event(key, bytes);
  }
  // Drawn (looked up) many times, and its address asked for again: neither counts as storing it.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(cache.get("k0").has_value());
  EXPECT_EQ(name_of(cache.load("k0", "https://a/k0")), "InMemory");
  // Stored again: k1 becomes the most recent.
  cache.handle_load_event("k1", bytes);

  // The order of storing is now k0, k2, k3 and so on to k199, then k1. Storing k200 makes 201
  // images, so k0 goes although it was looked up most.
  cache.handle_load_event("k200", bytes);
  EXPECT_FALSE(cache.get("k0").has_value());
  EXPECT_TRUE(fs::exists(cache.disk_path("k0")));
  for (int i = 1; i <= 200; ++i) EXPECT_TRUE(cache.get(fmt::format("k{}", i)).has_value()) << i;
  // The loop above looked up k1 before k2. If lookups counted, k1 would now be the oldest and be
  // dropped; by order of storing it is k2.
  cache.handle_load_event("k201", bytes);
  EXPECT_FALSE(cache.get("k2").has_value());
  EXPECT_TRUE(cache.get("k1").has_value());
  // Out of memory but on disk: the next load reads the file.
  EXPECT_EQ(name_of(cache.load("k0", "https://a/k0")), file_of(cache, "k0"));
}

TEST_F(CachedImageTest, StartUpDeletesTheOldestFilesDownToTheBudgetSkippingFailedDeletions) {
  // The files have to be there before the cache is constructed, because the constructor does the
  // clearing.
  fs::create_directories(folder.path);
  constexpr std::size_t mib = 1 << 20;
  // Twelve files of 10 MiB, f0 the oldest; f1 cannot be deleted; a folder and a link are no cached files.
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 12; ++i) {
    const auto path = folder.path / fmt::format("f{}.png", i);
    write_file(path, 10 * mib);
    // Set after writing, since writing changes the time. f0 becomes 100 hours old and f11 89
    // hours, so the numbers run from oldest to newest.
    fs::last_write_time(path, now - std::chrono::hours(100 - i));
  }
  fs::create_directory(folder.path / "folder");
  fs::create_symlink(folder.path / "f11.png", folder.path / "link.png");
  const fs::path undeletable = folder.path / "f1.png";

  base::LogCapture logs("ui_extensions::cached_image=debug");
  std::vector<std::string> tried;
  // The second argument replaces the deletion itself: it records each attempt, refuses f1 and
  // removes the others. The list is declared before the cache because the callback holds a
  // reference to it.
  CachedImage cache{folder.path, [&](const fs::path& path) {
                      tried.push_back(path.filename().string());
                      if (path == undeletable) return std::make_error_code(std::errc::permission_denied);
                      std::error_code error;
                      fs::remove(path, error);
                      return error;
                    }};
  // The total starts at 120 MiB. Deleting f0 leaves 110, the refused f1 still counts, and deleting
  // f2 leaves 100, which is within the budget, so f3 is not tried.
  EXPECT_EQ(tried, (std::vector<std::string>{"f0.png", "f1.png", "f2.png"}));
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                              fmt::format("DEBUG ui_extensions::cached_image: Evicted disk cache file: {}",
                                          (folder.path / "f0.png").string()),
                              fmt::format("DEBUG ui_extensions::cached_image: Evicted disk cache file: {}",
                                          (folder.path / "f2.png").string()),
                          }));
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder.path)) {
    // is_regular_file follows links, so without the second check link.png would count the 10 MiB
    // of f11 twice.
    if (entry.is_regular_file() && !entry.is_symlink()) total += entry.file_size();
  }
  EXPECT_LE(total, max_disk_bytes);
  EXPECT_EQ(total, 100 * mib);
  EXPECT_TRUE(fs::exists(undeletable));
  EXPECT_TRUE(fs::exists(folder.path / "link.png"));
}

TEST_F(CachedImageTest, AMissingFolderIsCreated) {
  const fs::path nested = folder.path / "Varlo" / "image-cache";
  CachedImage cache{nested};
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(cache.disk_path("x").parent_path(), nested);
}

// The standard tool's digest of the key's bytes.
std::string sha256sum(const std::string& key) {
  // The key goes through a file rather than the command line, so its characters need no quoting
  // for the shell.
  const auto path = fs::temp_directory_path() / fmt::format("cached-image-key-{}", ::getpid());
  std::ofstream(path, std::ios::binary) << key;
  std::string out;
  if (std::FILE* pipe = ::popen(("sha256sum '" + path.string() + "'").c_str(), "r")) {
    char buffer[128] = {};
    // The tool prints 64 hexadecimal digits followed by the file name; only the digits are kept.
    if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out.assign(buffer, 64);
    ::pclose(pipe);
  }
  fs::remove(path);
  return out;
}

TEST_F(CachedImageTest, FileNamesAreTheSha256OfTheKey) {
  CachedImage cache{folder.path};
  // One key is the beginning of another and one has spaces and characters outside ASCII. The whole
  // key must count, byte for byte, and the result must still be a single plain file name.
  for (const std::string key : {"0f8e9c1a-5b3d-4a2e-9f6c-7d1b2e3a4c5d", "0f8e9c1a-5b3d-4a2e-9f6c-7d1b2e3a4c5d-dark",
                                "", "Grüße, 世界 🌍"}) {
    EXPECT_EQ(cache.disk_path(key), folder.path / (sha256sum(key) + ".png")) << key;
  }
}

class DownloadTest : public ::testing::Test {
 protected:
  DownloadResult run(runtime::Task<DownloadResult> task) { return runtime_.block_on(std::move(task)); }
  static std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
  static std::optional<std::string> authorization(const nlohmann::json& request) {
    // The presence check comes first because indexing a constant JSON object with a missing key is
    // undefined.
    if (!request["headers"].contains("authorization")) return std::nullopt;
    return request["headers"]["authorization"].get<std::string>();
  }

  test_peers::ScriptedHttp api_;
  test_peers::ScriptedHttp other_;
  runtime::Runtime runtime_{{.worker_threads = 0}};
};

TEST_F(DownloadTest, BodiesAndTheMessagesOfFailures) {
  // The answers are used up in the order of the requests: a.png gets the first, d.png the last.
  api_.script({{{"status", 200}, {"body", "image bytes"}},
               {{"status", 404}, {"body", "no such thumbnail"}},
               {{"status", 503}, {"reason", ""}, {"body", ""}},
               {{"status", 200}, {"chunks", {"start"}}, {"end", "fail"}}});
  EXPECT_EQ(run(download_plain(api_.base_url() + "/a.png")), bytes("image bytes"));
  EXPECT_EQ(run(download_plain(api_.base_url() + "/b.png")),
            std::unexpected(std::string("HTTP error: 404 Not Found")));
  // The phrase comes from our table, not from the answer (HTTP/2 answers carry none).
  EXPECT_EQ(run(download_plain(api_.base_url() + "/c.png")),
            std::unexpected(std::string("HTTP error: 503 Service Unavailable")));
  // The status is 200 and part of the body arrives before the answer breaks off; the result must
  // be an error, not the partial bytes.
  const auto broken = run(download_plain(api_.base_url() + "/d.png"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("Failed to read image bytes: ")) << broken.error();

  const auto closed = run(download(test_peers::ScriptedHttp::closed_base_url() + "/e.png", "tok", api_.base_url()));
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(closed.error().starts_with("Failed to fetch image: ")) << closed.error();
  // The prefix alone is not enough: some cause has to follow it.
  EXPECT_GT(closed.error().size(), std::string_view("Failed to fetch image: ").size());
}

TEST_F(DownloadTest, TheTokenGoesToTheApiHostOnly) {
  // Listed in the order the requests arrive, redirects included: away.png is sent to the other
  // server, redirected.png comes back here as same-host.png, and the last answer serves the
  // request that the other server sends back.
  api_.script({{{"status", 200}, {"body", "one"}},
               {{"status", 200}, {"body", "plain"}},
               {{"status", 302}, {"headers", {{"Location", other_.base_url() + "/moved.png"}}}, {"body", ""}},
               {{"status", 301}, {"headers", {{"Location", "/same-host.png"}}}, {"body", ""}},
               {{"status", 200}, {"body", "same host"}},
               {{"status", 200}, {"body", "back"}}});
  other_.script({{{"status", 200}, {"body", "other"}},
                 {{"status", 200}, {"body", "moved"}},
                 {{"status", 307}, {"headers", {{"Location", api_.base_url() + "/back.png"}}}, {"body", ""}}});

  // The API address ends in a slash here and not in the calls below; the token has to be sent
  // either way.
  EXPECT_EQ(run(download(api_.base_url() + "/one.png", "tok", api_.base_url() + "/")), bytes("one"));
  EXPECT_EQ(run(download_plain(api_.base_url() + "/plain.png")), bytes("plain"));
  EXPECT_EQ(run(download(other_.base_url() + "/other.png", "tok", api_.base_url())), bytes("other"));
  EXPECT_EQ(run(download(api_.base_url() + "/away.png", "tok", api_.base_url())), bytes("moved"));
  EXPECT_EQ(run(download(api_.base_url() + "/redirected.png", "tok", api_.base_url())), bytes("same host"));
  // Once a redirect has left the API, the token stays behind even when another leads back.
  EXPECT_EQ(run(download(other_.base_url() + "/bounce.png", "tok", api_.base_url())), bytes("back"));

  const auto at_api = api_.requests(), elsewhere = other_.requests();
  // Asserted rather than expected, because the loop below indexes the recorded requests by
  // position.
  ASSERT_EQ(at_api.size(), 6u);
  ASSERT_EQ(elsewhere.size(), 3u);
  const std::vector<std::pair<std::string, std::optional<std::string>>> expected_api{
      {"/one.png", "Bearer tok"},      {"/plain.png", std::nullopt},        {"/away.png", "Bearer tok"},
      {"/redirected.png", "Bearer tok"}, {"/same-host.png", "Bearer tok"}, {"/back.png", std::nullopt}};
  for (std::size_t i = 0; i < expected_api.size(); ++i) {
    EXPECT_EQ(at_api[i]["path"], expected_api[i].first);
    EXPECT_EQ(authorization(at_api[i]), expected_api[i].second) << expected_api[i].first;
  }
  for (const auto& request : elsewhere) EXPECT_EQ(authorization(request), std::nullopt) << request["path"];
}

}  // namespace
}  // namespace ui_extensions::cached_image
