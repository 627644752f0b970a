// The bodies of the fuzz targets. Each takes one input and returns 0; a broken invariant aborts
// (so libFuzzer, and the regression test that replays saved inputs, see it as a crash). They
// print nothing themselves, but the readers' own messages go to standard output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace calvor::fuzz {

// WAVE file image through parse_wave.
int fuzz_wave_reader(const uint8_t* data, size_t size);
// AIFF file image through parse_aiff, read_aiff_chunk and the status messages.
int fuzz_aiff_reader(const uint8_t* data, size_t size);
// Binary cache-file image through parse_frq_image and the padding of short tables.
int fuzz_frq_file(const uint8_t* data, size_t size);
// Text cache-file image through parse_frt_text, with the note names of what it read.
int fuzz_frt_file(const uint8_t* data, size_t size);
// A provider module's frequency-table image, its count made to match the bytes it holds.
int fuzz_module_table(const uint8_t* data, size_t size);
// Tempo and pitch-bend texts through decode_pitch_bend and make_pitch_curve.
int fuzz_pitch_bend(const uint8_t* data, size_t size);
// Argument vector and flag string through the argument reading, the timing plan, the tone, the
// engine settings, the frame-size choice and the volume curve.
int fuzz_arguments(const uint8_t* data, size_t size);
// A whole note from a WAVE sample (first byte: which of a few fixed argument sets).
int fuzz_whole_note(const uint8_t* data, size_t size);

// Called once before the first input: progress lines off.
void fuzz_setup();

// Aborts with a message on standard error when cond is false.
void fuzz_require(bool cond, const char* what);

}  // namespace calvor::fuzz
