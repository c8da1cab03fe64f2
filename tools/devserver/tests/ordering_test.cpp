// Eight connections push into one organisation at once: the cursors handed out have no
// gap and no repeat, and every connection sees them in increasing order.
#include "sync_peer.hpp"

#include <gmock/gmock.h>

#include <set>

namespace devserver::testing {
namespace {

TEST_F(SyncSocketTest, ConcurrentPushersGetGaplessCursorsThatEveryoneSeesInOrder) {
  constexpr int kPushers = 8;
  constexpr int kPushesEach = 25;
  constexpr int kTotal = kPushers * kPushesEach;
  std::vector<std::string> pushers;
  for (int p = 0; p < kPushers; ++p) {
    pushers.push_back("pusher-" + std::to_string(p));
    connect(pushers.back(), p % 2 == 0 ? kAlice : kBob, {{kOrgA, 0}});
    recv(pushers.back());
  }
  connect("listener", kVera, {{kOrgA, 0}});
  recv("listener");

  // Interleaved across the connections and sent back to back, so that the server reads
  // from all eight sockets at the same time.
  Json items = Json::array();
  for (int i = 0; i < kPushesEach; ++i) {
    for (int p = 0; p < kPushers; ++p) {
      const auto op_id = "op-" + std::to_string(p) + "-" + std::to_string(i);
      // A tag, not a document: another member's new document brings each listener a
      // whole snapshot besides the broadcast.
      const Json tag = {{"create_tag", {{"org_id", kOrgA}, {"name", op_id}, {"slug", op_id}}}};
      items.push_back({{"conn", pushers[p]}, {"message", push({entry(op_id, tag)})}});
    }
  }
  ASSERT_EQ(clients_->call({{"cmd", "send_many"}, {"items", items}}).value("ok", false), true);

  std::multiset<std::uint64_t> acked;
  auto check_in_order = [&](const std::string& conn, const std::vector<Json>& messages) {
    std::uint64_t last = 0;
    for (const auto& message : messages) {
      const auto cursor = std::stoull(cursor_of(message));
      EXPECT_GT(cursor, last) << conn << " saw " << cursor << " after " << last;
      last = cursor;
      if (kind_of(message) == "ack") acked.insert(cursor);
    }
  };
  for (const auto& pusher : pushers) check_in_order(pusher, recv_n(pusher, kTotal));
  auto heard = recv_n("listener", kTotal);
  check_in_order("listener", heard);

  std::vector<std::uint64_t> expected(kTotal);
  for (int i = 0; i < kTotal; ++i) expected[i] = static_cast<std::uint64_t>(i + 1);
  EXPECT_THAT(std::vector<std::uint64_t>(acked.begin(), acked.end()), ::testing::ElementsAreArray(expected));
  for (const auto& pusher : pushers) expect_quiet(pusher);
}

}  // namespace
}  // namespace devserver::testing
