// Calvor pitch analysis, the straightforward evaluation, kept as the yardstick: the optimised
// procedures in src/analysis must give the same tables. Same contracts as analysis/analysis.h,
// in calvor::reference.
//
// Every procedure reads channel 0 of channel-interleaved int16 samples of frame_count frames:
// frame f is element f * channels, and frames before 0 or from frame_count on read as 0. None
// of them keeps state between calls, so analyses of different samples may run side by side.
#pragma once

#include <cstdint>

#include "analysis/analysis.h"
#include "freqtable/freqtable.h"

namespace calvor {
namespace reference {

// Estimates and refines the pitch of channel 0 for every hop of 256 frames. samples are
// channel-interleaved int16 of frame_count frames (frames from frame_count on read as 0); r is
// the sample rate in Hz; keep_outliers (the flag I) leaves the hops far from the average as they
// are. On success *table holds frame_count / 256 + 2 entries of freq (Hz, 0 unvoiced) and amp, and
// freq_avg; returns false when no hop is voiced. Its progress lines, those of the optimised
// analysis, go to report (none when null).
bool estimate_pitch(const int16_t* samples, int frame_count, int channels, uint32_t r,
                    bool keep_outliers, FrequencyTable* table, const Reporter* report = nullptr);

// ---- Building blocks of the estimator -----------------------------------------------------------

// The window's length, the longest lag and how a frame is read are the contract's
// (analysis/analysis.h), not evaluations to check.
using calvor::channel0_at;
using calvor::kMaxLag;
using calvor::kWindowSize;

// Fills w[0..511] with the periodic Hann window 0.5 - 0.5 cos(2 pi j / 512).
void build_analysis_window(double* w);

// Writes count doubles to dst: channel 0 of frames start to start + count - 1 (start may be
// negative; frames outside the sample read as 0).
void fetch_channel0(double* dst, const int16_t* samples, int frame_count, int channels,
                    int64_t start, int count);

// Result of a lag search: lag (frames) with the smallest difference value, 0 when none is below
// 32768; dmin, that value (32768.0 when none is below it); mean_square, the mean of the squared
// difference values over all lags searched.
struct LagResult {
  int lag;
  double dmin;
  double mean_square;
};

// Windowed two-sided average magnitude difference of the window at hop position p (frames)
// against the frames L before and after it, for every lag L = lo ... hi (frames, both included;
// lo is raised to 1 and an empty range gives lag 0, dmin 32768, mean_square 0). w is the
// analysis window. On equal values the smaller lag wins.
LagResult lag_search(const int16_t* samples, int frame_count, int channels, int p, int lo, int hi,
                     const double* w);

// Lag range of stage i (0 ... 7) of the first pass: 1 + trunc(50 sqrt(2^i)) to
// trunc(50 sqrt(2^(i+1))) frames.
void stage_range(int i, int* lo, int* hi);

// First pass of one hop at position p (frames): the hop's level (windowed RMS of frames 1 and
// later, sample units) and its frequency (r / chosen lag in Hz, 0 when no stage finds a deep
// enough minimum). w is the analysis window; r the sample rate in Hz.
struct HopPitch {
  double freq;
  double amp;
};
HopPitch first_pass_hop(const int16_t* samples, int frame_count, int channels, int p, uint32_t r,
                        const double* w);

// The average and the correction pass are those of src/analysis (weighted_average_pitch,
// period_range, correct_pitch): they are the straightforward form already.

// ---- Refinement
// -----------------------------------------------------------------------------------

// Frames of channel 0 around one hop that the refinement interpolates.
constexpr int kRefineSpan = 2048;
// Candidate periods per entry.
constexpr int kRefineCandidates = 257;

// The natural cubic spline is src/analysis's one-by-one solution (natural_spline), the
// straightforward form already and checked against the spline's own conditions by its tests; the
// batched solver is checked against it.
using calvor::natural_spline;

// Sharpens every entry of freq[0..n] above 55 Hz (Hz, in place) to a fraction of a frame by
// comparing spline-interpolated segments one candidate period apart, over +/-50 cents; an entry
// whose best period lies beyond that range becomes 0. Entries whose candidates do not fit the
// 2048-frame span, and all entries if the work buffers cannot be had, stay as they are. r is
// the sample rate in Hz. One progress line per entry goes to report (none when null).
void refine_pitch(double* freq, int n, const int16_t* samples, int frame_count, int channels,
                  uint32_t r, const Reporter* report = nullptr);

}  // namespace reference
}  // namespace calvor
