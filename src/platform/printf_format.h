// Marks a function that takes a printf format, so that the compiler checks its calls. On MinGW
// the plain "printf" archetype means the old Microsoft runtime's formats (no %zu, no %lld);
// the C library there is the C99 one (__USE_MINGW_ANSI_STDIO), so the checks must follow that.
#pragma once

#if defined(__MINGW32__)
#define CALVOR_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define CALVOR_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#endif
