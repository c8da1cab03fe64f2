// A text that one side sets and other threads copy, under a read-write lock: the
// workspace id a request is served in, the signed-in user's access token. Each use names
// its own tag, so one holder cannot be handed where the other is expected. Safe to use
// from any thread.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>

namespace llm_chat {

template <class Tag>
class SharedText {
 public:
  explicit SharedText(std::string text = {}) : text_(std::move(text)) {}

  // A copy, taken under the read lock.
  std::string get() const {
    std::shared_lock lock(mutex_);
    return text_;
  }

  void set(std::string text) {
    std::unique_lock lock(mutex_);
    text_ = std::move(text);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::string text_;
};

}  // namespace llm_chat
