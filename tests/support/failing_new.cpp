// The failing operator new of failing_new.h. Memory comes from malloc (aligned forms: the
// system's aligned allocation) and goes back to free, so every form pairs with its delete.
#include "support/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace calvor::testing {

namespace {

// Lets a chosen allocation fail on demand. The new operators go through allocate or
// allocate_aligned, which ask fail_this_one before requesting memory; its decision rests on these
// atomics, shared by all threads. Arming resets them, disarming stops the count and returns it,
// and the delete operators leave them alone.
std::atomic<bool> g_armed{false};
std::atomic<long long> g_count{0};
std::atomic<long long> g_fail_at{0};
std::atomic<bool> g_fired{false};

// Whether this allocation is the one to fail.
bool fail_this_one() {
  if (!g_armed.load(std::memory_order_acquire)) return false;
  // fetch_add returns the old value, so adding 1 gives each armed allocation its own number from
  // 1. After arming with 3, the first two succeed, the third fails and the fourth succeeds again.
  const long long n = g_count.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (n != g_fail_at.load(std::memory_order_acquire)) return false;
  g_fired.store(true, std::memory_order_release);
  return true;
}

// malloc(0) may return null, which the callers would take for a failed allocation.
void* take(std::size_t size) { return std::malloc(size > 0 ? size : 1); }

void* take_aligned(std::size_t size, std::size_t align) {
  // Zero would stay zero when rounded up to the alignment; a size of 20 with alignment 16 becomes
  // 32.
  if (size == 0) size = 1;
#ifdef _WIN32
  return _aligned_malloc(size, align);
#else
  // aligned_alloc wants a multiple of the alignment.
  return std::aligned_alloc(align, (size + align - 1) / align * align);
#endif
}

// Memory from _aligned_malloc must go back through _aligned_free, so the aligned deletes come here
// instead of calling free directly.
void give_aligned(void* p) {
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}

void* allocate(std::size_t size) {
  // A failure of the system's own allocation also ends in bad_alloc, but leaves g_fired unset.
  void* p = fail_this_one() ? nullptr : take(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate(std::size_t size, const std::nothrow_t&) noexcept {
  return fail_this_one() ? nullptr : take(size);
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  void* p = fail_this_one() ? nullptr : take_aligned(size, static_cast<std::size_t>(align));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return fail_this_one() ? nullptr : take_aligned(size, static_cast<std::size_t>(align));
}

}  // namespace

void arm_failing_new(long long n) {
  g_count.store(0);
  g_fail_at.store(n);
  g_fired.store(false);
  // Set last, so a thread that sees the flag also sees the cleared count and the new target.
  g_armed.store(true);
}

long long disarm_failing_new() {
  g_armed.store(false);
  return g_count.load();
}

// Disarming leaves this flag alone, so it can be asked before or after; the next arming clears it.
bool failing_new_fired() { return g_fired.load(); }

}  // namespace calvor::testing

using calvor::testing::allocate;
using calvor::testing::allocate_aligned;
using calvor::testing::give_aligned;

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& t) noexcept { return allocate(size, t); }
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept {
  return allocate(size, t);
}
void* operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t& t) noexcept {
  return allocate_aligned(size, a, t);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t& t) noexcept {
  return allocate_aligned(size, a, t);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The nothrow deletes run when a constructor throws after a nothrow new has supplied the memory.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { give_aligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { give_aligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { give_aligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { give_aligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { give_aligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  give_aligned(p);
}
