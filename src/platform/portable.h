// Calvor platform layer internals: the parts that are the same on every system, shared by
// posix.cpp and windows.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace calvor {

// Temporary files are named ".calvor-", eight random letters and digits and ".tmp": short and of
// fixed length whatever the target's name, so any name that fits the file system works, and of a
// form no person picks for a file of their own.
constexpr const char kTemporaryPrefix[] = ".calvor-";
constexpr int kTemporaryRandomChars = 8;
constexpr const char kTemporarySuffix[] = ".tmp";
// A temporary older than this belongs to no run in progress (no run takes that long).
constexpr long kStaleTemporarySeconds = 600;

// One write in kSweepEvery, at random, looks for temporaries of killed runs in its folder: listing
// a folder of thousands of notes at every write would cost more than rendering the note, and
// such leftovers are rare.
constexpr int kSweepEvery = 16;
// True for about one call in kSweepEvery.
bool time_to_sweep_temporaries();

// A new temporary name (without folder); salt (the process id) keeps processes apart.
std::string make_temporary_name(uint64_t salt);
// True when name (without folder) has the temporary naming.
bool is_temporary_name(const char* name);

// The runnable count of a /proc/loadavg text ("0.52 0.58 0.59 3/1024 4321": the 3); -1 when the
// text has no such field.
int runnable_of_loadavg(const char* text);

// The argument record over texts (argv points into its own copy).
Utf8Arguments arguments_of(std::vector<std::string> texts);

// In an environment block of "NAME=value" texts ending in a null, the value of the first entry
// whose name equals name without regard to ASCII case; null when there is none.
const char* environment_value(char* const* environment, const char* name);
const wchar_t* environment_value(const wchar_t* const* environment, const wchar_t* name);

}  // namespace calvor
