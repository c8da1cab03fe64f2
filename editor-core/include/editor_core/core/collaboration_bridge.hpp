// The collaboration plugin of one open document behind a lock: the one object that the
// editor state's plugin list, the document's owner and the code that attaches it to its
// connection share. The lock guards the plugin's own fields (its connection, presences and
// event receiver); its shared cells have locks of their own, so the connection's task does
// not take this one.
#pragma once

#include <editor_core/yjs/plugin.hpp>

#include <cassert>
#include <memory>
#include <mutex>
#include <utility>

namespace editor_core::core {

class CollaborationBridge {
 public:
  explicit CollaborationBridge(std::shared_ptr<yjs::CollaborationPlugin> plugin) : plugin_(std::move(plugin)) {
    assert(plugin_ != nullptr);
  }

  // The plugin while `lock` is held.
  yjs::CollaborationPlugin& plugin(const std::unique_lock<std::mutex>& lock) {
    assert(lock.mutex() == &mutex_ && lock.owns_lock());
    (void)lock;
    return *plugin_;
  }
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
  // The lock when it is free at once; not owned otherwise.
  std::unique_lock<std::mutex> try_lock() { return std::unique_lock(mutex_, std::try_to_lock); }
  // The object the editor state lists.
  const std::shared_ptr<yjs::CollaborationPlugin>& shared_plugin() const { return plugin_; }

 private:
  std::mutex mutex_;
  std::shared_ptr<yjs::CollaborationPlugin> plugin_;
};

}  // namespace editor_core::core
