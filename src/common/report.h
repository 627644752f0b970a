// Calvor common: where the core's progress and diagnostic lines go.
//
// The core never prints: every line it has to say goes to the Reporter its caller passes. The
// command line passes one that prints on standard output, which gives exactly the lines calvor
// has always printed; a library caller may collect them; the tools and most tests pass none.
#pragma once

#include <cstddef>

#include "platform/printf_format.h"

namespace calvor {

// A sink for text. write receives the bytes of one or more lines (no terminating zero), with
// context as given; a Reporter without write, or a null Reporter pointer, drops everything.
struct Reporter {
  void (*write)(void* context, const char* text, size_t size) = nullptr;
  void* context = nullptr;
};

// The reporter that prints on standard output.
const Reporter* stdout_reporter();

// True when r takes text, so that callers can skip formatting lines nobody reads.
inline bool reporting(const Reporter* r) { return r != nullptr && r->write != nullptr; }

// Hands the zero-terminated text to r.
void report_text(const Reporter* r, const char* text);
// Formats as printf and hands the result to r; formats nothing when r takes no text.
void report_printf(const Reporter* r, const char* format, ...) CALVOR_PRINTF_FORMAT(2, 3);

}  // namespace calvor
