#pragma once

// Replaces the global allocation functions with ones that count every allocation, on every thread,
// and can make one fail. Included by exactly one source of a test binary, since a program has one
// set of them.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace counted {
inline std::atomic<std::size_t> allocations_made{0};
// Allocations left before one fails, on the thread that set it; negative means none fails.
inline thread_local long allocations_before_failure = -1;
}  // namespace counted

void* operator new(std::size_t size) {
  counted::allocations_made.fetch_add(1, std::memory_order_relaxed);
  long& left = counted::allocations_before_failure;
  if (left == 0) {
    left = -1;
    throw std::bad_alloc();
  }
  if (left > 0) {
    --left;
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}
// Not inlined, so the compiler does not pair the free() with a new-expression and warn.
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
// The array forms too: a sanitizer's runtime replaces them with its own, which would not count.
void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete[](void* memory) noexcept { ::operator delete(memory); }
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept {
  ::operator delete(memory);
}
