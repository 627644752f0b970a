// Atomic replacement of the cache files (internal to the frequency tables).
#pragma once

#include <cstddef>
#include <string>

namespace calvor {

// Writes size bytes to a new temporary file in the folder of name, then renames it into place,
// so that name never holds a partial file. On any failure the temporary file is removed and the
// result is false.
bool write_file_atomically(const std::string& name, const void* data, size_t size);

}  // namespace calvor
