// Channel behaviour: a table of scripts run against the non-waiting operations, then
// the waiting paths (send woken by room, receivers ending, order across threads).
#include <runtime/broadcast.hpp>
#include <runtime/mpsc.hpp>
#include <runtime/oneshot.hpp>
#include <runtime/runtime.hpp>
#include <runtime/select.hpp>
#include <runtime/time.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// ASSERT_* return from the function, which a coroutine cannot do.
#define CO_ASSERT_TRUE(condition)                  \
  do {                                             \
    if (!(condition)) {                            \
      ADD_FAILURE() << "expected: " #condition;    \
      co_return;                                   \
    }                                              \
  } while (0)
// Leaves the coroutine with a bare co_return, so it fits only coroutines that return no value. The
// failure text shows the negated condition, as in "expected: !(newcomer)".
#define CO_ASSERT_FALSE(condition) CO_ASSERT_TRUE(!(condition))

// ---------------------------------------------------------------------------------
// Broadcast scripts. One step per line: "verb [receiver|value] -> expected".
//   send V -> ok|full|closed|inactive      try_send
//   recv R -> V|empty|closed               try_recv on receiver R
//   subscribe R                            new active receiver from the sender
//   deactivate R                           R becomes the inactive receiver R
//   activate R -> R2                       inactive R becomes active receiver R2
//   clone_active R -> R2                   active receiver R2 beside inactive R
//   drop R | drop_sender | drop_inactive R
// Receiver "a" is the channel's first receiver.

struct BroadcastCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and use only
  // letters, digits and underscores.
  std::string name;
  std::size_t capacity;
  std::vector<std::string> steps;
};

// Turns a send result into the word a script expects. The "?" is reached only by a kind outside
// the three listed, and it matches no script.
std::string outcome(const std::expected<void, runtime::broadcast::TrySendError<int>>& result) {
  if (result) return "ok";
  switch (result.error().kind) {
    case runtime::broadcast::TrySendErrorKind::Full:
      return "full";
    case runtime::broadcast::TrySendErrorKind::Closed:
      return "closed";
    case runtime::broadcast::TrySendErrorKind::NoActiveReceiver:
      return "inactive";
  }
  return "?";
}

// A received value becomes its decimal text, so "recv a -> 3" compares as the string "3".
std::string outcome(const std::expected<int, runtime::broadcast::TryRecvError>& result) {
  if (result) return std::to_string(*result);
  return result.error() == runtime::broadcast::TryRecvError::Empty ? "empty" : "closed";
}

class BroadcastScript : public ::testing::TestWithParam<BroadcastCase> {};

TEST_P(BroadcastScript, Runs) {
  using namespace runtime::broadcast;
  const auto& script = GetParam();
  // The channel starts with one sender and one active receiver; the script changes this set step
  // by step.
  auto [first_sender, first_receiver] = channel<int>(script.capacity);
  // Optional, so that drop_sender can destroy the sender in the middle of a script while the
  // receivers live on.
  std::optional<Sender<int>> sender(std::move(first_sender));
  std::map<std::string, Receiver<int>> active;
  std::map<std::string, InactiveReceiver<int>> inactive;
  active.emplace("a", std::move(first_receiver));

  int line = 0;
  for (const auto& step : script.steps) {
    ++line;
    // Puts the step's number, counted from 1, and its text into the message of a failure inside
    // the loop body.
    SCOPED_TRACE("step " + std::to_string(line) + ": " + step);
    std::istringstream in(step);
    // Words that a step lacks stay empty: "subscribe b" fills only verb and argument. In "activate
    // a -> b" the name of the new receiver lands in `expected`, which is why the activate branches
    // use it as a key.
    std::string verb, argument, arrow, expected;
    in >> verb >> argument >> arrow >> expected;
    if (verb == "send") {
      // Stops a script that sends after drop_sender before the empty optional is dereferenced.
      ASSERT_TRUE(sender);
      const int value = std::stoi(argument);
      auto result = sender->try_send(value);
      EXPECT_EQ(outcome(result), expected);
      if (!result) {
        EXPECT_EQ(result.error().value, value) << "the refused value comes back";
      }
    } else if (verb == "recv") {
      ASSERT_TRUE(active.contains(argument));
      EXPECT_EQ(outcome(active.at(argument).try_recv()), expected);
    } else if (verb == "subscribe") {
      active.emplace(argument, sender->subscribe());
    } else if (verb == "deactivate") {
      // Extracting moves the receiver out of the map, and deactivate then consumes it, so no
      // active receiver stays behind under this name. The name must exist: a missing key gives an
      // empty node with nothing to move.
      auto node = active.extract(argument);
      inactive.emplace(argument, std::move(node.mapped()).deactivate());
    } else if (verb == "activate") {
      auto node = inactive.extract(argument);
      active.emplace(expected, std::move(node.mapped()).activate());
    } else if (verb == "clone_active") {
      // Unlike activate, this leaves the inactive receiver in its map, where later steps can use
      // it again.
      active.emplace(expected, inactive.at(argument).activate_cloned());
    } else if (verb == "drop") {
      active.erase(argument);
    } else if (verb == "drop_inactive") {
      inactive.erase(argument);
    } else if (verb == "drop_sender") {
      sender.reset();
    } else {
      FAIL() << "unknown verb";
    }
  }
}

// An item occupies the queue until each receiver that was present when it was sent has taken it or
// gone. With capacity 1 and receivers a and b, item 1 read by a alone still fills the queue, so
// "send 2" is full; dropping or deactivating b frees the slot. A receiver that subscribes later
// starts after the items already queued. An inactive receiver takes nothing but keeps the channel
// open, so sends report "inactive" while one exists and "closed" once no receiver of either sort
// is left.
INSTANTIATE_TEST_SUITE_P(
    Broadcast, BroadcastScript,
    ::testing::Values(
        BroadcastCase{"full_queue_refuses_new_item",
                      2,
                      {"send 1 -> ok", "send 2 -> ok", "send 3 -> full", "recv a -> 1", "send 3 -> ok",
                       "recv a -> 2", "recv a -> 3", "recv a -> empty"}},
        BroadcastCase{"inactive_first_receiver_keeps_channel_open_but_takes_nothing",
                      100,
                      {"deactivate a", "send 1 -> inactive", "send 2 -> inactive", "clone_active a -> b",
                       "send 3 -> ok", "recv b -> 3", "recv b -> empty"}},
        BroadcastCase{"activated_receiver_starts_after_queued_items",
                      10,
                      {"send 1 -> ok", "send 2 -> ok", "subscribe b", "send 3 -> ok", "recv b -> 3",
                       "recv a -> 1", "recv a -> 2", "recv a -> 3", "recv b -> empty"}},
        BroadcastCase{"activating_an_inactive_receiver_consumes_it",
                      4,
                      {"deactivate a", "activate a -> b", "send 7 -> ok", "recv b -> 7", "drop b",
                       "send 8 -> closed"}},
        BroadcastCase{"each_active_receiver_gets_its_own_copy",
                      3,
                      {"subscribe b", "send 1 -> ok", "send 2 -> ok", "recv a -> 1", "recv b -> 1",
                       "recv b -> 2", "recv a -> 2"}},
        BroadcastCase{"item_stays_until_every_receiver_present_took_it",
                      2,
                      {"subscribe b", "send 1 -> ok", "send 2 -> ok", "recv a -> 1", "recv a -> 2",
                       "send 3 -> full", "recv b -> 1", "send 3 -> ok", "send 4 -> full"}},
        BroadcastCase{"dropping_a_slow_receiver_frees_its_items",
                      1,
                      {"subscribe b", "send 1 -> ok", "recv a -> 1", "send 2 -> full", "drop b", "send 2 -> ok",
                       "recv a -> 2"}},
        BroadcastCase{"deactivating_a_slow_receiver_frees_its_items",
                      1,
                      {"subscribe b", "send 1 -> ok", "recv a -> 1", "send 2 -> full", "deactivate b",
                       "send 2 -> ok"}},
        BroadcastCase{"last_active_receiver_deactivated_makes_sends_inactive",
                      2,
                      {"send 1 -> ok", "deactivate a", "send 2 -> inactive", "clone_active a -> b",
                       "recv b -> empty", "send 3 -> ok", "recv b -> 3"}},
        BroadcastCase{"closed_is_reported_before_no_active_receiver",
                      2,
                      {"deactivate a", "send 1 -> inactive", "drop_inactive a", "send 2 -> closed"}},
        BroadcastCase{"no_receiver_at_all_closes",
                      2,
                      {"drop a", "send 1 -> closed"}},
        BroadcastCase{"receivers_drain_queue_after_last_sender_is_gone",
                      4,
                      {"subscribe b", "send 1 -> ok", "send 2 -> ok", "drop_sender", "recv a -> 1",
                       "recv a -> 2", "recv a -> closed", "recv b -> 1", "recv b -> 2", "recv b -> closed"}},
        BroadcastCase{"order_kept_through_a_full_queue",
                      3,
                      {"send 1 -> ok", "send 2 -> ok", "send 3 -> ok", "send 4 -> full", "recv a -> 1",
                       "send 4 -> ok", "send 5 -> full", "recv a -> 2", "recv a -> 3", "recv a -> 4",
                       "recv a -> empty"}}),
    [](const auto& info) { return info.param.name; });

// Pins the exact wording, so a changed text fails here even when the error kinds stay the same.
TEST(BroadcastErrors, RenderTheirTexts) {
  using runtime::broadcast::describe;
  using runtime::broadcast::TrySendErrorKind;
  EXPECT_EQ(describe(TrySendErrorKind::Full), "no available capacity");
  EXPECT_EQ(describe(TrySendErrorKind::Closed), "channel closed");
  EXPECT_EQ(describe(TrySendErrorKind::NoActiveReceiver), "no active receiver");
}

// ---------------------------------------------------------------------------------
// mpsc scripts: "send V -> ok|full|closed", "recv -> V|empty|closed", "clone_sender",
// "drop_sender" (drops one sender), "drop_receiver".

struct MpscCase {
  // Used as the test name too, under the same limits as in the broadcast table.
  std::string name;
  std::size_t capacity;  // 0: unbounded
  std::vector<std::string> steps;
};

class MpscScript : public ::testing::TestWithParam<MpscCase> {};

TEST_P(MpscScript, Runs) {
  using namespace runtime::mpsc;
  const auto& script = GetParam();
  // Both factories must give the same pair type for this choice to compile, so the rest of the
  // runner need not know which sort of channel it drives.
  auto [first_sender, first_receiver] = script.capacity == 0 ? unbounded<int>() : bounded<int>(script.capacity);
  std::vector<Sender<int>> senders;
  // Moved, not copied: an extra live sender outside the vector would keep the channel open after
  // the last drop_sender, and "recv -> closed" would not be reached.
  senders.push_back(std::move(first_sender));
  std::optional<Receiver<int>> receiver(std::move(first_receiver));

  int line = 0;
  for (const auto& step : script.steps) {
    ++line;
    SCOPED_TRACE("step " + std::to_string(line) + ": " + step);
    std::istringstream in(step);
    std::string verb, argument, arrow, expected;
    in >> verb >> argument;
    // "recv -> 1" has no argument, so its second word is the arrow and the expectation comes next.
    // "send 1 -> ok" has one, so the arrow must be read first. Steps of a single word leave all
    // the rest empty.
    if (argument == "->") {
      in >> expected;
    } else {
      in >> arrow >> expected;
    }
    if (verb == "send") {
      const int value = std::stoi(argument);
      // Sends through the newest sender. A script must not send after its last drop_sender, since
      // back() needs a non-empty vector.
      auto result = senders.back().try_send(value);
      std::string got = "ok";
      if (!result) {
        got = result.error().kind == TrySendErrorKind::Full ? "full" : "closed";
        EXPECT_EQ(result.error().value, value);
      }
      EXPECT_EQ(got, expected);
    } else if (verb == "recv") {
      auto result = receiver->try_recv();
      std::string got = result ? std::to_string(*result)
                               : (result.error() == TryRecvError::Empty ? "empty" : "closed");
      EXPECT_EQ(got, expected);
    } else if (verb == "clone_sender") {
      // Copies the newest sender, which adds one more that must go before the channel can end.
      // push_back copes with an argument that lives in the same vector.
      senders.push_back(senders.back());
    } else if (verb == "drop_sender") {
      senders.pop_back();
    } else if (verb == "drop_receiver") {
      receiver.reset();
    } else {
      FAIL() << "unknown verb";
    }
  }
}

// In the third case two senders exist. After one is dropped and item 1 is read, the queue is
// "empty" and not "closed", because the other sender could still send. It sends 2 and is dropped;
// the receiver still gets 2 and only then sees "closed". The unbounded case goes past any small
// limit with four sends, and still closes when the receiver goes.
INSTANTIATE_TEST_SUITE_P(
    Mpsc, MpscScript,
    ::testing::Values(
        MpscCase{"bounded_full_hands_value_back",
                 2,
                 {"send 1 -> ok", "send 2 -> ok", "send 3 -> full", "recv -> 1", "send 3 -> ok", "recv -> 2",
                  "recv -> 3", "recv -> empty"}},
        MpscCase{"receiver_dropped_closes",
                 2,
                 {"send 1 -> ok", "drop_receiver", "send 2 -> closed"}},
        MpscCase{"ends_only_when_every_sender_is_gone_and_queue_drained",
                 4,
                 {"clone_sender", "send 1 -> ok", "drop_sender", "recv -> 1", "recv -> empty", "send 2 -> ok",
                  "drop_sender", "recv -> 2", "recv -> closed"}},
        MpscCase{"unbounded_never_full",
                 0,
                 {"send 1 -> ok", "send 2 -> ok", "send 3 -> ok", "send 4 -> ok", "recv -> 1", "recv -> 2",
                  "drop_receiver", "send 5 -> closed"}}),
    [](const auto& info) { return info.param.name; });

// mpsc has its own error kinds and its own describe, so its texts are checked apart from those of
// broadcast.
TEST(MpscErrors, RenderTheirTexts) {
  EXPECT_EQ(runtime::mpsc::describe(runtime::mpsc::TrySendErrorKind::Full), "no available capacity");
  EXPECT_EQ(runtime::mpsc::describe(runtime::mpsc::TrySendErrorKind::Closed), "channel closed");
}

// ---------------------------------------------------------------------------------
// Waiting paths, on a single-threaded runtime whose paused clock jumps when idle.

class WaitingChannels : public ::testing::Test {
 protected:
  // With no workers, all tasks run inside block_on on the test's own thread, so they can share
  // plain locals by reference. A sleep takes no real time: the clock moves once no handler is
  // ready, so by the time sleep(1ms) returns, the other tasks have run up to their next wait.
  runtime::Runtime rt{{.worker_threads = 0, .start_paused = true}};
};

TEST_F(WaitingChannels, BoundedSendWaitsForRoomAndWaitersKeepArrivalOrder) {
  std::vector<int> received;
  rt.block_on([&]() -> runtime::Task<void> {
    // One slot, filled by item 1, so each of the three sends below has to wait.
    auto [tx, rx] = runtime::mpsc::bounded<int>(1);
    EXPECT_TRUE(tx.try_send(1));
    std::vector<int> completed;
    for (int value : {10, 11, 12}) {
      // Sender, value and vector go in as parameters because the coroutine frame keeps those.
      // Captures would live in the lambda object, which is gone at the end of this statement while
      // the task still runs.
      runtime::try_spawn([](runtime::mpsc::Sender<int> sender, int v, std::vector<int>& done) -> runtime::Task<void> {
        EXPECT_TRUE(co_await sender.send(v));
        done.push_back(v);
      }(tx, value, completed));
      co_await runtime::sleep(1ms);  // let it queue before the next one
    }
    EXPECT_TRUE(completed.empty());
    // A freed slot belongs to the oldest waiting sender, not to a newcomer.
    auto first = co_await rx.recv();
    // Taking item 1 freed the slot, but it already belongs to the sender of 10, so 99 finds the
    // channel full.
    auto newcomer = tx.try_send(99);
    CO_ASSERT_FALSE(newcomer);
    EXPECT_EQ(newcomer.error().kind, runtime::mpsc::TrySendErrorKind::Full);
    received.push_back(*first);
    {
      // Ends this scope's own sender. The waiting tasks hold their copies, so the loop below
      // receives 10, 11 and 12 and stops when the last of those copies is gone.
      auto drop = std::move(tx);
    }
    while (auto item = co_await rx.recv()) received.push_back(*item);
    // The sends completed in the order in which they queued, not merely in some order.
    EXPECT_EQ(completed, (std::vector<int>{10, 11, 12}));
  }());
  EXPECT_EQ(received, (std::vector<int>{1, 10, 11, 12}));
}

// A waiting sender that gives up (its time limit expired) must not keep the slot that
// frees up later: it goes to the next waiting sender.
TEST_F(WaitingChannels, SenderThatGaveUpLeavesTheFreedSlotToTheNext) {
  rt.block_on([&]() -> runtime::Task<void> {
    auto [tx, rx] = runtime::mpsc::bounded<int>(1);
    EXPECT_TRUE(tx.try_send(1));
    auto [btx, brx] = runtime::broadcast::channel<int>(1);
    EXPECT_TRUE(btx.try_send(1));

    bool second_done = false;
    runtime::try_spawn([](runtime::mpsc::Sender<int> sender, bool& done) -> runtime::Task<void> {
      co_await runtime::sleep(1ms);  // queues after the one that will give up
      done = (co_await sender.send(3)).has_value();
    }(tx, second_done));
    bool broadcast_second_done = false;
    runtime::try_spawn([](runtime::broadcast::Sender<int> sender, bool& done) -> runtime::Task<void> {
      co_await runtime::sleep(1ms);
      done = (co_await sender.send(3)).has_value();
    }(btx, broadcast_second_done));

    // For the mpsc channel, send(2) parks at 0 ms as the oldest waiter, send(3) parks behind it at
    // 1 ms, and at 5 ms the limit expires and send(2) leaves the queue.
    auto gave_up = co_await runtime::timeout(5ms, tx.send(2));
    EXPECT_FALSE(gave_up.has_value());
    auto broadcast_gave_up = co_await runtime::timeout(5ms, btx.send(2));
    EXPECT_FALSE(broadcast_gave_up.has_value());

    // Frees the slot. Had the expired send kept its place, the slot would go to nobody and send(3)
    // would wait on.
    EXPECT_EQ(co_await rx.recv(), 1);
    EXPECT_EQ(co_await brx.recv(), 1);
    // Gives the woken senders a turn to finish and set their flags before these are checked.
    co_await runtime::sleep(1ms);
    EXPECT_TRUE(second_done);
    EXPECT_TRUE(broadcast_second_done);
    EXPECT_EQ(co_await rx.recv(), 3);
    EXPECT_EQ(co_await brx.recv(), 3);
  }());
}

TEST_F(WaitingChannels, WaitingSendFailsWhenReceiverGoes) {
  rt.block_on([&]() -> runtime::Task<void> {
    auto [tx, rx] = runtime::mpsc::bounded<std::string>(1);
    EXPECT_TRUE(tx.try_send("queued"));
    // Two layers: an empty optional means the send is still waiting, while a filled one holds its
    // result, success or error.
    std::optional<std::expected<void, runtime::mpsc::SendError<std::string>>> outcome;
    runtime::try_spawn([](runtime::mpsc::Sender<std::string> sender, std::optional<std::expected<void, runtime::mpsc::SendError<std::string>>>& out) -> runtime::Task<void> {
      out = co_await sender.send("waiting");
    }(tx, outcome));
    co_await runtime::sleep(1ms);
    EXPECT_FALSE(outcome.has_value());
    {
      // Moving the receiver into a local of this block destroys it at the closing brace, while the
      // send is still parked.
      auto drop = std::move(rx);
    }
    co_await runtime::sleep(1ms);
    CO_ASSERT_TRUE(outcome.has_value());
    CO_ASSERT_FALSE(*outcome);
    // The value that was never delivered comes back to the sender inside the error.
    EXPECT_EQ(outcome->error().value, "waiting");
  }());
}

TEST_F(WaitingChannels, RecvEndsWhenLastSenderGoesWhileWaiting) {
  rt.block_on([&]() -> runtime::Task<void> {
    auto [tx, rx] = runtime::mpsc::unbounded<int>();
    // The task receives the only sender by move, so the channel closes when its frame ends at 5
    // ms. The receiver is parked until then, gets 4, and the next recv reports the end with
    // nullopt.
    runtime::try_spawn([](runtime::mpsc::Sender<int> sender) -> runtime::Task<void> {
      co_await runtime::sleep(5ms);
      sender.try_send(4);
    }(std::move(tx)));
    EXPECT_EQ(co_await rx.recv(), 4);
    EXPECT_EQ(co_await rx.recv(), std::nullopt);
  }());
}

TEST_F(WaitingChannels, BroadcastMustDeliverWaitsForRoom) {
  rt.block_on([&]() -> runtime::Task<void> {
    auto [tx, rx] = runtime::broadcast::channel<int>(1);
    // This setting matters only when there is no active receiver. Here rx is active throughout, so
    // the send still waits for room.
    tx.set_await_active(false);
    EXPECT_TRUE(tx.try_send(1));
    bool delivered = false;
    runtime::try_spawn([](runtime::broadcast::Sender<int> sender, bool& done) -> runtime::Task<void> {
      done = (co_await sender.send(2)).has_value();
    }(tx, delivered));
    co_await runtime::sleep(1ms);
    EXPECT_FALSE(delivered);
    // Taking item 1 makes the room that the parked send(2) needs; the sleep after it lets that
    // send complete.
    EXPECT_EQ(co_await rx.recv(), 1);
    co_await runtime::sleep(1ms);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(co_await rx.recv(), 2);
  }());
}

TEST_F(WaitingChannels, BroadcastSendWithoutActiveReceiver) {
  rt.block_on([&]() -> runtime::Task<void> {
    // Not waiting for a receiver: fails at once, value handed back.
    {
      auto [tx, rx] = runtime::broadcast::channel<int>(4);
      tx.set_await_active(false);
      // The inactive receiver has to stay alive: without it the channel would have no receiver at
      // all and count as closed, which is a different error.
      auto keepalive = std::move(rx).deactivate();
      auto result = co_await tx.send(5);
      CO_ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, runtime::broadcast::SendErrorKind::NoActiveReceiver);
      EXPECT_EQ(result.error().value, 5);
    }
    // Waiting for a receiver (the default): activation wakes the sender.
    {
      auto [tx, rx] = runtime::broadcast::channel<int>(4);
      auto keepalive = std::move(rx).deactivate();
      bool delivered = false;
      runtime::try_spawn([](runtime::broadcast::Sender<int> sender, bool& done) -> runtime::Task<void> {
        done = (co_await sender.send(6)).has_value();
      }(tx, delivered));
      co_await runtime::sleep(1ms);
      EXPECT_FALSE(delivered);
      // Makes a second, active receiver while keepalive stays inactive. The parked send then
      // delivers 6 to it, although that receiver did not exist when the send began.
      auto live = keepalive.activate_cloned();
      co_await runtime::sleep(1ms);
      EXPECT_TRUE(delivered);
      EXPECT_EQ(co_await live.recv(), 6);
    }
  }());
}

TEST_F(WaitingChannels, BroadcastReceiversEndWhenSendersGo) {
  rt.block_on([&]() -> runtime::Task<void> {
    auto [tx, rx] = runtime::broadcast::channel<std::string>(8);
    // Subscribed before "x" is sent, so it is owed both items.
    auto second = tx.subscribe();
    EXPECT_TRUE(tx.try_send("x"));
    runtime::try_spawn([](runtime::broadcast::Sender<std::string> sender) -> runtime::Task<void> {
      co_await runtime::sleep(3ms);
      EXPECT_TRUE(sender.try_send("y"));
    }(std::move(tx)));
    EXPECT_EQ(co_await rx.recv(), "x");
    EXPECT_EQ(co_await rx.recv(), "y");
    EXPECT_EQ(co_await rx.recv(), std::nullopt);
    // By now the senders are gone and rx has read everything. The second receiver still finds both
    // items, since each receiver has its own place in the queue and the end comes only after the
    // items.
    EXPECT_EQ(co_await second.recv(), "x");
    EXPECT_EQ(co_await second.recv(), "y");
    EXPECT_EQ(co_await second.recv(), std::nullopt);
  }());
}

TEST_F(WaitingChannels, OneShot) {
  rt.block_on([&]() -> runtime::Task<void> {
    {
      auto [tx, rx] = runtime::oneshot::channel<int>();
      runtime::try_spawn([](runtime::oneshot::Sender<int> sender) -> runtime::Task<void> {
        co_await runtime::sleep(2ms);
        // Sending consumes the sender, hence the move: a oneshot sender can send once.
        EXPECT_TRUE(std::move(sender).send(42));
      }(std::move(tx)));
      EXPECT_EQ(co_await rx.recv(), 42);
    }
    {
      auto [tx, rx] = runtime::oneshot::channel<int>();
      runtime::try_spawn([](runtime::oneshot::Sender<int> sender) -> runtime::Task<void> {
        // The sender lives in the task's frame and goes with it at 2 ms, which wakes the waiting
        // recv with Closed.
        co_await runtime::sleep(2ms);  // dropped unsent
        (void)sender;
      }(std::move(tx)));
      auto result = co_await rx.recv();
      CO_ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), runtime::oneshot::RecvError::Closed);
      EXPECT_EQ(runtime::oneshot::describe(result.error()), "channel closed");
    }
    {
      auto [tx, rx] = runtime::oneshot::channel<int>();
      { auto drop = std::move(rx); }
      EXPECT_TRUE(tx.is_closed());
      // With the receiver gone, the value is handed back as the error, so the caller does not lose
      // the 3.
      EXPECT_EQ(std::move(tx).send(3), std::unexpected(3));
    }
  }());
}

// ---------------------------------------------------------------------------------
// Across threads, on a multi-threaded runtime: order per producer, nothing lost.

TEST(ChannelsAcrossThreads, MpscKeepsEachProducersOrder) {
  runtime::Runtime rt({.worker_threads = 4});
  constexpr int kPerProducer = 2000;
  // Only 16 slots for 6000 items, so the producers have to wait for room again and again, and the
  // handing over of slots is exercised across threads.
  auto [tx, rx] = runtime::mpsc::bounded<std::pair<int, int>>(16);
  for (int producer = 0; producer < 3; ++producer) {
    rt.handle().spawn([](runtime::mpsc::Sender<std::pair<int, int>> sender, int id) -> runtime::Task<void> {
      for (int i = 0; i < kPerProducer; ++i) EXPECT_TRUE(co_await sender.send({id, i}));
    }(tx, producer));
  }
  { auto drop = std::move(tx); }
  auto next = rt.block_on([](runtime::mpsc::Receiver<std::pair<int, int>> receiver) -> runtime::Task<std::vector<int>> {
    std::vector<int> expected_next(3, 0);
    // Ends once the queue is empty and the last sender is gone. This needs the test's own tx
    // dropped beforehand, or the loop would wait forever.
    while (auto item = co_await receiver.recv()) {
      // Items of different producers may interleave freely, as in {1,0}, {0,0}, {1,1}; only the
      // numbers of one producer must rise without a gap.
      EXPECT_EQ(item->second, expected_next[item->first]);
      // Set from the item received, not merely incremented, so a single gap causes one failure and
      // not one for each later item.
      expected_next[item->first] = item->second + 1;
    }
    co_return expected_next;
  }(std::move(rx)));
  // Each producer's last number was 1999, so a next value of 2000 for all three shows that no tail
  // was lost either.
  EXPECT_EQ(next, (std::vector<int>{kPerProducer, kPerProducer, kPerProducer}));
}

TEST(ChannelsAcrossThreads, BroadcastFromPlainThreadReachesEveryReceiverInOrder) {
  runtime::Runtime rt({.worker_threads = 3});
  constexpr int kItems = 3000;
  auto [tx, rx] = runtime::broadcast::channel<int>(8);
  auto second = tx.subscribe();
  // A plain thread cannot co_await, so it uses try_send and retries. It owns the only sender, so
  // its end closes the channel and ends both consumers.
  std::thread producer([sender = std::move(tx)]() mutable {
    // The counter moves only after a successful send, so a refused number is offered again and
    // none is skipped.
    for (int i = 0; i < kItems;) {
      auto result = sender.try_send(i);
      if (result) {
        ++i;
      } else {
        ASSERT_EQ(result.error().kind, runtime::broadcast::TrySendErrorKind::Full);
        std::this_thread::yield();
      }
    }
  });
  // Returns how many items arrived. As the numbers start at 0 and must come in order, the count is
  // also the next number expected.
  auto consume = [](runtime::broadcast::Receiver<int> receiver) -> runtime::Task<int> {
    int expected = 0;
    while (auto item = co_await receiver.recv()) {
      EXPECT_EQ(*item, expected);
      ++expected;
    }
    co_return expected;
  };
  // -1 stands for "not finished yet", which a real count cannot be.
  std::atomic<int> second_count{-1};
  // The second consumer runs as a task of its own beside the first. Both must read, as the slower
  // one holds the 8 slots and would stall the producer.
  rt.handle().spawn([](runtime::Task<int> task, std::atomic<int>& out) -> runtime::Task<void> {
    out = co_await std::move(task);
  }(consume(std::move(second)), second_count));
  EXPECT_EQ(rt.block_on(consume(std::move(rx))), kItems);
  producer.join();
  // A spawned task cannot be joined from here, so its result is polled up to 1000 times with a
  // pause of 1 ms; the check below fails if it has not finished by then.
  for (int i = 0; i < 1000 && second_count.load() < 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(second_count.load(), kItems);
}

// A receive under a short time limit, repeated while items arrive from another thread:
// a limit that expires never swallows an item.
TEST(ChannelsAcrossThreads, ReceiveUnderTimeoutLosesNothing) {
  runtime::Runtime rt({.worker_threads = 3});
  constexpr int kItems = 400;
  auto [tx, rx] = runtime::mpsc::bounded<int>(4);
  std::thread producer([sender = std::move(tx)]() mutable {
    for (int i = 0; i < kItems; ++i) {
      while (!sender.try_send(i)) std::this_thread::yield();
      // Pauses at 0, 50 and so on up to 350, eight times in all. Each lasts ten times the
      // receiver's limit of 200 microseconds, so that limit gets a chance to expire.
      if (i % 50 == 0) std::this_thread::sleep_for(2ms);
    }
  });
  auto [received, elapsed_count] =
      rt.block_on([](runtime::mpsc::Receiver<int> receiver) -> runtime::Task<std::pair<int, int>> {
        int expected = 0;
        int elapsed = 0;
        for (;;) {
          auto result = co_await runtime::timeout(std::chrono::microseconds(200), receiver.recv());
          // The outer result is empty when the limit expired, and the loop simply asks again. The
          // inner one, checked next, is empty when the channel has ended.
          if (!result) {
            ++elapsed;
            continue;
          }
          if (!*result) break;
          // If an expired receive had taken item 7 with it, the next one would deliver 8 while 7
          // is still expected.
          EXPECT_EQ(**result, expected);
          ++expected;
        }
        co_return std::pair{expected, elapsed};
      }(std::move(rx)));
  producer.join();
  EXPECT_EQ(received, kItems);
  // Without at least one expiry the test would pass without having tried the case it is about.
  EXPECT_GT(elapsed_count, 0) << "the limit should have expired at least once";
}

}  // namespace

namespace {

// Two sources joined into one stream by alternating which is asked first.
TEST(WaitAny, MergesTwoSourcesFairlyAndEndsWhenBothEnd) {
  runtime::Runtime rt({.worker_threads = 0, .start_paused = true});
  auto merged = rt.block_on([]() -> runtime::Task<std::vector<std::string>> {
    auto [local_tx, local_rx] = runtime::broadcast::channel<std::string>(100);
    auto [remote_tx, remote_rx] = runtime::mpsc::bounded<std::string>(100);
    for (const char* item : {"l1", "l2", "l3"}) EXPECT_TRUE(local_tx.try_send(item));
    for (const char* item : {"r1", "r2"}) EXPECT_TRUE(remote_tx.try_send(item));
    // Takes both senders, so the two sources stay open until this task ends, 20 ms in, after r3 at
    // 10 ms and l4 at 20 ms.
    runtime::try_spawn([](runtime::broadcast::Sender<std::string> local, runtime::mpsc::Sender<std::string> remote) -> runtime::Task<void> {
      co_await runtime::sleep(10ms);
      EXPECT_TRUE(remote.try_send("r3"));
      co_await runtime::sleep(10ms);
      EXPECT_TRUE(local.try_send("l4"));
    }(std::move(local_tx), std::move(remote_tx)));

    std::vector<std::string> out;
    bool local_first = true;
    bool local_open = true;
    bool remote_open = true;
    while (local_open || remote_open) {
      bool got = false;
      for (int attempt = 0; attempt < 2 && !got; ++attempt) {
        // With local_first set, attempt 0 asks the local source and attempt 1 the remote; with it
        // cleared the order is reversed. The second attempt is made only if the first gave
        // nothing.
        const bool ask_local = (attempt == 0) == local_first;
        if (ask_local && local_open) {
          auto item = local_rx.try_recv();
          if (item) {
            out.push_back(*item);
            got = true;
          } else if (item.error() == runtime::broadcast::TryRecvError::Closed) {
            // Only Closed retires a source. Empty leaves it open, since more items may still come.
            local_open = false;
          }
        } else if (!ask_local && remote_open) {
          auto item = remote_rx.try_recv();
          if (item) {
            out.push_back(*item);
            got = true;
          } else if (item.error() == runtime::mpsc::TryRecvError::Closed) {
            remote_open = false;
          }
        }
      }
      // Flipped every round, whether or not an item came, so neither source can hold back the
      // other: the queued items come out as l1, r1, l2, r2, l3.
      local_first = !local_first;
      // Suspends only after a round in which no source had an item. A round that got one goes
      // straight on to the next, so queued items are drained before any waiting.
      if (!got && (local_open || remote_open)) co_await runtime::wait_any(local_rx, remote_rx);
    }
    co_return out;
  }());
  EXPECT_EQ(merged, (std::vector<std::string>{"l1", "r1", "l2", "r2", "l3", "r3", "l4"}));
}

}  // namespace
