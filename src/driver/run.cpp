// Placeholder: the driver is being written.
#include <cstdio>

#include "driver/driver.h"

namespace calvor {

int run_calvor(int, char**) {
  std::printf("Calvor Ver0.11 test\n");
  return 9;
}

}  // namespace calvor
