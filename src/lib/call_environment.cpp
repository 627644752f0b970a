#include "lib/call_environment.h"

#include <clocale>
#include <cstring>

#if !defined(_WIN32)
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#endif

namespace calvor {

namespace {

#if !defined(_WIN32)
// The "C" locale, made once and kept for the life of the process.
locale_t c_locale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}
#endif

}  // namespace

CallEnvironment::CallEnvironment() {
  float_control_ = float_control();
  set_float_control(standard_float_control());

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

  set_float_control(float_control_);
}

}  // namespace calvor
