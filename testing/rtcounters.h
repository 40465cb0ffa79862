// Counters of allocations and mutex locks on the threads a test watches: this header replaces
// operator new and pthread_mutex_lock for the whole program, so a test program includes it in one
// source file only. The test names the watched threads with a predicate (none: nothing counts).
#pragma once

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace kvtest::rt {
inline std::atomic<long> allocations{0};
inline std::atomic<long> locks{0};
using Watch = bool (*)();
inline std::atomic<Watch> watch{nullptr};
inline bool Watched() {
  const Watch w = watch.load(std::memory_order_relaxed);
  return w != nullptr && w();
}
}  // namespace kvtest::rt

void* operator new(std::size_t n) {
  if (kvtest::rt::Watched()) kvtest::rt::allocations.fetch_add(1);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (kvtest::rt::Watched()) kvtest::rt::allocations.fetch_add(1);
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Lock = int (*)(pthread_mutex_t*);
  static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (kvtest::rt::Watched()) kvtest::rt::locks.fetch_add(1);
  return real(mutex);
}
