// Shared pieces of the fuzz targets.
#include <cstdio>
#include <cstdlib>

#include "freqtable/freqtable.h"
#include "fuzz_bodies.h"

namespace calvor::fuzz {

void fuzz_setup() { build_pitch_scale(); }

void fuzz_require(bool cond, const char* what) {
  if (cond) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

}  // namespace calvor::fuzz
