// The analysis on several threads gives the table and the progress lines of one thread, bit for
// bit and line for line, and hands every line to the reporter from the calling thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "common/flag_settings.h"
#include "input/input.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

struct Collected {
  std::string text;
  std::thread::id caller;
  bool foreign_thread = false;
};

void collect(void* context, const char* text, size_t size) {
  Collected* c = static_cast<Collected*>(context);
  c->text.append(text, size);
  if (std::this_thread::get_id() != c->caller) c->foreign_thread = true;
}

struct Analysed {
  bool ok = false;
  FrequencyTable table;
  Collected lines;
};

Analysed analyse(const std::vector<int16_t>& x, int frames, int channels, uint32_t rate,
                 const char* flags, int threads) {
  Analysed run;
  run.lines.caller = std::this_thread::get_id();
  Reporter reporter;
  reporter.write = collect;
  reporter.context = &run.lines;
  run.ok = estimate_pitch(x.data(), frames, channels, rate, read_flag_settings(flags).keep_outliers,
                          &run.table, &reporter, threads);
  return run;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

size_t count_of(const std::string& text, const char* what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Case {
  const char* name;
  std::vector<int16_t> samples;
  int frames;
  int channels;
  uint32_t rate;
  const char* flags;
};

// Silence before the voice (the correction walks back into it), an octave jump the correction
// repairs, and a vibrato, so that every pass has work and lines of each kind.
constexpr int kVoiceFrames = 44100 * 2;
std::vector<int16_t> voice_with_corrections() {
  const double pi = 3.14159265358979;
  std::vector<int16_t> voice = calvor::testing::synth_voice(kVoiceFrames, 44100.0, [pi](double t) {
    const double f = t > 1.2 && t < 1.35 ? 440.0 : 220.0;
    return f * std::pow(2.0, 0.3 / 12.0 * std::sin(2.0 * pi * 5.5 * t));
  });
  for (int i = 0; i < 44100 / 5; ++i) voice[static_cast<size_t>(i)] = 0;
  return voice;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  LoadedSample demo;
  const std::string path = std::string(CALVOR_SOURCE_DIR) + "/demo/voice_a.wav";
  if (load_sample_file(path.c_str(), nullptr, &demo).status == SampleStatus::kOk) {
    all.push_back(
        {"demo", demo.samples, demo.analysed_frames, demo.fmt.channels, demo.fmt.sampleRate, ""});
  }
  const std::vector<int16_t> voice = voice_with_corrections();
  all.push_back({"voice", voice, kVoiceFrames, 1, 44100, ""});
  all.push_back({"voice keeping outliers", voice, kVoiceFrames, 1, 44100, "I"});
  // Stereo at 48 kHz, a glide: another hop count and period range.
  const int frames48 = 48000 * 3 / 2;
  const std::vector<int16_t> glide = calvor::testing::synth_voice(
      frames48, 48000.0, [](double t) { return 130.0 * std::pow(2.0, t / 1.5); });
  std::vector<int16_t> stereo(2 * glide.size());
  for (size_t i = 0; i < glide.size(); ++i) {
    stereo[2 * i] = glide[i];
    stereo[2 * i + 1] = static_cast<int16_t>((i * 7919) % 20000);
  }
  all.push_back({"stereo glide 48k", stereo, frames48, 2, 48000, ""});
  return all;
}

TEST(AnalysisThreads, TableAndLinesAreThoseOfOneThread) {
  const std::vector<Case> all = cases();
  ASSERT_EQ(all.size(), 4u) << "the demo sample did not load";
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    const Analysed one = analyse(c.samples, c.frames, c.channels, c.rate, c.flags, 1);
    ASSERT_TRUE(one.ok);
    ASSERT_FALSE(one.lines.foreign_thread);
    // Each pass has said something, so the comparison below covers the lines of all three.
    EXPECT_GT(count_of(one.lines.text, "(1)"), 100u);
    EXPECT_GT(count_of(one.lines.text, "(3)"), 100u);
    for (const int threads : {2, 3, 8, 0}) {
      SCOPED_TRACE(threads);
      const Analysed many = analyse(c.samples, c.frames, c.channels, c.rate, c.flags, threads);
      ASSERT_TRUE(many.ok);
      EXPECT_TRUE(same_bits(many.table.freq, one.table.freq));
      EXPECT_TRUE(same_bits(many.table.amp, one.table.amp));
      EXPECT_EQ(std::memcmp(&many.table.freq_avg, &one.table.freq_avg, sizeof(double)), 0);
      EXPECT_TRUE(many.lines.text == one.lines.text);  // not printed: thousands of lines
      EXPECT_FALSE(many.lines.foreign_thread);
    }
  }
}

// The corrections the synthetic voice is made for do happen, or the case above proves less.
TEST(AnalysisThreads, TheVoiceExercisesTheCorrection) {
  const Analysed run = analyse(voice_with_corrections(), kVoiceFrames, 1, 44100, "", 1);
  ASSERT_TRUE(run.ok);
  EXPECT_GT(count_of(run.lines.text, "(2)"), 0u);
  EXPECT_GT(count_of(run.lines.text, "(a)") + count_of(run.lines.text, "(n)"), 0u);
}

}  // namespace
}  // namespace calvor
