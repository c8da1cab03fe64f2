// A document's pictures: loading them against a python3 HTTP server on 127.0.0.1 that counts requests and how many
// it answers at once (the cache in a temporary folder), the rules that file what arrives, animation, eviction, and
// turning held pictures back into pixels and files. Fixtures come from ImageMagick and rsvg-convert at test time.
#include "editor_widgets/document_images.hpp"

#include <gtest/gtest.h>
#include <scripted_http.hpp>
#include <shell_command.hpp>
#include <varlo_test/paths.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <base/clock.hpp>
#include <base/log.hpp>
#include <runtime/runtime.hpp>

#include "toolkit/painter_renderer.hpp"  // before the fixture, which starts the GUI application
#include "editor_update_fixture.hpp"
#include "editor_widgets/editor.hpp"
#include "toolkit/image_source.hpp"

namespace editor_widgets {
namespace {

namespace fs = std::filesystem;
namespace t = editor_core::test;
using editor_core::model::Node;
using editor_core::model::Selection;
using editor_core::providers::ClipboardError;
using editor_core::providers::ClipboardImage;
using editor_core::providers::ClipboardResult;
using M = EditorMessage;
using namespace std::chrono_literals;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
// The picture is written to standard output ("png:-" and the like) and taken from there as raw
// bytes, so no fixture file is left behind.
Bytes magick(const std::string& arguments) { return bytes_of(test_peers::run_command("convert " + arguments)); }

// Two digits per byte, high half first: 0x3C gives "3c". The server's script is JSON, which cannot
// carry raw picture bytes in a string.
std::string hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The command runs on the first call and its result is kept for the whole process, so every later
// use compares against the very same bytes.
const Bytes& png() {
  static const Bytes bytes = magick("-size 3x2 xc:'#336699' png:-");
  return bytes;
}
// Three frames of 4 × 3: red for 0 ms, blue for 10 ms, green for 50 ms.
const Bytes& animated_gif() {
  // ImageMagick counts -delay in hundredths of a second, so 0, 1 and 5 stand for 0, 10 and 50 ms.
  static const Bytes bytes = magick("-size 4x3 -delay 0 xc:red -delay 1 xc:blue -delay 5 xc:lime -loop 0 gif:-");
  return bytes;
}
// A GIF with a single frame, to show that the format alone does not make an animation.
const Bytes& still_gif() {
  static const Bytes bytes = magick("-size 2x2 xc:red gif:-");
  return bytes;
}

// The messages a task yields, run as the toolkit runs them (ready messages at once, jobs started and awaited).
std::vector<M> run(toolkit::Task task) {
  struct Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<M> messages;
  };
  // Every callback holds a share of the inbox, so a job that ends after the wait below has given
  // up still writes to live memory.
  auto inbox = std::make_shared<Inbox>();
  const std::size_t expected = task.actions().size();
  for (auto& action : task.actions()) {
    // Jobs may call this from other threads. The mapper runs before the lock is taken, so the lock
    // covers just the append and the wake-up.
    auto put = [inbox, mapper = action.mapper](std::any message) {
      if (mapper) message = mapper(std::move(message));
      const std::lock_guard lock(inbox->mutex);
      inbox->messages.push_back(std::any_cast<M>(std::move(message)));
      inbox->changed.notify_all();
    };
    if (auto* ready = std::get_if<toolkit::Task::Message>(&action.kind)) {
      put(ready->value);
    } else if (auto* job = std::get_if<toolkit::Task::Perform>(&action.kind)) {
      job->start(put);
    } else {
      ADD_FAILURE() << "an image load is a message or a job";
    }
  }
  std::unique_lock lock(inbox->mutex);
  // The condition is tested before sleeping, so messages that came in earlier are not missed.
  // After 30 seconds the failure is recorded and whatever has arrived is returned; callers that
  // index the result should check its size first. Messages of jobs stand in order of arrival, not
  // in the order of the actions.
  EXPECT_TRUE(inbox->changed.wait_for(lock, 30s, [&] { return inbox->messages.size() >= expected; }))
      << "the loads ended";
  return inbox->messages;
}

// True when the task is exactly one message that is already made and says that src failed. It
// looks at the task without starting it, so the caller can still run it afterwards.
bool is_ready_failure(toolkit::Task& task, const std::string& src) {
  if (task.actions().size() != 1) return false;
  const auto* ready = std::get_if<toolkit::Task::Message>(&task.actions().front().kind);
  return ready != nullptr && std::any_cast<M>(ready->value) == M{M::ImageFetchFailed{src}};
}

// Wraps the blocks between a title "T" and a paragraph "x", with the cursor in the title. With
// this title the first image block stands at position 4 and a second one right after it at 6,
// which the menu tests below rely on.
Editor editor_with(std::vector<Node> blocks, const base::Clock& clock = base::real_clock()) {
  std::vector<t::Child> children{t::title("T")};
  for (auto& block : blocks) children.emplace_back(std::move(block));
  children.emplace_back(t::p("x"));
  return test::editor_for(t::node("doc", {}, std::move(children)), Selection::cursor(2), clock);
}

std::vector<Node> images(const std::vector<std::string>& srcs) {
  std::vector<Node> out;
  for (const auto& src : srcs) out.push_back(t::image(src));
  return out;
}

// ---- Loading against the server

class DocumentImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("varlo-document-images-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder is left absent; a test that puts files of its own there has to create it first.
    fs::remove_all(dir_);
  }
  void TearDown() override {
    // The stores behind the loads may still be writing: end them before the folder goes.
    rt_.shutdown();
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Points the editor's cache at the test's folder, so the loads neither find pictures from other
  // runs nor leave any behind.
  Editor editor(const std::vector<std::string>& srcs) {
    Editor e = editor_with(images(srcs));
    e.image_settings.cache_dir = dir_;
    return e;
  }
  // Pictures the tests load: a path of this test's server, unknown to the process-wide stores.
  std::string url(const std::string& path) const { return server_.base_url() + "/" + path; }

  // Builds one entry of the server's script. The wait is left out when it is 0, so an ordinary
  // answer names just a status and a body.
  nlohmann::json answer(int status, const Bytes& body, int wait_ms = 0) const {
    nlohmann::json a = {{"status", status}, {"body", {{"hex", hex(body)}}}};
    if (wait_ms > 0) a["wait_ms"] = wait_ms;
    return a;
  }

  // The background store runs after the message: wait for it (bounded).
  bool cached_soon(const std::string& src) const {
    // Opens a cache of its own on the same folder and polls it, 2000 tries with 5 ms between them,
    // so it gives up after a little more than 10 seconds.
    const disk_cache::DiskCache cache(dir_);
    for (int i = 0; i < 2000; ++i) {
      if (cache.read(src)) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Each transfer and each cache lookup holds a thread of the blocking pool: enough that only the permits limit.
  runtime::Runtime rt_{{.worker_threads = 2, .blocking_threads = 14}};
  // Makes rt_ the current runtime for the test's thread. Members are destroyed in reverse order,
  // so this guard goes before the runtime it refers to.
  runtime::EnterGuard entered_ = rt_.handle().enter();
  test_peers::ScriptedHttp server_;
  fs::path dir_;
};

TEST_F(DocumentImagesTest, APictureUsedThreeTimesIsRequestedOnceAndCached) {
  const std::string src = url("three.png");
  Editor e = editor({src, src, src});
  // A single answer is scripted for three uses of the picture, and the request count below shows
  // that one was enough.
  server_.script({answer(200, png())});
  toolkit::Task task = e.load_document_images();
  ASSERT_EQ(task.actions().size(), 1u);
  // The source is marked as loading when the task is made, not when it runs, which is why a second
  // call before the run finds nothing to do.
  EXPECT_TRUE(e.loading_images.contains(src));
  EXPECT_TRUE(e.load_document_images().is_none()) << "loading: not again";

  const auto messages = run(std::move(task));
  ASSERT_EQ(messages, (std::vector<M>{M{M::ImageFetched{src, png()}}}));
  EXPECT_EQ(server_.requests().size(), 1u);
  e.update(messages.front());
  EXPECT_FALSE(e.loading_images.contains(src));
  EXPECT_TRUE(e.raster_images.contains(src));
  EXPECT_TRUE(SHARED_RASTER_IMAGES().contains(src));
  // The message comes before the bytes are on disk, so the cache is polled and not read once.
  EXPECT_TRUE(cached_soon(src));
  EXPECT_EQ(IMAGE_DOWNLOAD_PERMITS().available_permits(), 5u);
}

TEST_F(DocumentImagesTest, TwoEditorsNeverRunMoreThanFiveDownloadsAtOnce) {
  std::vector<std::string> first, second;
  nlohmann::json answers = nlohmann::json::array();
  for (int i = 0; i < 6; ++i) {
    first.push_back(url("a" + std::to_string(i) + ".png"));
    second.push_back(url("b" + std::to_string(i) + ".png"));
    // The 150 ms wait keeps each answer open long enough for downloads to overlap; quick answers
    // might never reach the limit.
    answers.push_back(answer(200, png(), 150));
    answers.push_back(answer(200, png(), 150));
  }
  server_.script(answers);
  Editor a = editor(first);
  Editor b = editor(second);
  std::vector<toolkit::Task> tasks;
  tasks.push_back(a.load_document_images());
  tasks.push_back(b.load_document_images());
  // Both editors' loads run as one batch, so all twelve compete for the same permits.
  const auto messages = run(toolkit::Task::batch(std::move(tasks)));
  ASSERT_EQ(messages.size(), 12u);
  // Only the kind of message is compared, since the order in which the downloads end is not fixed.
  for (const auto& message : messages) EXPECT_EQ(message.tag(), M{M::ImageFetched{}}.tag());
  // Requests and the highest count in flight are taken from a single reading of the log. The count
  // must be exactly 5: fewer would mean the permits were not all used, more that they did not
  // hold.
  const auto log = server_.request({{"log", true}});
  EXPECT_EQ(log["requests"].size(), 12u);
  EXPECT_EQ(log["max_in_flight"], 5) << "five at once in the whole process, the rest waited";
  EXPECT_EQ(IMAGE_DOWNLOAD_PERMITS().available_permits(), 5u);
}

TEST_F(DocumentImagesTest, ACachedPictureLoadsWithoutARequest) {
  const std::string src = url("cached.png");
  // The picture is put in the cache under its full source address, the same key the load looks up.
  ASSERT_TRUE(disk_cache::DiskCache(dir_).write(src, png()));
  Editor e = editor({src});
  EXPECT_EQ(run(e.load_document_images()), (std::vector<M>{M{M::ImageFetched{src, png()}}}));
  EXPECT_EQ(server_.requests().size(), 0u);
}

// An error page is shown as it came (the message does not change), but a later load asks the server again.
TEST_F(DocumentImagesTest, ErrorPagesAreNotCached) {
  for (const int status : {404, 503}) {
    SCOPED_TRACE(status);
    const std::string page_src = url("page-" + std::to_string(status) + ".png");
    const std::string good_src = url("good-" + std::to_string(status) + ".png");
    const Bytes page = bytes_of("<html>not here</html>");
    // Answers are given in the order of the requests: the error page, the good picture, and a
    // picture for the second request of the page's address.
    server_.script({answer(status, page), answer(200, png()), answer(200, png())});
    const auto settings = editor({}).image_settings;
    EXPECT_EQ(rt_.block_on(editor::download_image(page_src, settings)), (M{M::ImageFetched{page_src, page}}));
    EXPECT_EQ(rt_.block_on(editor::download_image(good_src, settings)), (M{M::ImageFetched{good_src, png()}}));
    // The good picture was fetched after the page, so once it is in the cache a store of the page
    // would have had its chance too. Without this wait the next check could pass merely by being
    // early.
    ASSERT_TRUE(cached_soon(good_src));
    EXPECT_FALSE(disk_cache::DiskCache(dir_).read(page_src));
    (void)server_.requests();  // reading the log empties it
    EXPECT_EQ(rt_.block_on(editor::download_image(page_src, settings)), (M{M::ImageFetched{page_src, png()}}));
    EXPECT_EQ(server_.requests().size(), 1u);
  }
}

TEST_F(DocumentImagesTest, ASilentServerFailsAtTheTimeOut) {
  const std::string src = url("silent.png");
  server_.script({{{"status", 200}, {"end", "silent"}}});
  Editor e = editor({src});
  e.image_settings.timeout = 300ms;
  const auto started = std::chrono::steady_clock::now();
  const auto messages = run(e.load_document_images());
  EXPECT_EQ(messages, (std::vector<M>{M{M::ImageFetchFailed{src}}}));
  // A loose bound: it tells the 300 ms setting from a load that hangs, and leaves room for a slow
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  e.update(messages.front());
  EXPECT_TRUE(e.failed_images.contains(src));
  EXPECT_TRUE(e.load_document_images().is_none()) << "a failed source is not tried again";
  // A failed download has to give its permit back as well, or five failures would stop all later
  // downloads in the process.
  EXPECT_EQ(IMAGE_DOWNLOAD_PERMITS().available_permits(), 5u);
}

// A document names local files only as text: they fail at once, with no job that could read them. A FIFO would hang
// a read.
TEST_F(DocumentImagesTest, LocalSourcesFailWithoutARead) {
  fs::create_directories(dir_);
  const std::string file = (dir_ / "picture.png").string();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png().data()), static_cast<std::streamsize>(png().size()));
  const std::string fifo = (dir_ / "fifo.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // An absolute path, a file URL, a FIFO, a bare relative name, and a web address with its scheme
  // in capitals: the last is refused too, so the scheme is matched by exact case.
  for (const std::string& src : {file, "file://" + file, fifo, std::string("picture.png"), std::string("HTTP://x/a.png")}) {
    SCOPED_TRACE(src);
    Editor e = editor({src});
    toolkit::Task task = e.load_document_images();
    EXPECT_TRUE(is_ready_failure(task, src));
    e.update(run(std::move(task)).at(0));
    EXPECT_TRUE(e.failed_images.contains(src));
    EXPECT_FALSE(e.loading_images.contains(src));
  }
  // The download function refuses the path by itself as well, without the editor in front. The
  // file exists and holds a good PNG, so the failure comes from the kind of source.
  EXPECT_EQ(rt_.block_on(editor::download_image(file, editor({}).image_settings)), (M{M::ImageFetchFailed{file}}));
}

// ---- Which sources a document loads

TEST(DocumentImageLoadingTest, PicturesInTheSharedStoreNeedNoTask) {
  const std::vector<std::string> srcs{"https://shared.example/1.png", "https://shared.example/2.png"};
  // The shared store lives as long as the process, so each test uses host names of its own; a
  // repeated address could turn a load into a hit.
  for (const auto& src : srcs) SHARED_RASTER_IMAGES().put(src, toolkit::ImageHandle::from_bytes(png()));
  Editor e = editor_with(images(srcs));
  EXPECT_TRUE(e.load_document_images().is_none());
  for (const auto& src : srcs) EXPECT_TRUE(e.raster_images.contains(src)) << src;
  // A source whose picture went from the editor's table comes back from the shared store without a task.
  e.raster_images.erase(srcs[0]);
  // The lookup fills the editor's table as a side effect and returns an empty task, without
  // passing through the loading state.
  EXPECT_TRUE(e.load_image_task(srcs[0]).is_none());
  EXPECT_TRUE(e.raster_images.contains(srcs[0]));
  EXPECT_FALSE(e.loading_images.contains(srcs[0]));
}

TEST(DocumentImageLoadingTest, AnAnimationLoadedInOneEditorLoadsAgainInTheNextForItsFrames) {
  runtime::Runtime rt;
  const auto entered = rt.handle().enter();
  const std::string src = "https://animated.example/cat.gif";
  Editor a = editor_with(images({src}));
  // The message is handed over directly, so no download takes place. It files the frames in editor
  // a and the still first frame in the store that all editors share.
  a.update(M{M::ImageFetched{src, animated_gif()}});
  ASSERT_TRUE(a.image_entries.contains(src));
  EXPECT_TRUE(ANIMATED_IMAGE_SRCS().contains(src));

  Editor b = editor_with(images({src}));
  ASSERT_TRUE(b.raster_images.contains(src)) << "the still first frame from the shared store";
  // The shared store holds one frame, not the animation. Since the source is known as animated and
  // b has no frames for it, b must fetch it again, and its still picture leaves the table for that
  // time.
  toolkit::Task task = b.load_document_images();
  EXPECT_EQ(task.actions().size(), 1u);
  EXPECT_FALSE(b.raster_images.contains(src));
  EXPECT_TRUE(b.loading_images.contains(src));
  EXPECT_TRUE(b.load_document_images().is_none()) << "loading: not again";
  b.update(M{M::ImageFetched{src, animated_gif()}});
  EXPECT_TRUE(b.image_entries.contains(src));
  // With the frames now held, the animated source no longer asks for a load.
  EXPECT_TRUE(b.load_document_images().is_none());
}

TEST(DocumentImageLoadingTest, FailedLoadingAndHeldSourcesAreSkipped) {
  runtime::Runtime rt;
  const auto entered = rt.handle().enter();
  Editor e = editor_with(images({"https://skip.example/failed.png", "https://skip.example/loading.png",
                                 "https://skip.example/a.svg", "https://skip.example/new.png"}));
  e.failed_images.insert("https://skip.example/failed.png");
  e.loading_images.insert("https://skip.example/loading.png");
  e.svg_images["https://skip.example/a.svg"] = bytes_of("<svg/>");
  toolkit::Task task = e.load_document_images();
  // Of four sources only new.png needs work: one failed before, one is under way and one is
  // already held as SVG.
  EXPECT_EQ(task.actions().size(), 1u);
  // The failed and the SVG source must not appear here; the one inserted by hand stays and new.png
  // joins it.
  EXPECT_EQ(e.loading_images, (renderers::ImageSources{"https://skip.example/loading.png", "https://skip.example/new.png"}));
}

TEST(DocumentImageLoadingTest, SourcesAreCollectedDepthFirstWithDuplicates) {
  // "b" lies inside a quote and comes between the two uses of "a". An empty src is skipped even
  // with a temp-src beside it, and so is a src that is a number instead of text.
  const Node doc = t::doc(t::title("T"), t::image("a"),
                          t::blockquote(t::image("b"), t::node("image", {{"src", ""}, {"temp-src", "temp:1"}}, {}),
                                        t::node("image", {{"src", 7}}, {})),
                          t::image("a"), t::p("x"));
  // The list starts with an element of its own to show that the function appends and does not
  // clear what the caller passes.
  std::vector<std::string> sources{"before"};
  headless::collect_image_sources(doc, sources);
  EXPECT_EQ(sources, (std::vector<std::string>{"before", "a", "b", "a"}));
}

// The editor keeps its document's sources per block from one load to the next; whatever changed in between, a load
// finds exactly the sources of the document it now holds. The documents share their untouched blocks, as an edit
// leaves them, and each change starts from the one before.
TEST(DocumentImageLoadingTest, EachLoadFindsTheSourcesOfTheCurrentDocument) {
  const auto src = [](std::string_view name) { return "https://edited.example/" + std::string(name) + ".png"; };
  // All five pictures are in the shared store beforehand, so a load needs no task and the editor's
  // table shows directly which sources it found.
  for (const char* name : {"a", "b", "c", "d", "e"}) SHARED_RASTER_IMAGES().put(src(name), toolkit::ImageHandle::from_bytes(png()));
  const Node title = t::title("T");
  const Node a = t::image(src("a"));
  const Node quoted_b = t::blockquote(t::p("q"), t::image(src("b")));
  const Node c = t::image(src("c"));
  const Node d = t::image(src("d"));
  const Node text = t::p("text");
  const Node more = t::p("more");
  const Node last = t::p("x");
  const auto doc_of = [](const std::vector<Node>& blocks) {
    return t::node("doc", {}, std::vector<t::Child>(blocks.begin(), blocks.end()));
  };
  struct Case {
    const char* what;
    std::vector<Node> blocks;
  };
  const std::vector<Case> cases{
      {"the first document", {title, a, text, quoted_b, more, c, last}},
      {"an image inserted before the others", {title, d, a, text, quoted_b, more, c, last}},
      {"the block holding one removed in the middle", {title, d, a, text, more, c, last}},
      {"a text block replaced by one holding an image", {title, d, a, quoted_b, more, c, last}},
      {"the same image twice, the last one replaced, a block appended", {title, d, a, a, quoted_b, more, d, last, text}},
      {"two blocks swapped", {title, a, d, a, quoted_b, more, d, last, text}},
      {"no image left", {title, text, more, last}},
      {"every block new", {t::title("U"), t::image(src("e")), t::p("y")}},
  };
  Editor e = editor_with({});
  for (const auto& change : cases) {
    SCOPED_TRACE(change.what);
    const Node doc = doc_of(change.blocks);
    // The state is replaced outright, without an update message, so the load itself has to notice
    // that the document changed.
    e.state = editor_core::model::EditorState::create(doc, t::schema());
    // Emptied before each load; otherwise pictures from the previous document would hide a source
    // that was missed or kept by mistake.
    e.raster_images.clear();
    EXPECT_TRUE(e.load_document_images().is_none());
    std::vector<std::string> sources;
    headless::collect_image_sources(doc, sources);
    std::set<std::string> loaded;
    for (const auto& [held, _] : e.raster_images) loaded.insert(held);
    // Compared as sets, because the walk lists an image used twice two times while the table holds
    // it once.
    EXPECT_EQ(loaded, std::set<std::string>(sources.begin(), sources.end()));
  }
}

// ---- Filing what arrives

TEST(DocumentImageFilingTest, TheSvgRule) {
  // The <svg tag begins at byte 1128 (21 for the declaration, 4 for the comment's start, 1100
  // spaces, 3 for its end), beyond the 1024 bytes that are looked at.
  const std::string long_prolog = "<?xml version=\"1.0\"?><!--" + std::string(1100, ' ') + "--><svg/>";
  // "é" is two bytes; placed at 1023 it is cut by the 1024-byte window.
  const std::string cut = "<svg>" + std::string(1018, ' ') + "\xC3\xA9</svg>";
  struct Case {
    std::string src;
    std::string bytes;
    bool svg;
  };
  // Either of two signs is enough. A path ending in .svg counts with the query cut off and
  // whatever the bytes are, as the PNG under a.svg?v=2 shows, but .SVG and .svgz do not. Otherwise
  // the opening bytes decide: they must be whole characters and, after a byte order mark and white
  // space, begin with <svg, or with an XML declaration followed by <svg within the window.
  const Case cases[] = {
      {"https://x/a", "<svg xmlns='http://www.w3.org/2000/svg'/>", true},
      {"https://x/a", "\xEF\xBB\xBF\n\n  \t<svg/>", true},
      {"https://x/a", "\xEF\xBB\xBF\xE2\x80\x83<svg/>", true},  // an em space is Unicode white space
      {"https://x/a", "<?xml version=\"1.0\"?>\n<svg/>", true},
      {"https://x/a", "<?xml version=\"1.0\"?><html/>", false},
      {"https://x/a", long_prolog, false},
      {"https://x/a.svg", long_prolog, true},
      {"https://x/a", cut, false},
      {"https://x/a", "<svg" + std::string(1018, ' ') + "\xC3\xA9", true},  // the character ends at byte 1024
      {"https://x/a", "<sv", false},
      {"https://x/a", "<html><svg/></html>", false},
      {"https://x/a.SVG", "", false},
      {"https://x/a.svg?v=2", std::string(png().begin(), png().end()), true},
      {"https://x/a.svgz", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor::is_svg_image(c.src, bytes_of(c.bytes)), c.svg) << c.src << " " << c.bytes.substr(0, 40);
  }
}

TEST(DocumentImageFilingTest, ArrivingBytesAreFiledAsSvgAnimationOrStillPicture) {
  base::ManualClock clock;
  Editor e = editor_with({}, clock);
  const std::string svg_src = "https://filing.example/logo.svg?v=1";
  e.loading_images.insert(svg_src);
  // The path ends in .svg, so the bytes are filed as SVG although they are a PNG, and the source
  // leaves the loading set.
  e.update(M{M::ImageFetched{svg_src, png()}});
  EXPECT_EQ(e.svg_images.at(svg_src), png());
  EXPECT_FALSE(e.loading_images.contains(svg_src) || e.raster_images.contains(svg_src));

  const std::string gif_src = "https://filing.example/anim";
  e.update(M{M::ImageFetched{gif_src, animated_gif()}});
  const ImageEntry& entry = e.image_entries.at(gif_src);
  ASSERT_EQ(entry.frames.size(), 3u);
  EXPECT_EQ(entry.current, 0u);
  // The start time comes from the editor's clock; with a manual clock it can be compared exactly.
  EXPECT_EQ(entry.started, clock.steady_now());
  std::vector<std::chrono::nanoseconds> delays;
  for (const auto& frame : entry.frames) delays.push_back(frame.delay);
  // The file says 0, 10 and 50 ms. The two short delays are raised to 20 ms and the third is kept.
  EXPECT_EQ(delays, (std::vector<std::chrono::nanoseconds>{20ms, 20ms, 50ms}));
  EXPECT_EQ(entry.frames[1].image.rgba().pixel(0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(e.raster_images.at(gif_src), entry.frames[0].image) << "the first frame stands still in the table";
  EXPECT_EQ(SHARED_RASTER_IMAGES().get(gif_src), entry.frames[0].image);
  EXPECT_TRUE(ANIMATED_IMAGE_SRCS().contains(gif_src));

  // One frame is a still picture; so are bytes that decode as nothing.
  int still = 0;
  for (const Bytes& bytes : {still_gif(), png(), bytes_of("GIF89a broken")}) {
    const std::string src = "https://filing.example/still-" + std::to_string(++still);
    e.update(M{M::ImageFetched{src, bytes}});
    EXPECT_FALSE(e.image_entries.contains(src));
    EXPECT_FALSE(ANIMATED_IMAGE_SRCS().contains(src));
    // The handle still holds the encoded bytes exactly as they came, even those that cannot be
    // decoded, so a picture can later be saved unchanged.
    const auto source = toolkit::image_source(e.raster_images.at(src));
    const auto* encoded = std::get_if<std::span<const std::uint8_t>>(&source);
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(Bytes(encoded->begin(), encoded->end()), bytes);
  }

  // Bytes the caller already has: SVG or still, whatever the GIF holds, the load sets untouched.
  e.failed_images.insert("https://filing.example/pasted");
  e.cache_image_bytes("https://filing.example/pasted", animated_gif());
  e.cache_image_bytes("https://filing.example/pasted.svg", bytes_of("<svg/>"));
  EXPECT_TRUE(e.raster_images.contains("https://filing.example/pasted"));
  // The same three-frame GIF became an animation when it arrived through ImageFetched; by this way
  // in it stays a still picture.
  EXPECT_FALSE(e.image_entries.contains("https://filing.example/pasted"));
  EXPECT_TRUE(e.failed_images.contains("https://filing.example/pasted"));
  EXPECT_EQ(e.svg_images.at("https://filing.example/pasted.svg"), bytes_of("<svg/>"));
}

TEST(DocumentImageFilingTest, AnimationsAdvanceOneFramePerTickAfterTheirDelay) {
  base::ManualClock clock;
  Editor e = editor_with({}, clock);
  e.update(M{M::ImageFetched{"https://tick.example/a", animated_gif()}});
  // The reference is taken once and read after each tick, so a tick has to change the entry in
  // place and not replace it.
  const ImageEntry& entry = e.image_entries.at("https://tick.example/a");
  struct Step {
    std::chrono::milliseconds advance;
    std::size_t frame;
  };
  // Frame 0 (0 ms in the file) and frame 1 (10 ms) show 20 ms each; frame 2 shows 50 ms; a long pause moves one.
  const Step steps[] = {{19ms, 0}, {1ms, 1}, {10ms, 1}, {10ms, 2}, {49ms, 2}, {1ms, 0}, {1000ms, 1}, {0ms, 1}};
  // Traced on the clock: 19 ms frame 0, 20 ms frame 1, 30 ms still 1, 40 ms frame 2, 89 ms still
  // 2, 90 ms back to frame 0. The pause of 1000 ms would cover many delays but moves to frame 1
  // only, and another tick at the same moment does not catch up.
  for (const auto& step : steps) {
    clock.advance(step.advance);
    e.update(M{M::AnimationTick{}});
    EXPECT_EQ(entry.current, step.frame) << "after +" << step.advance.count() << " ms";
  }
}

// ---- Eviction

TEST(DocumentImageCacheTest, EvictionRemovesTheOldestFirstAndSkipsFailedRemovals) {
  using disk_cache::Entry;
  // Each entry is a key, a size and a write time. The sizes add up to 105, and the list is
  // deliberately not in order of time; b1 and b2 are equally old.
  const std::vector<Entry> entries{{"c", 30, 300}, {"a", 10, 100}, {"b1", 20, 200}, {"b2", 20, 200}, {"new", 25, 900}};
  struct Case {
    std::uint64_t limit;
    std::vector<std::string> refuse;
    std::vector<std::string> removed;
  };
  // A total equal to the limit fits, so 105 removes nothing and 104 removes a. For 70 the total
  // goes 105, 95, 75, 55 and stops there; entries of equal age go in list order. When b1 is
  // refused its 20 still count, so the total goes 95, 75, 45 and c is removed as well. If every
  // removal is refused the pass ends with nothing removed.
  const Case cases[] = {
      {105, {}, {}},
      {104, {}, {"a"}},
      {70, {}, {"a", "b1", "b2"}},
      {70, {"b1"}, {"a", "b2", "c"}},
      {0, {}, {"a", "b1", "b2", "c", "new"}},
      {0, {"a", "b1", "b2", "c", "new"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    // Stands in for the removal from the cache: false means that the entry could not be removed.
    const auto removed = editor::evict_oldest(entries, c.limit, [&](const std::string& key) {
      asked.push_back(key);
      return std::find(c.refuse.begin(), c.refuse.end(), key) == c.refuse.end();
    });
    EXPECT_EQ(removed, c.removed) << "limit " << c.limit;
  }
}

TEST(DocumentImageCacheTest, StoreAndEvictOnTheDiskCache) {
  const fs::path dir = fs::temp_directory_path() / ("varlo-image-evict-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const disk_cache::DiskCache cache(dir);
  const Bytes kilobyte(1000, 1);
  for (int i = 0; i < 4; ++i) {
    Bytes bytes = kilobyte;
    // The first byte makes the four contents differ; equal contents would share one stored file.
    bytes[0] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(cache.write("old-" + std::to_string(i), bytes));
  }
  // Write times: old-3 oldest, then old-0, old-1, old-2; all in the past.
  const auto now = fs::file_time_type::clock::now();
  std::vector<std::pair<std::string, fs::file_time_type>> times{
      {"old-3", now - 4h}, {"old-0", now - 3h}, {"old-1", now - 2h}, {"old-2", now - 1h}};
  // Eviction goes by the time stamp of the index file, so setting it gives each entry an age
  // without any waiting.
  for (const auto& [key, time] : times) fs::last_write_time(dir / "index" / disk_cache::sha256_hex(key), time);

  Bytes fresh(1500, 9);
  // Four entries of 1000 bytes and the new 1500 make 5500. Removing the three oldest gives 4500,
  // 3500 and 2500, which is within 3000, so old-2 stays. The new entry has the latest write time
  // and is last in line.
  const auto evicted = editor::store_and_evict(cache, "fresh", fresh, 3000);
  EXPECT_EQ(evicted, (std::vector<std::string>{"old-3", "old-0", "old-1"}));
  EXPECT_EQ(cache.read("fresh"), fresh);
  EXPECT_TRUE(cache.read("old-2"));
  // Under the limit nothing goes.
  EXPECT_TRUE(editor::store_and_evict(cache, "small", Bytes{1}, 3000).empty());
  fs::remove_all(dir);
}

// ---- Pixels for the clipboard

std::string svg_of(const std::string& size, const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' " + size + ">" + body + "</svg>";
}

TEST(DocumentImagePixelsTest, SvgCanvasSizes) {
  Editor e = editor_with({});
  struct Case {
    std::string size;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels;
  };
  // The longer side is limited to 2048 and the other follows: 4000 × 1000 is scaled by 0.512 to
  // 2048 × 512. For 10000 × 2 the height would be 0.4 and is raised to 1. Without width and height
  // the viewBox gives the size, and one that is 0.4 wide yields no picture.
  const Case cases[] = {
      {"width='4000' height='1000'", std::pair{2048u, 512u}},
      {"width='100' height='50'", std::pair{100u, 50u}},
      {"width='10000' height='2'", std::pair{2048u, 1u}},
      {"viewBox='0 0 300 30'", std::pair{300u, 30u}},
      {"viewBox='0 0 0.4 10'", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string src = "https://pixels.example/" + c.size;
    e.svg_images[src] = bytes_of(svg_of(c.size, "<rect width='100%' height='100%' fill='red'/>"));
    const auto pixels = e.image_pixels(src);
    if (!c.pixels) {
      EXPECT_FALSE(pixels) << c.size << " " << (pixels ? pixels->width : 0) << "x" << (pixels ? pixels->height : 0);
      continue;
    }
    ASSERT_TRUE(pixels) << c.size;
    EXPECT_EQ(std::pair(pixels->width, pixels->height), *c.pixels) << c.size;
    // Four bytes per pixel and no padding at the end of a row.
    EXPECT_EQ(pixels->rgba.size(), std::size_t{pixels->width} * pixels->height * 4);
  }
  e.svg_images["https://pixels.example/broken"] = bytes_of("<svg");
  // SVG that cannot be parsed and a source that is not held give the same result, no pixels.
  EXPECT_FALSE(e.image_pixels("https://pixels.example/broken"));
  EXPECT_FALSE(e.image_pixels("https://pixels.example/none"));
}

TEST(DocumentImagePixelsTest, SvgPixelsAgreeWithRsvgAndComeOutStraight) {
  Editor e = editor_with({});
  // The half-transparent circle lies partly over the opaque rectangle and partly over nothing, so
  // both blending and the alpha of the result are tested.
  const std::string svg = svg_of("width='100' height='50'",
                                 "<rect x='5' y='5' width='60' height='30' fill='#2060c0'/>"
                                 "<circle cx='70' cy='25' r='20' fill='#ff0000' fill-opacity='0.5'/>");
  e.svg_images["https://pixels.example/drawing"] = bytes_of(svg);
  const auto ours = e.image_pixels("https://pixels.example/drawing");
  ASSERT_TRUE(ours);
  const fs::path file = fs::temp_directory_path() / ("varlo-drawing-" + std::to_string(::getpid()) + ".svg");
  std::ofstream(file) << svg;
  const Bytes reference_png = bytes_of(test_peers::run_command("rsvg-convert -w 100 -h 50 -f png '" + file.string() + "'"));
  fs::remove(file);
  const toolkit::RgbaImage reference = toolkit::ImageHandle::from_bytes(reference_png).rgba();
  ASSERT_EQ(reference.width, 100);
  ASSERT_EQ(reference.height, 50);
  int far = 0;
  for (std::size_t i = 0; i < ours->rgba.size(); i += 4) {
    const int alpha = reference.pixels[i + 3];
    // The difference of a pixel is that of its worst channel, starting with alpha, which is
    // compared everywhere.
    int worst = std::abs(int{ours->rgba[i + 3]} - alpha);
    // Colour means nothing where nothing is drawn.
    if (alpha > 16) {
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int{ours->rgba[i + c]} - int{reference.pixels[i + c]}));
    }
    // Two renderers never agree to the last bit, so a difference of up to 12 in 255 is accepted.
    if (worst > 12) ++far;
  }
  EXPECT_LE(far, 100) << "of 5000 pixels, only anti-aliased edges differ";
  // Inside the half-transparent circle only: straight red at half alpha, not premultiplied (128, 0, 0).
  const std::size_t inside = (25 * 100 + 80) * 4;
  // The pixel is (80, 25): the rectangle ends at x = 65, while the circle reaches from 50 to 90.
  // Premultiplied bytes would have about 128 here instead of about 255.
  EXPECT_GE(ours->rgba[inside], 250);
  EXPECT_NEAR(ours->rgba[inside + 3], 128, 2);
}

// A clipboard that keeps the images written to it and can be told to refuse them. The other calls
// succeed with empty answers, so a test that uses them learns nothing from it.
class RecordingClipboard final : public editor_core::providers::ClipboardProvider {
 public:
  ClipboardResult<std::string> read_text() override { return ""; }
  ClipboardResult<editor_core::providers::ClipboardHtml> read_html() override {
    return editor_core::providers::ClipboardTextOnly{};
  }
  ClipboardResult<void> write_text(const std::string&) override { return {}; }
  ClipboardResult<void> write_html(const std::string&, const std::string&) override { return {}; }
  ClipboardResult<std::optional<Bytes>> read_image() override { return std::nullopt; }
  ClipboardResult<std::optional<ClipboardImage>> read_image_data() override { return std::nullopt; }
  ClipboardResult<void> write_image(const ClipboardImage& image) override {
    // The message contains quotation marks so that the log line below also shows how they are
    // escaped. A refused image is not recorded.
    if (refuse) return std::unexpected(ClipboardError{ClipboardError::Kind::SystemError, "no \"owner\""});
    written.push_back(image);
    return {};
  }
  bool refuse = false;
  std::vector<ClipboardImage> written;
};

TEST(DocumentImagePixelsTest, CopyPutsTheFrameOnScreenOnTheClipboardAndWarnsWithoutOne) {
  base::ManualClock clock;
  const std::string src = "https://copy.example/anim.gif";
  Editor e = editor_with(images({src, "https://copy.example/missing.png"}), clock);
  auto clipboard = std::make_shared<RecordingClipboard>();
  // The test keeps its own share of the clipboard, to look at what the editor wrote.
  e.providers.clipboard = clipboard;
  e.update(M{M::ImageFetched{src, animated_gif()}});
  // Exactly the delay of the first frame, so the tick moves to the second one.
  clock.advance(20ms);
  e.update(M{M::AnimationTick{}});
  e.image_menu = 4;
  e.update(M{M::CopyImage{4}});
  // Choosing the menu entry closes the menu.
  EXPECT_FALSE(e.image_menu);
  ASSERT_EQ(clipboard->written.size(), 1u);
  EXPECT_EQ(clipboard->written[0].width, 4u);
  EXPECT_EQ(clipboard->written[0].height, 3u);
  // The first pixel is opaque blue; the still picture in the raster table would have given red.
  EXPECT_EQ(Bytes(clipboard->written[0].rgba.begin(), clipboard->written[0].rgba.begin() + 4), (Bytes{0, 0, 255, 255}))
      << "the blue second frame";

  base::LogCapture log("editor_widgets=warn");
  // Position 6 holds the picture that never arrived, so the clipboard is not asked and the warning
  // names the source.
  e.update(M{M::CopyImage{6}});
  clipboard->refuse = true;
  e.update(M{M::CopyImage{4}});
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARN editor_widgets::editor: Copy image: no decodable bytes cached for https://copy.example/missing.png",
                             R"(WARN editor_widgets::editor: Failed to copy image to clipboard: SystemError("no \"owner\""))",
                         }));
  // The count is still that of the first copy: neither the missing picture nor the refused write
  // added an image.
  EXPECT_EQ(clipboard->written.size(), 1u);
}

// ---- Files for "Save As"

TEST(DocumentImageExportTest, NamesAndExtensions) {
  struct Name {
    std::string src, extension, name;
  };
  // The name is the last part of the path, without query or fragment and with outer spaces
  // trimmed; "b#frag/x" shows that the fragment is cut before the path is split. A backslash
  // separates too. The extension is added where the name has none, and photo.JPG is kept as
  // written. An empty name becomes "image".
  const Name names[] = {
      {"files/photo.JPG?x=1", "jpg", "photo.JPG"},
      {"https://h/files/", "png", "image.png"},
      {"https://h/img/123", "webp", "123.webp"},
      {"https://h/a/  pic  ", "png", "pic.png"},
      {"https://h/a/b#frag/x", "png", "b.png"},
      {"C:\\pictures\\cat", "gif", "cat.gif"},
      {"", "svg", "image.svg"},
  };
  for (const auto& n : names) EXPECT_EQ(editor::export_file_name(n.src, n.extension), n.name) << n.src;

  struct Extension {
    std::string bytes, extension;
  };
  // The first bytes decide, and anything unknown, SVG text included, counts as png. Two bytes are
  // enough for a JPEG, one is not. RIFF alone is no WebP: "WEBP" must stand at bytes 8 to 11, so
  // 12 bytes suffice and 11 do not. Those strings are given with their length, because the zero
  // bytes inside would otherwise end them.
  const Extension extensions[] = {
      {"", "png"},
      {"\xFF", "png"},
      {"\xFF\xD8", "jpg"},
      {"BM!", "bmp"},
      {"\x89PNG", "png"},
      {"\xFF\xD8\xFF\xE0", "jpg"},
      {"GIF89a", "gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp"},
      {std::string("RIFF\x10\0\0\0WAVE____", 16), "png"},
      {std::string("RIFF\x10\0\0\0WEBP", 12), "webp"},
      {std::string("RIFF\x10\0\0\0WEB", 11), "png"},
      {"BMxxxx", "bmp"},
      {"<svg/>", "png"},
  };
  for (const auto& x : extensions) EXPECT_EQ(editor::image_extension(bytes_of(x.bytes)), x.extension) << x.bytes;
}

TEST(DocumentImageExportTest, SaveOffersTheHeldBytesUnderTheSourceName) {
  Editor e = editor_with({});
  const Bytes jpeg = magick("-size 2x2 xc:blue jpg:-");
  // Just the header of a WebP: enough for choosing the extension, and the bytes are expected back
  // as they are without being decoded.
  const Bytes webp = bytes_of(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16));
  e.cache_image_bytes("https://save.example/files/photo.JPG?x=1", jpeg);
  e.cache_image_bytes("https://save.example/files/", png());
  e.cache_image_bytes("https://save.example/img/123", webp);
  e.cache_image_bytes("https://save.example/d/logo", bytes_of("<svg/>"));
  e.update(M{M::ImageFetched{"https://save.example/one", still_gif()}});
  e.update(M{M::ImageFetched{"https://save.example/anim/cat", animated_gif()}});
  e.update(M{M::ImageFetched{"https://save.example/anim/cat.gif", animated_gif()}});
  const fs::path file = fs::temp_directory_path() / ("varlo-save-" + std::to_string(::getpid()) + ".bin");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  e.put_raster_image("https://save.example/from-file", toolkit::ImageHandle::from_path(file.string()));
  // The handle names a file that does not exist, so there is nothing to save and the export is
  // empty.
  e.put_raster_image("https://save.example/gone", toolkit::ImageHandle::from_path((file.string() + ".missing")));
  // A 2 × 2 picture needs 16 bytes of RGBA and gets 12, so it cannot be turned into a file.
  e.put_raster_image("https://save.example/short", toolkit::ImageHandle::from_rgba(2, 2, Bytes(12, 0)));

  struct Case {
    std::string src;
    std::optional<std::string> name;
    std::optional<Bytes> bytes;  // when not the PNG of the first frame
  };
  // No name means that no file is offered at all. A name without bytes marks the animations, whose
  // saved file is checked by its pixels. The GIF with a single frame is kept as it came and is
  // offered as one.gif.
  const Case cases[] = {
      {"https://save.example/files/photo.JPG?x=1", "photo.JPG", jpeg},
      {"https://save.example/files/", "image.png", png()},
      {"https://save.example/img/123", "123.webp", webp},
      {"https://save.example/d/logo", "logo.svg", bytes_of("<svg/>")},
      {"https://save.example/one", "one.gif", still_gif()},
      {"https://save.example/anim/cat", "cat.png", std::nullopt},
      {"https://save.example/anim/cat.gif", "cat.gif", std::nullopt},
      {"https://save.example/from-file", "from-file.jpg", jpeg},
      {"https://save.example/gone", std::nullopt, std::nullopt},
      {"https://save.example/short", std::nullopt, std::nullopt},
      {"https://save.example/unknown", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    const auto saved = e.image_export(c.src);
    ASSERT_EQ(saved.has_value(), c.name.has_value());
    if (!saved) continue;
    EXPECT_EQ(saved->file_name, *c.name);
    if (c.bytes) {
      EXPECT_EQ(saved->bytes, *c.bytes);
    } else {
      // An animation is saved as the PNG of its first frame.
      EXPECT_EQ(editor::image_extension(saved->bytes), "png");
      // Pixels are compared after decoding, because the bytes of a freshly encoded PNG depend on
      // the encoder.
      const auto decoded = toolkit::ImageHandle::from_bytes(saved->bytes).rgba();
      EXPECT_EQ(decoded.pixels, e.image_entries.at(c.src).frames[0].image.rgba().pixels);
    }
  }
  fs::remove(file);
}

TEST(DocumentImageExportTest, SaveImageDeliversTheFileOrWarns) {
  Editor e = editor_with(images({"https://save.example/doc/a.png", "https://save.example/doc/missing.png"}));
  e.cache_image_bytes("https://save.example/doc/a.png", png());
  e.image_menu = 4;
  toolkit::Task task = e.update(M{M::SaveImage{4}});
  EXPECT_FALSE(e.image_menu);
  ASSERT_EQ(task.actions().size(), 1u);
  const auto* ready = std::get_if<toolkit::Task::Message>(&task.actions().front().kind);
  ASSERT_NE(ready, nullptr);
  // The editor writes no file itself: it returns a message with the suggested name and the bytes,
  // ready at once and without a job.
  EXPECT_EQ(std::any_cast<M>(ready->value), (M{M::SaveImageAs{"a.png", png()}}));

  base::LogCapture log("editor_widgets=warn");
  // An image whose bytes are not held gives no task and one warning.
  EXPECT_TRUE(e.update(M{M::SaveImage{6}}).is_none());
  EXPECT_TRUE(e.update(M{M::SaveImage{1}}).is_none()) << "no image there: nothing, silently";
  // The list is compared as a whole, so it also proves that the call at position 1, inside the
  // title, logged nothing.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARN editor_widgets::editor: Save image: no bytes cached for https://save.example/doc/missing.png"}));
}

}  // namespace
}  // namespace editor_widgets
