/*
 * Turns queued page requests into PNG pictures on a dedicated thread. start_worker makes the
 * channel and launches run_worker, which blocks on the next request and passes it to draw_page.
 * There an editor is built, its missing images are downloaded and cached in it, and only then is
 * the page rendered. The worker's single runtime serves both the waiting and the downloads.
 */
#include "native_app/thumbnail_generator.hpp"

#include <string>
#include <thread>
#include <utility>

#include "base/log.hpp"
#include "editor_widgets/document_images.hpp"
#include "editor_widgets/headless.hpp"
#include "runtime/runtime.hpp"
#include "ui_extensions/cached_image.hpp"

namespace app::native_app::thumbnail_generator {

namespace {

constexpr base::Logger kThumbnailGeneratorLog{"editor_widgets::thumbnail_generator"};

void draw_page(runtime::Runtime& runtime, ThumbnailRequest request, const http::Client& client) {
  auto editor = editor_widgets::Editor::create(std::move(request.state), std::move(request.commands),
                                               std::move(request.style), std::move(request.extensions));
  editor.set_viewport_width(static_cast<float>(kRenderWidth));

  std::vector<std::string> sources;
  editor_widgets::headless::collect_image_sources(editor.state.doc(), sources);
  for (const std::string& src : sources) {
    // A source named twice was fetched for its first image already.
    if (editor.raster_images.contains(src) || editor.svg_images.contains(src)) continue;
    auto fetched = runtime.block_on(ui_extensions::cached_image::download_plain(src, client));
    if (!fetched) {
      kThumbnailGeneratorLog.warn("Failed to load image for thumbnail: {}", fetched.error());
      continue;
    }
    editor.cache_image_bytes(src, *fetched);
  }

  auto png = editor_widgets::headless::render_thumbnail(editor, kRenderWidth, kRenderHeight, kRenderScale);
  // The request's other fields were moved out above, but reply was not and is still valid. An
  // empty reply is skipped.
  if (png && request.reply) request.reply(std::move(*png));
}

}  // namespace

void run_worker(ThumbnailReceiver requests, http::Client client) {
  // One worker is enough: the loop waits on it for one request or one fetch at a time.
  runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 1}};
  while (auto request = runtime.block_on(requests.recv())) draw_page(runtime, std::move(*request), client);
}

ThumbnailSender start_worker() {
  auto [sender, receiver] = runtime::mpsc::unbounded<ThumbnailRequest>();
  std::thread([requests = std::move(receiver)]() mutable { run_worker(std::move(requests)); }).detach();
  // The explicit move is needed: a structured binding is not moved implicitly on return.
  return std::move(sender);
}

}  // namespace app::native_app::thumbnail_generator
