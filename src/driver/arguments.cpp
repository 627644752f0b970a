// Reading the positional arguments: each number keeps one preset when its argument is absent and
// another when the argument is present but does not read as a number.
#include <cmath>

#include "common/flags.h"
#include "driver/driver.h"

namespace calvor {

namespace {

// The real number of argument pos (1-based after the program name): absent_value when there are
// fewer arguments, unreadable_value when it does not read as a finite number.
double real_argument(int argc, char** argv, int pos, double absent_value, double unreadable_value) {
  if (argc - 1 < pos) return absent_value;
  double v = unreadable_value;
  scan_real(argv[pos], &v);
  return v;
}

}  // namespace

double volume_curve(double v, const char* flags) {
  if (v > 200.0) v = 200.0;
  if (!(v > 0.0)) return 0.0;
  if (flag_present(flags, '$')) return v * 0.01;
  return std::pow(2.0, (0.06 - v * 0.0002) * (v - 100.0));
}

bool read_arguments(int argc, char** argv, RunArguments* args) {
  if (argc - 1 < 4) return false;
  RunArguments a;
  a.infile = argv[1];
  a.outfile = argv[2];
  a.tone = argv[3];
  a.flags = argc - 1 >= 5 ? argv[5] : "";

  double velocity = real_argument(argc, argv, 4, 100.0, 100.0);
  if (velocity > 200.0) velocity = 200.0;
  if (velocity < 0.0) velocity = 0.0;
  a.velocity_factor = std::pow(2.0, (velocity - 100.0) * 0.01);

  // Absent means no offset; unreadable means the customary 22 ms lead-in.
  const double offset_ms = real_argument(argc, argv, 6, 0.0, 22.0);
  a.offset_samples = std::trunc(offset_ms * kSamplesPerMs);

  a.length_req = real_argument(argc, argv, 7, 1000.0, 1000.0);
  a.fixed_length = real_argument(argc, argv, 8, 120.0, 120.0);
  a.endblank = real_argument(argc, argv, 9, 44.0, 44.0);

  if (argc - 1 >= 10) {
    double volume = 100.0;
    scan_real(argv[10], &volume);
    a.volume_factor = volume_curve(volume, a.flags);
  } else {
    a.volume_factor = 1.0;
  }

  double modulation = real_argument(argc, argv, 11, 100.0, 100.0);
  if (modulation > 200.0) modulation = 200.0;
  if (modulation < -100.0) modulation = -100.0;
  a.modulation_factor = modulation * 0.01;

  if (argc - 1 >= 13) {
    a.tempo = argv[12];
    a.bend = argv[13];
  }
  *args = a;
  return true;
}

}  // namespace calvor
