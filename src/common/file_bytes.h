// Calvor common: reading a whole input file into memory.
#pragma once

#include <cstdint>
#include <vector>

namespace calvor {

// Reads the file at path into *bytes (appended to what it holds), never more than the size the
// file reports when opened, so that a device or an endless stream cannot make the read go on and
// allocate without bound; a stream without a size (a pipe) is not read. Returns false when the
// file cannot be opened, has no size, or a read fails.
bool read_file_bytes(const char* path, std::vector<uint8_t>* bytes);

}  // namespace calvor
