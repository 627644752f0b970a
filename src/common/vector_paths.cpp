// Whether the wide-register loops run: decided once from the processor, switchable for tests.
#include "common/vector_paths.h"

#include <atomic>

namespace calvor {

namespace {

bool cpu_has_avx2() {
#if CALVOR_HAVE_AVX2_PATHS
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
#else
  return false;
#endif
}

// Read by concurrent analyses, written only by tests between runs.
std::atomic<bool> g_avx2_wanted{true};

}  // namespace

bool avx2_paths_active() {
  // Evaluated once; a constant afterwards.
  static const bool has = cpu_has_avx2();
  return has && g_avx2_wanted.load(std::memory_order_relaxed);
}

bool set_avx2_paths(bool wanted) {
  g_avx2_wanted.store(wanted, std::memory_order_relaxed);
  return avx2_paths_active();
}

}  // namespace calvor
