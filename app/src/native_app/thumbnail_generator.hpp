// The thumbnail worker: one thread of its own, started at boot, that draws pages off screen into PNG pictures.
// Requests come one at a time from an unbounded channel, each with what an editor of the page is built from and
// the reply that takes the picture; the worker builds the editor, fetches the pictures the page shows that it does
// not hold yet (one after another, a failed one left out), draws the page at 600 × 700 shrunk to 0.7 and calls the
// reply with the PNG. A page that cannot be drawn drops its reply uncalled. No state passes from one request to the
// next; the thread ends when every sending end of the channel is gone and the request in hand is done. Log target
// editor_widgets::thumbnail_generator.
//
// Thread-safety: the sending end may be used from any thread; the reply is called on the worker's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "editor_core/extensions/extension.hpp"
#include "editor_core/model/editor_state.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_style.hpp"
#include "http/client.hpp"
#include "runtime/mpsc.hpp"

namespace app::native_app::thumbnail_generator {

// The canvas every page is drawn on, in logical pixels, and the shrink applied to it.
inline constexpr std::uint32_t kRenderWidth = 600;
inline constexpr std::uint32_t kRenderHeight = 700;
inline constexpr float kRenderScale = 0.7f;

struct ThumbnailRequest {
  // What the page's editor is built from.
  editor_core::model::EditorState state;
  std::vector<editor_core::extensions::ExtensionPtr> extensions;
  editor_widgets::KeyCommands commands;
  editor_widgets::EditorStyle style;
  // Takes the PNG bytes; called at most once.
  std::move_only_function<void(std::vector<std::uint8_t> png)> reply;
};

using ThumbnailSender = runtime::mpsc::Sender<ThumbnailRequest>;
using ThumbnailReceiver = runtime::mpsc::Receiver<ThumbnailRequest>;

// The worker's loop on the calling thread: a runtime of its own waits for each request and fetches its pictures
// through `client` (no credentials), while every editor is built, filled and drawn on this thread, the one an
// editor belongs to. Returns once the channel is closed and empty.
void run_worker(ThumbnailReceiver requests, http::Client client = http::Client());

// Starts run_worker on a detached thread and answers the channel's sending end. A runtime that cannot be built
// for the thread ends the process.
ThumbnailSender start_worker();

}  // namespace app::native_app::thumbnail_generator
