// The desktop image provider against a python3 HTTP server on 127.0.0.1 that counts requests and how many it
// answers at once, with the cache in a temporary folder.
#include "editor_widgets/providers/image.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <scripted_http.hpp>
#include <shell_command.hpp>
#include <varlo_test/paths.hpp>

#include <runtime/runtime.hpp>
#include <runtime/time.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace editor_widgets::providers::image {
namespace {

namespace fs = std::filesystem;
using Kind = ImageProviderError::Kind;

// A file that cannot be opened gives an empty vector rather than an error, because the stream
// iterator is then at its end from the start. Binary mode keeps the bytes as stored on platforms
// that translate line ends.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two lower-case digits per byte, high half first: 0x0a becomes "0a". JSON strings cannot carry a
// PNG's raw bytes, so the scripted answers hold the picture in this form.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

const std::string& png_path() {
  static const std::string path = varlo_test::source_dir() + "/toolkit/tests/images/alpha_gradient.png";
  return path;
}

class ImageProviderTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep test processes running side by side out of each
  // other's cache. The folder is cleared but not created, because clear_cache is also tested while
  // there is none.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("varlo-image-provider-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Each call gives a new provider over the same cache folder and the same semaphore, so a test
  // can close or count the permits from outside.
  DesktopImageProvider provider() { return DesktopImageProvider(dir_ / "editor-images", http::Client(), permits_); }

  // Blocks the test's thread until the fetch has finished. The path is appended to the base URL as
  // it is, so it begins with a slash.
  ImageResult<ImageData> fetch(DesktopImageProvider& p, const std::string& path) {
    return rt_.block_on(p.fetch(server_.base_url() + path));
  }

  // A positive wait makes the server hold the answer back, which gives parallel downloads time to
  // overlap; with 0 the key is left out.
  nlohmann::json png_answer(int wait_ms = 0) const {
    nlohmann::json answer = {{"status", 200}, {"headers", {{"Content-Type", "image/png"}}}, {"body", {{"hex", png_hex_}}}};
    if (wait_ms > 0) answer["wait_ms"] = wait_ms;
    return answer;
  }

  // Each transfer holds a thread of the blocking pool: enough of them that only the permits limit downloads.
  runtime::Runtime rt_{{.worker_threads = 2, .blocking_threads = 8}};
  test_peers::ScriptedHttp server_;
  std::shared_ptr<runtime::Semaphore> permits_ = std::make_shared<runtime::Semaphore>(4);
  std::string png_hex_ = hex(read_file(png_path()));
  fs::path dir_;
};

// Our pixels against ImageMagick's decode of the same file.
TEST_F(ImageProviderTest, DecodesToTheRgbaImageMagickReads) {
  // The reference is taken at 8 bits a channel as raw RGBA, so the vectors match only if the size,
  // the channel order and the alpha values agree.
  const auto decoded = decode_image(read_file(png_path()));
  ASSERT_TRUE(decoded) << decoded.error().message;
  const std::string size = test_peers::run_command("identify -format '%w %h' '" + png_path() + "'");
  EXPECT_EQ(fmt::format("{} {}", decoded->width, decoded->height), size);
  const std::string rgba = test_peers::run_command("convert '" + png_path() + "' -depth 8 rgba:-");
  EXPECT_EQ(decoded->pixels, std::vector<std::uint8_t>(rgba.begin(), rgba.end()));
  EXPECT_EQ(decoded->format, 0);
  // Six bytes of markup stand for a web page delivered in place of a picture; the failure comes
  // back as a value with a message.
  const auto page = decode_image(std::vector<std::uint8_t>{'<', 'h', 't', 'm', 'l', '>'});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, Kind::DecodingError);
  EXPECT_FALSE(page.error().message.empty());
}

TEST_F(ImageProviderTest, ASecondFetchComesFromTheCacheWithoutRequestOrPermit) {
  auto p = provider();
  server_.script({png_answer()});
  const auto first = fetch(p, "/a.png");
  ASSERT_TRUE(first) << first.error().message;
  // The counts of 1 here and 0 below rely on requests() reporting what arrived since the previous
  // call.
  EXPECT_EQ(server_.requests().size(), 1u);
  // With the permits gone, only a fetch that needs none can succeed.
  permits_->close();
  const auto second = fetch(p, "/a.png");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(server_.requests().size(), 0u);
  // This address is not in the cache, so the fetch has to ask for a permit and meets the closed
  // semaphore. It shows that the success above came from the cache and not from a permit still at
  // hand.
  const auto cold = fetch(p, "/b.png");
  EXPECT_EQ(cold, std::unexpected(ImageProviderError{Kind::NetworkError, "semaphore closed"}));
}

TEST_F(ImageProviderTest, FiveColdFetchesRunFourAtATime) {
  auto p = provider();
  server_.script({png_answer(150), png_answer(150), png_answer(150), png_answer(150), png_answer(150)});
  const auto started = std::chrono::steady_clock::now();
  // The closure captures by reference, which holds because block_on returns only when the task is
  // done, within the same statement.
  const auto results = rt_.block_on([&]() -> runtime::Task<std::vector<ImageResult<ImageData>>> {
    std::vector<std::shared_ptr<std::optional<ImageResult<ImageData>>>> slots;
    auto handle = *runtime::Handle::current();
    for (int i = 0; i < 5; ++i) {
      auto slot = std::make_shared<std::optional<ImageResult<ImageData>>>();
      slots.push_back(slot);
      // The spawned closure is gone at the end of this statement while its coroutine runs on. It
      // therefore captures nothing and takes its values as parameters, which live in the
      // coroutine's frame; the provider outlives the tasks because the loop below waits for every
      // slot.
      handle.spawn([](DesktopImageProvider& provider, std::string url,
                      std::shared_ptr<std::optional<ImageResult<ImageData>>> out) -> runtime::Task<void> {
        out->emplace(co_await provider.fetch(url));
      }(p, server_.base_url() + "/" + std::to_string(i) + ".png", slot));
    }
    std::vector<ImageResult<ImageData>> out;
    // Waits for the slots in order, so the results keep the order of the addresses whichever
    // download ends first.
    for (auto& slot : slots) {
      while (!slot->has_value()) co_await runtime::sleep(std::chrono::milliseconds(5));
      out.push_back(std::move(**slot));
    }
    co_return out;
  }());
  const auto elapsed = std::chrono::steady_clock::now() - started;
  for (const auto& result : results) EXPECT_TRUE(result);
  const auto log = server_.request({{"log", true}});
  EXPECT_EQ(log["requests"].size(), 5u);
  // With five answers of 150 ms, four start together and the fifth starts when a permit returns,
  // at about 150 ms, and ends no earlier than 300 ms.
  EXPECT_EQ(log["max_in_flight"], 4) << "four ran together, the fifth waited for a permit";
  EXPECT_GE(elapsed, std::chrono::milliseconds(300)) << "two rounds of 150 ms";
  EXPECT_EQ(permits_->available_permits(), 4u) << "every permit came back";
}

TEST_F(ImageProviderTest, ADamagedEntryIsFetchedAgainAndRewritten) {
  auto p = provider();
  server_.script({png_answer(), png_answer()});
  ASSERT_TRUE(fetch(p, "/a.png"));
  // The content file is named by the SHA-256 of the picture's bytes, so the test can find it
  // without reading the cache's index.
  const fs::path content = dir_ / "editor-images" / "content" / disk_cache::sha256_hex(read_file(png_path()));
  ASSERT_TRUE(fs::exists(content));
  // The temporary stream closes at the end of the statement, so the damage is on disk before the
  // next fetch reads the entry.
  std::ofstream(content, std::ios::binary | std::ios::trunc) << "garbage";
  const auto again = fetch(p, "/a.png");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(read_file(content.string()), read_file(png_path())) << "the entry was rewritten";
}

TEST_F(ImageProviderTest, AnErrorPageFailsToDecodeAndIsNotCached) {
  auto p = provider();
  // The provider reports the 404 by what its body is: the page reaches the decoder and fails
  // there, so the error is DecodingError and not NetworkError.
  const nlohmann::json page = {{"status", 404}, {"headers", {{"Content-Type", "text/html"}}},
                               {"body", "<html><body>Not here</body></html>"}};
  server_.script({page, png_answer()});
  const auto missing = fetch(p, "/a.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::DecodingError);
  // The page was not kept: the next fetch asks again and gets the picture the server has now.
  const auto later = fetch(p, "/a.png");
  EXPECT_TRUE(later);
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(ImageProviderTest, FailuresOfTheNetworkFilesAndCache) {
  auto p = provider();
  const auto closed = rt_.block_on(p.fetch(test_peers::ScriptedHttp::closed_base_url() + "/a.png"));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, Kind::NetworkError);
  EXPECT_FALSE(closed.error().message.empty());

  const auto missing = rt_.block_on(p.read_local_file((dir_ / "missing.png").string()));
  // The text is the system's own wording for a missing file, compared in full.
  EXPECT_EQ(missing, std::unexpected(ImageProviderError{Kind::FileSystemError, "No such file or directory"}));
  const auto local = rt_.block_on(p.read_local_file(png_path()));
  EXPECT_EQ(local, decode_image(read_file(png_path())));

  // This has to run before the first successful fetch, which creates the folder; the failed fetch
  // and the local reads above leave it absent.
  const auto never_made = rt_.block_on(p.clear_cache());
  ASSERT_FALSE(never_made) << "no folder yet";
  EXPECT_EQ(never_made.error().kind, Kind::CacheError);
  server_.script({png_answer()});
  ASSERT_TRUE(fetch(p, "/a.png"));
  EXPECT_TRUE(rt_.block_on(p.clear_cache()));
  // A second answer is needed because the cleared cache sends the same address to the server
  // again.
  server_.script({png_answer()});
  ASSERT_TRUE(fetch(p, "/a.png"));
  EXPECT_EQ(server_.requests().size(), 2u) << "cleared: fetched again";
}

}  // namespace
}  // namespace editor_widgets::providers::image
