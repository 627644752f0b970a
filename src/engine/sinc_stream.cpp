// Sequences of windowed-sinc reads of one width: per-width tap tables, one angle per read carried
// from read to read by rotation, and weights reused while the fractional position stays put.
#include "engine/sinc_stream.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/lane_kernels.h"

namespace calvor {

namespace {

constexpr double kPi = 3.14159265358979;
// Weights are reused while the first tap's offset from the position moves by less than this
// (rounding of the positions moves it by about 1e-12 per 10,000 frames).
constexpr double kReuse = 1e-10;
// A rotation from one read's angle to the next is reused for steps this close to its own; the
// difference is added to first order, leaving errors far below 1e-16.
constexpr double kStepMatch = 1e-8;
// Reads between fresh evaluations of the angles, which bounds the rounding that rotations gather.
constexpr int kResync = 128;
// Below this |x| the sinc is taken from its series: sin x / x from a rotated sine would lose
// digits to cancellation.
constexpr double kSeriesBelow = 0.1;

double direct_read(const SincKernel& k, double pos, const int16_t* samples, int frames,
                   int channels) {
  return (k.lobes == 2) ? sinc_read2(pos, samples, frames, k.f, channels)
                        : sinc_read3(pos, samples, frames, k.f, channels);
}

// cos and sin of an angle and of the window's angle (c times it).
struct Angles {
  double s = 0.0, co = 1.0, sc = 0.0, cc = 1.0;
};

Angles exact_angles(double theta, double c) {
  Angles a;
  a.s = std::sin(theta);
  a.co = std::cos(theta);
  a.sc = std::sin(theta * c);
  a.cc = std::cos(theta * c);
  return a;
}

// A rotation by step frames of offset: the angles of step w.
struct Rotation {
  double step = 0.0;
  Angles by;
  bool valid = false;
};

}  // namespace

namespace {

void derive(SincKernel* kernel) {
  const double f = kernel->f;
  const int lobes = kernel->lobes;
  kernel->w = kPi / f;
  kernel->c = (lobes == 2) ? 0.25 : 0.16666666666666666;
  // A read spans at most 2 lobes f + 1 taps (one more where both ends round outwards).
  kernel->tabulated =
      (lobes == 2 || lobes == 3) && (f > 0.0) && (2.0 * lobes * f + 2.0 <= kStreamTaps);
}

// Weights of the read whose first tap lies alpha frames from the position (taps taps), from its
// angles; returns their sum.
double kernel_weights(const SincKernel& kernel, double alpha, int taps, const Angles& ang,
                      double* weights) {
  const double w = kernel.w;
  for (int k = 0; k < taps; ++k) {
    const double x = (alpha + k) * w;
    const double sn = ang.s * kernel.cos_kw[k] + ang.co * kernel.sin_kw[k];
    const double cw = ang.cc * kernel.cos_ckw[k] - ang.sc * kernel.sin_ckw[k];
    weights[k] = cw * sn / x;
  }
  // The taps next to the position: the series, and 1 at the position itself.
  const double series_reach = kSeriesBelow / w;
  const double k_first = std::ceil(-alpha - series_reach);
  const double k_last = std::floor(-alpha + series_reach);
  const int k0 = (k_first > 0.0) ? static_cast<int>(k_first) : 0;
  const int k1 = (k_last < taps - 1) ? static_cast<int>(k_last) : taps - 1;
  for (int k = k0; k <= k1; ++k) {
    const double x = (alpha + k) * w;
    if (x == 0.0) {
      weights[k] = 1.0;
      continue;
    }
    const double x2 = x * x;
    const double sinc = 1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0)));
    const double cw = ang.cc * kernel.cos_ckw[k] - ang.sc * kernel.sin_ckw[k];
    weights[k] = cw * sinc;
  }
  double sum = 0.0;
  for (int k = 0; k < taps; ++k) sum += weights[k];
  return sum;
}

// Positions one frame apart with one fractional part (the unshifted and noise grains) make the
// reads a filter: one set of weights slides along the source. Returns false, doing nothing, when
// the positions do not have that form or the kernel leaves the data.
bool read_as_filter(const SincKernel& kernel, const double* pos, int count, const int16_t* samples,
                    int frames, int channels, double* out, double* scratch) {
  if (count <= 0) return false;
  const double reach = kernel.lobes * kernel.f;
  const double lo_pos0 = pos[0] - reach;
  const double hi_pos0 = pos[0] + reach;
  if (!(lo_pos0 >= 0.0) || !(hi_pos0 < frames)) return false;
  const long long lo0 = static_cast<long long>(lo_pos0);
  const long long taps = static_cast<long long>(hi_pos0) - lo0 + 1;
  if (taps > kStreamTaps) return false;
  const double alpha0 = static_cast<double>(lo0) - pos[0];
  const double last_hi = pos[count - 1] + reach;
  if (!(last_hi < frames)) return false;
  if (!engine_kernels().filter_positions(pos, count, reach, static_cast<double>(lo0),
                                         static_cast<double>(taps), alpha0, kReuse)) {
    return false;
  }

  const int n = static_cast<int>(taps);
  double* weights = scratch;
  const double weight_sum =
      kernel_weights(kernel, alpha0, n, exact_angles(alpha0 * kernel.w, kernel.c), weights);
  // Tap by tap over all reads: each read still adds its products in tap order.
  const std::ptrdiff_t stride = channels;
  const int16_t* s = samples + static_cast<std::ptrdiff_t>(lo0) * stride;
  if (stride == 1) {
    engine_kernels().filter(weights, n, s, count, weight_sum, out);
    return true;
  }
  for (int j = 0; j < count; ++j) out[j] = 0.0;
  for (int k = 0; k < n; ++k) {
    const double g = weights[k];
    const int16_t* sk = s + k * stride;
    for (int j = 0; j < count; ++j) out[j] += g * sk[j * stride];
  }
  for (int j = 0; j < count; ++j) out[j] = out[j] / weight_sum;
  return true;
}

// Reads handled together: their angles first, one after the other, then their weights and sums
// tap by tap across all of them.
constexpr int kBlock = 128;
// Taps and source frames of one block that the batched evaluation takes on; wider kernels and
// faster reads go read by read.
constexpr int kBlockTaps = 32;
constexpr int kBlockSpan = 1024;
// Reads whose position lies closer than this (in kernel angle) to a frame take their weights from
// the series: sin x / x from rotated sines loses digits there.
constexpr double kNearFrame = 0.01;
// The series blocks keep frame numbers in ints.
constexpr int kMaxFramesSeries = 0x7fff0000;

// What the angle recurrence carries from one read to the next.
struct StreamState {
  bool have_angles = false;
  double angles_alpha = 0.0;
  Angles ang;
  int since_exact = 0;
  Rotation rot[2];
  int victim = 0;
};

// The angles of alpha w, from the previous read's by a rotation when one fits.
void advance_angles(double alpha, double w, double c, StreamState* st) {
  if (st->have_angles && st->since_exact < kResync) {
    const double d = alpha - st->angles_alpha;
    const Rotation* r = nullptr;
    for (const Rotation& cand : st->rot) {
      if (cand.valid && std::fabs(d - cand.step) <= kStepMatch) r = &cand;
    }
    if (r == nullptr) {
      Rotation& v = st->rot[st->victim];
      v.step = d;
      v.by = exact_angles(d * w, c);
      v.valid = true;
      r = &v;
      st->victim ^= 1;
    }
    const Angles& b = r->by;
    Angles& a = st->ang;
    const double s1 = a.s * b.co + a.co * b.s;
    const double co1 = a.co * b.co - a.s * b.s;
    const double sc1 = a.sc * b.cc + a.cc * b.sc;
    const double cc1 = a.cc * b.cc - a.sc * b.sc;
    const double e = (d - r->step) * w;
    const double ec = e * c;
    a.s = s1 + co1 * e;
    a.co = co1 - s1 * e;
    a.sc = sc1 + cc1 * ec;
    a.cc = cc1 - sc1 * ec;
    ++st->since_exact;
  } else {
    st->ang = exact_angles(alpha * w, c);
    st->since_exact = 0;
    st->have_angles = true;
  }
  st->angles_alpha = alpha;
}

// The read at p with its own weights (kernel_weights), or directly when the kernel leaves the data.
double read_one(const SincKernel& kernel, double p, const int16_t* samples, int frames,
                int channels, double* weights, StreamState* st) {
  const double reach = kernel.lobes * kernel.f;
  const double lo_pos = p - reach;
  const double hi_pos = p + reach;
  const long long max_taps = static_cast<long long>(2.0 * reach) + 2;
  if (!(lo_pos >= 0.0) || !(hi_pos < frames))
    return direct_read(kernel, p, samples, frames, channels);
  const long long lo = static_cast<long long>(lo_pos);
  const long long taps = static_cast<long long>(hi_pos) - lo + 1;
  if (taps > max_taps) return direct_read(kernel, p, samples, frames, channels);
  const double alpha = static_cast<double>(lo) - p;
  advance_angles(alpha, kernel.w, kernel.c, st);
  const int n = static_cast<int>(taps);
  const double weight_sum = kernel_weights(kernel, alpha, n, st->ang, weights);
  const std::ptrdiff_t stride = channels;
  const int16_t* s = samples + static_cast<std::ptrdiff_t>(lo) * stride;
  double value_sum = 0.0;
  for (int k = 0; k < n; ++k) value_sum += weights[k] * s[k * stride];
  return value_sum / weight_sum;
}

// A block's reads once their first taps and angles are known: read j's first tap lies alpha[j]
// frames from its position, at frame lo[j], with taps[j] taps (0 for a read that goes alone) and
// the angles as[j], aco[j], asc[j] and acc[j]. Room for the kernels' last group of lanes past n.
constexpr int kRoom = kBlock + 8;
// n rounded up to the widest kernel's group of reads: the reads the kernels take.
inline int padded(int n) { return (n + 7) / 8 * 8; }
struct BlockReads {
  double alpha[kRoom], as[kRoom], aco[kRoom], asc[kRoom], acc[kRoom];
  int lo[kRoom], taps[kRoom];
  int lo_min = 0;  // the first and last lo of the reads that do not go alone (lo_max -1: none)
  int lo_max = -1;
  bool any_alone = false;  // some read goes on its own
};

// The reads of a block: those whose frames lie within kBlockSpan of each other by the kernels'
// batched sums (gathered in four partial sums per read), the others of the batch from their own
// weights, and those that go alone directly.
void finish_block(const SincKernel& kernel, const BlockReads& r, const double* pos, int n,
                  int max_taps, const int16_t* samples, int frames, int channels, double* out,
                  double* scratch) {
  const int lo_min = r.lo_min;
  const int lo_max = r.lo_max;
  const bool any_alone = r.any_alone;
  const long long base = (lo_max < 0) ? -1 : lo_min;
  const long long end = (lo_max < 0) ? -1 : static_cast<long long>(lo_max) + max_taps;
  // Three more entries for the kernel's last group of taps.
  double src[kBlockSpan + 3];
  const bool batched = base >= 0 && end - base <= kBlockSpan;
  if (batched) {
    const std::ptrdiff_t stride = channels;
    const int span = static_cast<int>(end - base);
    // Frames within the data, then zeros.
    const int within = (frames - base < span + 3) ? static_cast<int>(frames - base) : span + 3;
    const int16_t* from = samples + static_cast<std::ptrdiff_t>(base) * stride;
    const EngineKernels& kernels = engine_kernels();
    if (stride == 1) {
      kernels.widen(from, within, src);
    } else {
      for (int i = 0; i < within; ++i) src[i] = from[i * stride];
    }
    for (int i = within; i < span + 3; ++i) src[i] = 0.0;
    int first[kRoom];
    // Read by read without a branch (reads that go alone start at 0), which the compiler makes
    // wide.
    const int base_frame = static_cast<int>(base);
    for (int j = 0; j < padded(n); ++j) {
      const int lo = r.lo[j];
      first[j] = (r.taps[j] == 0) ? 0 : lo - base_frame;
    }
    double weight_sum[kRoom], value_sum[kRoom];
    const BlockTables tables{kernel.cos_kw, kernel.sin_kw, kernel.cos_ckw, kernel.sin_ckw,
                             kernel.w};
    kernels.block_sums(tables, n, r.alpha, first, r.taps, r.as, r.aco, r.asc, r.acc, src,
                       weight_sum, value_sum);
    // The reads that go alone are overwritten below.
    kernels.quotients(value_sum, weight_sum, n, out);
    if (!any_alone) return;
  }
  for (int j = 0; j < n; ++j) {
    if (batched && r.taps[j] != 0) {
      continue;  // divided above
    } else if (r.taps[j] != 0) {
      // Too far apart to batch: the read's own weights from its angles.
      const Angles ang{r.as[j], r.aco[j], r.asc[j], r.acc[j]};
      const double ws = kernel_weights(kernel, r.alpha[j], r.taps[j], ang, scratch);
      const int16_t* sp = samples + static_cast<std::ptrdiff_t>(r.lo[j]) * channels;
      double vs = 0.0;
      for (int k = 0; k < r.taps[j]; ++k) vs += scratch[k] * sp[k * channels];
      out[j] = vs / ws;
    } else {
      StreamState fresh;
      out[j] = read_one(kernel, pos[j], samples, frames, channels, scratch, &fresh);
    }
  }
}

// read_block for widths of at least 1, the positions checked and the angles made by the vector
// path's kernels. A read's first tap lies u / w = alpha + reach (in -1 .. 0) frames from where
// its kernel starts, so that alpha w = u - lobes pi' (pi' the shortened pi) and c alpha w = c u -
// pi' / 2: the angles come from the series of u / 2 and of c u, without a recurrence from read
// to read.
void read_block_series(const SincKernel& kernel, const double* pos, int n, const int16_t* samples,
                       int frames, int channels, double* out, double* scratch) {
  const double reach = kernel.lobes * kernel.f;
  const int max_taps = static_cast<int>(2.0 * reach) + 2;
  const double w = kernel.w;
  BlockReads r;
  double positions[kRoom], lo_d[kRoom], taps_d[kRoom];
  for (int j = 0; j < n; ++j) positions[j] = pos[j];
  const int m = padded(n);
  for (int j = n; j < m; ++j) positions[j] = -1.0;  // left alone
  const EngineKernels& kernels = engine_kernels();
  double span[2];
  r.any_alone = kernels.read_positions(positions, m, reach, frames, w, kNearFrame, max_taps,
                                       r.alpha, lo_d, taps_d, span);
  r.lo_min = static_cast<int>(span[0]);
  r.lo_max = static_cast<int>(span[1]);
  for (int j = 0; j < m; ++j) r.lo[j] = static_cast<int>(lo_d[j]);
  for (int j = 0; j < m; ++j) r.taps[j] = static_cast<int>(taps_d[j]);
  kernels.read_angles(r.alpha, m, reach, w, kernel.c, kernel.lobes, r.as, r.aco, r.asc, r.acc);
  finish_block(kernel, r, pos, n, max_taps, samples, frames, channels, out, scratch);
}

// A block of reads whose angles follow from read to read by rotation (st): for widths below 1
// and sources too long for read_block_series.
void read_block(const SincKernel& kernel, const double* pos, int n, const int16_t* samples,
                int frames, int channels, double* out, double* scratch, StreamState* st) {
  const double reach = kernel.lobes * kernel.f;
  const int max_taps = static_cast<int>(2.0 * reach) + 2;
  const double w = kernel.w;
  if (max_taps > kBlockTaps) {
    for (int j = 0; j < n; ++j)
      out[j] = read_one(kernel, pos[j], samples, frames, channels, scratch, st);
    return;
  }
  BlockReads r;
  for (int j = 0; j < padded(n); ++j) {
    r.taps[j] = 0;
    r.lo[j] = -1;
    r.alpha[j] = 0.5;  // keeps the unused lanes' arithmetic finite
    r.as[j] = r.aco[j] = r.asc[j] = r.acc[j] = 0.0;
  }
  for (int j = 0; j < n; ++j) {
    const double p = pos[j];
    const double lo_pos = p - reach;
    const double hi_pos = p + reach;
    const bool alone_so_far = r.any_alone;
    // Reads that go alone keep taps 0.
    r.any_alone = true;
    if (!(lo_pos >= 0.0) || !(hi_pos < frames)) continue;
    const long long l = static_cast<long long>(lo_pos);
    const long long t = static_cast<long long>(hi_pos) - l + 1;
    if (t > max_taps) continue;
    const double a = static_cast<double>(l) - p;
    advance_angles(a, w, kernel.c, st);
    // The tap nearest the position: its offset is the distance of p from the nearest frame.
    const double near = (a + static_cast<double>(static_cast<long long>(0.5 - a))) * w;
    if (std::fabs(near) < kNearFrame) continue;
    r.any_alone = alone_so_far;
    if (r.lo_max < 0 || l < r.lo_min) r.lo_min = static_cast<int>(l);
    if (l > r.lo_max) r.lo_max = static_cast<int>(l);
    r.lo[j] = static_cast<int>(l);
    r.taps[j] = static_cast<int>(t);
    r.alpha[j] = a;
    r.as[j] = st->ang.s;
    r.aco[j] = st->ang.co;
    r.asc[j] = st->ang.sc;
    r.acc[j] = st->ang.cc;
  }
  finish_block(kernel, r, pos, n, max_taps, samples, frames, channels, out, scratch);
}

}  // namespace

void sinc_kernel_attach(SincKernel* kernel, double* storage) {
  kernel->storage = storage;
  kernel->lobes = static_cast<int>(storage[0]);
  kernel->f = storage[1];
  kernel->cos_kw = storage + 2;
  kernel->sin_kw = kernel->cos_kw + kStreamTaps;
  kernel->cos_ckw = kernel->sin_kw + kStreamTaps;
  kernel->sin_ckw = kernel->cos_ckw + kStreamTaps;
  derive(kernel);
}

void sinc_kernel_prepare(SincKernel* kernel, double f, int lobes) {
  if (kernel->lobes == lobes && kernel->f == f) return;
  kernel->lobes = lobes;
  kernel->f = f;
  kernel->storage[0] = lobes;
  kernel->storage[1] = f;
  derive(kernel);
  if (!kernel->tabulated) return;
  const int taps = static_cast<int>(2.0 * lobes * f) + 2;
  for (int k = 0; k < taps; ++k) {
    const double a = k * kernel->w;
    kernel->cos_kw[k] = std::cos(a);
    kernel->sin_kw[k] = std::sin(a);
    kernel->cos_ckw[k] = std::cos(a * kernel->c);
    kernel->sin_ckw[k] = std::sin(a * kernel->c);
  }
}

void sinc_read_stream(const SincKernel& kernel, const double* pos, int count,
                      const int16_t* samples, int frames, int channels, double* out,
                      double* scratch) {
  if (!kernel.tabulated) {
    for (int j = 0; j < count; ++j) out[j] = direct_read(kernel, pos[j], samples, frames, channels);
    return;
  }
  if (read_as_filter(kernel, pos, count, samples, frames, channels, out, scratch)) return;
  // The angle series hold for widths of at least 1 (angles within pi / 2).
  if (static_cast<int>(2.0 * kernel.lobes * kernel.f) + 2 <= kBlockTaps && kernel.f >= 1.0 &&
      frames <= kMaxFramesSeries) {
    for (int j0 = 0; j0 < count; j0 += kBlock) {
      const int n = (count - j0 < kBlock) ? count - j0 : kBlock;
      read_block_series(kernel, pos + j0, n, samples, frames, channels, out + j0, scratch);
    }
    return;
  }
  StreamState state;
  for (int j0 = 0; j0 < count; j0 += kBlock) {
    const int n = (count - j0 < kBlock) ? count - j0 : kBlock;
    read_block(kernel, pos + j0, n, samples, frames, channels, out + j0, scratch, &state);
  }
}

}  // namespace calvor
