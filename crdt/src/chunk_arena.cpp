#include "chunk_arena.hpp"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace crdt::arena_memory {
namespace {

// On virtual machines a page fault costs more than decoding what fills the
// page, so large chunks sit in 2 MB-aligned memory that the kernel may back
// with large pages (one fault per 2 MB).
constexpr std::size_t large_page = std::size_t{2} << 20;

// Large chunks of closed documents, kept for the next large one: the kernel
// zeroes fresh pages on first touch, which costs about as much as decoding
// into them. Bounded, so that closing a large document gives most of its
// memory back.
class LargeChunkCache {
 public:
  static constexpr std::size_t capacity = 16;
  void* take() {
    std::lock_guard lock(mutex_);
    if (chunks_.empty()) return nullptr;
    void* memory = chunks_.back();
    chunks_.pop_back();
    return memory;
  }
  void give(void* memory) {
    {
      std::lock_guard lock(mutex_);
      if (chunks_.size() < capacity) {
        chunks_.push_back(memory);
        return;
      }
    }
    std::free(memory);
  }

 private:
  std::mutex mutex_;
  std::vector<void*> chunks_;
};

LargeChunkCache& large_chunk_cache() {
  static auto* cache = new LargeChunkCache();  // never destroyed: documents may outlive static destruction
  return *cache;
}

}  // namespace

Block allocate(std::size_t bytes, bool large) {
  if (large) {
    void* memory = large_chunk_cache().take();
    if (memory == nullptr) {
      memory = std::aligned_alloc(large_page, large_bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
      if (memory != nullptr) madvise(memory, large_bytes, MADV_HUGEPAGE);
#endif
    }
    if (memory != nullptr) return {memory, large_bytes, true};
  }
  void* memory = ::operator new(bytes, std::align_val_t{alignof(std::max_align_t)});
  return {memory, bytes, false};
}

void release(const Block& block) {
  if (block.large) {
    large_chunk_cache().give(block.memory);
  } else {
    ::operator delete(block.memory, std::align_val_t{alignof(std::max_align_t)});
  }
}

}  // namespace crdt::arena_memory
