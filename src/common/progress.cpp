/*
 * Sends printf-style text to standard output behind one process-wide atomic flag, tested before
 * the arguments are touched, so a switched-off call formats nothing.
 */
#include "common/progress.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace calvor {

namespace {
std::atomic<bool> g_progress_enabled{true};
}

void set_progress_enabled(bool enabled) { g_progress_enabled.store(enabled); }

int progress_printf(const char* format, ...) {
  if (!g_progress_enabled.load(std::memory_order_relaxed)) return 0;
  va_list args;
  va_start(args, format);
  const int n = std::vprintf(format, args);
  va_end(args);
  return n;
}

}  // namespace calvor
