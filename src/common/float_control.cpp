// Reading and setting the floating-point control registers, the one place that knows them.
#include "common/float_control.h"

#include <cfenv>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define CALVOR_X86 1
#include <xmmintrin.h>
#elif defined(__aarch64__)
#define CALVOR_AARCH64 1
#endif

namespace calvor {

FloatControl float_control() {
  FloatControl c;
#if defined(CALVOR_X86)
  // SSE and x87 arithmetic have separate control registers on x86, so both are read; the other
  // branches leave x87 at its initial 0.
  c.simd = _mm_getcsr();
  __asm__ __volatile__("fnstcw %0" : "=m"(c.x87));
#elif defined(CALVOR_AARCH64)
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(c.simd));
#else
  c.simd = static_cast<uint64_t>(std::fegetround());
#endif
  return c;
}

void set_float_control(const FloatControl& control) {
#if defined(CALVOR_X86)
  // Loading MXCSR with a reserved bit set faults, so control should come from float_control or
  // standard_float_control.
  _mm_setcsr(static_cast<unsigned>(control.simd));
  __asm__ __volatile__("fldcw %0" : : "m"(control.x87));
#elif defined(CALVOR_AARCH64)
  __asm__ __volatile__("msr fpcr, %0" : : "r"(control.simd));
#else
  std::fesetround(static_cast<int>(control.simd));
#endif
}

FloatControl standard_float_control() {
  FloatControl c;
#if defined(CALVOR_X86)
  // Bits 7 to 12 mask the six exceptions; rounding bits 13 and 14, flush-to-zero and
  // denormals-are-zero stay clear.
  c.simd = 0x1F80;
  // 0x7F masks the exceptions; 0x300 selects the 64-bit significand.
  c.x87 = 0x037F;
#elif defined(CALVOR_AARCH64)
  c.simd = 0;
#else
  c.simd = static_cast<uint64_t>(FE_TONEAREST);
#endif
  return c;
}

}  // namespace calvor
