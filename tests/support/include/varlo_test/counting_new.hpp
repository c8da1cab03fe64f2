// Counts the heap allocations of the calling thread through a replaced global operator new,
// only while `allocations_of` runs its action. Replacement functions may not be inline, so a
// test binary includes this header from exactly one source file.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace varlo_test::counting_new {
inline thread_local bool counting = false;
inline thread_local std::size_t allocations = 0;

inline void* allocate(std::size_t size) noexcept {
  if (counting) ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace varlo_test::counting_new

// Every form frees to the same heap: the library's temporary buffers (stable sorts) ask for
// memory without exceptions and give it back through the plain delete.
void* operator new(std::size_t size) {
  if (void* memory = varlo_test::counting_new::allocate(size)) return memory;
  throw std::bad_alloc{};
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return varlo_test::counting_new::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return varlo_test::counting_new::allocate(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace varlo_test {
// The allocations `action` makes on this thread.
template <class F>
std::size_t allocations_of(F&& action) {
  counting_new::allocations = 0;
  counting_new::counting = true;
  action();
  counting_new::counting = false;
  return counting_new::allocations;
}
}  // namespace varlo_test
