// A collaboration pool without a server: one handle per subscription (or the error it is
// given), the outgoing updates kept for the test to read, and the server's answer to the
// first sync step when the test sets one.
#pragma once

#include <editor_headless/builder.hpp>

#include <crdt/encoding.hpp>
#include <runtime/mpsc.hpp>
#include <sync_lib/connection_handle.hpp>
#include <sync_lib/hocuspocus.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace editor_headless::test {

class NoSubscriptions final : public sync_lib::SubscriptionOwner {
 public:
  runtime::Task<void> unsubscribe_handle(std::string, std::uint64_t) override { co_return; }
};

class FakePool final : public DocumentPool {
 public:
  using ConnectionHandle = sync_lib::ConnectionHandle;

  runtime::Task<std::expected<std::shared_ptr<ConnectionHandle>, sync_lib::SyncError>> subscribe(
      std::string document_id) override {
    subscribed.push_back(document_id);
    if (failure) co_return std::unexpected(*failure);
    auto [update_sender, update_receiver] = runtime::mpsc::unbounded<ConnectionHandle::Outgoing>();
    auto [awareness_sender, awareness_receiver] = runtime::mpsc::unbounded<ConnectionHandle::Outgoing>();
    updates.emplace(std::move(update_receiver));
    auto handle = std::make_shared<ConnectionHandle>(document_id, owner, 1, std::move(update_sender),
                                                     std::move(awareness_sender), sync_lib::ConnectionStatus::Connected);
    last_handle = handle;
    co_return handle;
  }
  runtime::Task<void> send_sync_step1(std::string document_id) override {
    step1_sent.push_back(document_id);
    if (server_page) deliver_page(*server_page);
    co_return;
  }

  // The server's whole state as its answer to the first sync step, to the last handle.
  void deliver_page(const std::vector<std::uint8_t>& state) const {
    crdt::Encoder encoder;
    encoder.write_u8(sync_lib::hocuspocus::kSyncDocumentMessage);
    encoder.write_var_uint(static_cast<std::uint64_t>(sync_lib::hocuspocus::SyncStep::SyncStep2));
    encoder.write_var_bytes(state);
    last_handle.lock()->deliver(encoder.take());
  }

  std::shared_ptr<NoSubscriptions> owner = std::make_shared<NoSubscriptions>();
  std::optional<sync_lib::SyncError> failure;
  // Answered to every first sync step when set.
  std::optional<std::vector<std::uint8_t>> server_page;
  std::vector<std::string> subscribed;
  std::vector<std::string> step1_sent;
  std::weak_ptr<ConnectionHandle> last_handle;
  // What the last handle sent.
  std::optional<runtime::mpsc::Receiver<ConnectionHandle::Outgoing>> updates;
};

}  // namespace editor_headless::test
