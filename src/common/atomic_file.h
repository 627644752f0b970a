// Calvor common: replacing a file so that no reader ever sees half of it.
#pragma once

#include <cstddef>

namespace calvor {

// Writes size bytes as the file at path. The bytes go to a new temporary file beside the target,
// which is renamed into place only when complete; on any failure it is removed and the target is
// left as it was. A symbolic link keeps being a link: the file it points at is replaced. A device
// or a pipe named as the target is written into directly (a rename would replace the device).
// With durable, the data reaches the disk before the rename, so a crash cannot leave an empty file
// under the name. Returns whether the file was written.
bool write_file_atomically(const char* path, const void* data, size_t size, bool durable);

}  // namespace calvor
