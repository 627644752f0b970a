// Reading the positional arguments: each number keeps one preset when its argument is absent and
// another when the argument is present but does not read as a number.
#include <cmath>

#include "common/flags.h"
#include "core/core.h"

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

double volume_curve(double v, bool plain_percentage) {
  if (v > 200.0) v = 200.0;
  if (!(v > 0.0)) return 0.0;
  if (plain_percentage) return v * 0.01;
  return std::pow(2.0, (0.06 - v * 0.0002) * (v - 100.0));
}

void apply_argument_values(const ArgumentValues& v, const FlagSettings& flags, RunArguments* a) {
  double velocity = v.velocity;
  if (velocity > 200.0) velocity = 200.0;
  if (velocity < 0.0) velocity = 0.0;
  a->velocity_factor = std::pow(2.0, (velocity - 100.0) * 0.01);
  a->offset_samples = std::trunc(v.offset_ms * kSamplesPerMs);
  a->length_req = v.length_req;
  a->fixed_length = v.fixed_length;
  a->endblank = v.endblank;
  // A left-out volume is 100, which every curve maps to exactly 1.
  a->volume_factor = volume_curve(v.volume, flags.plain_volume);
  double modulation = v.modulation;
  if (modulation > 200.0) modulation = 200.0;
  if (modulation < -100.0) modulation = -100.0;
  a->modulation_factor = modulation * 0.01;
}

void read_argument_values(int argc, char** argv, ArgumentValues* values) {
  ArgumentValues& v = *values;
  v.velocity = real_argument(argc, argv, 4, 100.0, 100.0);
  // Absent means no offset; unreadable means the customary 22 ms lead-in.
  v.offset_ms = real_argument(argc, argv, 6, 0.0, 22.0);
  v.length_req = real_argument(argc, argv, 7, 1000.0, 1000.0);
  v.fixed_length = real_argument(argc, argv, 8, 120.0, 120.0);
  v.endblank = real_argument(argc, argv, 9, 44.0, 44.0);
  v.volume = real_argument(argc, argv, 10, 100.0, 100.0);
  v.modulation = real_argument(argc, argv, 11, 100.0, 100.0);
}

bool read_arguments(int argc, char** argv, NoteJob* job) {
  if (argc - 1 < 4) return false;
  const FlagSettings flags = read_flag_settings(argc - 1 >= 5 ? argv[5] : "");
  RunArguments a;
  a.outfile = argv[2];
  a.tone = argv[3];
  ArgumentValues v;
  read_argument_values(argc, argv, &v);
  apply_argument_values(v, flags, &a);
  if (argc - 1 >= 13) {
    a.tempo = argv[12];
    a.bend = argv[13];
  }
  job->infile = argv[1];
  job->flags = flags;
  job->args = a;
  return true;
}

}  // namespace calvor
