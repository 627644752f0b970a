#include "lib/call_environment.h"

#include <cfenv>
#include <clocale>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define CALVOR_X86 1
#include <xmmintrin.h>
#elif defined(__aarch64__)
#define CALVOR_AARCH64 1
#endif

#if !defined(_WIN32)
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#endif

namespace calvor {

namespace {

#if defined(CALVOR_X86)
// All exceptions masked, round to nearest, neither flush-to-zero nor denormals-are-zero.
constexpr unsigned kMxcsr = 0x1F80;
// Extended precision, round to nearest, all exceptions masked: the word a program starts with
// on Linux and under the MinGW-w64 run-time, and so the one the command line computes in.
constexpr uint16_t kX87Control = 0x037F;

uint16_t x87_control() {
  uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
void set_x87_control(uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }
#endif

#if defined(CALVOR_AARCH64)
uint64_t fpcr() {
  uint64_t v = 0;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
  return v;
}
void set_fpcr(uint64_t v) { __asm__ __volatile__("msr fpcr, %0" : : "r"(v)); }
#endif

#if !defined(_WIN32)
// The "C" locale, made once and kept for the life of the process.
locale_t c_locale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}
#endif

}  // namespace

CallEnvironment::CallEnvironment() {
#if defined(CALVOR_X86)
  fp_control_ = _mm_getcsr();
  x87_control_ = x87_control();
  _mm_setcsr(kMxcsr);
  set_x87_control(kX87Control);
#elif defined(CALVOR_AARCH64)
  fp_control_ = fpcr();
  set_fpcr(0);
#else
  fp_control_ = static_cast<uint64_t>(std::fegetround());
  std::fesetround(FE_TONEAREST);
#endif

#if defined(_WIN32)
  // A locale of this thread's own, set to "C" for the call; the mode goes back afterwards, and
  // with it the locale the thread had. A C run-time without locales per thread (msvcrt.dll
  // answers -1) has only the process's, which the call must not change: it is left alone there.
  // Hosts built against another run-time set that one's locale, not this library's.
  locale_mode_ = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
  if (locale_mode_ != _ENABLE_PER_THREAD_LOCALE && locale_mode_ != _DISABLE_PER_THREAD_LOCALE) {
    return;
  }
  if (locale_mode_ == _ENABLE_PER_THREAD_LOCALE) {
    const char* before = std::setlocale(LC_ALL, nullptr);
    if (before != nullptr && std::strlen(before) < sizeof locale_name_)
      std::memcpy(locale_name_, before, std::strlen(before) + 1);
  }
  locale_set_ = std::setlocale(LC_ALL, "C") != nullptr;
#else
  const locale_t c = c_locale();
  if (c != static_cast<locale_t>(nullptr)) {
    locale_ = uselocale(c);
    locale_set_ = true;
  }
#endif
}

CallEnvironment::~CallEnvironment() {
#if defined(_WIN32)
  if (locale_set_ && locale_name_[0] != '\0') std::setlocale(LC_ALL, locale_name_);
  if (locale_mode_ == _DISABLE_PER_THREAD_LOCALE) _configthreadlocale(_DISABLE_PER_THREAD_LOCALE);
#else
  if (locale_set_) uselocale(static_cast<locale_t>(locale_));
#endif

#if defined(CALVOR_X86)
  set_x87_control(x87_control_);
  _mm_setcsr(static_cast<unsigned>(fp_control_));
#elif defined(CALVOR_AARCH64)
  set_fpcr(fp_control_);
#else
  std::fesetround(static_cast<int>(fp_control_));
#endif
}

}  // namespace calvor
