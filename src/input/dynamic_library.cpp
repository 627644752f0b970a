/*
 * Wraps the POSIX loading and directory calls, reporting failure as null, false or an empty
 * string.
 */
#include "input/dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

namespace calvor {

// RTLD_NOW makes an unresolved symbol fail here, not at a later call.
void* library_open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* library_symbol(void* library, const char* name) { return dlsym(library, name); }

void library_close(void* library) { dlclose(library); }

bool change_directory(const char* path) { return chdir(path) == 0; }

std::string current_directory() {
  std::vector<char> buf(256);
  // Any failure, not only a short buffer, doubles the size until one above 1 MiB fails too.
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (buf.size() > (size_t{1} << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

}  // namespace calvor
