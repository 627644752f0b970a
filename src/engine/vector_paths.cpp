// Whether the wide-register loops run: decided once from the processor, switchable for tests.
#include "engine/vector_paths.h"

namespace calvor {

namespace {

bool cpu_has_avx2() {
#if CALVOR_HAVE_AVX2_PATHS
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
#else
  return false;
#endif
}

bool g_avx2_wanted = true;

}  // namespace

bool engine_avx2_active() {
  static const bool has = cpu_has_avx2();
  return has && g_avx2_wanted;
}

bool set_engine_avx2(bool wanted) {
  g_avx2_wanted = wanted;
  return engine_avx2_active();
}

}  // namespace calvor
