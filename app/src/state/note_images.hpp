// Images brought into the open document of a note state: a placeholder image node shows at once while the image is
// prepared and uploaded on the runtime, and the upload's address becomes its "src" when the upload is confirmed.
//
// Thread-safety: the placeholder operations and the message handling run on the main thread, where the note state
// lives; the tasks run on the runtime, own copies of their inputs and share nothing mutable with the note state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor_core/model/node.hpp"
#include "runtime/task.hpp"
#include "state/note_state.hpp"
#include "toolkit/task.hpp"

namespace app::state::note_state_simple {

// A new placeholder source: "local://upload-" and a random UUID.
std::string new_placeholder_source();
// The display size of a `width` × `height` image in the editor's content width (its viewport less the horizontal
// paddings): narrowed to it when wider, the height in proportion. Unchanged when either side is 0.
std::pair<std::uint32_t, std::uint32_t> fit_display_size(const Editor& editor, std::uint32_t width,
                                                         std::uint32_t height);
// Whether the node or a descendant is an image whose "temp-src" is the placeholder.
bool placeholder_exists(const editor_core::model::Node& node, std::string_view placeholder);
// The first such image in document order (a node before its descendants), with its position.
std::optional<std::pair<std::size_t, editor_core::model::Node>> find_placeholder(
    const editor_core::model::Node& document, std::string_view placeholder);
// Inserts an image node with an empty "src" and the placeholder as "temp-src" after the block holding the
// selection's start (the top-level one, or the innermost block of a container of blocks such as a list item or a
// quotation); "width" and "height" only when both are non-zero. Nothing when the schema has no image type.
void insert_image_placeholder(Editor& editor, const std::string& placeholder, std::uint32_t width,
                              std::uint32_t height);

// The preparation of a chosen file and the encoding of pasted pixels, off the main thread: `ImageReady`, or
// `UploadFailed` with the failure logged.
toolkit::Task prepare_image_file(std::string placeholder, std::vector<std::uint8_t> bytes, std::string content_type,
                                 std::string file_name);
toolkit::Task encode_pasted_image(std::string placeholder, std::vector<std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height);
// The three upload calls in turn: `UploadDone` with the image's address, or `UploadFailed` at the first failure
// (logged).
runtime::Task<NoteMessage> upload_image(std::shared_ptr<editor_widgets::providers::upload::UploadProvider> provider,
                                        std::string document_id, std::string placeholder, std::string file_name,
                                        std::string content_type, std::vector<std::uint8_t> bytes);

// The handling of the image messages. A placeholder remembers the document it was made in: a result for a
// placeholder of another document is dropped with a log line, so that it never lands in (nor uploads into) the
// document open now.
toolkit::Task handle_open_image_dialog(const NoteStateSimple& note);
toolkit::Task handle_image_file(NoteStateSimple& note, NoteMessage::ImageFile file);
toolkit::Task handle_image_pixels(NoteStateSimple& note, NoteMessage::ImagePixels pixels);
toolkit::Task handle_image_ready(NoteStateSimple& note, NoteMessage::ImageReady ready);
toolkit::Task handle_upload_done(NoteStateSimple& note, NoteMessage::UploadDone done);
void handle_upload_failed(NoteStateSimple& note, const NoteMessage::UploadFailed& failed);
// The editor's request to save an image: the save dialog with the suggested name; the document is not touched.
toolkit::Task handle_save_image(const NoteStateSimple& note, editor_widgets::EditorMessage::SaveImageAs request);

}  // namespace app::state::note_state_simple
