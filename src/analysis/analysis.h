// Calvor pitch analysis: computes a sample's FrequencyTable when no cache file provides one.
//
// Every procedure reads channel 0 of channel-interleaved int16 samples of frame_count frames:
// frame f is element f * channels, and frames before 0 or from frame_count on read as 0. None
// of them keeps state between calls, so analyses of different samples may run side by side.
#pragma once

#include <cstdint>
#include <vector>

#include "common/report.h"
#include "freqtable/freqtable.h"

namespace calvor {

// Estimates and refines the pitch of channel 0 for every hop of 256 frames. samples are
// channel-interleaved int16 of frame_count frames (frames from frame_count on read as 0); r is
// the sample rate in Hz; keep_outliers (the flag I) leaves the hops far from the average as they
// are (correct_pitch). On success *table holds frame_count / 256 + 2 entries of freq (Hz, 0
// unvoiced) and amp, and freq_avg; returns false when no hop is voiced or the table's arrays
// cannot be had, and throws std::bad_alloc when the rest of its memory cannot. Its lines go to
// report (none when null), always from the calling thread. threads: 1 the calling thread alone, 0
// the processor's choice, n at most n (common/workers.h); the table and the lines are the same for
// every count.
bool estimate_pitch(const int16_t* samples, int frame_count, int channels, uint32_t r,
                    bool keep_outliers, FrequencyTable* table, const Reporter* report = nullptr,
                    int threads = 1);

// ---- Building blocks of the estimator -----------------------------------------------------------

// Length in frames of the analysis window of a hop (frames p - 128 to p + 383).
constexpr int kWindowSize = 512;
// Longest lag a correction pass searches; far beyond any voice's period. Keeps a search finite
// and its frame arithmetic in range whatever the table holds.
constexpr int kMaxLag = 65536;

// Fills w[0..511] with the periodic Hann window 0.5 - 0.5 cos(2 pi j / 512).
void build_analysis_window(double* w);

// Channel 0 of frame f (0.0 outside 0 <= f < frame_count).
inline double channel0_at(const int16_t* samples, int frame_count, int channels, int64_t f) {
  return (f >= 0 && f < frame_count) ? static_cast<double>(samples[f * channels]) : 0.0;
}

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

// Most lags whose difference sums are formed side by side (a lag search may compute up to
// kLagLanes - 1 lags beyond hi and discard them).
constexpr int kLagLanes = 32;

// Frames on each side of the window that a search up to lag hi reads: hi + kLagLanes - 1.
int lag_buffer_reach(int hi);

// Doubles of scratch space a search over lo ... hi needs for its sums (hi - lo + 1 rounded up to
// a multiple of kLagLanes; lo >= 1, hi >= lo).
inline int lag_sums_size(int lo, int hi) { return (hi - lo + kLagLanes) / kLagLanes * kLagLanes; }

// Fills the two buffers of a search at hop position p (frames) reaching `reach` frames beyond
// the window: x_base[i] = channel 0 of frame p - 128 - reach + i (0 outside the sample) and
// x_reversed_base its reverse, 512 + 2 reach integers each.
void fill_lag_buffers(int32_t* x_base, int32_t* x_reversed_base, const int16_t* samples,
                      int frame_count, int channels, int p, int reach);

// lag_search over buffers made by fill_lag_buffers: x = x_base + reach (x[t] is frame
// p - 128 + t) and x_reversed = x_reversed_base + reach + 511 (x_reversed[t] = x[-t]), with a
// reach of at least lag_buffer_reach(hi); sums is scratch space of lag_sums_size(lo, hi)
// doubles. The same result as lag_search, from either kernel: kBest uses the processor's wide
// registers when it has them, kPortable never does.
enum class LagKernel { kBest, kPortable };
LagResult lag_search_buffers(const int32_t* x, const int32_t* x_reversed, int lo, int hi,
                             const double* w, double* sums, LagKernel kernel = LagKernel::kBest);

// Fills x[t] (t_begin <= t < t_end) with channel 0 of frame p - 128 + t (0 outside the sample)
// and x_reversed[-t] with the same: a part of the buffers fill_lag_buffers makes, addressed as
// lag_search_buffers addresses them, so a search can fill only as far as its lags reach.
void fill_lag_buffers_part(int32_t* x, int32_t* x_reversed, const int16_t* samples, int frame_count,
                           int channels, int p, int t_begin, int t_end);

// The difference sums of lags lo ... lo + count - 1 (count >= 1) into sums[0 ...], on buffers
// as lag_search_buffers takes them. The kernel may compute a few lags beyond (at most
// kLagLanes - 1, within lag_sums_size's room): returns how many lags it filled, all of them
// valid, so a later search over the following lags may reuse them. 0 when count < 1.
int lag_sums(const int32_t* x, const int32_t* x_reversed, int lo, int count, const double* w,
             double* sums, LagKernel kernel = LagKernel::kBest);

// lag_search's result from the difference sums of lags lo ... hi (sums[0] is lag lo's).
LagResult lag_result_from_sums(const double* sums, int lo, int hi);

// Sine and cosine of 6.28318530717958 / lag * j for j = 0 ... 511, for the lags that one
// analysis has needed so far: slot[lag] (-1 while not yet built) indexes 1024 doubles of values,
// the 512 sines then the 512 cosines. Owned by one thread of one estimate_pitch call.
struct ComponentTable {
  std::vector<int> slot;
  std::vector<double> values;
};

// Lag range of stage i (0 ... 7) of the first pass: 1 + trunc(50 sqrt(2^i)) to
// trunc(50 sqrt(2^(i+1))) frames.
void stage_range(int i, int* lo, int* hi);

// First pass of one hop at position p (frames): the hop's level (windowed RMS of frames 1 and
// later, sample units) and its frequency (r / chosen lag in Hz, 0 when no stage finds a deep
// enough minimum). w is the analysis window; r the sample rate in Hz; table, when given, keeps
// the sines and cosines for the hops after this one (else they are built for this hop alone).
struct HopPitch {
  double freq;
  double amp;
};
HopPitch first_pass_hop(const int16_t* samples, int frame_count, int channels, int p, uint32_t r,
                        const double* w, ComponentTable* table = nullptr);

// Weighted average frequency (Hz) of the first-pass entries freq[0..n], each voiced entry
// weighted by its level and by how well it agrees with the six entries before it. Returns 0.0
// when no entry is voiced (or every weight vanishes).
double weighted_average_pitch(const double* freq, const double* amp, int n);

// Lag range lo..hi around the period L0 = r / f (frames): trunc(0.8 L0) to trunc(1.25 L0),
// clamped to 1 ... kMaxLag with hi >= lo (so absurd frequencies give a sane range).
void period_range(uint32_t r, double f, int* lo, int* hi);

// Correction pass over freq[0..n-1] (freq[n] is read, never corrected): fills unvoiced entries
// in front of voiced stretches, and unless keep_outliers repairs or drops entries whose
// frequency is more than a factor 1.25 from freq_avg (Hz). Progress lines go to report.
void correct_pitch(double* freq, int n, double freq_avg, bool keep_outliers, const int16_t* samples,
                   int frame_count, int channels, uint32_t r, const double* w,
                   const Reporter* report = nullptr);

// ---- Refinement
// -----------------------------------------------------------------------------------

// Frames of channel 0 around one hop that the refinement interpolates.
constexpr int kRefineSpan = 2048;
// Candidate periods per entry.
constexpr int kRefineCandidates = 257;

// Natural cubic spline through (i, y[i]), i = 0 ... n - 1 (n >= 2): on [i, i + 1] the curve is
// y[i] + b[i] u + c[i] u^2 + d[i] u^3. Fills b[0..n-2], c[0..n-1] (c[n-1] = 0) and d[0..n-2].
// work is scratch space of 4 n doubles.
void natural_spline(const double* y, int n, double* b, double* c, double* d, double* work);

// Splines solved side by side by natural_spline_batch.
constexpr int kSplineBatch = 8;

// The part of natural_spline's elimination that does not depend on y, for n points: l[0 ... n-2]
// and mu[0 ... n-2].
void spline_factors(int n, double* l, double* mu);

// natural_spline for count (1 ... kSplineBatch) point sets y[h] of n points each at once, with
// l and mu from spline_factors(n): fills b[h], c[h] and d[h] exactly as natural_spline would.
// work is scratch space of 3 n kSplineBatch doubles.
void natural_spline_batch(const double* const* y, int count, int n, const double* l,
                          const double* mu, double* const* b, double* const* c, double* const* d,
                          double* work);

// Sharpens every entry of freq[0..n] above 55 Hz (Hz, in place) to a fraction of a frame by
// comparing spline-interpolated segments one candidate period apart, over +/-50 cents; an entry
// whose best period lies beyond that range becomes 0. Entries whose candidates do not fit the
// 2048-frame span stay as they are; work buffers that cannot be had throw std::bad_alloc. r is
// the sample rate in Hz. One progress line per entry goes to report, from the calling thread.
// threads as for estimate_pitch: the entries and the lines are the same for every count.
void refine_pitch(double* freq, int n, const int16_t* samples, int frame_count, int channels,
                  uint32_t r, const Reporter* report = nullptr, int threads = 1);

}  // namespace calvor
