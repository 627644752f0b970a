// The note's base frequency from the tone argument.
#include "common/flags.h"
#include "core/core.h"
#include "freqtable/freqtable.h"

namespace calvor {

double tone_frequency(const char* tone, const char* flags, double freq_avg) {
  int t = 0;
  flag_int(flags, 't', &t);
  double f = parse_note_name(tone, t);
  if (f == 0.0) {
    // Not a note name: a percentage of the sample's own average pitch.
    double percent = 100.0;
    scan_real(tone, &percent);
    f = (percent * freq_avg) * 0.01;
  }
  return f;
}

}  // namespace calvor
