#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/analysis_kernels.h"
#include "common/piece_pool.h"
#include "common/report.h"
#include "common/workers.h"

namespace calvor {

namespace {

// Both 512-point segments of a candidate must stay on pieces 0 ... 2046 of the span: the
// segment at s reads pieces floor(s) - 256 to floor(s) + 255. Long periods (possible only at
// high rates or after the correction pass) do not fit.
bool segments_fit(double s1, double s2) {
  const double first = kWindowSize / 2;                        // 256
  const double end = kRefineSpan - 1 - (kWindowSize / 2 - 1);  // 1792
  return s1 >= first && s1 < end && s2 >= first && s2 < end;
}

// Where the two 512-point segments of the candidate period p (frames) start, p apart and
// symmetric about the span's centre: segment 1 on pieces i1 + m at fraction u1, segment 2 on
// pieces i2 + m at u2.
struct Segments {
  int i1, i2;
  double u1, u2;
};
Segments candidate_segments(double p) {
  const double s1 = (kRefineSpan - p) * 0.5;
  const double s2 = s1 + p;
  const double f1 = std::floor(s1);
  const double f2 = std::floor(s2);
  return Segments{static_cast<int>(f1) - kWindowSize / 2, static_cast<int>(f2) - kWindowSize / 2,
                  s1 - f1, s2 - f2};
}

// Scores of the candidate periods pa and pb (frames): the segments' product sum over their
// difference sum, each sum taken in the order m = 0 ... 511.
void candidate_scores(const double* y, const double* b, const double* c, const double* d, double pa,
                      double pb, double* sa, double* sb) {
  const Segments ga = candidate_segments(pa);
  const Segments gb = candidate_segments(pb);
  const int starts[4] = {ga.i1, ga.i2, gb.i1, gb.i2};
  const double fractions[4] = {ga.u1, ga.u2, gb.u1, gb.u2};
  analysis_kernels().candidate_scores(y, b, c, d, starts, fractions, sa, sb);
}

// Whether an entry of f Hz is refined: above 55 Hz, with every candidate's segments inside the
// span. Gives the first candidate period t0 and the spacing dt (frames).
bool refinable(double f, double rate, double* t0, double* dt) {
  if (!(f > 55.0)) return false;
  const double period = rate / f;
  *t0 = 0.97153194115361 * period;
  *dt = (1.02930223664349 * period - *t0) * 0.00390625;
  for (int j = 0; j < kRefineCandidates; ++j) {
    const double p = *t0 + j * *dt;
    const double s1 = (kRefineSpan - p) * 0.5;
    if (!segments_fit(s1, s1 + p)) return false;
  }
  return true;
}

// Working arrays of one thread: per lane the samples and the coefficients of one hop; the
// y-independent factors; the batch's scratch; the scores. Arrays whose addresses differ by
// multiples of 4 KiB would compete for the same cache sets in the spline's loops over all lanes
// at once, so each array and each lane is padded by a few cache lines.
struct RefineWork {
  double* y[kSplineBatch];
  double* b[kSplineBatch];
  double* c[kSplineBatch];
  double* d[kSplineBatch];
  double* l;
  double* mu;
  double* work;
  double* s;
};

constexpr size_t kRefineArray = kRefineSpan + 24;
constexpr size_t kRefineLane = 4 * kRefineArray + 40;
// Doubles of one thread's working arrays.
constexpr size_t kRefineWorkSize = kRefineLane * kSplineBatch + 2 * kRefineArray +
                                   3 * static_cast<size_t>(kRefineSpan) * kSplineBatch +
                                   kRefineCandidates;

// Lays one thread's arrays out on block (kRefineWorkSize doubles) and makes the factors.
RefineWork lay_out_refine_work(double* block) {
  RefineWork rw;
  for (int h = 0; h < kSplineBatch; ++h) {
    rw.y[h] = block + kRefineLane * h;
    rw.b[h] = rw.y[h] + kRefineArray;
    rw.c[h] = rw.b[h] + kRefineArray;
    rw.d[h] = rw.c[h] + kRefineArray;
  }
  rw.l = block + kRefineLane * kSplineBatch;
  rw.mu = rw.l + kRefineArray;
  rw.work = rw.mu + kRefineArray;
  rw.s = rw.work + static_cast<size_t>(3 * kSplineBatch) * kRefineSpan;
  spline_factors(kRefineSpan, rw.l, rw.mu);
  return rw;
}

// A hop to refine, with its first candidate period and their spacing (frames).
struct RefinedHop {
  int hop;
  double t0;
  double dt;
};

// The peak candidate of the hop in lane `lane`, whose spline is solved; -1 when there is none.
int peak_candidate(const RefineWork& rw, int lane, double t0, double dt) {
  // The peak search looks at the scores along its climb only, usually a few candidates around
  // the middle: each is computed when first needed, together with the next one in the direction
  // of the climb.
  constexpr int mid = kRefineCandidates / 2;
  double* s = rw.s;
  bool known[kRefineCandidates];
  for (int j = 0; j < kRefineCandidates; ++j) known[j] = false;
  const auto score = [&](int j) {
    if (!known[j]) {
      int partner = j >= mid ? j + 1 : j - 1;
      if (partner < 0 || partner >= kRefineCandidates || known[partner]) partner = j;
      double unused = 0.0;
      candidate_scores(rw.y[lane], rw.b[lane], rw.c[lane], rw.d[lane], t0 + j * dt,
                       t0 + partner * dt, &s[j], partner == j ? &unused : &s[partner]);
      known[j] = true;
      known[partner] = true;
    }
    return s[j];
  };

  // Climb up from the middle candidate while the score does not fall; if that gained nothing,
  // climb down instead.
  double v = -32768.0;
  int peak = -1;
  for (int i = mid; i < kRefineCandidates; ++i) {
    if (v > score(i)) {
      peak = i - 1;
      break;
    }
    v = score(i);
  }
  for (int i = mid; i >= 0; --i) {
    if (v > score(i)) {
      if (i < mid) peak = i + 1;
      break;
    }
    v = score(i);
  }
  return peak;
}

// Batches of refined hops each thread should have at least.
constexpr int kMinBatchesPerWorker = 4;

}  // namespace

void refine_pitch(double* freq, int n, const int16_t* samples, int frame_count, int channels,
                  uint32_t r, const Reporter* report, int threads) {
  constexpr int kLanes = kSplineBatch;
  const double rate = static_cast<double>(r);
  // Each entry depends on its own value alone, so the hops to refine are known beforehand. Their
  // splines are solved kLanes at a time, the batches always the same consecutive runs of them
  // whatever the thread count; the batches are independent of each other.
  std::vector<RefinedHop> hops;
  std::vector<int> peaks;
  hops.reserve(static_cast<size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) {
    RefinedHop h{k, 0.0, 0.0};
    if (refinable(freq[k], rate, &h.t0, &h.dt)) hops.push_back(h);
  }
  peaks.assign(hops.size(), -1);
  const int count = static_cast<int>(hops.size());
  const int batches = (count + kLanes - 1) / kLanes;

  // The threads' arrays in one block, which the allocator keeps for the next analysis in the
  // process as it keeps one thread's (separate blocks would be fresh pages every time); fewer
  // threads when it cannot be had.
  int workers = worker_count(threads, batches, kMinBatchesPerWorker);
  std::unique_ptr<double[]> block;
  for (;;) {
    block.reset(new (std::nothrow) double[kRefineWorkSize * static_cast<size_t>(workers)]);
    if (block || workers == 1) break;
    workers /= 2;
  }
  // An unrefined table would be another table: the analysis fails instead.
  if (!block) throw std::bad_alloc();
  std::vector<RefineWork> work;
  for (int t = 0; t < workers; ++t) {
    work.push_back(lay_out_refine_work(block.get() + kRefineWorkSize * static_cast<size_t>(t)));
  }

  // The lines in entry order; an entry that is not refined repeats the last refined one's peak.
  int reported = 0;
  int next_refined = 0;
  int last_peak = -1;
  const auto report_up_to = [&](int end) {
    for (; reported < end; ++reported) {
      const int k = reported;
      if (next_refined < count && hops[static_cast<size_t>(next_refined)].hop == k) {
        last_peak = peaks[static_cast<size_t>(next_refined++)];
      }
      report_printf(report, "(3)%d\t%d\ttone=%0.3lfHz          \r", k, last_peak, freq[k]);
    }
  };

  PieceSteps steps;
  steps.work = [&](int batch, int worker) {
    const RefineWork& rw = work[static_cast<size_t>(worker)];
    const int first = batch * kLanes;
    const int lanes = count - first < kLanes ? count - first : kLanes;
    for (int h = 0; h < lanes; ++h) {
      fetch_channel0(rw.y[h], samples, frame_count, channels,
                     static_cast<int64_t>(kHop) * hops[static_cast<size_t>(first + h)].hop - 896,
                     kRefineSpan);
    }
    natural_spline_batch(rw.y, lanes, kRefineSpan, rw.l, rw.mu, rw.b, rw.c, rw.d, rw.work);
    for (int h = 0; h < lanes; ++h) {
      const RefinedHop& one = hops[static_cast<size_t>(first + h)];
      const int peak = peak_candidate(rw, h, one.t0, one.dt);
      // No peak: the best period lies beyond the longest candidate.
      freq[one.hop] = peak < 0 ? 0.0 : rate / (one.t0 + peak * one.dt);
      peaks[static_cast<size_t>(first + h)] = peak;
    }
  };
  steps.done = [&](int batch) {
    const int last = (batch + 1) * kLanes < count ? (batch + 1) * kLanes : count;
    report_up_to(hops[static_cast<size_t>(last - 1)].hop + 1);
  };
  run_pieces_in_order(batches, workers, 0, steps);
  report_up_to(n + 1);
}

}  // namespace calvor
