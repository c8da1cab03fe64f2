// What the benchmarks that open a page from its cached state share: about 1 MB of formatted paragraphs as the
// editor's writer lays them out, and a document pool whose subscriptions are ready at once.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <editor_core/yjs/plugin.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_headless/builder.hpp>
#include <runtime/mpsc.hpp>

#include "../editor-core/large_document.hpp"

namespace editor_bench {

inline const std::vector<std::uint8_t>& cached_page() {
  static const std::vector<std::uint8_t> state = [] {
    editor_core::yjs::CollaborationPlugin seed(editor_core::test::schema());
    if (!seed.populate_from_doc(rich_document(2'700))) std::abort();
    return seed.get_yjs_state();
  }();
  return state;
}

class NoSubscriptions final : public sync_lib::SubscriptionOwner {
 public:
  runtime::Task<void> unsubscribe_handle(std::string, std::uint64_t) override { co_return; }
};

// Subscribes at once.
class ReadyPool final : public editor_headless::DocumentPool {
 public:
  runtime::Task<std::expected<std::shared_ptr<sync_lib::ConnectionHandle>, sync_lib::SyncError>> subscribe(
      std::string document_id) override {
    auto [updates, update_receiver] = runtime::mpsc::unbounded<sync_lib::ConnectionHandle::Outgoing>();
    auto [presences, presence_receiver] = runtime::mpsc::unbounded<sync_lib::ConnectionHandle::Outgoing>();
    co_return std::make_shared<sync_lib::ConnectionHandle>(document_id, owner_, 1, std::move(updates),
                                                           std::move(presences), sync_lib::ConnectionStatus::Connected);
  }
  runtime::Task<void> send_sync_step1(std::string) override { co_return; }

 private:
  std::shared_ptr<NoSubscriptions> owner_ = std::make_shared<NoSubscriptions>();
};

}  // namespace editor_bench
