// Calvor pitch analysis: computes a sample's FrequencyTable when no cache file provides one.
#pragma once

#include <cstdint>

#include "freqtable/freqtable.h"

namespace calvor {

// Estimates and refines the pitch of channel 0 for every hop of 256 frames. samples are
// channel-interleaved int16 of frame_count frames (frames from frame_count on read as 0); r is
// the sample rate in Hz; flags is the flag string (flag I). On success *table holds
// frame_count / 256 + 2 entries of freq (Hz, 0 unvoiced) and amp, and freq_avg; returns false
// when no hop is voiced. Prints its progress lines.
bool estimate_pitch(const int16_t* samples, int frame_count, int channels, uint32_t r,
                    const char* flags, FrequencyTable* table);

}  // namespace calvor
