#pragma once
// Counting replacement of the global allocator, for benchmarks that check a hot path allocates
// nothing once warm. Include it from exactly one source file of a benchmark program: it defines
// the program's operator new and delete.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace orvelo::bench {
// Heap allocations made by the program so far.
inline std::atomic<std::size_t> allocations{0};
}  // namespace orvelo::bench

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  orvelo::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
