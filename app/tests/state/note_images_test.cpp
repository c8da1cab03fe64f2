// Images brought into the open document: accepted names, the preview size, fitting, where the placeholder goes,
// its way through preparation, upload and failure, a result for another document, the three upload calls, and
// the open and save dialogs.
#include <gtest/gtest.h>

// A test compiled before this one in the same batch may have included Qt, whose "emit" keyword macro would rewrite
// the log facade's function of that name; the tests use no signals.
#undef emit

#include <unistd.h>

#include <any>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_headless/session.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/providers/upload.hpp"
#include "platform/file_dialogs.hpp"
#include "runtime/runtime.hpp"
#include "state/note_images.hpp"
#include "state/note_state.hpp"
#include "support/offline_editor.hpp"
#include "support/task_runner.hpp"

// Qt last: its "emit" keyword macro would clash with the log facade's function of that name.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace app::state {
namespace {

using namespace std::chrono_literals;
using editor_core::model::Node;
using editor_core::model::Selection;
using editor_widgets::EditorMessage;
namespace t = editor_core::test;
namespace upload = editor_widgets::providers::upload;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kOpenDoc = "doc-open";
constexpr const char* kLogTarget = "app::state::note_state_simple";

// The editor of a page opened offline, showing `doc` with the caret at `caret`, whose content width is 700 (the
// default paddings of 80 on either side of a viewport of 860).
std::shared_ptr<editor_widgets::Editor> image_editor_over(const Node& doc, std::size_t caret) {
  auto editor = app_test::offline_editor_over(doc, Selection::cursor(caret));
  EXPECT_NE(editor, nullptr);
  if (editor) editor->set_viewport_width(860);
  return editor;
}

// The note messages a task yields, in arrival order.
std::vector<NoteMessage> run_image_task(toolkit::Task task) {
  auto run = app_test::run_task_actions(std::move(task), 60s);
  EXPECT_TRUE(run.complete);
  std::vector<NoteMessage> messages;
  for (auto& message : run.messages) messages.push_back(std::any_cast<NoteMessage>(std::move(message)));
  return messages;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes png_of_size(std::uint32_t width, std::uint32_t height) {
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
  image.fill(Qt::red);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(out.begin(), out.end());
}

std::string log_line(std::string_view level, std::string_view message) {
  return fmt::format("{} {}: {}", level, kLogTarget, message);
}

// Whether the image node carries a size (the schema's default for either is null).
bool has_size(const Node& image) {
  const auto* width = image.attr("width");
  const auto* height = image.attr("height");
  return (width != nullptr && !width->is_null()) || (height != nullptr && !height->is_null());
}

// The image nodes of the document, in document order.
std::vector<Node> images_of(const Node& node) {
  std::vector<Node> found;
  if (node.type_name() == "image") found.push_back(node);
  for (const auto& child : node.content().nodes()) {
    auto inner = images_of(child);
    found.insert(found.end(), inner.begin(), inner.end());
  }
  return found;
}

// An upload provider that records its calls and fails the one it is told to.
class ScriptedUploads final : public upload::UploadProvider {
 public:
  std::vector<std::string> calls;
  Bytes uploaded;
  std::optional<std::pair<std::size_t, upload::UploadError>> failure;

  runtime::Task<upload::UploadResult<upload::ServerUploadUrlResponse>> request_upload_url(
      std::string_view document_id, std::string_view file_name, std::string_view content_type,
      std::int64_t file_size) override {
    calls.push_back(fmt::format("url {} {} {} {}", document_id, file_name, content_type, file_size));
    const auto error = failed(0);
    co_return error ? upload::UploadResult<upload::ServerUploadUrlResponse>(std::unexpected(*error))
                    : upload::ServerUploadUrlResponse{"asset-1", "http://put.example/1", "http://cdn.example/1"};
  }
  runtime::Task<upload::UploadResult<void>> upload_bytes(std::string_view upload_url, std::span<const std::uint8_t> data,
                                                         std::string_view content_type) override {
    calls.push_back(fmt::format("put {} {}", upload_url, content_type));
    uploaded.assign(data.begin(), data.end());
    const auto error = failed(1);
    co_return error ? upload::UploadResult<void>(std::unexpected(*error)) : upload::UploadResult<void>{};
  }
  runtime::Task<upload::UploadResult<void>> confirm_upload(std::string_view asset_id) override {
    calls.push_back(fmt::format("confirm {}", asset_id));
    const auto error = failed(2);
    co_return error ? upload::UploadResult<void>(std::unexpected(*error)) : upload::UploadResult<void>{};
  }

 private:
  std::optional<upload::UploadError> failed(std::size_t call) const {
    if (failure && failure->first == call) return failure->second;
    return std::nullopt;
  }
};

// File dialogs answered from a script, at once: each dialog takes the next answer (a path, or none for cancel).
class ScriptedDialogs final : public platform::FileDialogs {
 public:
  std::deque<platform::ChosenPath> answers;
  std::vector<std::string> shown;

  void open_file(platform::FileFilter filter, std::function<void(platform::ChosenPath)> done) override {
    shown.push_back("open " + platform::qt_name_filter(filter));
    done(next());
  }
  void save_file(std::string suggested_name, std::function<void(platform::ChosenPath)> done) override {
    shown.push_back("save " + suggested_name);
    done(next());
  }

 private:
  platform::ChosenPath next() {
    if (answers.empty()) return std::nullopt;
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

class NoteImagesTest : public ::testing::Test {
 protected:
  NoteImagesTest() { note.open_document_id = kOpenDoc; }
  toolkit::Task send(NoteMessage message) { return note.update(std::move(message), std::nullopt, 100, 905); }
  void open_editor(const Node& page, std::size_t caret) {
    note.editor = image_editor_over(page, caret);
    note.image_placeholders.clear();
  }
  // The placeholder the last insertion made, with its node.
  std::pair<std::string, Node> only_placeholder() const {
    EXPECT_EQ(note.image_placeholders.size(), 1u);
    if (note.image_placeholders.empty()) return {std::string(), note.editor->state.doc()};
    const std::string placeholder = note.image_placeholders.begin()->first;
    auto found = note_state_simple::find_placeholder(note.editor->state.doc(), placeholder);
    EXPECT_TRUE(found.has_value());
    if (!found) return {placeholder, note.editor->state.doc()};
    return {placeholder, found->second};
  }

  const Node page = t::doc(t::title("T"), t::p("hello"));
  const std::size_t in_hello = t::position_of(page, "hello") + 2;
  NoteStateSimple note;
};

TEST_F(NoteImagesTest, OnlyAcceptedNamesInsertAPlaceholder) {
  struct Case {
    const char* name;
    const char* content_type;  // none: refused
    const char* logged_extension;
  };
  const std::vector<Case> cases = {
      {"photo.JPG", "image/jpeg", ""}, {"a.b.webp", "image/webp", ""}, {"x.Gif", "image/gif", ""},
      {".png", nullptr, ""},           {"image", nullptr, ""},          {"x.bmp", nullptr, "bmp"},
      {"x.TIFF", nullptr, "tiff"},     {"..", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_editor(page, in_hello);
    const Node before = note.editor->state.doc();
    base::LogCapture logs;
    auto task = send(NoteMessage{NoteMessage::ImageFile{c.name, png_of_size(4, 3)}});
    if (c.content_type == nullptr) {
      EXPECT_TRUE(task.is_none());
      EXPECT_EQ(note.editor->state.doc(), before);
      EXPECT_TRUE(note.editor->uploading_images.empty());
      EXPECT_EQ(logs.lines(), std::vector{log_line("ERROR", fmt::format("Unsupported image format: {}",
                                                                          c.logged_extension))});
      continue;
    }
    const auto [placeholder, node] = only_placeholder();
    EXPECT_TRUE(placeholder.starts_with("local://upload-"));
    EXPECT_EQ(placeholder.size(), std::string_view("local://upload-").size() + 36);
    EXPECT_EQ(*node.attr("src"), "");
    EXPECT_EQ(*node.attr("alt"), "");
    EXPECT_EQ(*node.attr("temp-src"), placeholder);
    EXPECT_EQ(*node.attr("width"), 4u);
    EXPECT_EQ(*node.attr("height"), 3u);
    EXPECT_TRUE(note.editor->uploading_images.contains(placeholder));
    EXPECT_TRUE(note.editor->raster_images.contains(placeholder));
    // Preparation keeps the small upright picture and names its type by the extension.
    const auto messages = run_image_task(std::move(task));
    ASSERT_EQ(messages.size(), 1u);
    const auto& ready = std::get<NoteMessage::ImageReady>(messages[0].value);
    EXPECT_EQ(ready.content_type, c.content_type);
    EXPECT_EQ(ready.file_name, c.name);
    EXPECT_EQ(ready.placeholder, placeholder);
    EXPECT_EQ(ready.bytes, png_of_size(4, 3));
  }
}

TEST_F(NoteImagesTest, PreviewSizesAreFittedAndSvgIsSniffedInItsFirst256Bytes) {
  const std::string svg = "<svg width=\"1400\" height=\"1000\"></svg>";
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> size;
  };
  const std::vector<Case> cases = {
      {"wide.png", png_of_size(1400, 1000), std::pair{700, 500}},
      {"small.png", png_of_size(600, 400), std::pair{600, 400}},
      {"tag-at-255.svg", bytes_of(std::string(255, ' ') + svg), std::pair{700, 500}},
      {"tag-at-256.svg", bytes_of(std::string(256, ' ') + svg), std::nullopt},
      {"broken.png", bytes_of("not a picture"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_editor(page, in_hello);
    auto task = send(NoteMessage{NoteMessage::ImageFile{c.name, c.bytes}});
    auto [placeholder, node] = only_placeholder();
    if (c.size) {
      EXPECT_EQ(*node.attr("width"), c.size->first);
      EXPECT_EQ(*node.attr("height"), c.size->second);
      continue;
    }
    EXPECT_FALSE(has_size(node));
    if (c.name == std::string_view("tag-at-256.svg")) {
      // Preparation reads the SVG's size wherever its tag is; the ready image brings it.
      auto messages = run_image_task(std::move(task));
      ASSERT_EQ(messages.size(), 1u);
      send(std::move(messages[0]));
      node = note_state_simple::find_placeholder(note.editor->state.doc(), placeholder)->second;
      EXPECT_EQ(*node.attr("width"), 700u);
      EXPECT_EQ(*node.attr("height"), 500u);
    }
  }
}

TEST_F(NoteImagesTest, ThePlaceholderGoesAfterTheBlockInAListItemOrAtTopLevel) {
  const Node in_item = t::doc(t::title("T"), t::bullet_list(t::li(t::p("one"), t::p("two"))), t::p("after"));
  open_editor(in_item, t::position_of(in_item, "two") + 1);
  send(NoteMessage{NoteMessage::ImagePixels{Bytes(2 * 2 * 4, 0xFF), 2, 2}});
  const Node& item = note.editor->state.doc().child(1).child(0);
  ASSERT_EQ(item.child_count(), 3u);
  EXPECT_EQ(t::debug_string(item.child(1)), t::debug_string(t::p("two")));
  EXPECT_EQ(item.child(2).type_name(), "image");

  const Node top = t::doc(t::title("T"), t::p("hello"), t::p("after"));
  open_editor(top, t::position_of(top, "hello") + 2);
  send(NoteMessage{NoteMessage::ImagePixels{Bytes(2 * 2 * 4, 0xFF), 2, 2}});
  EXPECT_EQ(t::debug_string(note.editor->state.doc().child(1)), t::debug_string(t::p("hello")));
  EXPECT_EQ(note.editor->state.doc().child(2).type_name(), "image");
  EXPECT_EQ(t::debug_string(note.editor->state.doc().child(3)), t::debug_string(t::p("after")));
}

TEST_F(NoteImagesTest, PastedPixelsAreShownAtOnceAndAWrongBufferInsertsNothing) {
  open_editor(page, in_hello);
  const Node before = note.editor->state.doc();
  {
    base::LogCapture logs;
    for (const auto& pixels : {NoteMessage::ImagePixels{Bytes(2 * 2 * 4 - 1, 0), 2, 2},
                               NoteMessage::ImagePixels{Bytes(2 * 2 * 4 + 1, 0), 2, 2},
                               NoteMessage::ImagePixels{Bytes{}, 0, 2},
                               // 2^32 - 1 squared times 4 wraps around in 64 bits.
                               NoteMessage::ImagePixels{Bytes(4, 0), 0xFFFF'FFFF, 0xFFFF'FFFF}}) {
      EXPECT_TRUE(send(NoteMessage{pixels}).is_none());
    }
    EXPECT_TRUE(logs.lines().empty());
  }
  EXPECT_EQ(note.editor->state.doc(), before);
  EXPECT_TRUE(note.image_placeholders.empty());

  // 1400 × 1000 pasted: the node is fitted, the pixels are cached as they are, and the task encodes them unfitted.
  auto task = send(NoteMessage{NoteMessage::ImagePixels{Bytes(1400 * 1000 * 4, 0x80), 1400, 1000}});
  const auto [placeholder, node] = only_placeholder();
  EXPECT_EQ(*node.attr("width"), 700u);
  EXPECT_EQ(*node.attr("height"), 500u);
  EXPECT_TRUE(note.editor->raster_images.contains(placeholder));
  EXPECT_TRUE(note.editor->uploading_images.contains(placeholder));
  const auto messages = run_image_task(std::move(task));
  ASSERT_EQ(messages.size(), 1u);
  const auto& ready = std::get<NoteMessage::ImageReady>(messages[0].value);
  EXPECT_EQ(ready.content_type, "image/png");
  EXPECT_EQ(ready.file_name, "clipboard.png");
  EXPECT_EQ(ready.width, 1400u);
  EXPECT_EQ(ready.height, 1000u);
}

// From the ready image to the upload's end: a deleted placeholder comes back, no provider leaves it uploading,
// success sets "src" on the first node only and keeps "temp-src", failure marks it failed.
TEST_F(NoteImagesTest, APlaceholderIsReinsertedFinishedOrFailed) {
  open_editor(page, in_hello);
  send(NoteMessage{NoteMessage::ImagePixels{Bytes(4 * 2 * 4, 0x40), 4, 2}});
  const auto [placeholder, node] = only_placeholder();

  // The user deletes it (the page as it was); the ready image puts it back at the selection, and with no provider
  // nothing uploads.
  {
    auto tr = note.editor->state.tr();
    tr.replace_document(Node::from_json(page.to_json(), note.editor->state.schema()).value());
    note.editor->state = note.editor->state.apply(tr);
  }
  ASSERT_FALSE(note_state_simple::placeholder_exists(note.editor->state.doc(), placeholder));
  const Bytes png = png_of_size(4, 2);
  EXPECT_TRUE(
      send(NoteMessage{NoteMessage::ImageReady{placeholder, png, "image/png", "clipboard.png", 4, 2}}).is_none());
  const auto back = note_state_simple::find_placeholder(note.editor->state.doc(), placeholder);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back->second.attr("width"), 4u);
  EXPECT_TRUE(note.editor->uploading_images.contains(placeholder));

  // A copy of the node (pasted elsewhere) keeps its empty "src" when the first one gets the address.
  {
    auto tr = note.editor->state.tr();
    const std::size_t after = back->first + back->second.node_size();
    ASSERT_TRUE(tr.step(editor_core::model::ReplaceStep{after, after, editor_core::model::Fragment({back->second})}));
    note.editor->state = note.editor->state.apply(tr);
  }
  send(NoteMessage{NoteMessage::UploadDone{placeholder, "https://cdn.example/a.png"}});
  const auto images = images_of(note.editor->state.doc());
  ASSERT_EQ(images.size(), 2u) << t::debug_string(note.editor->state.doc());
  // The second is the copy after the first.
  EXPECT_EQ(note_state_simple::find_placeholder(note.editor->state.doc(), placeholder)->first, back->first);
  EXPECT_EQ(*images[0].attr("src"), "https://cdn.example/a.png");
  EXPECT_EQ(*images[0].attr("temp-src"), placeholder);
  EXPECT_EQ(*images[0].attr("width"), 4u);
  EXPECT_EQ(*images[1].attr("src"), "");
  EXPECT_FALSE(note.editor->uploading_images.contains(placeholder));
  EXPECT_FALSE(note.editor->upload_failed_images.contains(placeholder));
  // The picture at hand now answers for the address too: nothing is downloaded.
  EXPECT_TRUE(note.editor->raster_images.contains("https://cdn.example/a.png"));
  EXPECT_FALSE(note.editor->loading_images.contains("https://cdn.example/a.png"));
  EXPECT_TRUE(note.image_placeholders.empty());

  send(NoteMessage{NoteMessage::ImagePixels{Bytes(4 * 2 * 4, 0x40), 4, 2}});
  const auto [second, second_node] = only_placeholder();
  base::LogCapture logs;
  send(NoteMessage{NoteMessage::UploadFailed{second}});
  EXPECT_EQ(logs.lines(), std::vector{log_line("ERROR", "Image upload failed for " + second)});
  EXPECT_FALSE(note.editor->uploading_images.contains(second));
  EXPECT_TRUE(note.editor->upload_failed_images.contains(second));
  EXPECT_EQ(*note_state_simple::find_placeholder(note.editor->state.doc(), second)->second.attr("src"), "");
}

// The whole way through the note state: the chosen file is prepared, the ready image uploads the prepared bytes
// for the open document, and the confirmed address becomes the node's "src".
TEST_F(NoteImagesTest, AChosenFileIsPreparedUploadedAndFinished) {
  runtime::Runtime rt{{.worker_threads = 2}};
  runtime::EnterGuard entered = rt.handle().enter();
  auto provider = std::make_shared<ScriptedUploads>();
  note.upload_provider = provider;
  open_editor(page, in_hello);

  auto prepare = send(NoteMessage{NoteMessage::ImageFile{"wide.png", png_of_size(2400, 1000)}});
  const auto [placeholder, node] = only_placeholder();
  auto prepared = run_image_task(std::move(prepare));
  ASSERT_EQ(prepared.size(), 1u);
  const auto ready = std::get<NoteMessage::ImageReady>(prepared[0].value);
  EXPECT_EQ(ready.width, 1920u);
  EXPECT_EQ(ready.height, 800u);

  auto uploaded = run_image_task(send(prepared[0]));
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ(provider->calls, (std::vector<std::string>{
                                 fmt::format("url {} wide.png image/png {}", kOpenDoc, ready.bytes.size()),
                                 "put http://put.example/1 image/png", "confirm asset-1"}));
  EXPECT_EQ(provider->uploaded, ready.bytes);
  EXPECT_EQ(uploaded[0], (NoteMessage{NoteMessage::UploadDone{placeholder, "http://cdn.example/1"}}));

  send(uploaded[0]);
  const auto done = note_state_simple::find_placeholder(note.editor->state.doc(), placeholder);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(*done->second.attr("src"), "http://cdn.example/1");
  EXPECT_EQ(*done->second.attr("width"), 700u);
  EXPECT_EQ(*done->second.attr("height"), 292u);
  EXPECT_TRUE(note.editor->uploading_images.empty());
}

// A result for a placeholder made in another document never lands in (nor uploads from) the one open now; with no
// editor at all it is dropped as well.
TEST_F(NoteImagesTest, AResultForAnotherDocumentIsDropped) {
  runtime::Runtime rt{{.worker_threads = 1}};
  runtime::EnterGuard entered = rt.handle().enter();
  auto provider = std::make_shared<ScriptedUploads>();
  note.upload_provider = provider;
  open_editor(page, in_hello);
  for (int i = 0; i < 3; ++i) send(NoteMessage{NoteMessage::ImagePixels{Bytes(4 * 2 * 4, 0x40), 4, 2}});
  std::vector<std::string> placeholders;
  for (const auto& [source, document] : note.image_placeholders) placeholders.push_back(source);
  ASSERT_EQ(placeholders.size(), 3u);

  // Another document opens; the first image is ready, the second uploaded and the third failed meanwhile.
  note.open_document_id = "doc-other";
  note.editor = image_editor_over(page, in_hello);
  const Node other = note.editor->state.doc();
  base::LogCapture logs;
  EXPECT_TRUE(send(NoteMessage{NoteMessage::ImageReady{placeholders[0], png_of_size(4, 2), "image/png",
                                                       "clipboard.png", 4, 2}})
                  .is_none());
  EXPECT_TRUE(send(NoteMessage{NoteMessage::UploadDone{placeholders[1], "https://cdn.example/x.png"}}).is_none());
  EXPECT_TRUE(send(NoteMessage{NoteMessage::UploadFailed{placeholders[2]}}).is_none());
  for (const auto& placeholder : placeholders) {
    EXPECT_TRUE(logs.contains(log_line(
        "WARN", fmt::format("Dropped the result for image {} of document {}: another document is open", placeholder,
                            kOpenDoc))))
        << placeholder;
  }
  EXPECT_EQ(note.editor->state.doc(), other);
  EXPECT_TRUE(note.editor->uploading_images.empty());
  EXPECT_TRUE(note.editor->upload_failed_images.empty());
  EXPECT_TRUE(provider->calls.empty());
  EXPECT_TRUE(note.image_placeholders.empty());

  // A document closed with no other open: nothing to apply the result to.
  note.editor.reset();
  note.open_document_id.reset();
  send(NoteMessage{NoteMessage::ImagePixels{Bytes(4 * 2 * 4, 0x40), 4, 2}});
  ASSERT_EQ(note.image_placeholders.size(), 1u);
  const std::string without_editor = note.image_placeholders.begin()->first;
  EXPECT_TRUE(send(NoteMessage{NoteMessage::ImageReady{without_editor, png_of_size(4, 2), "image/png",
                                                       "clipboard.png", 4, 2}})
                  .is_none());
  EXPECT_TRUE(provider->calls.empty());
  EXPECT_TRUE(note.image_placeholders.empty());
}

TEST(NoteImageUpload, ThreeCallsInTurnAndTheFirstFailureEndsIt) {
  runtime::Runtime rt;
  using Kind = upload::UploadError::Kind;
  struct Case {
    const char* name;
    std::optional<std::pair<std::size_t, upload::UploadError>> failure;
    std::size_t calls;
    const char* logged;  // the failure text of "Image upload failed: {}"
  };
  const std::vector<Case> cases = {
      {"success", std::nullopt, 3, nullptr},
      {"too large", std::pair{std::size_t{0}, upload::UploadError{Kind::FileTooLarge, ""}}, 1, "FileTooLarge"},
      {"refused", std::pair{std::size_t{0}, upload::UploadError{Kind::PermissionDenied, ""}}, 1, "PermissionDenied"},
      {"expired", std::pair{std::size_t{1}, upload::UploadError{Kind::UploadExpired, ""}}, 2,
       "Upload expired. Please try again."},
      {"put failed", std::pair{std::size_t{1}, upload::UploadError{Kind::ServerError, "S3 upload failed: no"}}, 2,
       "ServerError(\"S3 upload failed: no\")"},
      {"confirm", std::pair{std::size_t{2}, upload::UploadError{Kind::ServerError, "Confirm failed: x"}}, 3,
       "ServerError(\"Confirm failed: x\")"},
  };
  const Bytes bytes = bytes_of("picture bytes");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto provider = std::make_shared<ScriptedUploads>();
    provider->failure = c.failure;
    base::LogCapture logs;
    const NoteMessage result = rt.block_on(
        note_state_simple::upload_image(provider, "doc-1", "local://upload-p", "a.png", "image/png", bytes));
    ASSERT_EQ(provider->calls.size(), c.calls);
    EXPECT_EQ(provider->calls[0], "url doc-1 a.png image/png 13");
    if (c.calls > 1) {
      EXPECT_EQ(provider->calls[1], "put http://put.example/1 image/png");
      EXPECT_EQ(provider->uploaded, bytes);
    }
    if (c.calls > 2) {
      EXPECT_EQ(provider->calls[2], "confirm asset-1");
    }
    if (c.logged != nullptr) {
      EXPECT_EQ(result, NoteMessage{NoteMessage::UploadFailed{"local://upload-p"}});
      EXPECT_EQ(logs.lines(), std::vector{log_line("ERROR", fmt::format("Image upload failed: {}", c.logged))});
    } else {
      EXPECT_EQ(result, (NoteMessage{NoteMessage::UploadDone{"local://upload-p", "http://cdn.example/1"}}));
      EXPECT_TRUE(logs.lines().empty());
    }
  }
}

// The open dialog shows the image types and yields the chosen file (or nothing when cancelled), with or without an
// editor; the save dialog writes the bytes where the user chooses, in a read-only document too, and warns when it
// was cancelled or the file could not be written.
TEST_F(NoteImagesTest, TheOpenAndSaveDialogs) {
  const auto folder = std::filesystem::temp_directory_path() / fmt::format("varlo_image_dialogs_{}", ::getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const Bytes png = png_of_size(3, 2);
  {
    std::ofstream out(folder / "Photo.PNG", std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  auto dialogs = std::make_shared<ScriptedDialogs>();
  note.file_dialogs = dialogs;

  dialogs->answers = {std::nullopt, folder / "Photo.PNG", folder / "missing.png"};
  for (const auto& expected :
       {NoteMessage{NoteMessage::Noop{}}, NoteMessage{NoteMessage::ImageFile{"Photo.PNG", png}},
        NoteMessage{NoteMessage::Noop{}}}) {
    const auto messages = run_image_task(send(NoteMessage{NoteMessage::OpenImageDialog{}}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], expected);
  }
  EXPECT_EQ(dialogs->shown.front(), "open Images (*.png *.jpg *.jpeg *.gif *.webp *.svg)");

  open_editor(page, in_hello);
  note.editor->session->set_read_only(true);
  const Node before = note.editor->state.doc();
  const Bytes saved = bytes_of("the picture");
  struct Case {
    platform::ChosenPath answer;
    bool warns;
  };
  for (const auto& c : {Case{folder / "copy.png", false}, Case{std::nullopt, true},
                        Case{folder / "no-such-folder" / "copy.png", true}}) {
    SCOPED_TRACE(c.answer ? c.answer->string() : "cancelled");
    dialogs->answers = {c.answer};
    dialogs->shown.clear();
    base::LogCapture logs;
    const auto messages =
        run_image_task(send(NoteMessage{NoteMessage::Editor{EditorMessage{EditorMessage::SaveImageAs{"a.png", saved}}}}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], NoteMessage{NoteMessage::Noop{}});
    EXPECT_EQ(dialogs->shown, std::vector<std::string>{"save a.png"});
    EXPECT_EQ(logs.contains(log_line("WARN", "Image save cancelled or failed")), c.warns);
    if (!c.warns) {
      std::ifstream in(*c.answer, std::ios::binary);
      EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), saved);
    }
  }
  EXPECT_EQ(note.editor->state.doc(), before);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace app::state
