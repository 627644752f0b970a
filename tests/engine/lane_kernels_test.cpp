// Every vector path's kernels give the plain kernels' results to the bit, on awkward sizes.
#include "engine/lane_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/analysis_kernels.h"
#include "common/vector_paths.h"
#include "engine/engine.h"
#include "engine/sinc_stream.h"

namespace calvor {
namespace {

// The paths this build and processor run, each with its kernel tables.
struct Path {
  std::string name;
  const EngineKernels* engine;
  const AnalysisKernels* analysis;
};

std::vector<Path> runnable_paths() {
  const EngineKernels* engine[4] = {engine_kernels_plain(), engine_kernels_128(),
                                    engine_kernels_256(), engine_kernels_512()};
  const AnalysisKernels* analysis[4] = {analysis_kernels_plain(), analysis_kernels_128(),
                                        analysis_kernels_256(), analysis_kernels_512()};
  std::vector<Path> paths;
  for (int p = 1; p <= static_cast<int>(processor_vector_path()); ++p) {
    EXPECT_EQ(engine[p] == nullptr, analysis[p] == nullptr);
    if (engine[p] != nullptr) {
      paths.push_back({vector_path_name(static_cast<VectorPath>(p)), engine[p], analysis[p]});
    }
  }
  return paths;
}

double wobble(int i, double scale) { return std::sin(0.37 * i * i + 1.0) * scale; }

// n points of a spectrum that no kernel's lanes could mistake for another: re and im both wobble.
void wobbly_spectrum(int n, std::vector<double>* re, std::vector<double>* im) {
  re->resize(n);
  im->resize(n);
  for (int i = 0; i < n; ++i) {
    (*re)[i] = wobble(i, 1000.0);
    (*im)[i] = wobble(i + n, 10.0);
  }
}

TEST(LaneKernels, EveryPathComputesThePlainKernelsBits) {
  const EngineKernels& plain = *engine_kernels_plain();
  const std::vector<Path> paths = runnable_paths();
  if (paths.empty()) GTEST_SKIP() << "only the plain path runs here";

  std::vector<int16_t> source(2000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<int16_t>(wobble(i, 30000.0));
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    // Filters of odd and even tap counts over counts that leave every kind of remainder.
    for (int taps : {1, 5, 7, 12, 387}) {
      std::vector<double> weights(taps);
      for (int k = 0; k < taps; ++k) weights[k] = wobble(k + 3, 1.0);
      for (int count : {1, 3, 8, 13, 255, 256, 257, 600}) {
        std::vector<double> want(count), got(count);
        plain.filter(weights.data(), taps, source.data(), count, 1.7, want.data());
        path.engine->filter(weights.data(), taps, source.data(), count, 1.7, got.data());
        for (int j = 0; j < count; ++j) ASSERT_EQ(got[j], want[j]) << taps << " taps, " << j;
      }
    }
    // The filter test on runs of positions one frame apart, each run spoilt at one place (or
    // not), and on positions beyond any frame number.
    for (int count : {1, 2, 7, 8, 9, 33}) {
      for (int spoilt = -1; spoilt < count; ++spoilt) {
        for (double by : {1e-11, 1e-9, 1.0, -1.0, 1e300}) {
          std::vector<double> pos(count);
          for (int j = 0; j < count; ++j) pos[j] = 100.25 + j + ((j == spoilt) ? by : 0.0);
          const bool want =
              plain.filter_positions(pos.data(), count, 4.5, 95.0, 10.0, -5.25, 1e-10);
          EXPECT_EQ(path.engine->filter_positions(pos.data(), count, 4.5, 95.0, 10.0, -5.25, 1e-10),
                    want)
              << count << " positions, spoilt at " << spoilt << " by " << by;
          if (spoilt < 0) {
            EXPECT_TRUE(want);
          }
        }
      }
    }
    // A stage, a pair of stages and the paired magnitudes of transforms of several sizes.
    for (int n : {16, 32, 64, 2048}) {
      std::vector<double> tw(2 * n), re[2], im[2], ma[2], mb[2];
      for (int i = 0; i < 2 * n; ++i) tw[i] = wobble(i + 11, 1.0);
      for (int h = 4; 2 * h <= n; h *= 2) {
        for (int pairs = 0; pairs < 2 && (pairs == 0 || 4 * h <= n); ++pairs) {
          for (int s = 0; s < 2; ++s) {
            wobbly_spectrum(n, &re[s], &im[s]);
            const EngineKernels& k = (s == 0) ? plain : *path.engine;
            if (pairs != 0) {
              k.butterfly_pairs(n, h, tw.data(), tw.data() + 2 * h, re[s].data(), im[s].data());
            } else {
              k.butterflies(n, h, tw.data(), tw.data() + h, re[s].data(), im[s].data());
            }
          }
          ASSERT_EQ(re[0], re[1]) << n << " points, half-span " << h << (pairs ? ", pairs" : "");
          ASSERT_EQ(im[0], im[1]) << n << " points, half-span " << h << (pairs ? ", pairs" : "");
        }
      }
      for (int s = 0; s < 2; ++s) {
        ma[s].assign(n / 2 + 1, 0.0);
        mb[s].assign(n / 2 + 1, 0.0);
        const EngineKernels& k = (s == 0) ? plain : *path.engine;
        k.pair_magnitudes(re[0].data(), im[0].data(), n, n / 2, ma[s].data(), mb[s].data());
      }
      ASSERT_EQ(ma[0], ma[1]) << n << " points";
      ASSERT_EQ(mb[0], mb[1]) << n << " points";
    }
    // The reordering with the first two stages, forward and inverse, from the bit reversal of a
    // 1024-point plan.
    std::vector<int32_t> rev(1024);
    for (int i = 0; i < 1024; ++i) {
      int r = 0;
      for (int bit = 0; bit < 10; ++bit) r |= ((i >> bit) & 1) << (9 - bit);
      rev[i] = r;
    }
    for (int n : {16, 32, 64, 1024}) {
      for (int inverse : {0, 1}) {
        std::vector<double> re[2], im[2];
        for (int s = 0; s < 2; ++s) {
          wobbly_spectrum(n, &re[s], &im[s]);
          const EngineKernels& k = (s == 0) ? plain : *path.engine;
          k.reorder_first_stages(rev.data(), 1024 / n, n, inverse, re[s].data(), im[s].data());
        }
        ASSERT_EQ(re[0], re[1]) << n << " points, inverse " << inverse;
        ASSERT_EQ(im[0], im[1]) << n << " points, inverse " << inverse;
      }
    }
    // A frame's element-wise steps on counts that leave every remainder, the source widened.
    for (int n : {1, 3, 8, 13, 257}) {
      std::vector<double> a(n), b(n), w(n);
      for (int j = 0; j < n; ++j) {
        a[j] = wobble(j, 3000.0);
        b[j] = wobble(j + 7, 200.0);
        w[j] = wobble(j + 19, 1.0);
      }
      auto steps = [&](const EngineKernels& k) {
        std::vector<std::vector<double>> out(11, std::vector<double>(n));
        k.ramp(n, 1.37, -20.5, out[0].data());
        k.divided_ramp(n, 1.0, 255.25, -3.5, out[1].data());
        k.divided_ramp(n, 0.79, 255.25, -3.5, out[2].data());
        k.offsets(a.data(), -17.125, n, out[3].data());
        k.two_offsets(a.data(), -1.7, 0.3, n, out[4].data());
        k.windowed_difference(a.data(), b.data(), w.data(), 0.25, n, out[5].data());
        k.products(a.data(), w.data(), n, out[6].data());
        k.blend(0.5, a.data(), -0.25, b.data(), n, out[7].data());
        k.frame_addend(a.data(), w.data(), 1.3, 0.7, b.data(), 0.4, 0.9, n, out[8].data());
        k.frame_addend(a.data(), w.data(), 1.3, 0.7, nullptr, 0.4, 0.9, n, out[9].data());
        k.widen(source.data(), n, out[10].data());
        return out;
      };
      const auto want = steps(plain);
      const auto got = steps(*path.engine);
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "step " << i << ", " << n;
    }
  }
}

// The lag sums of every path against the one-lag-at-a-time loop, for ranges of every length up
// to past one pass and at the longest lags the buffers hold.
TEST(LaneKernels, EveryPathsLagSumsAreTheOneLagLoopsBits) {
  double w[kWindowSize];
  build_analysis_window(w);
  std::vector<int16_t> samples(6000);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(wobble(static_cast<int>(i), 20000.0));
  }
  const int hi_most = 900;
  const int reach = lag_buffer_reach(hi_most);
  const size_t count = kWindowSize + 2 * static_cast<size_t>(reach);
  std::vector<int32_t> buffers(2 * count);
  fill_lag_buffers(buffers.data(), buffers.data() + count, samples.data(),
                   static_cast<int>(samples.size()), 1, 2400, reach);
  const int32_t* x = buffers.data() + reach;
  const int32_t* x_reversed = buffers.data() + count + reach + kWindowSize - 1;

  std::vector<Path> paths = runnable_paths();
  paths.insert(paths.begin(), {"plain", engine_kernels_plain(), analysis_kernels_plain()});
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    for (int lo : {1, 50, 700}) {
      for (int n = 1; n <= 70 && lo + n - 1 <= hi_most; ++n) {
        std::vector<double> want(static_cast<size_t>(lag_sums_size(lo, lo + n - 1)));
        std::vector<double> got(want.size());
        ASSERT_EQ(lag_sums(x, x_reversed, lo, n, w, want.data(), LagKernel::kPortable), n);
        const int made = path.analysis->lag_sums(x, x_reversed, lo, n, w, got.data());
        ASSERT_GE(made, n);
        ASSERT_LE(made, static_cast<int>(got.size()));
        for (int i = 0; i < n; ++i) ASSERT_EQ(got[i], want[i]) << "lag " << lo + i;
      }
    }
  }
}

// Resampled reads (the series angles and the block sums) on every path against the standard path
// (256 bits where it runs): the same bits where the path fuses products as the standard does, else
// within a few units of the last place. The differences are printed: they are what the golden
// tolerance has to cover for those paths.
TEST(LaneKernels, ResampledReadsOfEveryPathAgainstTheStandardPath) {
  std::vector<int16_t> source(30000);
  for (size_t i = 0; i < source.size(); ++i) {
    source[i] = static_cast<int16_t>(wobble(static_cast<int>(i), 25000.0));
  }
  const VectorPath widest = processor_vector_path();
  const VectorPath standard = (widest >= VectorPath::k256) ? VectorPath::k256 : widest;
  const EngineKernels* tables[4] = {engine_kernels_plain(), engine_kernels_128(),
                                    engine_kernels_256(), engine_kernels_512()};
  struct Width {
    double f;
    int lobes;
    double step;
  };
  for (const Width& width :
       {Width{1.0, 2, 0.731}, Width{1.37, 3, 1.37}, Width{2.9, 2, 2.9}, Width{4.2, 3, 0.25}}) {
    std::vector<double> storage(kSincKernelDoubles, 0.0), scratch(kSincStreamScratch);
    SincKernel kernel;
    sinc_kernel_attach(&kernel, storage.data());
    sinc_kernel_prepare(&kernel, width.f, width.lobes);
    // Positions from before the data to past its end, so that reads go alone too.
    std::vector<double> pos(5000);
    for (size_t j = 0; j < pos.size(); ++j) pos[j] = -20.0 + width.step * j + 0.3 * wobble(j, 1.0);
    auto reads = [&](VectorPath path) {
      set_vector_path_cap(path);
      std::vector<double> out(pos.size());
      sinc_read_stream(kernel, pos.data(), static_cast<int>(pos.size()), source.data(),
                       static_cast<int>(source.size()), 1, out.data(), scratch.data());
      set_vector_path_cap(VectorPath::k512);
      return out;
    };
    const std::vector<double> want = reads(standard);
    for (int p = 0; p <= static_cast<int>(widest); ++p) {
      if (tables[p] == nullptr || static_cast<VectorPath>(p) == standard) continue;
      SCOPED_TRACE(std::string(vector_path_name(static_cast<VectorPath>(p))) + " path, width " +
                   std::to_string(width.f));
      const std::vector<double> got = reads(static_cast<VectorPath>(p));
      int differ = 0;
      double worst = 0.0;
      for (size_t j = 0; j < want.size(); ++j) {
        if (tables[p]->fused_products) {
          ASSERT_EQ(got[j], want[j]) << "read " << j;
        }
        if (got[j] != want[j]) ++differ;
        // Against the source's full scale.
        worst = std::fmax(worst, std::fabs(got[j] - want[j]) / 25000.0);
      }
      EXPECT_LE(worst, 1e-12);
      if (!tables[p]->fused_products) {
        std::printf(
            "%s path, width %.2f: %d of %zu reads differ from the standard, by at most %.2g "
            "of full scale\n",
            vector_path_name(static_cast<VectorPath>(p)), width.f, differ, want.size(), worst);
      }
    }
  }
}

// Reads whose angles follow from read to read by rotation (kernels wider than the batched series
// take, and narrower than a frame) on every path against the direct evaluation: batched, too
// far apart to batch, and leaving the data.
TEST(LaneKernels, RotatedReadsOfEveryPathAgainstTheDirectReads) {
  std::vector<int16_t> source(20000);
  for (size_t i = 0; i < source.size(); ++i) {
    source[i] = static_cast<int16_t>(wobble(static_cast<int>(i), 25000.0));
  }
  const int frames = static_cast<int>(source.size());
  struct Width {
    double f;
    int lobes;
    double step;
  };
  for (const Width& width : {Width{0.6, 2, 0.37}, Width{0.85, 3, 11.3}, Width{5.5, 3, 4.1},
                             Width{9.0, 3, 0.9}, Width{6.0, 2, 13.0}}) {
    std::vector<double> storage(kSincKernelDoubles, 0.0), scratch(kSincStreamScratch);
    SincKernel kernel;
    sinc_kernel_attach(&kernel, storage.data());
    sinc_kernel_prepare(&kernel, width.f, width.lobes);
    std::vector<double> pos(1500);
    for (size_t j = 0; j < pos.size(); ++j) pos[j] = -30.0 + width.step * j + 0.3 * wobble(j, 1.0);
    for (int p = 0; p <= static_cast<int>(processor_vector_path()); ++p) {
      SCOPED_TRACE(std::string(vector_path_name(static_cast<VectorPath>(p))) + " path, width " +
                   std::to_string(width.f));
      set_vector_path_cap(static_cast<VectorPath>(p));
      std::vector<double> out(pos.size());
      sinc_read_stream(kernel, pos.data(), static_cast<int>(pos.size()), source.data(), frames, 1,
                       out.data(), scratch.data());
      set_vector_path_cap(VectorPath::k512);
      for (size_t j = 0; j < pos.size(); ++j) {
        const double want = (width.lobes == 2)
                                ? sinc_read2(pos[j], source.data(), frames, width.f, 1)
                                : sinc_read3(pos[j], source.data(), frames, width.f, 1);
        ASSERT_NEAR(out[j], want, 1e-9 * 25000.0) << "read " << j << " at " << pos[j];
      }
    }
  }
}

// The envelope smoothing (its sums, and its own logarithm and exponential) on every path against
// the standard path: the same bits where the path fuses products as the standard does, else close.
TEST(LaneKernels, EnvelopesOfEveryPathAgainstTheStandardPath) {
  const VectorPath widest = processor_vector_path();
  const VectorPath standard = (widest >= VectorPath::k256) ? VectorPath::k256 : widest;
  const EngineKernels* tables[4] = {engine_kernels_plain(), engine_kernels_128(),
                                    engine_kernels_256(), engine_kernels_512()};
  for (int n : {256, 1024, 2048}) {
    // Magnitudes with silent bins and a huge one, so that groups take the library's functions.
    std::vector<double> magnitude(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) magnitude[k] = std::fabs(wobble(k, 3000.0)) * (k % 7 != 3);
    magnitude[n / 4] = 1e305;
    for (int mode : {0, 1}) {
      auto envelope = [&](VectorPath path) {
        set_vector_path_cap(path);
        std::vector<double> scratch(smooth_envelope_scratch_size(n)), out(n / 2 + 1);
        smooth_envelope(magnitude.data(), out.data(), 187.0, n, mode, 44100.0, scratch.data());
        set_vector_path_cap(VectorPath::k512);
        return out;
      };
      const std::vector<double> want = envelope(standard);
      for (int p = 0; p <= static_cast<int>(widest); ++p) {
        if (tables[p] == nullptr || static_cast<VectorPath>(p) == standard) continue;
        SCOPED_TRACE(std::string(vector_path_name(static_cast<VectorPath>(p))) + " path, " +
                     std::to_string(n) + " points, mode " + std::to_string(mode));
        const std::vector<double> got = envelope(static_cast<VectorPath>(p));
        for (size_t j = 0; j < want.size(); ++j) {
          if (tables[p]->fused_products) {
            ASSERT_EQ(got[j], want[j]) << "bin " << j;
          } else {
            ASSERT_NEAR(got[j], want[j], 1e-12 * std::fabs(want[j]) + 1e-300) << "bin " << j;
          }
        }
      }
    }
  }
}

// The refinement's splines and scores of every path: the plain kernels' bits.
TEST(LaneKernels, EveryPathsSplinesAndScoresAreThePlainKernelsBits) {
  const std::vector<Path> paths = runnable_paths();
  if (paths.empty()) GTEST_SKIP() << "only the plain path runs here";
  constexpr int kN = 2048;
  std::vector<double> l(kN), mu(kN);
  spline_factors(kN, l.data(), mu.data());
  std::vector<std::vector<double>> ys(kSplineBatch, std::vector<double>(kN));
  for (int h = 0; h < kSplineBatch; ++h) {
    for (int i = 0; i < kN; ++i) ys[h][i] = wobble(i + 97 * h, 12000.0);
  }
  auto splines = [&](const AnalysisKernels& k, int count, std::vector<std::vector<double>>* out) {
    out->assign(3 * kSplineBatch, std::vector<double>(kN, 0.0));
    const double* y[kSplineBatch];
    double *b[kSplineBatch], *c[kSplineBatch], *d[kSplineBatch];
    for (int h = 0; h < kSplineBatch; ++h) {
      y[h] = ys[h].data();
      b[h] = (*out)[3 * h].data();
      c[h] = (*out)[3 * h + 1].data();
      d[h] = (*out)[3 * h + 2].data();
    }
    std::vector<double> work(3 * kN * kSplineBatch);
    k.spline_batch(y, count, kN, l.data(), mu.data(), b, c, d, work.data());
  };
  const AnalysisKernels& plain = *analysis_kernels_plain();
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    for (int count : {1, 3, 8}) {
      std::vector<std::vector<double>> want, got;
      splines(plain, count, &want);
      splines(*path.analysis, count, &got);
      ASSERT_TRUE(got == want) << count << " splines";
    }
    std::vector<std::vector<double>> s;
    splines(plain, 1, &s);
    const int starts_of[2][4] = {{300, 700, 310, 690}, {1, 1530, 0, 1535}};
    for (const int* starts : starts_of) {
      const double fractions[4] = {0.25, 0.7, 0.0, 0.999};
      double want[2], got[2];
      plain.candidate_scores(ys[0].data(), s[0].data(), s[1].data(), s[2].data(), starts, fractions,
                             &want[0], &want[1]);
      path.analysis->candidate_scores(ys[0].data(), s[0].data(), s[1].data(), s[2].data(), starts,
                                      fractions, &got[0], &got[1]);
      EXPECT_EQ(got[0], want[0]);
      EXPECT_EQ(got[1], want[1]);
    }
  }
}

}  // namespace
}  // namespace calvor
