// Storage of a document's items and nested types: fixed chunks, so that
// pointers stay valid, with released slots reused. Not thread-safe (a
// document's store is used by one thread at a time).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace crdt {

namespace arena_memory {
// Memory for a chunk of `bytes`; large chunks come from memory that the
// kernel may back with large pages, and go back to a bounded process-wide
// cache when released.
struct Block {
  void* memory = nullptr;
  std::size_t bytes = 0;
  bool large = false;
};
Block allocate(std::size_t bytes, bool large);
void release(const Block& block);
constexpr std::size_t large_bytes = std::size_t{4} << 20;
}  // namespace arena_memory

template <typename T>
class ChunkArena {
 public:
  ChunkArena() = default;
  ChunkArena(const ChunkArena&) = delete;
  ChunkArena& operator=(const ChunkArena&) = delete;
  ~ChunkArena() {
    // Released slots hold no object; give them one so that every slot of
    // every chunk is destroyed alike.
    for (T* slot : free_) new (slot) T{};
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      std::destroy_n(static_cast<T*>(chunks_[c].memory), c + 1 == chunks_.size() ? used_ : capacity(chunks_[c]));
      arena_memory::release(chunks_[c]);
    }
  }

  // A value-initialised T.
  T* allocate() {
    if (!free_.empty()) {
      T* slot = free_.back();
      free_.pop_back();
      return new (slot) T{};
    }
    if (chunks_.empty() || used_ == capacity(chunks_.back())) {
      // Small documents stay in small chunks; a large one (opening a long
      // note makes a hundred thousand items at once) moves to large ones.
      constexpr std::size_t small_chunks = 8;
      constexpr std::size_t small_items = 512;
      chunks_.push_back(chunks_.size() < small_chunks ? arena_memory::allocate(small_items * sizeof(T), false)
                                                      : arena_memory::allocate(arena_memory::large_bytes, true));
      used_ = 0;
    }
    return new (static_cast<T*>(chunks_.back().memory) + used_++) T{};
  }
  void release(T* value) {
    std::destroy_at(value);
    free_.push_back(value);
  }

 private:
  static std::size_t capacity(const arena_memory::Block& chunk) { return chunk.bytes / sizeof(T); }
  std::vector<arena_memory::Block> chunks_;
  std::size_t used_ = 0;  // constructed slots in the last chunk
  std::vector<T*> free_;
};

}  // namespace crdt
