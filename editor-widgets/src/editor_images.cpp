// The editor's image tables: loading a document's pictures, filing what arrives, animation, and turning a held
// picture back into pixels (copy) or into a file (save).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <variant>

#include <base/log.hpp>
#include <runtime/runtime.hpp>

#include "editor_widgets/document_images.hpp"
#include "editor_widgets/editor.hpp"
#include "toolkit/image_source.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/svg_pixels.hpp"

// Qt last: its "emit" keyword macro would clash with the log facade's function of that name.
#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>

namespace editor_widgets {

namespace {

constexpr base::Logger kImageLog{"editor_widgets::editor"};

using editor_core::providers::ClipboardImage;

std::optional<std::vector<std::uint8_t>> read_saved_file(std::string_view path) {
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The size checks come first because QImage wraps the caller's pixels without a copy and relies on
// the size it is given: a 100 by 50 picture needs 20000 bytes, and with fewer it would read past
// their end.
std::optional<std::vector<std::uint8_t>> encode_rgba_png(const toolkit::RgbaSource& rgba) {
  if (rgba.width <= 0 || rgba.height <= 0) return std::nullopt;
  const std::size_t row = static_cast<std::size_t>(rgba.width) * 4;
  if (rgba.pixels.size() < row * static_cast<std::size_t>(rgba.height)) return std::nullopt;
  const QImage image(rgba.pixels.data(), rgba.width, rgba.height, static_cast<qsizetype>(row),
                     QImage::Format_RGBA8888);
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  return std::vector<std::uint8_t>(encoded.begin(), encoded.end());
}

// Halves away from zero, then at least one pixel.
int canvas_side(float side, float scale) { return std::max(static_cast<int>(std::round(side * scale)), 1); }

}  // namespace

// Lists the sources in document order, repeats included. What each top-level block holds is kept
// in image_sources_ with the document it was read from, so after an edit just the changed blocks
// are read again. Blocks without pictures have no entry.
std::vector<std::string> Editor::document_image_sources() {
  const editor_core::model::Node& doc = state.doc();
  const auto block_sources = [&](std::size_t index) {
    std::vector<std::string> sources;
    headless::collect_image_sources(doc.child(index), sources);
    return sources;
  };
  using Blocks = std::vector<std::pair<std::size_t, std::vector<std::string>>>;
  if (!image_sources_) {
    Blocks blocks;
    for (std::size_t i = 0; i < doc.child_count(); ++i) {
      if (auto sources = block_sources(i); !sources.empty()) blocks.emplace_back(i, std::move(sources));
    }
    image_sources_.emplace(ImageSourceIndex{doc, std::move(blocks)});
  } else if (!image_sources_->doc.is_same(doc)) {
    // Only the blocks between the unchanged runs are read again; those after them move to their new indices.
    const std::size_t old_count = image_sources_->doc.child_count();
    const std::size_t count = doc.child_count();
    // Counts the unchanged blocks at either end. With 5 old blocks, 6 new ones, front 2 and back
    // 3, the entries from old index 2 on move up by one and block 2 alone is read. The two runs
    // must not overlap, or the subtractions below would wrap.
    const auto [front, back] = unchanged_blocks(image_sources_->doc, doc);
    Blocks& blocks = image_sources_->blocks;
    const auto middle = std::ranges::lower_bound(blocks, front, {}, [](const auto& block) { return block.first; });
    const auto after = std::ranges::lower_bound(blocks, old_count - back, {}, [](const auto& block) { return block.first; });
    // Runs after both searches, which need the old indices. Adding the new count first keeps the
    // unsigned sum from passing below zero when blocks were removed: 4 + 5 - 6 gives 3.
    for (auto block = after; block != blocks.end(); ++block) block->first = block->first + count - old_count;
    Blocks changed;
    for (std::size_t i = front; i < count - back; ++i) {
      if (auto sources = block_sources(i); !sources.empty()) changed.emplace_back(i, std::move(sources));
    }
    // The new entries go in where the old ones were taken out, which keeps the list sorted by
    // index for the next search.
    const auto kept = blocks.erase(middle, after);
    blocks.insert(kept, std::make_move_iterator(changed.begin()), std::make_move_iterator(changed.end()));
    image_sources_->doc = doc;
  }
  std::vector<std::string> sources;
  for (const auto& [_, block] : image_sources_->blocks) sources.insert(sources.end(), block.begin(), block.end());
  return sources;
}

// Can be run again after an edit: apart from the animation case below, sources that are held,
// loading or failed start nothing. A source met twice in one pass has been filed or marked as
// loading by the second time.
toolkit::Task Editor::load_document_images() {
  const std::vector<std::string> sources = document_image_sources();
  std::vector<toolkit::Task> tasks;
  for (const std::string& src : sources) {
    if (svg_images.contains(src)) continue;
    if (raster_images.contains(src)) {
      // Another editor decoded this animation: the shared store holds only its still first frame.
      if (!image_entries.contains(src) && ANIMATED_IMAGE_SRCS().contains(src) && !loading_images.contains(src)) {
        // With the still frame dropped, later calls see the source as loading or failed and no
        // longer as held.
        raster_images.erase(src);
        tasks.push_back(load_image_task(src));
      }
      continue;
    }
    if (loading_images.contains(src) || failed_images.contains(src)) continue;
    tasks.push_back(load_image_task(src));
  }
  if (tasks.empty()) return toolkit::Task::none();
  return toolkit::Task::batch(std::move(tasks));
}

toolkit::Task Editor::load_image_task(const std::string& src) {
  const bool animated = ANIMATED_IMAGE_SRCS().contains(src);
  // A shared picture is enough for a still image. An animation also needs this editor's own
  // frames, so without an entry it is loaded even though its first frame is shared.
  if (auto shared = SHARED_RASTER_IMAGES().get(src); shared && (!animated || image_entries.contains(src))) {
    raster_images.insert_or_assign(src, std::move(*shared));
    return toolkit::Task::none();
  }
  if (loading_images.contains(src)) return toolkit::Task::none();
  // Marked before the task is handed out, so another call cannot start the same download again.
  // handle_image_fetched takes the mark off.
  loading_images.insert(src);
  // Only the network is asked: a document must not choose a local file for the application to read.
  const auto handle = runtime::Handle::current();
  if (!editor::is_downloadable_source(src) || !handle) {
    return toolkit::Task::done(EditorMessage{EditorMessage::ImageFetchFailed{src}});
  }
  return toolkit::perform(*handle, editor::download_image(src, image_settings),
                          [](EditorMessage message) { return message; });
}

// Files the bytes by kind: SVG, then GIF, then anything else. The result is true when they were
// kept as an encoded picture, and false for an SVG or an animation split into frames. A GIF that
// yields no frames falls through to the last case.
bool Editor::handle_image_fetched(std::string src, std::vector<std::uint8_t> bytes) {
  loading_images.erase(src);
  if (editor::is_svg_image(src, bytes)) {
    svg_images.insert_or_assign(std::move(src), std::move(bytes));
    return false;
  }
  if (ui_extensions::animated_image::is_gif(bytes)) {
    if (auto frames = ui_extensions::animated_image::decode_frames(bytes, *clock)) {
      // The first frame is filed as a raster picture too, for lookups that do not use frames.
      // `src` is moved last, since the two calls before still need it.
      put_raster_image(src, frames->frames.front().image);
      set_image_entry(src, std::move(*frames));
      ANIMATED_IMAGE_SRCS().insert(std::move(src));
      return false;
    }
  }
  put_raster_image(std::move(src), toolkit::ImageHandle::from_bytes(std::move(bytes)));
  return true;
}

// Copies the bytes, because the span belongs to the caller. There is no GIF step here, so an
// animation gets no frames this way.
void Editor::cache_image_bytes(std::string src, std::span<const std::uint8_t> bytes) {
  if (editor::is_svg_image(src, bytes)) {
    svg_images.insert_or_assign(std::move(src), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return;
  }
  put_raster_image(std::move(src), toolkit::ImageHandle::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
}

void Editor::advance_animations() {
  const Instant at = now();
  for (auto& [src, entry] : image_entries) {
    if (entry.frames.empty()) continue;
    // Moves at most one frame per call and restarts the wait at the call. With a delay of 100 ms,
    // a call after 250 ms goes one frame on and the next is due at 350, so missed frames are not
    // caught up.
    if (at - entry.started >= entry.frames[entry.current].delay) {
      entry.current = (entry.current + 1) % entry.frames.size();
      entry.started = at;
    }
  }
}

// An SVG is drawn afresh, and an animation gives the frame now showing. Frames are looked up
// before raster_images, which would give a still picture instead.
std::optional<ClipboardImage> Editor::image_pixels(std::string_view src) const {
  const std::string key(src);
  if (const auto svg = svg_images.find(key); svg != svg_images.end()) {
    const auto document = toolkit::SvgHandle::from_bytes(svg->second);
    const toolkit::Size size = document.size();
    if (size.width < 1.0f || size.height < 1.0f) return std::nullopt;
    // Caps the longer side at 2048 and never enlarges: 4096 by 1000 gets scale 0.5 and becomes
    // 2048 by 500. A side that would round to nothing is held at one pixel by canvas_side.
    const float scale = std::min(2048.0f / std::max(size.width, size.height), 1.0f);
    auto pixels = toolkit::svg_rgba(document, scale, canvas_side(size.width, scale), canvas_side(size.height, scale));
    if (!pixels) return std::nullopt;
    return ClipboardImage{static_cast<std::uint32_t>(pixels->width), static_cast<std::uint32_t>(pixels->height),
                          std::move(pixels->pixels)};
  }
  if (const auto entry = image_entries.find(key); entry != image_entries.end() && !entry->second.frames.empty()) {
    return editor::raster_pixels(entry->second.frames[entry->second.current].image);
  }
  if (const auto raster = raster_images.find(key); raster != raster_images.end()) {
    return editor::raster_pixels(raster->second);
  }
  return std::nullopt;
}

// Hands on the stored bytes where there are any and encodes bare pixels as PNG. image_entries is
// not consulted, so an animation is saved from its raster_images entry, not from the frame now
// showing.
std::optional<EditorMessage::SaveImageAs> Editor::image_export(std::string_view src) const {
  const std::string key(src);
  if (const auto svg = svg_images.find(key); svg != svg_images.end()) {
    return EditorMessage::SaveImageAs{editor::export_file_name(src, "svg"), svg->second};
  }
  const auto raster = raster_images.find(key);
  if (raster == raster_images.end()) return std::nullopt;
  const toolkit::ImageSource source = toolkit::image_source(raster->second);
  std::optional<std::vector<std::uint8_t>> bytes;
  std::string extension;
  if (const auto* path = std::get_if<std::string_view>(&source)) {
    bytes = read_saved_file(*path);
    // The extension is taken from the content, not from the name in the path.
    if (bytes) extension = editor::image_extension(*bytes);
  } else if (const auto* encoded = std::get_if<std::span<const std::uint8_t>>(&source)) {
    bytes.emplace(encoded->begin(), encoded->end());
    extension = editor::image_extension(*bytes);
  } else {
    bytes = encode_rgba_png(std::get<toolkit::RgbaSource>(source));
    extension = "png";
  }
  if (!bytes) return std::nullopt;
  return EditorMessage::SaveImageAs{editor::export_file_name(src, extension), std::move(*bytes)};
}

// The menu closes first, so it is gone even when the position holds no picture or the copy fails.
void Editor::copy_image(Position position) {
  image_menu.reset();
  const auto src = editor::image_key_at(state.doc().content().nodes(), position);
  if (!src) return;
  auto pixels = image_pixels(*src);
  if (!pixels) {
    kImageLog.warn("Copy image: no decodable bytes cached for {}", *src);
    return;
  }
  if (!providers.clipboard) return;
  if (auto written = providers.clipboard->write_image(*pixels); !written) {
    kImageLog.warn("Failed to copy image to clipboard: {}", written.error().debug());
  }
}

// Writes no file itself: the name and bytes travel in a SaveImageAs message for the update to
// handle. With no picture or no bytes there is no task, but the menu is closed all the same.
std::optional<toolkit::Task> Editor::save_image(Position position) {
  image_menu.reset();
  const auto src = editor::image_key_at(state.doc().content().nodes(), position);
  if (!src) return std::nullopt;
  auto saved = image_export(*src);
  if (!saved) {
    kImageLog.warn("Save image: no bytes cached for {}", *src);
    return std::nullopt;
  }
  return toolkit::Task::done(EditorMessage{std::move(*saved)});
}

}  // namespace editor_widgets
