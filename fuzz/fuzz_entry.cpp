// libFuzzer entry of one fuzz target; CALVOR_FUZZ_BODY names its body.
#include <cstdio>

#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  calvor::fuzz::fuzz_setup();
  // The readers and the run print on standard output; libFuzzer reports on standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return calvor::fuzz::CALVOR_FUZZ_BODY(data, size);
}
