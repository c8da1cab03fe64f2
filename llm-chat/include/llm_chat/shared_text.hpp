// A text that one side sets and other threads copy, under a read-write lock: the
// workspace id a request is served in, the signed-in user's access token. Each use names
// its own tag, so one holder cannot be handed where the other is expected. Safe to use
// from any thread.
//
// The application keeps its two cells in these holders and hands the same ones to the
// assistant. Its main thread, the one writer besides a task that stores a new token,
// compares the text before it takes the lock to change it, and skips a cell whose lock is
// busy: the lock and the text are therefore open to it.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>

namespace llm_chat {

template <class Tag>
struct SharedText {
  explicit SharedText(std::string initial = {}) : text(std::move(initial)) {}

  // A copy, taken under the read lock.
  std::string get() const {
    std::shared_lock lock(mutex);
    return text;
  }

  void set(std::string value) {
    std::unique_lock lock(mutex);
    text = std::move(value);
  }

  mutable std::shared_mutex mutex;
  // Read or written only under `mutex`, except the writer's own unlocked comparison.
  std::string text;
};

}  // namespace llm_chat
