// Encoders compute the exact length first and allocate once. Counts the allocations of
// the calling thread through a replaced global operator new.
#include <gtest/gtest.h>

#include "op_schema/codec.hpp"
#include "op_schema/local_log_entry.hpp"
#include "test_support.hpp"
#include "varlo_test/counting_new.hpp"

namespace op_schema {
namespace {

using varlo_test::allocations_of;

TEST(Allocation, EncodersAllocateOnce) {
  testing::RandomRecords random(77, /*every_field=*/true);
  PushOps push;
  for (int i = 0; i < 100; ++i) push.ops.push_back(random.entry());
  const LocalLogEntry local{.local_seq = 3, .entry = push.ops[0], .server_cursor = 9};
  const ClientMessage push_message{push};
  const ClientMessage resume{ResumeFrom{.org_cursors = {{"a", 1}, {"b", 2}}}};
  Snapshot snapshot;
  random.fill(snapshot);

  EXPECT_EQ(allocations_of([&] { (void)push.ops[0].encode(); }), 1u);
  EXPECT_EQ(allocations_of([&] { (void)local.encode(); }), 1u);
  EXPECT_EQ(allocations_of([&] { (void)push_message.encode(); }), 1u);
  EXPECT_EQ(allocations_of([&] { (void)resume.encode(); }), 1u);
  EXPECT_EQ(allocations_of([&] { (void)encode(snapshot); }), 1u);
  EXPECT_EQ(allocations_of([&] { (void)push.ops[0].encoded_len(); }), 0u);
}

}  // namespace
}  // namespace op_schema
