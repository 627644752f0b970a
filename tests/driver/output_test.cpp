/*
 * Checks the driver's last stage, from flag parsing through smoothing and gain to the finished WAV
 * bytes. The early tests call frame choice, flag reading, smoothing and gain on their own with
 * hand-worked numbers. The writer tests then read files back as raw bytes, through shared
 * little-endian readers and one header check, so they do not depend on a WAV parser. The last
 * tests run the whole chain through finish_output, which takes its flags from state set beforehand
 * with set_flag_string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/flags.h"
#include "driver/driver.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

using calvor::testing::read_bytes;
using calvor::testing::temp_dir;

TEST(FrameSize, Table) {
  struct Case {
    const char* flags;
    // With no f flag the limits scale with the rate: at 44100 they are about 172.3 and 344.5 Hz,
    // at 22050 half that, so 100 Hz already gets 512 there. An average exactly on a limit takes
    // the smaller frame.
    uint32_t rate;
    double freq_avg;
    int frame;
  };
  const Case cases[] = {
      {"", 44100, 150.0, 1024},   {"", 44100, 44100.0 / 256, 512},  // strict comparison
      {"", 44100, 300.0, 512},    {"", 44100, 44100.0 / 128, 256}, {"", 44100, 800.0, 256},
      {"", 44100, 0.0, 1024},     {"", 22050, 100.0, 512},         {"f0", 44100, 800.0, 256},
      {"fx", 44100, 150.0, 1024}, {"f1", 44100, 800.0, 1024},      {"f2", 44100, 150.0, 512},
      {"f3", 44100, 150.0, 256},  {"f-1", 44100, 150.0, 256},      {"Bf2", 44100, 150.0, 512},
  };
  for (const Case& c : cases) {
    int frame = 0, step = 0;
    choose_frame_size(read_flag_settings(c.flags).frame_choice, c.rate, c.freq_avg, &frame, &step);
    EXPECT_EQ(frame, c.frame) << c.flags << " " << c.freq_avg;
    EXPECT_EQ(step, c.frame / 4);
  }
}

TEST(OutputStage, SmoothingCoefficient) {
  EXPECT_EQ(read_flag_settings("").output_smoothing, 0.0);
  EXPECT_EQ(read_flag_settings("H").output_smoothing, 0.0);
  // Negative strengths clamp to 0, which turns smoothing off.
  EXPECT_EQ(read_flag_settings("H-20").output_smoothing, 0.0);
  EXPECT_DOUBLE_EQ(read_flag_settings("H50").output_smoothing, std::sqrt(0.5));
  // The coefficient stays just below 1. At exactly 1 each output would equal the one before it,
  // and the whole note would hold its first sample.
  EXPECT_DOUBLE_EQ(read_flag_settings("H100").output_smoothing, std::sqrt(0.9999999));
  EXPECT_DOUBLE_EQ(read_flag_settings("H1e9").output_smoothing, std::sqrt(0.9999999));
}

TEST(OutputStage, SmoothingRunsInPlace) {
  std::vector<double> y = {4, 0, 0, 8};
  smooth_output(y.data(), 4, 0.5);
  // Each sample becomes (1 - a) * input + a * previous output, and the first passes unchanged.
  // With a = 0.5 the last is 0.5 * 8 + 0.5 * 1 = 4.5.
  EXPECT_EQ(y, (std::vector<double>{4, 2, 1, 4.5}));
  std::vector<double> one = {5};
  smooth_output(one.data(), 1, 0.5);
  EXPECT_EQ(one[0], 5.0);
  std::vector<double> off = {4, 0};
  smooth_output(off.data(), 2, 0.0);
  EXPECT_EQ(off, (std::vector<double>{4, 0}));
}

TEST(OutputStage, StrengthAndGain) {
  EXPECT_EQ(read_flag_settings("").normalisation, 0.8);
  // A bare P differs from both no P (0.8) and P0 (0.0).
  EXPECT_EQ(read_flag_settings("P").normalisation, 0.5);
  EXPECT_EQ(read_flag_settings("P0").normalisation, 0.0);
  EXPECT_EQ(read_flag_settings("P100").normalisation, 1.0);
  EXPECT_EQ(read_flag_settings("P250").normalisation, 1.0);
  EXPECT_EQ(read_flag_settings("P-3").normalisation, 0.0);

  const std::vector<double> y = {100, -4096, 20};
  // The peak is taken by magnitude, so -4096 sets it: 16384 / 4096 = 4. The strength acts as an
  // exponent on that ratio, before the volume multiplies it.
  EXPECT_DOUBLE_EQ(output_gain(y.data(), 3, 1.0, 1.0), 4.0);  // peak to 16384
  EXPECT_DOUBLE_EQ(output_gain(y.data(), 3, 0.5, 2.0), 4.0);  // sqrt(4) * 2
  EXPECT_DOUBLE_EQ(output_gain(y.data(), 3, 0.0, 0.7), 0.7);  // level left alone
  const std::vector<double> zeros(5, 0.0);
  // Silence has no peak to divide by, so the gain is 0 whatever the volume.
  EXPECT_EQ(output_gain(zeros.data(), 5, 1.0, 4.0), 0.0);
  EXPECT_EQ(output_gain(nullptr, 0, 1.0, 4.0), 0.0);
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned first, because a value of 128 or more shifted by 24 would
  // not fit in an int. The caller must ensure that at + 3 is inside b.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
int16_t s16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int16_t>(b[at] | (b[at + 1] << 8));
}

void expect_header(const std::vector<uint8_t>& b, uint32_t n) {
  // Checked first so that the fixed offsets below lie inside b; a mismatch leaves this helper
  // only.
  ASSERT_EQ(b.size(), 44 + 2 * n);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  EXPECT_EQ(u32(b, 4), 36 + 2 * n);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(b, 16), 16u);
  EXPECT_EQ(u32(b, 20), 1u | (1u << 16));  // PCM, mono
  EXPECT_EQ(u32(b, 24), 44100u);
  EXPECT_EQ(u32(b, 28), 88200u);
  EXPECT_EQ(u32(b, 32), 2u | (16u << 16));  // block align 2, 16 bits
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(u32(b, 40), 2 * n);
}

TEST(WavWriter, HeaderAndClipping) {
  const std::string path = temp_dir("wavw") + "/out.wav";
  const std::vector<double> y = {32767.5, 40000, -32767.5, -40000, 1.9, -1.9, 0, 1234.99, NAN};
  ASSERT_EQ(write_wav(y.data(), static_cast<int32_t>(y.size()), path.c_str(), 1.0), 1);
  const std::vector<uint8_t> b = read_bytes(path);
  expect_header(b, static_cast<uint32_t>(y.size()));
  // Clipping is symmetric, so -32768 never appears; fractions drop toward zero, and NaN is written
  // as 0.
  const int16_t want[] = {32767, 32767, -32767, -32767, 1, -1, 0, 1234, 0};
  for (size_t i = 0; i < y.size(); ++i) EXPECT_EQ(s16(b, 44 + 2 * i), want[i]) << i;
}

TEST(WavWriter, GainScalesAndClips) {
  const std::string path = temp_dir("wavg") + "/out.wav";
  const std::vector<double> y = {10000, -10000, 100.25};
  ASSERT_EQ(write_wav(y.data(), 3, path.c_str(), 4.0), 1);
  const std::vector<uint8_t> b = read_bytes(path);
  expect_header(b, 3);
  EXPECT_EQ(s16(b, 44), 32767);
  EXPECT_EQ(s16(b, 46), -32767);
  // The gain applies before the fraction is dropped: 100.25 * 4 = 401, whereas truncating first
  // would give 400.
  EXPECT_EQ(s16(b, 48), 401);
}

TEST(WavWriter, EmptyAndLongBuffers) {
  const std::string dir = temp_dir("wave");
  ASSERT_EQ(write_wav(nullptr, 0, (dir + "/empty.wav").c_str(), 1.0), 1);
  expect_header(read_bytes(dir + "/empty.wav"), 0);

  // Longer than one write block; replaces an existing file.
  std::vector<double> y(10001);
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>(i % 1000) - 500;
  calvor::testing::write_bytes(dir + "/long.wav", {1, 2, 3});
  ASSERT_EQ(write_wav(y.data(), 10001, (dir + "/long.wav").c_str(), 1.0), 1);
  const std::vector<uint8_t> b = read_bytes(dir + "/long.wav");
  expect_header(b, 10001);
  // A stride of 997 against a ramp that repeats every 1000 gives a different value at each probe
  // (-500, 497, 494, ...), so misplaced blocks show up.
  for (size_t i = 0; i < y.size(); i += 997) EXPECT_EQ(s16(b, 44 + 2 * i), y[i]);
  // No temporary file stays behind.
  EXPECT_EQ(calvor::testing::list_dir(dir).size(), 2u);
}

TEST(WavWriter, CannotCreate) {
  const std::string dir = temp_dir("wavn");
  const std::vector<double> y = {1, 2};
  EXPECT_EQ(write_wav(y.data(), 2, (dir + "/missing/out.wav").c_str(), 1.0), 0);
  // The target is a folder: the rename fails and the temporary file does not stay behind.
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir + "/taken")));
  EXPECT_EQ(write_wav(y.data(), 2, (dir + "/taken").c_str(), 1.0), 0);
  EXPECT_EQ(calvor::testing::list_dir(dir), std::vector<std::string>{"taken"});
}

TEST(FinishOutput, SmoothsNormalisesAndReports) {
  const std::string path = temp_dir("fin") + "/note.wav";
  set_flag_string("H50P100");
  std::vector<double> y = {1000, 0, 0, -1000};
  ::testing::internal::CaptureStdout();
  finish_output(y.data(), 4, path.c_str(), 0.5);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Output file: " + path + "       \n");
  // The flags outlive the call, so they are cleared before later tests run.
  set_flag_string("");
  // Smoothed in place with a = sqrt(0.5), then the peak (1000) goes to 16384 * 0.5.
  const double a = std::sqrt(0.5);
  // Roughly 707.1, 500 and 60.7; the first sample stays the peak, which is why the gain below
  // divides by 1000.
  const double s1 = a * 1000, s2 = a * s1, s3 = (1 - a) * -1000 + a * s2;
  EXPECT_DOUBLE_EQ(y[1], s1);
  EXPECT_DOUBLE_EQ(y[3], s3);
  const std::vector<uint8_t> b = read_bytes(path);
  expect_header(b, 4);
  const double gain = 8192.0 / 1000.0;
  EXPECT_EQ(s16(b, 44), static_cast<int16_t>(gain * 1000));
  EXPECT_EQ(s16(b, 46), static_cast<int16_t>(gain * s1));
  EXPECT_EQ(s16(b, 50), static_cast<int16_t>(gain * s3));
}

TEST(FinishOutput, SilenceStaysSilent) {
  const std::string path = temp_dir("fin0") + "/note.wav";
  set_flag_string("");
  std::vector<double> y(7, 0.0);
  ::testing::internal::CaptureStdout();
  finish_output(y.data(), 7, path.c_str(), 1.0);
  ::testing::internal::GetCapturedStdout();
  const std::vector<uint8_t> b = read_bytes(path);
  expect_header(b, 7);
  for (size_t i = 44; i < b.size(); ++i) EXPECT_EQ(b[i], 0);
}

}  // namespace
}  // namespace calvor
