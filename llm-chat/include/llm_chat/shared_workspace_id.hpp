// The id of the workspace a chat request is served in, as text under a read-write lock.
// The application holds one, the engine another; the engine copies the application's
// into its own as it takes each request, so that the provider and the dispatch gate read
// one stable value for the whole request. Safe to use from any thread.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <string>

namespace llm_chat {

class SharedWorkspaceId {
 public:
  explicit SharedWorkspaceId(std::string id = {}) : id_(std::move(id)) {}

  // A copy, taken under the read lock.
  std::string get() const {
    std::shared_lock lock(mutex_);
    return id_;
  }

  void set(std::string id) {
    std::unique_lock lock(mutex_);
    id_ = std::move(id);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::string id_;
};

}  // namespace llm_chat
