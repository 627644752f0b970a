// A thin layer over the platform's dynamic loading and current-directory calls, so that the
// provider loader holds no platform code of its own.
#pragma once

#include <string>

namespace calvor {

// Loads the shared library at path; null on failure (no message).
void* library_open(const char* path);
// Address of the export called name, or null when it is absent.
void* library_symbol(void* library, const char* name);
// Releases a library from library_open.
void library_close(void* library);
// Makes path the process's current directory; false when that fails.
bool change_directory(const char* path);
// The process's current directory, or empty when it cannot be had.
std::string current_directory();

}  // namespace calvor
