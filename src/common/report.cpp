/*
 * Passes text, plain or formatted as by printf, to the caller's sink, and supplies the sink that
 * writes to standard output.
 */
#include "common/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace calvor {

namespace {

void write_stdout(void*, const char* text, size_t size) { std::fwrite(text, 1, size, stdout); }

const Reporter kStdoutReporter = {write_stdout, nullptr};

}  // namespace

const Reporter* stdout_reporter() { return &kStdoutReporter; }

void report_text(const Reporter* r, const char* text) {
  if (reporting(r)) r->write(r->context, text, std::strlen(text));
}

void report_printf(const Reporter* r, const char* format, ...) {
  if (!reporting(r)) return;
  // Progress lines are short; a longer one (a long file name) takes a second pass.
  char small[256];
  va_list args;
  va_start(args, format);
  // The first vsnprintf consumes args, so the second pass needs this copy.
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  // n leaves out the terminating zero: 255 characters fit small, 256 need the second pass; a
  // negative n (format error) writes nothing.
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    r->write(r->context, small, static_cast<size_t>(n));
  } else if (n > 0) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), format, again);
    r->write(r->context, big.data(), static_cast<size_t>(n));
  }
  va_end(again);
}

}  // namespace calvor
