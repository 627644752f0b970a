// Calvor common: finding a flag letter in a flag text, and the number scans that every subsystem
// uses. Only the flag reading (flag_settings.h) looks letters up; everything else takes its record.
//
// A flag is one character found by its first occurrence anywhere in the flag string (case
// matters), optionally followed directly by a number. Numbers are read the way the C formatted
// scan reads "%d" and "%lf" (leading white space skipped, a sign allowed), with two hardenings:
// an integer too large for int saturates instead of overflowing, and a real that reads as NaN or
// an infinity counts as unreadable.
#pragma once

namespace calvor {

// Returns a pointer to the character just after the first occurrence of c in flags, or nullptr
// when c does not occur (or flags is nullptr).
const char* flag_find(const char* flags, char c);

// "%d": skips leading white space, reads an optional sign and at least one digit. Returns false
// when no integer reads (then *value is untouched). Values outside int saturate.
bool scan_int(const char* text, int* value);
// "%lf": as the C library's strtod. Returns false (and leaves *value) when nothing reads or the
// number is NaN or infinite.
bool scan_real(const char* text, double* value);

}  // namespace calvor
