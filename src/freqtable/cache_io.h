// Whole-file reads and atomic replacement of the cache files (internal to the frequency tables).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace calvor {

// Reads the whole file at name into *bytes; false when it cannot be opened or read.
bool read_whole_file(const std::string& name, std::vector<uint8_t>* bytes);

// Writes size bytes to a new temporary file in the folder of name, then renames it into place,
// so that name never holds a partial file. On any failure the temporary file is removed and the
// result is false.
bool write_file_atomically(const std::string& name, const void* data, size_t size);

}  // namespace calvor
