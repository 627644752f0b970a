// Calvor: what the processor (and the OS's saving of its registers) lets the vector paths use.
//
// Read once, in one place: CPUID and XGETBV on x86 (the OS must have enabled the YMM and ZMM
// state, not only the processor have the instructions), sysctl on Apple's x86 systems for
// AVX-512, whose state macOS enables only at a thread's first use. Every aarch64 processor has
// NEON.
#pragma once

#include <cstdint>

namespace calvor {

// The features the kernels choose between. Each is true only when usable: the instructions are
// there and the OS saves the registers they need.
struct CpuFeatures {
  bool sse2 = false;
  bool avx2 = false;
  bool fma = false;
  bool avx512f = false;
  bool avx512vl = false;  // AVX-512 on 128- and 256-bit registers, and all 32 of them there
  bool neon = false;
};

// The raw words the x86 features come from.
struct CpuidWords {
  std::uint32_t max_leaf = 0;   // CPUID leaf 0, EAX
  std::uint32_t leaf1_ecx = 0;  // CPUID leaf 1
  std::uint32_t leaf1_edx = 0;
  std::uint32_t leaf7_ebx = 0;  // CPUID leaf 7 subleaf 0; ignored when max_leaf < 7
  std::uint64_t xcr0 = 0;       // XGETBV(0); ignored unless leaf 1 says OSXSAVE
  // Apple's answer for AVX-512 (sysctl hw.optional.avx512f): -1 where the system gives none and
  // XCR0 tells the truth; 0 or 1 replaces XCR0's ZMM bits, which there read clear until first use.
  int os_avx512 = -1;
};

// The usable x86 features the words describe (neon stays false). A pure function, for tests.
CpuFeatures features_from_cpuid(const CpuidWords& words);

// This processor's features, read on the first call and constant afterwards; thread-safe.
const CpuFeatures& processor_features();

}  // namespace calvor
