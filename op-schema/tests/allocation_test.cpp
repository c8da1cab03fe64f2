// Encoders compute the exact length first and allocate once. Counts the allocations of
// the calling thread through a replaced global operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "op_schema/codec.hpp"
#include "op_schema/local_log_entry.hpp"
#include "test_support.hpp"

namespace {
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void* allocate(std::size_t size) {
  if (counting) ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace op_schema {
namespace {

template <class F>
std::size_t allocations_of(F&& action) {
  allocations = 0;
  counting = true;
  action();
  counting = false;
  return allocations;
}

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
