// Note names: "A4", "C#3", "Bb5" to Hz and back, on the 10-cent pitch scale.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/flags.h"
#include "freqtable/freqtable.h"

namespace calvor {

namespace {
// Twelve two-character cells from C; a natural note has a blank as its second character.
const char kNoteNames[] = "C C#D D#E F F#G G#A A#B ";
char g_note_name[32];
}  // namespace

double parse_note_name(const char* text, int offset) {
  if (text == nullptr) return 0.0;
  static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A ... G
  if (text[0] < 'A' || text[0] > 'G') return 0.0;
  int s = kSemitone[text[0] - 'A'];
  const char* octave_text = text + 1;
  if (text[1] == '#') {
    ++s;
    octave_text = text + 2;
  } else if (text[1] == 'b') {
    --s;
    octave_text = text + 2;
  }
  int o = 0;
  if (*octave_text == '\0' || !scan_int(octave_text, &o)) return 0.0;
  // 64-bit so that a huge (saturated) octave cannot overflow.
  const int64_t d = 10 * (static_cast<int64_t>(s) + 12 * static_cast<int64_t>(o) - 21) + offset;
  if (d < 0) return 55.0 * std::pow(2.0, static_cast<double>(d) / 120.0);
  if (d < kScaleSteps) return pitch_scale()[d];
  return 0.0;
}

void format_note_name_to(double f, char* buf, size_t size) {
  // q counts steps from four steps below C of octave 0, so that each semitone owns its own step,
  // the four below and the five above it: step 0 (A1) becomes q = 94, cell 9 (A), deviation 0.
  const int q = nearest_scale_index(f) + 94;
  const char* cell = kNoteNames + 2 * ((q / 10) % 12);
  char name[3] = {cell[0], cell[1] == ' ' ? '\0' : cell[1], '\0'};
  const int t = q % 10 - 4;
  const int octave = q / 120 + 1;
  if (t == 0) {
    std::snprintf(buf, size, "%s%d", name, octave);
  } else {
    std::snprintf(buf, size, "%s%d %+0.1f", name, octave, t * 0.1);
  }
}

const char* format_note_name(double f) {
  format_note_name_to(f, g_note_name, sizeof g_note_name);
  return g_note_name;
}

}  // namespace calvor
