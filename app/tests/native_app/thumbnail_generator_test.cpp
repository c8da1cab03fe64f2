// The thumbnail worker on a thread of its own against a python HTTP server: pictures fetched once per source, a
// picture the server refuses left out with a warning while the page is still drawn, and the thread's end once the
// channel closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "editor_core/core/editor_core.hpp"
#include "editor_core/extensions/extension.hpp"
#include "editor_core_test/builders.hpp"
#include "native_app/thumbnail_generator.hpp"
#include "scripted_http.hpp"
#include "toolkit/testing.hpp"

namespace app::native_app::thumbnail_generator {
namespace {

using namespace std::chrono_literals;
namespace t = editor_core::test;
using editor_core::model::Node;
using Json = nlohmann::json;
using Png = std::vector<std::uint8_t>;

// The page's request; the reply fulfils `picture`.
ThumbnailRequest page_request(const Node& doc, std::shared_ptr<std::promise<Png>> picture) {
  auto state = editor_core::model::EditorState::create(doc, t::schema(), std::nullopt);
  // The core is built just to obtain the key bindings for the request; it ends with this function,
  // while the state moves into the request.
  editor_core::core::EditorCore core(editor_core::extensions::default_extensions(), state, {});
  // The reply shares ownership of the promise, so the worker can still answer after a caller has
  // given up waiting. It may be called once only, since a promise throws on a second value.
  return ThumbnailRequest{
      .state = std::move(state),
      .extensions = editor_core::extensions::default_extensions(),
      .commands = core.keymap(),
      .style = {},
      .reply = [picture](Png png) { picture->set_value(std::move(png)); },
  };
}

// The width and height a PNG's header gives.
std::pair<std::uint32_t, std::uint32_t> png_size(const Png& png) {
  // PNG stores its numbers with the highest byte first: the bytes 0, 0, 1, 164 make 256 + 164 =
  // 420. Each byte is widened before the shift so that the top one cannot run into a sign bit.
  const auto word = [&](std::size_t at) {
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 |
           std::uint32_t{png[at + 3]};
  };
  // The height takes bytes 20 to 23, so anything shorter than 24 bytes gives {0, 0} and fails the
  // size comparison instead of being read past its end.
  if (png.size() < 24) return {0, 0};
  return {word(16), word(20)};
}

std::string svg_picture() {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="90">)"
         R"(<rect width="120" height="90" fill="#264653"/></svg>)";
}

class ThumbnailWorkerTest : public ::testing::Test {
 protected:
  // Runs once, before any test's worker thread exists, so the application is in place by the time
  // a worker draws.
  static void SetUpTestSuite() { toolkit::ensure_gui_application(); }

  ThumbnailWorkerTest() {
    auto [sender, receiver] = runtime::mpsc::unbounded<ThumbnailRequest>();
    requests.emplace(std::move(sender));
    // The thread owns the receiver and the test keeps the sender. `has_ended` is set only after
    // `run_worker` has returned.
    worker = std::thread([receiver = std::move(receiver), this]() mutable {
      run_worker(std::move(receiver));
      has_ended = true;
    });
  }
  ~ThumbnailWorkerTest() override {
    // Dropping the sender must come before the join: the worker ends when its channel closes, and
    // the join would otherwise wait forever. If a test has already dropped it, the reset does
    // nothing.
    requests.reset();
    worker.join();
  }

  // Sends the page and waits for its picture; none when no reply came within the limit.
  std::optional<Png> draw(const Node& doc) {
    auto picture = std::make_shared<std::promise<Png>>();
    auto drawn = picture->get_future();
    EXPECT_TRUE(requests->try_send(page_request(doc, picture)));
    // A worker that never replies makes the test fail after the limit instead of hanging on the
    // future.
    if (drawn.wait_for(30s) != std::future_status::ready) return std::nullopt;
    return drawn.get();
  }

  test_peers::ScriptedHttp server;
  std::optional<ThumbnailSender> requests;
  std::atomic<bool> has_ended = false;
  std::thread worker;
};

TEST_F(ThumbnailWorkerTest, FetchesEachSourceOnceAndDrawsThePageWhateverTheServerAnswers) {
  struct Case {
    std::string name;
    std::vector<std::string> paths;  // of the page's images, in order
    Json answers;
    std::vector<std::string> fetched;
    std::vector<std::string> warnings;
  };
  // The first case scripts a single answer for two images, since the second image must reuse the
  // first fetch. That reuse ends with the page: the second case expects "/shape.svg" to be fetched
  // again by the same worker.
  const std::vector<Case> cases = {
      {"two images of one source: one fetch",
       {"/shape.svg", "/shape.svg"},
       Json::array({{{"status", 200}, {"headers", {{"content-type", "image/svg+xml"}}}, {"body", svg_picture()}}}),
       {"/shape.svg"},
       {}},
      {"a refused picture is left out with a warning",
       {"/missing.png", "/shape.svg"},
       Json::array({{{"status", 404}, {"body", "no such picture"}},
                    {{"status", 200}, {"headers", {{"content-type", "image/svg+xml"}}}, {"body", svg_picture()}}}),
       {"/missing.png", "/shape.svg"},
       {"WARN editor_widgets::thumbnail_generator: Failed to load image for thumbnail: HTTP error: 404 Not Found"}},
      {"a page without pictures asks for nothing", {}, Json::array(), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so the lines compared below are those of this page alone.
    base::LogCapture log{"editor_widgets::thumbnail_generator=warn"};
    server.script(c.answers);
    std::vector<t::Child> blocks = {t::title("Pictures")};
    for (const auto& path : c.paths) blocks.emplace_back(t::image(server.base_url() + path));
    const auto png = draw(t::node("doc", {}, blocks));

    ASSERT_TRUE(png.has_value());
    // The size is the same in all three cases, so neither a refused picture nor a page without any
    // changes it.
    EXPECT_EQ(png_size(*png), (std::pair<std::uint32_t, std::uint32_t>{420, 490}));
    // The server's log holds the requests since the last look.
    std::vector<std::string> fetched;
    for (const auto& request : server.requests()) fetched.push_back(request["path"]);
    EXPECT_EQ(fetched, c.fetched);
    // Compares the whole list, so an unexpected warning fails a case just as a missing one does.
    EXPECT_EQ(log.lines(), c.warnings);
  }
}

TEST_F(ThumbnailWorkerTest, AClosedChannelEndsTheThreadAfterTheRequestInHand) {
  auto picture = std::make_shared<std::promise<Png>>();
  auto drawn = picture->get_future();
  ASSERT_TRUE(requests->try_send(page_request(t::doc(t::title("Last"), t::p("words")), picture)));
  // The request is already in the channel when the sender goes, so closing must not discard it:
  // the picture still has to arrive.
  requests.reset();

  ASSERT_EQ(drawn.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(drawn.get().empty());
  // The reply comes before the thread's end, so the flag may lag behind the picture. Polling up to
  // a deadline reports a stuck worker as a failure here, ahead of the destructor's join, which has
  // no limit.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!has_ended && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(has_ended);
}

}  // namespace
}  // namespace app::native_app::thumbnail_generator
