// calvor-manifest OUTFILE: writes the host manifest (calvor.yaml) to OUTFILE. Run by the build;
// not installed.
#include <cstdio>
#include <string>

#include "common/flag_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: calvor-manifest OUTFILE\n");
    return 2;
  }
  const std::string text = calvor::flag_manifest_yaml();
  // Binary mode: LF line ends on every system.
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "calvor-manifest: %s not written in full\n", argv[1]);
    return 1;
  }
  return 0;
}
