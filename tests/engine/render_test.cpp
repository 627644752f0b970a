#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/flag_settings.h"
#include "engine/engine.h"
#include "input/input.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

// A mono 44.1 kHz source with its zero tail, its frequency table and a note plan.
struct Note {
  std::vector<int16_t> samples;  // data + tail, interleaved
  int frames = 0;                // data frames
  int channels = 1;
  // One source frequency for each 256 frames.
  std::vector<double> table;
  double freq_avg = 220.0;
  // Target frequencies in Hz, one for each pitch_step output samples.
  std::vector<double> curve;
  int pitch_step = 256;
  int offset = 2000;
  int fixed = 5292;
  double velocity = 1.0;
  double stretch = 1.0;
  double modulation = 1.0;
  int frame_size = 1024;
  int output_length = 0;
};

Note make_note(double source_hz, double target_hz, int output_length, int frame_size) {
  Note n;
  n.frames = 2 * 44100;
  n.samples = testing::synth_voice(n.frames, 44100.0, [=](double) { return source_hz; });
  // render passes frames + kExtraFrames as the source length, so these zeros must really be there.
  n.samples.resize(n.samples.size() + kExtraFrames, 0);
  n.table.assign(n.frames / 256 + 2, source_hz);
  n.freq_avg = source_hz;
  n.output_length = output_length;
  // The two spare points carry the curve past the last output sample: for 22050 samples, 22050 /
  // 256 + 2 = 88 points, the last at 87 * 256 = 22272.
  n.curve.assign(output_length / n.pitch_step + 2, target_hz);
  n.frame_size = frame_size;
  return n;
}

// The engine's request for the note, as the core makes it, on the calling thread and silent.
RenderRequest request_of(const Note& n, const char* flags) {
  RenderRequest rq;
  rq.pitch_curve = n.curve.data();
  rq.point_count = static_cast<int>(n.curve.size());
  rq.pitch_step = n.pitch_step;
  rq.freq_table = n.table.data();
  rq.freq_count = static_cast<int>(n.table.size());
  rq.freq_avg = n.freq_avg;
  rq.fixed_samples = n.fixed;
  rq.velocity_factor = n.velocity;
  rq.stretch_ratio = n.stretch;
  rq.modulation_factor = n.modulation;
  rq.offset_samples = n.offset;
  rq.source.samples = n.samples.data();
  rq.source.frames = n.frames + kExtraFrames;
  rq.source.channels = n.channels;
  rq.source.sample_rate = 44100.0;
  rq.frame_size = n.frame_size;
  rq.step_size = n.frame_size / 4;
  rq.settings = read_flag_settings(flags).engine;
  return rq;
}

std::vector<double> render(const Note& n, const char* flags, int spare = 0) {
  std::vector<double> out(n.output_length + spare, 0.0);
  for (int i = 0; i < spare; ++i) out[n.output_length + i] = 12345.0;
  EXPECT_TRUE(render_request(request_of(n, flags), out.data(), n.output_length));
  return out;
}

// Level of the component at hz in x[from .. from + count - 1] under a Hann window (Goertzel).
double component_level(const std::vector<double>& x, int from, int count, double hz) {
  const double coeff = 2.0 * std::cos(2.0 * M_PI * hz / 44100.0);
  double s1 = 0.0, s2 = 0.0;
  for (int i = 0; i < count; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / count);
    // A two-term resonator tuned to hz: it needs one cosine for the whole run instead of a complex
    // factor for each sample.
    const double s0 = w * x[from + i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // The magnitude follows from the last two states alone. It isn't normalised: a sine of amplitude
  // A gives about A * count / 4, so levels compare only between equal counts.
  return std::sqrt(s1 * s1 + s2 * s2 - coeff * s1 * s2);
}

// Frequency of the strongest component between 0.6 and 1.4 times expected_hz: the fundamental
// when the note has the expected pitch (a harmonic or an unshifted source would lie elsewhere).
// The frames' overlap leaves weak sidebands beside each harmonic, which fool an autocorrelation
// at small frame sizes but not this.
double measured_pitch(const std::vector<double>& x, int from, int count, double expected_hz) {
  // Starting below zero lets even a level of 0 win, so silence returns 0.6 * expected_hz, which
  // falls outside the callers' tolerance.
  double best_hz = 0.0, best = -1.0;
  // The 0.25 Hz grid is off by at most 0.125 Hz, well inside the tightest tolerance used, 0.75 Hz
  // at 150 Hz.
  for (double hz = 0.6 * expected_hz; hz <= 1.4 * expected_hz; hz += 0.25) {
    const double level = component_level(x, from, count, hz);
    if (level > best) {
      best = level;
      best_hz = hz;
    }
  }
  return best_hz;
}

double rms(const std::vector<double>& x, int from, int count) {
  double e = 0.0;
  for (int i = from; i < from + count; ++i) e += x[i] * x[i];
  return std::sqrt(e / count);
}

TEST(RenderNote, SteadyToneComesOutAtTheTargetPitch) {
  struct Case {
    double source, target;
    int frame_size;
  };
  for (const Case& c : {Case{220.0, 330.0, 1024}, Case{220.0, 165.0, 512}, Case{220.0, 440.0, 256},
                        Case{150.0, 150.0, 1024}}) {
    const Note n = make_note(c.source, c.target, 22050, c.frame_size);
    const std::vector<double> out = render(n, "");
    // The span 4000 to 20383 leaves out both the start and the end of the 22050 samples.
    const double f = measured_pitch(out, 4000, 16384, c.target);
    EXPECT_NEAR(f, c.target, c.target * 0.005)
        << c.source << " -> " << c.target << " at " << c.frame_size;
    // The scan returns some frequency for any signal, so the level is checked too.
    EXPECT_GT(rms(out, 6000, 8192), 500.0);
  }
}

TEST(RenderNote, PitchBendAndStretchedPartFollowTheCurve) {
  // The second half of the curve an octave up; the stretched part played at half speed.
  Note n = make_note(200.0, 250.0, 30000, 1024);
  // 30000 / 256 + 2 = 119 points, so the octave starts at point 59, output sample 15104. The two
  // measured spans, 2000 to 13999 and 17000 to 28999, stay clear of that step.
  for (size_t i = n.curve.size() / 2; i < n.curve.size(); ++i) n.curve[i] = 500.0;
  n.stretch = 2.0;
  n.modulation = 0.0;
  const std::vector<double> out = render(n, "");
  EXPECT_NEAR(measured_pitch(out, 2000, 12000, 250.0), 250.0, 250.0 * 0.005);
  EXPECT_NEAR(measured_pitch(out, 17000, 12000, 500.0), 500.0, 500.0 * 0.005);
}

TEST(RenderNote, WritesExactlyOutputLengthSamples) {
  const Note n = make_note(220.0, 300.0, 10000, 512);
  // 600 spare samples are more than one frame of 512, so even a whole frame written too far would
  // land on the markers.
  const std::vector<double> out = render(n, "", 600);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(out[n.output_length + i], 12345.0) << i;
  for (int i = 0; i < n.output_length; ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
  // The frames reach the last output sample.
  EXPECT_GT(rms(out, n.output_length - 200, 200), 100.0);
}

TEST(RenderNote, SilentSourceGivesSilence) {
  Note n = make_note(220.0, 300.0, 8000, 1024);
  // The frequency table still says 220 Hz, so the note is rendered as a pitched one with nothing
  // in it. Exact zeros also rule out NaN from a division by a zero level.
  std::fill(n.samples.begin(), n.samples.end(), 0);
  for (const char* flags : {"", "s0", "N", "K100B100"}) {
    const std::vector<double> out = render(n, flags);
    for (int i = 0; i < n.output_length; ++i) ASSERT_EQ(out[i], 0.0) << flags << " at " << i;
  }
}

TEST(RenderNote, ZeroHertzTargetGivesSilence) {
  Note n = make_note(220.0, 0.0, 8000, 1024);
  for (const char* flags : {"", "N"}) {
    const std::vector<double> out = render(n, flags);
    for (int i = 0; i < n.output_length; ++i) ASSERT_EQ(out[i], 0.0) << flags << " at " << i;
  }
  // A table without any usable frequency (and an average of 0) does the same.
  n = make_note(220.0, 300.0, 8000, 1024);
  n.table.assign(n.table.size(), 0.0);
  // Table and average are both cleared, so that neither can supply a source frequency.
  n.freq_avg = 0.0;
  const std::vector<double> out = render(n, "");
  for (int i = 0; i < n.output_length; ++i) ASSERT_EQ(out[i], 0.0) << i;
}

TEST(RenderNote, SameInputSameOutput) {
  const Note n = make_note(210.0, 280.0, 12000, 1024);
  const std::vector<double> a = render(n, "B60g20");
  const std::vector<double> b = render(n, "B60g20");
  // Comparing bytes is stricter than comparing values, as it also tells 0 from -0.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
}

// The note as render_request makes it on `threads` threads, with its progress lines.
std::vector<double> render_on_threads(const Note& n, const char* flags, int threads,
                                      std::string* lines) {
  RenderRequest rq = request_of(n, flags);
  rq.threads = threads;
  Reporter report;
  report.write = [](void* context, const char* text, size_t size) {
    static_cast<std::string*>(context)->append(text, size);
  };
  report.context = lines;
  rq.report = &report;
  std::vector<double> out(n.output_length, 0.0);
  EXPECT_TRUE(render_request(rq, out.data(), n.output_length));
  return out;
}

// Frames rendered side by side go into the output in frame order: the note and its lines are
// those of one thread, bit for bit, for any count of threads, frame size and flags.
TEST(RenderNote, AnyThreadCountGivesTheBitsOfOne) {
  struct Case {
    double from_hz, to_hz;
    int frame_size;
    const char* flags;
  };
  const Case cases[] = {
      {220.0, 330.0, 1024, ""},     {220.0, 150.0, 512, "K50g20"},   {180.0, 400.0, 256, "N"},
      {250.0, 260.0, 512, "s0n50"}, {220.0, 500.0, 1024, "B70F1.5"},
  };
  for (const Case& c : cases) {
    Note n = make_note(c.from_hz, c.to_hz, 40000, c.frame_size);
    n.stretch = 1.3;
    std::string want_lines;
    const std::vector<double> want = render_on_threads(n, c.flags, 1, &want_lines);
    for (const int threads : {0, 2, 3, 8}) {
      std::string lines;
      const std::vector<double> got = render_on_threads(n, c.flags, threads, &lines);
      EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(double)), 0)
          << c.flags << " on " << threads;
      EXPECT_EQ(lines, want_lines) << c.flags << " on " << threads;
    }
  }
}

TEST(RenderNote, TooShortForOneFrameLeavesOutputUntouched) {
  // The hop is 1024 / 4 = 256, so 255 samples is one short of a single hop.
  const Note n = make_note(220.0, 300.0, 255, 1024);
  const std::vector<double> out = render(n, "");
  // render starts from a zeroed buffer, so zeros here mean that nothing was added.
  for (double v : out) EXPECT_EQ(v, 0.0);
}

// A frame the transform cannot take, or no hop, is refused and renders nothing: the core turns
// the refusal into its internal outcome instead of writing a silent note.
TEST(RenderNote, AFrameSizeOutOfRangeIsRefused) {
  const Note n = make_note(220.0, 330.0, 4096, 1024);
  const int bad[][2] = {{0, 256}, {2, 1}, {4096, 1024}, {1000, 250}, {1024, 0}, {1024, -256}};
  for (const auto& frame : bad) {
    RenderRequest rq = request_of(n, "");
    rq.frame_size = frame[0];
    rq.step_size = frame[1];
    std::vector<double> out(n.output_length, 7.0);
    EXPECT_FALSE(render_request(rq, out.data(), n.output_length)) << frame[0] << " " << frame[1];
    EXPECT_EQ(out, std::vector<double>(n.output_length, 7.0));
  }
}

TEST(RenderNote, ReadsChannelZeroOfAnInterleavedSource) {
  const Note mono = make_note(220.0, 300.0, 8000, 512);
  Note stereo = mono;
  stereo.channels = 2;
  // The frame count stays that of the mono note while the storage doubles, zero tail included.
  stereo.samples.assign(2 * (mono.frames + kExtraFrames), 0);
  for (int f = 0; f < mono.frames; ++f) {
    stereo.samples[2 * f] = mono.samples[f];
    // A loud sawtooth from -12000 to 12000 in channel 1: any of it leaking into the render would
    // change the bytes.
    stereo.samples[2 * f + 1] = static_cast<int16_t>((f % 7) * 4000 - 12000);
  }
  const std::vector<double> a = render(mono, "");
  const std::vector<double> b = render(stereo, "");
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
}

TEST(RenderNote, EveryEngineFlagRendersFinitely) {
  const Note n = make_note(220.0, 260.0, 3000, 512);
  for (const char* flags : {"K50", "K-100", "Y0", "B", "B100", "F1", "F-3", "L3", "N", "s0",
                            "s0A0F0.1", "n250", "A0", "A100", "g-100", "g100", "s0L0n250g-100"}) {
    const std::vector<double> out = render(n, flags);
    // Finite samples could still be all zero; the energy shows that no flag silences the note.
    double energy = 0.0;
    for (double v : out) {
      ASSERT_TRUE(std::isfinite(v)) << flags;
      energy += v * v;
    }
    EXPECT_GT(energy, 0.0) << flags;
  }
}

TEST(RenderNote, LargeUpwardShiftAtTheEndOfTheSampleStaysInsideTheBuffer) {
  // Near the end of the sample and far up, the grains reach past the zero tail.
  Note late = make_note(220.0, 6000.0, 1500, 256);
  // Only 1000 data frames are left, while 256 output samples read at 6000 / 220 = 27.3 times the
  // speed span about 6980 source frames.
  late.offset = late.frames - 1000;
  late.fixed = 0;
  for (const char* flags : {"", "K100g-100"}) {
    const std::vector<double> out = render(late, flags);
    for (double v : out) ASSERT_TRUE(std::isfinite(v)) << flags;
  }
}

// One frame rendered directly, with the frame plan set by hand.
struct FrameRig {
  std::vector<int16_t> samples;
  std::vector<double> sine, hann, block, output;
  FftPlan fft;
  // Holds pointers into block, as source does into samples, so neither vector may be resized once
  // these are set.
  FrameBuffers work;
  SourceView source;
  FramePlan plan;
  int N = 256;

  FrameRig() {
    samples = testing::synth_voice(8000, 44100.0, [](double) { return 200.0; });
    // Some breath, so that the aperiodic part is not empty.
    uint32_t seed = 12345;
    for (int16_t& s : samples) {
      // Unsigned arithmetic wraps by definition, so every run gets the same breath. The top eight
      // bits, less 128, give -128 to 127.
      seed = seed * 1664525u + 1013904223u;
      s = static_cast<int16_t>(s + static_cast<int>(seed >> 24) - 128);
    }
    samples.resize(samples.size() + kExtraFrames, 0);
    sine.resize(N);
    hann.resize(N);
    make_windows(N, sine.data(), hann.data());
    fft_init(&fft, N);
    block.assign(frame_buffers_size(N), 0.0);
    work = frame_buffers_layout(block.data(), N);
    source.samples = samples.data();
    // Unlike Note::frames, this count includes the zero tail.
    source.frames = static_cast<int>(samples.size());
    source.channels = 1;
    source.sample_rate = 44100.0;
    plan.active = true;
    plan.output_start = 0;
    plan.source_freq = 200.0;
    plan.target_freq = 200.0;
    // With equal frequencies and a ratio of 1, a grain starting at a whole position reads the
    // source samples unchanged, which makes the output predictable.
    plan.resample_ratio = 1.0;
    plan.source_period = 44100.0 / 200.0;
    plan.grain_start = 3000.0;
    // Half of the source period, 220.5 / 2. These fields are set by hand, so a test that changes a
    // frequency must change them as well.
    plan.side_offset = 110.25;
    plan.half_period = 110.25;
    plan.noise_level = 1.0;
  }
  ~FrameRig() { fft_free(&fft); }

  const std::vector<double>& run(const char* flags) {
    output.assign(N, 0.0);
    render_frame(plan, read_flag_settings(flags).engine, sine.data(), hann.data(), work, fft,
                 source, N, output.data(), N);
    return output;
  }
};

TEST(RenderFrame, SpectralBypassGivesTheHannShapedGrain) {
  FrameRig rig;
  const std::vector<double> out = rig.run("NB");  // no correction, no noise
  for (int j = 0; j < rig.N; ++j) {
    // The square of a sine window is a Hann window, and grain_start = 3000 makes output j read
    // sample 3000 + j.
    const double expected = rig.sine[j] * rig.sine[j] * rig.samples[3000 + j];
    EXPECT_NEAR(out[j], expected, 1e-6) << j;
  }
  // With the correction the frame keeps its level but is not the plain grain.
  const std::vector<double> corrected = rig.run("B");
  double diff = 0.0;
  for (int j = 0; j < rig.N; ++j) diff += std::fabs(corrected[j] - out[j]);
  EXPECT_GT(diff, 1.0);
}

TEST(RenderFrame, NoNoiseGrainAtOrBelowZeroNoiseGain) {
  FrameRig rig;
  for (int j = 0; j < rig.N; ++j) rig.work.w8[j] = 1e6;  // would show if it were used
  const std::vector<double> none = rig.run("B");         // noise gain 0
  const std::vector<double> negative = rig.run("B30");   // noise gain -0.4
  // Exact equality: a gain below zero counts as none and isn't subtracted from the frame.
  EXPECT_EQ(none, negative);
  // The marker survives, so the noise grain was not even computed into w8.
  for (int j = 0; j < rig.N; ++j) ASSERT_EQ(rig.work.w8[j], 1e6);
  // A small positive noise gain adds the noise grain on top of the same harmonic frame.
  const std::vector<double> some = rig.run("B50.5");
  double diff = 0.0;
  for (int j = 0; j < rig.N; ++j) {
    diff += std::fabs(some[j] - none[j]);
    // B50.5 gives a gain of (50.5 - 50) / 50 = 0.01, just as B30 gives -0.4. After the run w8
    // holds the noise grain before that gain.
    EXPECT_NEAR(some[j], none[j] + 0.01 * rig.work.w8[j], 1e-9) << j;
  }
  EXPECT_GT(diff, 0.0);
}

TEST(RenderFrame, CombAddsOrRemovesTheNeighbouringPeriods) {
  FrameRig rig;
  const double P = rig.plan.source_period;
  struct Case {
    const char* flags;
    double weight;
  };
  // The weight is the K value over 200: K40 gives 0.2. A positive weight adds the neighbouring
  // periods, a negative one takes them away.
  for (const Case& c : {Case{"NBK100", 0.5}, Case{"NBK-100", -0.5}, Case{"NBK40", 0.2}}) {
    const std::vector<double>& out = rig.run(c.flags);
    for (int j = 0; j < rig.N; j += 17) {
      const double p = 3000.0 + j;
      const double a =
          sinc_read3(p, rig.samples.data(), rig.source.frames, 1.0, 1) +
          c.weight * (sinc_read3(p - P, rig.samples.data(), rig.source.frames, 1.0, 1) +
                      sinc_read3(p + P, rig.samples.data(), rig.source.frames, 1.0, 1));
      EXPECT_NEAR(out[j], rig.sine[j] * rig.sine[j] * a, 1e-6) << c.flags << " " << j;
    }
  }
}

TEST(RenderFrame, OutputOutsideTheBufferIsDropped) {
  FrameRig rig;
  rig.plan.output_start = -100;
  std::vector<double> out(300, 0.0);
  render_frame(rig.plan, read_flag_settings("").engine, rig.sine.data(), rig.hann.data(), rig.work,
               rig.fft, rig.source, rig.N, out.data(), 120);
  for (int i = 120; i < 300; ++i) EXPECT_EQ(out[i], 0.0);
  EXPECT_NE(out[50], 0.0);
}

}  // namespace
}  // namespace calvor
