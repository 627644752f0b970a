#include "common/vector_paths.h"
#include "driver/driver.h"
#include "platform/platform.h"

// The command line reaches the run as UTF-8 on every system; Windows hands it over as UTF-16.
// CALVOR_VECTOR caps the vector path before any work.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  calvor::cap_vector_path_from_environment();
  return calvor::run_program(argc, argv, calvor::run_calvor);
}
#else
int main(int argc, char** argv) {
  calvor::cap_vector_path_from_environment();
  return calvor::run_program(argc, argv, calvor::run_calvor);
}
#endif
