// Processor features from CPUID/XGETBV (x86) or the architecture (aarch64), read once.
#include "common/cpu_features.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define CALVOR_READ_CPUID 1
#include <cpuid.h>
#else
#define CALVOR_READ_CPUID 0
#endif

#if CALVOR_READ_CPUID && defined(__APPLE__)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

namespace calvor {

namespace {

constexpr bool bit(std::uint64_t word, int n) { return ((word >> n) & 1U) != 0; }

#if CALVOR_READ_CPUID
// XGETBV as an instruction, not the intrinsic: GCC accepts _xgetbv only under -mxsave.
std::uint64_t read_xcr0() {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

CpuidWords read_cpuid() {
  CpuidWords w;
  w.max_leaf = static_cast<std::uint32_t>(__get_cpuid_max(0, nullptr));
  if (w.max_leaf < 1) return w;
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(1, a, b, c, d);
  w.leaf1_ecx = c;
  w.leaf1_edx = d;
  if (w.max_leaf >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    w.leaf7_ebx = b;
  }
  // XGETBV faults unless the OS has turned it on (OSXSAVE).
  if (bit(w.leaf1_ecx, 27)) w.xcr0 = read_xcr0();
#if defined(__APPLE__)
  int on = 0;
  size_t size = sizeof on;
  w.os_avx512 =
      (sysctlbyname("hw.optional.avx512f", &on, &size, nullptr, 0) == 0 && on != 0) ? 1 : 0;
#endif
  return w;
}
#endif

CpuFeatures detect() {
#if CALVOR_READ_CPUID
  return features_from_cpuid(read_cpuid());
#else
  CpuFeatures f;
#if defined(__aarch64__)
  f.neon = true;
#endif
  return f;
#endif
}

}  // namespace

CpuFeatures features_from_cpuid(const CpuidWords& w) {
  CpuFeatures f;
  if (w.max_leaf < 1) return f;
  f.sse2 = bit(w.leaf1_edx, 26);
  // The XMM and YMM halves saved by the OS (XCR0 bits 1 and 2).
  const bool ymm_state = bit(w.leaf1_ecx, 27) && (w.xcr0 & 0x6U) == 0x6U;
  const bool avx = ymm_state && bit(w.leaf1_ecx, 28);
  if (!avx) return f;
  const std::uint32_t leaf7 = (w.max_leaf >= 7) ? w.leaf7_ebx : 0;
  f.fma = bit(w.leaf1_ecx, 12);
  f.avx2 = bit(leaf7, 5);
  // The opmask, upper ZMM halves and ZMM16-31 (XCR0 bits 5 to 7), or Apple's word for them.
  const bool zmm_state = (w.os_avx512 >= 0) ? (w.os_avx512 != 0) : (w.xcr0 & 0xE0U) == 0xE0U;
  f.avx512f = zmm_state && bit(leaf7, 16);
  f.avx512vl = f.avx512f && bit(leaf7, 31);
  return f;
}

const CpuFeatures& processor_features() {
  static const CpuFeatures features = detect();
  return features;
}

}  // namespace calvor
