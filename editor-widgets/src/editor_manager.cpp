/*
 * Builds collaborative editors: a headless session is made first and then wrapped in an `Editor`
 * together with the image, clipboard and URL providers. One path makes the session with a direct
 * call to the builder. The other spawns the build on the runtime under a time limit and blocks
 * until a shared promise delivers the session or an error. Session and editor get the same set of
 * providers, so the set is created before the build starts.
 */
#include "editor_widgets/editor_manager.hpp"

#include "editor_widgets/editor.hpp"

#include "editor_widgets/providers/image.hpp"
#include "editor_widgets/providers/system.hpp"

#include <base/log.hpp>
#include <runtime/time.hpp>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

namespace editor_widgets::editor_manager {

namespace {
constexpr base::Logger kLog{"editor_widgets::editor_manager"};

using SessionResult = std::expected<editor_headless::HeadlessSession, CollaborativeEditorError>;

// The build under its time limit. A builder that does not answer in time is cancelled at its current wait and the
// page unsubscribed again (it may have been subscribed before the wait that hung), so nothing of the dropped build
// stays with the pool.
runtime::Task<void> build_within(std::string document_id, std::shared_ptr<editor_headless::DocumentPool> pool,
                                 std::shared_ptr<sync_lib::LocalStore> store, std::string presence_name,
                                 std::string presence_color, editor_core::core::EditorProviders providers,
                                 std::chrono::nanoseconds limit, std::shared_ptr<std::promise<SessionResult>> answer) {
  // Empty until the outcome is known; the timeout, error, success and exception branches each fill
  // it, which is what makes the dereference at the end valid.
  std::optional<SessionResult> result;
  try {
    // `document_id` and `pool` are passed without a move because the timeout branch still needs
    // both for the unsubscribe. The other arguments are not used again.
    auto built = co_await runtime::timeout(
        limit, editor_headless::SessionBuilder::build(editor_headless::builder::default_extensions(), document_id, pool,
                                                      std::move(store), std::move(presence_name),
                                                      std::move(presence_color), std::move(providers)));
    // Two layers come back: the outer one has no value when the limit ran out, the inner one
    // carries the builder's own error. The outer one must be tested first, since `*built` exists
    // only for a build that finished in time.
    if (!built) {
      const auto seconds = std::chrono::duration<double>(limit).count();
      // Seconds are kept as a fraction, so a limit of 1500 ms reads as 1.5 s. The flag is true for
      // this error alone; the other failures in this file set it to false.
      result.emplace(std::unexpect, CollaborativeEditorError{
                                        fmt::format("the collaboration server did not answer within {} s", seconds), true});
      // The unsubscribe gets a fresh limit of the same length, and the answer is set only after
      // it. With a limit of 10 s the caller may thus wait close to 20 s for the timeout error.
      co_await runtime::timeout(limit, pool->unsubscribe(document_id));
    } else if (!*built) {
      result.emplace(std::unexpect, CollaborativeEditorError{built->error().message(), false});
    } else {
      result.emplace(std::move(**built));
    }
  } catch (const std::exception& error) {
    result.emplace(std::unexpect, CollaborativeEditorError{error.what(), false});
  }
  answer->set_value(std::move(*result));
}

}  // namespace

// Has no error return: when the image provider cannot be created, the message goes to the log and
// to stderr and the process aborts. Callers therefore use the result unchecked.
editor_core::core::EditorProviders create_providers() {
  auto image = providers::image::DesktopImageProvider::create();
  if (!image) {
    kLog.error("Failed to create DesktopImageProvider: {}", image.error().message);
    std::fprintf(stderr, "Failed to create DesktopImageProvider: %s\n", image.error().message.c_str());
    std::abort();
  }
  return editor_core::core::EditorProviders{
      std::make_shared<providers::image::DesktopImageProvider>(std::move(*image)),
      std::make_shared<providers::SystemClipboardProvider>(),
      std::make_shared<providers::SystemUrlOpener>(),
  };
}

std::expected<Editor, editor_headless::BuildError> build_collaborative_editor(
    std::span<const editor_core::extensions::ExtensionPtr> extensions, std::string document_id,
    std::shared_ptr<sync_lib::LocalStore> store, EditorStyle style) {
  // Passed to the builder as it is and moved only into the editor, so the move has to stay after
  // the session build.
  editor_core::core::EditorProviders providers = create_providers();
  auto session =
      editor_headless::builder::build_collaborative_editor(extensions, std::move(document_id), std::move(store), providers);
  if (!session) return std::unexpected(std::move(session.error()));
  return Editor::new_collaborative(std::move(*session), std::move(providers), std::move(style));
}

std::expected<Editor, CollaborativeEditorError> create_collaborative_editor(
    const EditorStyle& style, std::string document_id, sync_lib::CollaborationPool pool,
    std::shared_ptr<sync_lib::LocalStore> store, std::string presence_name, std::string presence_color,
    const runtime::Handle& runtime, std::chrono::nanoseconds limit) {
  // Wraps the pool in the `DocumentPool` interface and leaves the rest to the overload below,
  // which takes any implementation of it.
  return create_collaborative_editor(style, std::move(document_id),
                                     std::make_shared<editor_headless::CollaborationDocumentPool>(std::move(pool)),
                                     std::move(store), std::move(presence_name), std::move(presence_color), runtime,
                                     limit);
}

// Blocks the calling thread until the spawned build answers, so it does not belong on a runtime
// worker that the build may need to make progress.
std::expected<Editor, CollaborativeEditorError> create_collaborative_editor(
    const EditorStyle& style, std::string document_id, std::shared_ptr<editor_headless::DocumentPool> pool,
    std::shared_ptr<sync_lib::LocalStore> store, std::string presence_name, std::string presence_color,
    const runtime::Handle& runtime, std::chrono::nanoseconds limit) {
  editor_core::core::EditorProviders providers = create_providers();
  auto answer = std::make_shared<std::promise<SessionResult>>();
  std::future<SessionResult> session = answer->get_future();
  // The build runs on the runtime's workers; this thread only waits, and the wait ends with the build's own limit.
  if (!runtime.spawn(build_within(std::move(document_id), std::move(pool), std::move(store), std::move(presence_name),
                                  std::move(presence_color), providers, limit, answer))) {
    return std::unexpected(CollaborativeEditorError{"the application runtime has shut down", false});
  }
  std::optional<SessionResult> result;
  try {
    result.emplace(session.get());
  } catch (const std::future_error&) {
    // The runtime shut down while the build waited: its task went without answering.
    return std::unexpected(CollaborativeEditorError{"the application runtime has shut down", false});
  }
  if (!*result) return std::unexpected(std::move(result->error()));
  return Editor::new_collaborative(std::move(**result), std::move(providers), style);
}

}  // namespace editor_widgets::editor_manager
