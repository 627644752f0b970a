// The engine against the straightforward evaluation kept as the yardstick: on a corpus of short
// notes (every frame size, large pitch shifts both ways, every engine flag, stereo and 48 kHz
// sources) the 16-bit samples that the driver's output stage makes from the two renderings must
// agree; one step of difference is tolerated on at most one sample in 100,000. Every vector path
// the processor runs is held to that.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/flag_settings.h"
#include "common/vector_paths.h"
#include "core/core.h"
#include "engine/engine.h"
#include "engine/lane_kernels.h"
#include "input/input.h"
#include "reference/engine/reference_engine.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

struct Case {
  const char* flags;
  int frame_size;
  double source_hz;  // centre of the source's vibrato
  double target_hz;
  int channels = 1;
  uint32_t rate = 44100;
  double stretch = 1.0;       // output samples per source frame beyond the fixed part
  double modulation = 1.0;    // share of the source's pitch movement kept
  bool unvoiced_gap = false;  // a stretch of 0 Hz table entries
};

const Case kCorpus[] = {
    {"", 1024, 220.0, 330.0},
    {"", 512, 220.0, 330.0},
    {"", 256, 220.0, 330.0},
    {"", 1024, 220.0, 600.0},  // up by more than an octave: widened reads
    {"", 1024, 220.0, 90.0},   // down by more than an octave: cleared upper bins
    {"", 512, 300.0, 120.0},
    {"", 256, 150.0, 700.0},  // two octaves up
    // Reads wider than the batched series take (a kernel past 5 frames): more than three
    // octaves up, and a 96 kHz sample a little over an octave up.
    {"", 512, 110.0, 1000.0},
    {"", 512, 200.0, 500.0, 1, 96000},
    {"", 256, 500.0, 200.0},
    {"K50", 1024, 220.0, 330.0},
    {"K-100", 512, 220.0, 500.0},
    {"Y30", 1024, 220.0, 260.0, 1, 44100, 2.0},
    {"B", 1024, 220.0, 330.0},
    {"B80", 1024, 220.0, 330.0},
    {"B30", 512, 220.0, 180.0},
    {"F1.5", 1024, 220.0, 330.0},
    {"L3", 1024, 220.0, 330.0},
    {"N", 1024, 220.0, 480.0},
    {"NB70", 256, 220.0, 100.0},
    {"s0", 1024, 220.0, 330.0},
    {"s0F1", 512, 220.0, 470.0},
    {"n100", 1024, 220.0, 330.0},
    {"n250", 256, 220.0, 330.0},
    {"A20", 1024, 220.0, 330.0},
    {"A100", 512, 220.0, 250.0},
    {"g150", 1024, 220.0, 330.0},
    {"g-150", 512, 220.0, 200.0},
    {"g-200B90", 256, 220.0, 520.0},
    {"K30g-60n50A80Y50", 1024, 220.0, 400.0, 1, 44100, 1.6, 0.5},
    {"H60", 1024, 220.0, 330.0, 1, 44100, 1.0, 2.0, true},
    {"", 1024, 220.0, 330.0, 2, 44100},
    {"g80", 512, 220.0, 150.0, 2, 44100},
    {"", 1024, 220.0, 330.0, 1, 48000},
    {"K20", 256, 260.0, 520.0, 1, 48000, 1.4},
};

constexpr int kOutputLength = 6000;
constexpr int kOffset = 1200;
constexpr int kFixed = 2400;

struct Source {
  std::vector<int16_t> samples;  // interleaved, with the zero tail
  int frames = 0;                // data frames
  std::vector<double> table;
  double freq_avg = 0.0;
};

// A vibrato voice with a little breath noise; the second channel, when there is one, differs.
Source make_source(const Case& c) {
  Source s;
  s.frames = static_cast<int>(c.rate) / 2;
  const double rate = c.rate;
  auto f0 = [&](double t) { return c.source_hz * std::pow(2.0, 0.5 / 12.0 * std::sin(33.0 * t)); };
  const std::vector<int16_t> voice = testing::synth_voice(s.frames, rate, f0);
  uint32_t noise = 12345;
  s.samples.assign(static_cast<size_t>(s.frames + kExtraFrames) * c.channels, 0);
  for (int i = 0; i < s.frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const int breath = static_cast<int>(noise >> 24) - 128;
    const int v = voice[i] + 2 * breath;
    for (int ch = 0; ch < c.channels; ++ch) {
      s.samples[static_cast<size_t>(i) * c.channels + ch] =
          static_cast<int16_t>(ch == 0 ? v : -v / 3);
    }
  }
  const int hops = s.frames / 256 + 1;
  double sum = 0.0;
  for (int k = 0; k < hops; ++k) {
    const double hz = (c.unvoiced_gap && k >= 20 && k < 26) ? 0.0 : f0(k * 256.0 / rate);
    s.table.push_back(hz);
    sum += hz;
  }
  s.freq_avg = sum / hops;
  return s;
}

// The note of the case from the source, by render (the engine's or the yardstick's).
template <typename Render>
std::vector<double> render_with(Render render, const Case& c, const Source& s) {
  std::vector<double> curve(kOutputLength / 256 + 2);
  for (size_t i = 0; i < curve.size(); ++i)
    curve[i] = c.target_hz * (1.0 + 0.02 * std::sin(0.4 * i));
  RenderRequest rq;
  rq.pitch_curve = curve.data();
  rq.point_count = static_cast<int>(curve.size());
  rq.pitch_step = 256;
  rq.freq_table = s.table.data();
  rq.freq_count = static_cast<int>(s.table.size());
  rq.freq_avg = s.freq_avg;
  rq.fixed_samples = kFixed;
  rq.stretch_ratio = c.stretch;
  rq.modulation_factor = c.modulation;
  rq.offset_samples = kOffset;
  rq.source.samples = s.samples.data();
  rq.source.frames = s.frames + kExtraFrames;
  rq.source.channels = c.channels;
  rq.source.sample_rate = static_cast<double>(c.rate);
  rq.frame_size = c.frame_size;
  rq.step_size = c.frame_size / 4;
  rq.settings = read_flag_settings(c.flags).engine;
  std::vector<double> out(kOutputLength, 0.0);
  render(rq, out.data(), kOutputLength);
  return out;
}

// The driver's output stage up to the file: smoothing by H, gain by P, clipping and truncation.
std::vector<int16_t> to_pcm(std::vector<double> y, const char* flags) {
  const int n = static_cast<int>(y.size());
  const FlagSettings read = read_flag_settings(flags);
  smooth_output(y.data(), n, read.output_smoothing);
  const double gain = output_gain(y.data(), n, read.normalisation, 1.0);
  std::vector<int16_t> pcm(y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    double v = gain * y[i];
    if (std::isnan(v)) v = 0.0;
    v = v < -32767.0 ? -32767.0 : (v > 32767.0 ? 32767.0 : v);
    pcm[i] = static_cast<int16_t>(v);
  }
  return pcm;
}

// Renders the corpus with the engine as it stands and compares it with the yardstick.
void expect_corpus_matches(const char* path) {
  long long samples = 0;
  long long one_step = 0;
  double worst_relative = 0.0;
  for (const Case& c : kCorpus) {
    SCOPED_TRACE(std::string(path) + ", flags \"" + c.flags + "\" frame " +
                 std::to_string(c.frame_size) + " " + std::to_string(c.source_hz) + " -> " +
                 std::to_string(c.target_hz) + " Hz, " + std::to_string(c.channels) + " ch, " +
                 std::to_string(c.rate) + " Hz");
    const Source s = make_source(c);
    const std::vector<double> want = render_with(reference::render_request, c, s);
    const std::vector<double> got = render_with(render_request, c, s);

    double peak = 0.0;
    for (double v : want) peak = std::fmax(peak, std::fabs(v));
    ASSERT_GT(peak, 100.0) << "the note is silent: the comparison would prove nothing";
    for (size_t i = 0; i < want.size(); ++i) {
      worst_relative = std::fmax(worst_relative, std::fabs(got[i] - want[i]) / peak);
    }

    const std::vector<int16_t> a = to_pcm(want, c.flags);
    const std::vector<int16_t> b = to_pcm(got, c.flags);
    for (size_t i = 0; i < a.size(); ++i) {
      const int d = std::abs(a[i] - b[i]);
      ASSERT_LE(d, 1) << "sample " << i << ": " << a[i] << " against " << b[i];
      one_step += d;
    }
    samples += static_cast<long long>(a.size());
  }
  std::printf(
      "engine equivalence (%s): %lld samples, %lld one step apart, largest difference %.3g of "
      "the peak\n",
      path, samples, one_step, worst_relative);
  EXPECT_LE(one_step * 100000, samples);
}

TEST(EngineEquivalence, CorpusMatchesTheStraightforwardEvaluation) {
  for (int p = static_cast<int>(processor_vector_path()); p >= 0; --p) {
    set_vector_path_cap(static_cast<VectorPath>(p));
    expect_corpus_matches(vector_path_name(static_cast<VectorPath>(p)));
  }
  set_vector_path_cap(VectorPath::k512);
}

// Every vector path renders the corpus as the standard path (256 bits where it runs) does: to the
// bit where the path fuses products as the standard does (every path but plain and SSE2 on x86),
// else to the 16-bit sample; the differences are printed.
TEST(EngineEquivalence, EveryPathRendersTheStandardPathsNotes) {
  const VectorPath widest = processor_vector_path();
  const VectorPath standard = (widest >= VectorPath::k256) ? VectorPath::k256 : widest;
  const EngineKernels* tables[4] = {engine_kernels_plain(), engine_kernels_128(),
                                    engine_kernels_256(), engine_kernels_512()};
  for (int p = 0; p <= static_cast<int>(widest); ++p) {
    const VectorPath path = static_cast<VectorPath>(p);
    if (path == standard || tables[p] == nullptr) continue;
    long long samples = 0;
    long long values_apart = 0;
    double worst_relative = 0.0;
    for (const Case& c : kCorpus) {
      SCOPED_TRACE(std::string(vector_path_name(path)) + ", flags \"" + c.flags + "\" frame " +
                   std::to_string(c.frame_size));
      const Source s = make_source(c);
      set_vector_path_cap(standard);
      const std::vector<double> want = render_with(render_request, c, s);
      set_vector_path_cap(path);
      const std::vector<double> got = render_with(render_request, c, s);
      set_vector_path_cap(VectorPath::k512);
      if (tables[p]->fused_products) {
        ASSERT_TRUE(got == want);
        continue;
      }
      double peak = 0.0;
      for (double v : want) peak = std::fmax(peak, std::fabs(v));
      for (size_t i = 0; i < want.size(); ++i) {
        values_apart += (got[i] != want[i]);
        worst_relative = std::fmax(worst_relative, std::fabs(got[i] - want[i]) / peak);
      }
      ASSERT_TRUE(to_pcm(got, c.flags) == to_pcm(want, c.flags));
      samples += static_cast<long long>(want.size());
    }
    if (!tables[p]->fused_products) {
      std::printf(
          "%s path against the standard: %lld of %lld values differ, by at most %.3g of the peak; "
          "the 16-bit samples are the same\n",
          vector_path_name(path), values_apart, samples, worst_relative);
    }
  }
}

}  // namespace
}  // namespace calvor
