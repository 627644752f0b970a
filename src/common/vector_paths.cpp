// Which vector path runs: decided once from the processor and CALVOR_VECTOR, cappable for tests.
#include "common/vector_paths.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace calvor {

namespace {

VectorPath detect() { return widest_path(processor_features()); }

// CALVOR_VECTOR's cap; no cap (k512) when unset or not one of the four names.
VectorPath environment_cap() {
  const char* v = std::getenv("CALVOR_VECTOR");
  if (v == nullptr) return VectorPath::k512;
  for (int p = 0; p <= 3; ++p) {
    if (std::strcmp(v, vector_path_name(static_cast<VectorPath>(p))) == 0) {
      return static_cast<VectorPath>(p);
    }
  }
  return VectorPath::k512;
}

VectorPath narrower(VectorPath a, VectorPath b) { return (a < b) ? a : b; }

// Read by concurrent analyses, written only by tests between runs.
std::atomic<int> g_cap{static_cast<int>(VectorPath::k512)};

VectorPath chosen() {
  // Evaluated once; a constant afterwards.
  static const VectorPath path = narrower(detect(), environment_cap());
  return path;
}

}  // namespace

VectorPath widest_path(const CpuFeatures& f) {
  // The 512-bit kernels also use AVX2 and FMA (their narrower stages).
  const bool avx2 = f.avx2 && f.fma;
  if (avx2 && f.avx512f) return VectorPath::k512;
  if (avx2) return VectorPath::k256;
  if (f.sse2 || f.neon) return VectorPath::k128;
  return VectorPath::kPlain;
}

VectorPath processor_vector_path() {
  static const VectorPath path = detect();
  return path;
}

VectorPath vector_path() {
  return narrower(chosen(), static_cast<VectorPath>(g_cap.load(std::memory_order_relaxed)));
}

VectorPath set_vector_path_cap(VectorPath cap) {
  g_cap.store(static_cast<int>(cap), std::memory_order_relaxed);
  return vector_path();
}

const char* vector_path_name(VectorPath path) {
  switch (path) {
    case VectorPath::kPlain:
      return "plain";
    case VectorPath::k128:
      return "128";
    case VectorPath::k256:
      return "256";
    case VectorPath::k512:
      return "512";
  }
  return "plain";
}

bool avx2_paths_active() {
  return CALVOR_HAVE_AVX2_PATHS != 0 && vector_path() >= VectorPath::k256;
}

}  // namespace calvor
