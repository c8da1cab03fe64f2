// A Transport for the tests of the layers above it. Sends are recorded the moment they
// are made; while sends are held, each waits for a permit before it is accepted, so a
// test can see what a task does while the transport has not taken its frame yet.
// Connect results are scripted; received messages are pushed by the test.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <runtime/mpsc.hpp>
#include <runtime/notify.hpp>

#include "sync_stack_local/transport.hpp"

namespace sync_lib::testing {

class FakeTransport : public sync_stack_local::Transport {
 public:
  using StoreError = sync_stack_local::StoreError;
  using TransportMessage = sync_stack_local::TransportMessage;

  // --- scripting ---------------------------------------------------------------
  // The next connects fail with these errors, in order; then connects succeed.
  void fail_next_connects(std::vector<StoreError> errors) {
    std::lock_guard lock(mutex_);
    for (auto& error : errors) connect_failures_.push_back(std::move(error));
  }
  // Sends fail with `error` until cleared with nullopt (they are still recorded).
  void fail_sends(std::optional<StoreError> error) {
    std::lock_guard lock(mutex_);
    send_failure_ = std::move(error);
  }
  // From now on each send waits for a permit of release_sends.
  void hold_sends() { sends_.hold(); }
  void release_sends(std::size_t count) { sends_.release(count); }
  // Stops holding and lets every waiting send through.
  void stop_holding() { sends_.open(); }
  // The same for connects: a held connect stays in progress until released.
  void hold_connects() { connects_.hold(); }
  void release_connects(std::size_t count) { connects_.release(count); }
  // A message that recv returns on the current connection; false without one.
  bool push_incoming(TransportMessage message) {
    std::lock_guard lock(mutex_);
    return incoming_sender_ && incoming_sender_->try_send(std::move(message)).has_value();
  }
  // The current connection ends: recv returns none once the pushed messages are read.
  void end_connection() {
    std::lock_guard lock(mutex_);
    incoming_sender_.reset();
  }

  // --- observation -------------------------------------------------------------
  // Every message handed to send, accepted or not, in call order.
  std::vector<TransportMessage> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::size_t accepted_count() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  std::vector<std::string> connected_urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }
  std::size_t close_count() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }

  // --- Transport ----------------------------------------------------------------
  runtime::Task<std::expected<void, StoreError>> connect(std::string url) override {
    {
      std::lock_guard lock(mutex_);
      urls_.push_back(std::move(url));
    }
    co_await connects_.pass();
    std::lock_guard lock(mutex_);
    if (!connect_failures_.empty()) {
      auto error = std::move(connect_failures_.front());
      connect_failures_.pop_front();
      co_return std::unexpected(std::move(error));
    }
    // A new connection replaces the previous one, whose recv then ends.
    auto [sender, receiver] = runtime::mpsc::unbounded<TransportMessage>();
    incoming_sender_.emplace(std::move(sender));
    incoming_receiver_ = std::make_shared<runtime::mpsc::Receiver<TransportMessage>>(std::move(receiver));
    state_ = sync_stack_local::TransportState::Connected;
    co_return std::expected<void, StoreError>{};
  }

  runtime::Task<std::expected<void, StoreError>> close() override {
    std::lock_guard lock(mutex_);
    ++closes_;
    incoming_sender_.reset();
    state_ = sync_stack_local::TransportState::Disconnected;
    co_return std::expected<void, StoreError>{};
  }

  runtime::Task<std::expected<void, StoreError>> send(TransportMessage message) override {
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(std::move(message));
    }
    co_await sends_.pass();
    std::lock_guard lock(mutex_);
    if (send_failure_) co_return std::unexpected(*send_failure_);
    ++accepted_;
    co_return std::expected<void, StoreError>{};
  }

  runtime::Task<std::expected<std::optional<TransportMessage>, StoreError>> recv() override {
    std::shared_ptr<runtime::mpsc::Receiver<TransportMessage>> receiver;
    {
      std::lock_guard lock(mutex_);
      receiver = incoming_receiver_;
    }
    if (!receiver) co_return std::optional<TransportMessage>{};
    co_return co_await receiver->recv();
  }

  std::optional<TransportMessage> try_recv() override {
    std::shared_ptr<runtime::mpsc::Receiver<TransportMessage>> receiver;
    {
      std::lock_guard lock(mutex_);
      receiver = incoming_receiver_;
    }
    if (!receiver) return std::nullopt;
    auto message = receiver->try_recv();
    if (!message) return std::nullopt;
    return std::move(*message);
  }

  sync_stack_local::TransportState state() const override {
    std::lock_guard lock(mutex_);
    return state_;
  }

 private:
  // Lets calls through freely, or, while held, one per permit.
  class Gate {
   public:
    void hold() {
      std::lock_guard lock(mutex_);
      holding_ = true;
    }
    void release(std::size_t count) {
      {
        std::lock_guard lock(mutex_);
        permits_ += count;
      }
      opened_.notify_waiters();
    }
    void open() {
      {
        std::lock_guard lock(mutex_);
        holding_ = false;
      }
      opened_.notify_waiters();
    }
    runtime::Task<void> pass() {
      for (;;) {
        std::unique_lock lock(mutex_);
        if (!holding_) co_return;
        if (permits_ > 0) {
          --permits_;
          co_return;
        }
        auto opened = opened_.notified();
        lock.unlock();
        co_await std::move(opened);
      }
    }

   private:
    std::mutex mutex_;
    bool holding_ = false;
    std::size_t permits_ = 0;
    runtime::Notify opened_;
  };

  Gate sends_;
  Gate connects_;
  mutable std::mutex mutex_;
  std::deque<StoreError> connect_failures_;
  std::optional<StoreError> send_failure_;
  std::vector<TransportMessage> sent_;
  std::size_t accepted_ = 0;
  std::vector<std::string> urls_;
  std::size_t closes_ = 0;
  std::optional<runtime::mpsc::Sender<TransportMessage>> incoming_sender_;
  std::shared_ptr<runtime::mpsc::Receiver<TransportMessage>> incoming_receiver_;
  sync_stack_local::TransportState state_ = sync_stack_local::TransportState::Disconnected;
};

}  // namespace sync_lib::testing
