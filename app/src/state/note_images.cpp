// Images brought into the open document: a placeholder node shows at once while the image is prepared and
// uploaded on the runtime, and the upload's address replaces it when it is confirmed.
#include "state/note_images.hpp"

#include <cmath>
#include <utility>

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "editor_core/model/resolved_pos.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/providers/upload.hpp"
#include "platform/native.hpp"
#include "runtime/runtime.hpp"
#include "state/image_preparation.hpp"
#include "toolkit/runtime_task.hpp"
#include "ui_extensions/animated_image.hpp"

namespace app::state {

namespace {

// Carries an image from a chosen file or pasted pixels to an uploaded address. The two entry
// handlers make a placeholder key, record its document in image_placeholders and return a
// preparation task; its ImageReady starts the upload, which ends in UploadDone or UploadFailed.
// That key ties everything together: it is the node's "temp-src", the name of the cached picture
// and the entry in uploading_images. Results arrive later, when the user may have edited the text
// or opened another document, so each handler checks the record and looks the node up again
// instead of keeping a position.
constexpr base::Logger kNoteImagesLog{"app::state::note_state_simple"};
constexpr std::string_view kUploadExpired = "Upload expired. Please try again.";

namespace model = editor_core::model;
namespace upload = editor_widgets::providers::upload;
namespace prep = image_preparation;

// The editor's change stamp, set as typing sets it.
void stamp_change(Editor& editor) {
  editor.caret_visible = true;
  editor.last_activity_at = editor.now();
}

// Replaces the node at `position`, over its whole extent, by one of the same type, content and marks with `attrs`.
void replace_image_attrs(Editor& editor, std::size_t position, const model::Node& node, model::Attrs attrs) {
  const auto children = node.content().nodes();
  // Attributes are not edited in place: a new node is built from the schema's type of the same
  // name. The marks are put back separately, since create is given just the attributes and the
  // children.
  auto replacement = model::NodeType::create(editor.state.schema().find_node_type(node.type_name()), std::move(attrs),
                                             std::vector<model::Node>(children.begin(), children.end()))
                         .with_marks(node.marks());
  auto tr = editor.state.tr();
  // The range covers the old node from its opening to its end. A refused step is logged and the
  // transaction dropped, so the editor keeps its former state.
  if (auto stepped = tr.step(model::ReplaceStep{position, position + node.node_size(),
                                                model::Fragment(std::vector<model::Node>{std::move(replacement)})});
      !stepped) {
    kNoteImagesLog.error("Could not update the image at {}: {}", position, stepped.error().message());
    return;
  }
  editor.state = editor.state.apply(tr);
  editor.refresh_state_snapshot();
}

// Caches the bytes as the placeholder's picture, with a GIF's frames as its entry.
void cache_placeholder_bytes(Editor& editor, const std::string& placeholder, std::span<const std::uint8_t> bytes) {
  editor.cache_image_bytes(placeholder, bytes);
  if (ui_extensions::animated_image::is_gif(bytes)) {
    // When the frames cannot be decoded, what cache_image_bytes stored stays in use.
    if (auto frames = ui_extensions::animated_image::decode_frames(bytes, *editor.clock)) {
      editor.set_image_entry(placeholder, std::move(*frames));
    }
  }
}

// Whether the buffer holds exactly `width` × `height` RGBA pixels, neither side 0 and the size not overflowing.
bool is_whole_rgba(std::size_t length, std::uint32_t width, std::uint32_t height) {
  std::size_t expected = 0;
  if (width == 0 || height == 0) return false;
  // Four bytes per pixel: a 2 × 3 image needs exactly 24. With a 64-bit size_t the first product
  // fits, but the second may not: 2^31 × 2^31 is 2^62, and four times that wraps to 0, which would
  // match an empty buffer.
  if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height), &expected)) return false;
  if (__builtin_mul_overflow(expected, std::size_t{4}, &expected)) return false;
  return expected == length;
}

bool is_unsigned_equal(const model::JsonValue* value, std::uint32_t expected) {
  // A missing attribute, or a number held as signed or floating point, counts as different even
  // when its value is the same; handle_image_ready then writes the size again.
  return value != nullptr && value->is_number_unsigned() && value->get<std::uint64_t>() == expected;
}

}  // namespace

namespace note_state_simple {

// Each image gets its own key, even when the same file is inserted twice, so their results and
// cached pictures never mix.
std::string new_placeholder_source() { return "local://upload-" + base::new_uuid_v4(); }

std::pair<std::uint32_t, std::uint32_t> fit_display_size(const Editor& editor, std::uint32_t width,
                                                         std::uint32_t height) {
  // Also keeps the division by the width below away from 0.
  if (width == 0 || height == 0) return {width, height};
  const float available = editor.viewport_width - static_cast<float>(editor.style.padding.left) -
                          static_cast<float>(editor.style.padding.right);
  const auto w = static_cast<float>(width);
  // An editor whose paddings leave no room, for instance before it has a viewport width, does not
  // shrink the image.
  if (!(available < w && available > 0)) return {width, height};
  // With a viewport of 800 and paddings of 40 on both sides, 720 is available: a 1440 × 900 image
  // becomes 720 × 450. The width is cut to a whole number, the height rounded.
  return {static_cast<std::uint32_t>(available),
          static_cast<std::uint32_t>(std::round(available / w * static_cast<float>(height)))};
}

namespace {

bool is_placeholder_node(const model::Node& node, std::string_view placeholder) {
  if (node.type_name() != "image") return false;
  // An image without this attribute, or with one that is not a string, is an ordinary image and
  // never matches.
  const model::JsonValue* source = node.attr("temp-src");
  return source != nullptr && source->is_string() && source->get_ref<const std::string&>() == placeholder;
}

std::optional<std::pair<std::size_t, model::Node>> find_in(const model::Node& parent, std::size_t content_start,
                                                           std::string_view placeholder) {
  // Positions count node boundaries: a child's own content starts one past the child, and the next
  // sibling starts node_size further on. If the first child sits at 1 with a node_size of 4, the
  // second is at 5 and its content starts at 6.
  std::size_t position = content_start;
  for (const auto& child : parent.content().nodes()) {
    // The pair holds a copy of the node, so callers may replace the editor's state while they
    // still read from it.
    if (is_placeholder_node(child, placeholder)) return std::pair{position, child};
    if (!child.is_text()) {
      if (auto found = find_in(child, position + 1, placeholder)) return found;
    }
    position += child.node_size();
  }
  return std::nullopt;
}

}  // namespace

bool placeholder_exists(const model::Node& node, std::string_view placeholder) {
  // Unlike find_placeholder, this tests the given node itself as well as its descendants.
  if (is_placeholder_node(node, placeholder)) return true;
  for (const auto& child : node.content().nodes()) {
    if (placeholder_exists(child, placeholder)) return true;
  }
  return false;
}

std::optional<std::pair<std::size_t, model::Node>> find_placeholder(const model::Node& document,
                                                                    std::string_view placeholder) {
  // The root's opening boundary is position 0: its first child starts at 1.
  return find_in(document, 1, placeholder);
}

void insert_image_placeholder(Editor& editor, const std::string& placeholder, std::uint32_t width,
                              std::uint32_t height) {
  const model::NodeTypePtr image_type = editor.state.schema().find_node_type("image");
  if (!image_type) return;
  // "src" stays empty until handle_upload_done fills it in; until then "temp-src" is what the
  // search functions recognise the node by.
  model::Attrs attrs{{"src", ""}, {"alt", ""}, {"temp-src", placeholder}};
  // Both sides or neither: a size with a 0 in it counts as unknown, and handle_image_ready can add
  // it later.
  if (width != 0 && height != 0) {
    attrs.insert_or_assign("width", static_cast<std::uint64_t>(width));
    attrs.insert_or_assign("height", static_cast<std::uint64_t>(height));
  }
  model::Node image = model::NodeType::create(image_type, attrs);
  stamp_change(editor);
  auto tr = editor.state.tr();
  const std::size_t start = editor.state.selection().range().first;
  const model::ResolvedPos resolved = editor.state.doc().resolve(start);
  // The image goes after the block holding the selection: the top-level one, or the innermost of a container
  // that holds blocks (a list item, a quotation), never inside a paragraph.
  const std::size_t deepest = resolved.path.size() - 1;
  std::size_t level = 1;
  // path[l - 1] is the parent of the node at level l. For document > list > item > paragraph, the
  // deepest level is 3; if the item's content expression names "block", the image goes after the
  // paragraph, inside the item. For document > paragraph the loop does not run and level 1 stands.
  // Counting down makes the innermost container win.
  for (std::size_t l = deepest; l >= 2; --l) {
    const auto& expression = resolved.path[l - 1].type().content;
    if (expression && expression->find("block") != std::string::npos) {
      level = l;
      break;
    }
  }
  // The position just past the node at that level; the selection's start serves when there is
  // none.
  const std::size_t at = resolved.after(level).value_or(start);
  // A refused step leaves the document without the node. The image is not lost by that:
  // handle_image_ready inserts a placeholder it does not find.
  if (!tr.step(model::ReplaceStep{at, at, model::Fragment(std::vector<model::Node>{std::move(image)})})) return;
  editor.state = editor.state.apply(tr);
  editor.refresh_state_snapshot();
}

toolkit::Task prepare_image_file(std::string placeholder, std::vector<std::uint8_t> bytes, std::string content_type,
                                 std::string file_name) {
  // The inputs are moved into the closure, and mutable lets them be moved out again into the
  // preparation and the message, so the body is good for a single run.
  return toolkit::Task::perform([placeholder = std::move(placeholder), bytes = std::move(bytes),
                                 content_type = std::move(content_type),
                                 file_name = std::move(file_name)]() mutable -> NoteMessage {
    auto prepared = prep::prepare_image(std::move(bytes), content_type);
    if (!prepared) {
      kNoteImagesLog.error("Image normalization failed: {}", prepared.error().text());
      return NoteMessage{NoteMessage::UploadFailed{std::move(placeholder)}};
    }
    // The size is that of the prepared image, which may differ from the preview's; the content
    // type is passed on as it was given.
    return NoteMessage{NoteMessage::ImageReady{std::move(placeholder), std::move(prepared->bytes),
                                               std::move(content_type), std::move(file_name), prepared->width,
                                               prepared->height}};
  });
}

toolkit::Task encode_pasted_image(std::string placeholder, std::vector<std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height) {
  return toolkit::Task::perform(
      [placeholder = std::move(placeholder), rgba = std::move(rgba), width, height]() mutable -> NoteMessage {
        auto png = prep::encode_pasted_pixels(rgba, width, height);
        if (!png) {
          kNoteImagesLog.error("Image normalization failed: {}", png.error().text());
          return NoteMessage{NoteMessage::UploadFailed{std::move(placeholder)}};
        }
        // Pasted pixels have no file behind them, so the type and the name are fixed here. The
        // bytes and the size come from the encoder's result.
        return NoteMessage{NoteMessage::ImageReady{std::move(placeholder), std::move(png->bytes), "image/png",
                                                   "clipboard.png", png->width, png->height}};
      });
}

runtime::Task<NoteMessage> upload_image(std::shared_ptr<upload::UploadProvider> provider, std::string document_id,
                                        std::string placeholder, std::string file_name, std::string content_type,
                                        std::vector<std::uint8_t> bytes) {
  // Refers to the coroutine's own parameter, which lives in its frame across each co_await. The
  // placeholder is copied into the message, and the success path moves it only after the last
  // possible failure.
  const auto failed = [&placeholder](const std::string& reason) {
    kNoteImagesLog.error("Image upload failed: {}", reason);
    return NoteMessage{NoteMessage::UploadFailed{placeholder}};
  };
  // Asks for an address for exactly this document, type and byte count; upload_bytes then sends
  // the same bytes under the same content type.
  auto address = co_await provider->request_upload_url(document_id, file_name, content_type,
                                                       static_cast<std::int64_t>(bytes.size()));
  if (!address) co_return failed(address.error().to_string());
  auto put = co_await provider->upload_bytes(address->upload_url, bytes, content_type);
  if (!put) {
    co_return failed(put.error().kind == upload::UploadError::Kind::UploadExpired ? std::string(kUploadExpired)
                                                                                 : put.error().to_string());
  }
  auto confirmed = co_await provider->confirm_upload(address->asset_id);
  if (!confirmed) co_return failed(confirmed.error().to_string());
  // The address is known since the first call but is reported only after the confirmation, so an
  // unconfirmed upload never becomes a node's "src".
  co_return NoteMessage{NoteMessage::UploadDone{std::move(placeholder), std::move(address->cdn_url)}};
}

namespace {

toolkit::Task upload_image_task(std::shared_ptr<upload::UploadProvider> provider, std::string document_id,
                                std::string placeholder, std::string file_name, std::string content_type,
                                std::vector<std::uint8_t> bytes) {
  // Without a runtime the failure is returned as a finished task. It then takes the same way as a
  // failed upload, and handle_upload_failed clears the uploading mark.
  auto handle = runtime::Handle::current();
  if (!handle) {
    kNoteImagesLog.error("Image upload failed: {}", "no application runtime to upload on");
    return toolkit::Task::done(NoteMessage{NoteMessage::UploadFailed{std::move(placeholder)}});
  }
  return toolkit::perform(*handle,
                          upload_image(std::move(provider), std::move(document_id), std::move(placeholder),
                                       std::move(file_name), std::move(content_type), std::move(bytes)),
                          [](NoteMessage message) { return message; });
}

// Remembers the document a new placeholder belongs to.
void remember_placeholder(NoteStateSimple& note, const std::string& placeholder) {
  // No open document is recorded as an empty id. belongs_to_open_document substitutes the same
  // value, so a placeholder made without a document id still matches while none is open.
  note.image_placeholders.insert_or_assign(placeholder, note.open_document_id.value_or(""));
}

// Whether a result for `placeholder` belongs to the document open now; a result for another document, or for a
// placeholder this note state no longer knows, is logged.
bool belongs_to_open_document(const NoteStateSimple& note, const std::string& placeholder) {
  // An image made in document "a" has "a" recorded. If its result arrives while "b" is open, the
  // ids differ and the answer is false; if the user has gone back to "a" by then, it is accepted.
  const auto found = note.image_placeholders.find(placeholder);
  if (found == note.image_placeholders.end()) {
    kNoteImagesLog.warn("Dropped the result for image {}: it was not made here", placeholder);
    return false;
  }
  if (found->second == note.open_document_id.value_or("")) return true;
  kNoteImagesLog.warn("Dropped the result for image {} of document {}: another document is open", placeholder,
                      found->second);
  return false;
}

}  // namespace

// ---- Message handling

toolkit::Task handle_open_image_dialog(const NoteStateSimple& note) {
  return platform::native::pick_image_file(note.file_dialogs);
}

toolkit::Task handle_save_image(const NoteStateSimple& note, editor_widgets::EditorMessage::SaveImageAs request) {
  return platform::native::save_image_file(note.file_dialogs, std::move(request.file_name), std::move(request.bytes));
}

toolkit::Task handle_image_file(NoteStateSimple& note, NoteMessage::ImageFile file) {
  std::string placeholder = new_placeholder_source();
  const std::string extension = prep::file_extension(file.file_name);
  const auto content_type = prep::content_type_for_extension(extension);
  // The type is judged by the file name's extension, not by the bytes. Stopping here, before
  // anything is recorded or inserted, leaves nothing to undo.
  if (!content_type) {
    kNoteImagesLog.error("Unsupported image format: {}", extension);
    return toolkit::Task::none();
  }
  remember_placeholder(note, placeholder);
  // Without an editor the preparation still runs, but handle_image_ready then drops its result and
  // the record.
  if (note.editor) {
    Editor& editor = *note.editor;
    const auto [width, height] = prep::preview_size(file.bytes);
    const auto [fitted_width, fitted_height] = fit_display_size(editor, width, height);
    insert_image_placeholder(editor, placeholder, fitted_width, fitted_height);
    cache_placeholder_bytes(editor, placeholder, file.bytes);
    // The mark stays until handle_upload_done or handle_upload_failed removes it.
    editor.uploading_images.insert(placeholder);
  }
  // The bytes are moved away here, so the preview size and the cached picture have to be taken
  // from them first.
  return prepare_image_file(std::move(placeholder), std::move(file.bytes), std::string(*content_type),
                            file.file_name.empty() ? "image" : std::move(file.file_name));
}

toolkit::Task handle_image_pixels(NoteStateSimple& note, NoteMessage::ImagePixels pixels) {
  std::string placeholder = new_placeholder_source();
  // Refuses a buffer that does not fit its stated size, such as 15 bytes for 2 × 2 pixels, before
  // from_rgba and the encoder rely on that size.
  if (!is_whole_rgba(pixels.rgba.size(), pixels.width, pixels.height)) return toolkit::Task::none();
  remember_placeholder(note, placeholder);
  if (note.editor) {
    Editor& editor = *note.editor;
    const auto [fitted_width, fitted_height] = fit_display_size(editor, pixels.width, pixels.height);
    insert_image_placeholder(editor, placeholder, fitted_width, fitted_height);
    // The picture keeps its full pixel size; the fitted one goes into the node's attributes alone.
    // This must come before the pixels are moved into the encoding task.
    editor.put_raster_image(placeholder, toolkit::ImageHandle::from_rgba(static_cast<int>(pixels.width),
                                                                         static_cast<int>(pixels.height), pixels.rgba));
    editor.uploading_images.insert(placeholder);
  }
  return encode_pasted_image(std::move(placeholder), std::move(pixels.rgba), pixels.width, pixels.height);
}

toolkit::Task handle_image_ready(NoteStateSimple& note, NoteMessage::ImageReady ready) {
  if (!note.editor || !belongs_to_open_document(note, ready.placeholder)) {
    // Nothing follows a dropped result.
    note.image_placeholders.erase(ready.placeholder);
    return toolkit::Task::none();
  }
  Editor& editor = *note.editor;
  // Fitted anew, because the prepared image may have another size than the preview and the
  // viewport may have changed in the meantime.
  const auto [width, height] = fit_display_size(editor, ready.width, ready.height);
  if (!placeholder_exists(editor.state.doc(), ready.placeholder)) {
    // The node may have been deleted while the image was prepared; a new one then goes in at the
    // current selection.
    insert_image_placeholder(editor, ready.placeholder, width, height);
  } else if (width != 0 && height != 0) {
    stamp_change(editor);
    if (auto found = find_placeholder(editor.state.doc(), ready.placeholder)) {
      const auto& [position, node] = *found;
      // A size that is already right, say 720 × 450 from the preview and again now, causes no
      // further change to the document.
      if (!is_unsigned_equal(node.attr("width"), width) || !is_unsigned_equal(node.attr("height"), height)) {
        model::Attrs attrs = node.attrs();
        attrs.insert_or_assign("width", static_cast<std::uint64_t>(width));
        attrs.insert_or_assign("height", static_cast<std::uint64_t>(height));
        replace_image_attrs(editor, position, node, std::move(attrs));
      }
    }
  }
  // The prepared bytes take the place of the preview's under the same key. This reads ready.bytes,
  // so it has to come before they are moved into the upload.
  cache_placeholder_bytes(editor, ready.placeholder, ready.bytes);
  editor.uploading_images.insert(ready.placeholder);
  if (!note.upload_provider) return toolkit::Task::none();
  return upload_image_task(note.upload_provider, note.open_document_id.value_or(""), std::move(ready.placeholder),
                           std::move(ready.file_name), std::move(ready.content_type), std::move(ready.bytes));
}

toolkit::Task handle_upload_done(NoteStateSimple& note, NoteMessage::UploadDone done) {
  // The answer has to be taken before the erase below, since it reads the record. The record goes
  // either way: no further result is expected after this one.
  const bool is_open_document = belongs_to_open_document(note, done.placeholder);
  note.image_placeholders.erase(done.placeholder);
  if (!note.editor || !is_open_document) return toolkit::Task::none();
  Editor& editor = *note.editor;
  editor.uploading_images.erase(done.placeholder);
  stamp_change(editor);
  // The node is looked up again, as edits may have moved or deleted it. If it is gone, the
  // pictures below are still stored under the address.
  if (auto found = find_placeholder(editor.state.doc(), done.placeholder)) {
    const auto& [position, node] = *found;
    // Starting from a copy of all attributes keeps the size, "alt" and "temp-src"; only "src"
    // changes.
    model::Attrs attrs = node.attrs();
    attrs.insert_or_assign("src", done.url);
    replace_image_attrs(editor, position, node, std::move(attrs));
  }
  // The picture already held goes to the address too, so that it is not downloaded again. The placeholder keeps
  // its still picture for copies of the node that still name it.
  if (auto entry = editor.image_entries.extract(done.placeholder)) {
    editor.set_image_entry(done.url, std::move(entry.mapped()));
  }
  if (const auto raster = editor.raster_images.find(done.placeholder); raster != editor.raster_images.end()) {
    editor.put_raster_image(done.url, raster->second);
  } else if (const auto svg = editor.svg_images.find(done.placeholder); svg != editor.svg_images.end()) {
    editor.svg_images.insert_or_assign(done.url, svg->second);
  }
  editor.images_requested = true;
  // Comes last, once the new "src" and its picture are both in place. The editor's messages are
  // wrapped so that they return as messages of the note.
  return editor.load_document_images().map(
      [](editor_widgets::EditorMessage message) { return NoteMessage{NoteMessage::Editor{std::move(message)}}; });
}

void handle_upload_failed(NoteStateSimple& note, const NoteMessage::UploadFailed& failed) {
  kNoteImagesLog.error("Image upload failed for {}", failed.placeholder);
  // As in handle_upload_done, the check reads the record and so precedes the erase.
  const bool is_open_document = belongs_to_open_document(note, failed.placeholder);
  note.image_placeholders.erase(failed.placeholder);
  if (!note.editor || !is_open_document) return;
  note.editor->uploading_images.erase(failed.placeholder);
  // The node and its cached picture stay in the document, with "src" still empty; the key just
  // passes from the uploading images to the failed ones.
  note.editor->upload_failed_images.insert(failed.placeholder);
}

}  // namespace note_state_simple

}  // namespace app::state
