// The note's base frequency from the tone argument.
#include "common/flags.h"
#include "core/core.h"
#include "freqtable/freqtable.h"

namespace calvor {

double tone_frequency(const char* tone, int transpose, double freq_avg) {
  double f = parse_note_name(tone, transpose);
  if (f == 0.0) {
    // Not a note name: a percentage of the sample's own average pitch.
    double percent = 100.0;
    scan_real(tone, &percent);
    f = (percent * freq_avg) * 0.01;
  }
  return f;
}

}  // namespace calvor
