// Which vector path runs: decided once from the processor, capped by the programs and by tests.
#include "common/vector_paths.h"

#include <atomic>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace calvor {

namespace {

VectorPath detect() { return widest_path(processor_features()); }

VectorPath narrower(VectorPath a, VectorPath b) { return (a < b) ? a : b; }

// Read by concurrent analyses, written only by tests between runs.
std::atomic<int> g_cap{static_cast<int>(VectorPath::k512)};

}  // namespace

VectorPath widest_path(const CpuFeatures& f) {
  // The 512-bit kernels also use AVX2 and FMA, and AVX-512VL (their narrower stages).
  const bool avx2 = f.avx2 && f.fma;
  if (avx2 && f.avx512f && f.avx512vl) return VectorPath::k512;
  if (avx2) return VectorPath::k256;
  if (f.sse2 || f.neon) return VectorPath::k128;
  return VectorPath::kPlain;
}

VectorPath processor_vector_path() {
  // Evaluated once; a constant afterwards.
  static const VectorPath path = detect();
  return path;
}

VectorPath vector_path() {
  return narrower(processor_vector_path(),
                  static_cast<VectorPath>(g_cap.load(std::memory_order_relaxed)));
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

bool vector_path_from_name(const char* name, VectorPath* path) {
  for (int p = 0; p <= 3; ++p) {
    if (std::strcmp(name, vector_path_name(static_cast<VectorPath>(p))) == 0) {
      *path = static_cast<VectorPath>(p);
      return true;
    }
  }
  return false;
}

void cap_vector_path_from_environment() {
  std::string name;
  VectorPath cap;
  if (find_environment("CALVOR_VECTOR", &name) && vector_path_from_name(name.c_str(), &cap)) {
    set_vector_path_cap(cap);
  }
}

}  // namespace calvor
