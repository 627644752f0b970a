/*
 * Checks the last steps from a rendered buffer of doubles to a WAVE file on disk. Flag text
 * supplies the frame choice, the smoothing coefficient and the normalisation strength; smoothing
 * changes the buffer in place, and the gain comes from its peak. output_sample then turns scaled
 * values into 16-bit samples, wav_file_image puts the header before them, and
 * write_file_atomically stores the bytes. The helpers in the middle repeat that path so that tests
 * can compare single bytes and samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/flag_settings.h"
#include "core/core.h"
#include "platform/platform.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

using calvor::testing::read_bytes;
using calvor::testing::temp_dir;

TEST(FrameSize, Table) {
  struct Case {
    const char* flags;
    uint32_t rate;
    double freq_avg;
    int frame;
  };
  // Without a usable f flag the pitch decides: below rate / 256 the frame is 1024, below rate /
  // 128 it is 512, otherwise 256. At 44100 the borders are about 172.3 and 344.5 Hz, and a pitch
  // exactly on a border takes the smaller frame. f1, f2 and f3 force a size whatever the pitch; f0
  // and an f without a number leave the choice to it.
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
  EXPECT_EQ(read_flag_settings("H-20").output_smoothing, 0.0);
  EXPECT_DOUBLE_EQ(read_flag_settings("H50").output_smoothing, std::sqrt(0.5));
  // The limit stays just below 1 because a coefficient of 1 would give new input no weight, and
  // the output would hold its first value throughout.
  EXPECT_DOUBLE_EQ(read_flag_settings("H100").output_smoothing, std::sqrt(0.9999999));
  EXPECT_DOUBLE_EQ(read_flag_settings("H1e9").output_smoothing, std::sqrt(0.9999999));
}

TEST(OutputStage, SmoothingRunsInPlace) {
  std::vector<double> y = {4, 0, 0, 8};
  smooth_output(y.data(), 4, 0.5);
  // Each value is (1 - a) * input + a * previous output, and the first passes unchanged. With a =
  // 0.5 the last is 0.5 * 8 + 0.5 * 1 = 4.5.
  EXPECT_EQ(y, (std::vector<double>{4, 2, 1, 4.5}));
  std::vector<double> one = {5};
  smooth_output(one.data(), 1, 0.5);
  EXPECT_EQ(one[0], 5.0);
  std::vector<double> off = {4, 0};
  smooth_output(off.data(), 2, 0.0);
  EXPECT_EQ(off, (std::vector<double>{4, 0}));
}

TEST(OutputStage, StrengthAndGain) {
  // A missing P and a P without a number differ: 0.8 against 0.5. Numbers are percentages, held
  // between 0 and 1.
  EXPECT_EQ(read_flag_settings("").normalisation, 0.8);
  EXPECT_EQ(read_flag_settings("P").normalisation, 0.5);
  EXPECT_EQ(read_flag_settings("P0").normalisation, 0.0);
  EXPECT_EQ(read_flag_settings("P100").normalisation, 1.0);
  EXPECT_EQ(read_flag_settings("P250").normalisation, 1.0);
  EXPECT_EQ(read_flag_settings("P-3").normalisation, 0.0);

  // The gain is (16384 / peak) raised to the strength, times the last argument. The peak is the
  // largest magnitude, here 4096 from a negative sample, so the full ratio is 4.
  const std::vector<double> y = {100, -4096, 20};
  EXPECT_DOUBLE_EQ(output_gain(y.data(), 3, 1.0, 1.0), 4.0);  // peak to 16384
  EXPECT_DOUBLE_EQ(output_gain(y.data(), 3, 0.5, 2.0), 4.0);  // sqrt(4) * 2
  EXPECT_DOUBLE_EQ(output_gain(y.data(), 3, 0.0, 0.7), 0.7);  // level left alone
  // Silence has no peak to divide by; the gain is then 0 rather than infinite. An empty buffer
  // counts as silence, and its pointer may be null.
  const std::vector<double> zeros(5, 0.0);
  EXPECT_EQ(output_gain(zeros.data(), 5, 1.0, 4.0), 0.0);
  EXPECT_EQ(output_gain(nullptr, 0, 1.0, 4.0), 0.0);
}

// Reads little-endian whatever the host's byte order. The top byte is widened first, since
// shifting it by 24 as an int could reach the sign bit.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
int16_t s16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int16_t>(b[at] | (b[at + 1] << 8));
}

// Returns void because ASSERT_EQ needs that. The size is asserted first so that the reads below
// stay inside the image.
void expect_header(const std::vector<uint8_t>& b, uint32_t n) {
  ASSERT_EQ(b.size(), 44 + 2 * n);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus two bytes a sample.
  EXPECT_EQ(u32(b, 4), 36 + 2 * n);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(b, 16), 16u);
  // Two neighbouring 16-bit fields are read as one number, the second in the upper half.
  EXPECT_EQ(u32(b, 20), 1u | (1u << 16));  // PCM, mono
  EXPECT_EQ(u32(b, 24), 44100u);
  EXPECT_EQ(u32(b, 28), 88200u);
  EXPECT_EQ(u32(b, 32), 2u | (16u << 16));  // block align 2, 16 bits
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(u32(b, 40), 2 * n);
}

// The note's samples as output_sample makes them from the rendered buffer times gain.
std::vector<int16_t> note_of(const std::vector<double>& y, double gain) {
  std::vector<int16_t> note;
  for (double v : y) note.push_back(output_sample(gain * v));
  return note;
}

std::vector<uint8_t> image_of(const std::vector<int16_t>& note) {
  const std::vector<unsigned char> file =
      wav_file_image(note.data(), static_cast<int32_t>(note.size()));
  return std::vector<uint8_t>(file.begin(), file.end());
}

TEST(WavFile, HeaderAndClipping) {
  const std::vector<double> y = {32767.5, 40000, -32767.5, -40000, 1.9, -1.9, 0, 1234.99, NAN};
  const std::vector<uint8_t> b = image_of(note_of(y, 1.0));
  expect_header(b, static_cast<uint32_t>(y.size()));
  // Fractions are cut towards zero, so 1.9 and -1.9 give 1 and -1. Clipping is symmetric, so
  // -40000 ends at -32767 and not -32768, and NaN becomes 0.
  const int16_t want[] = {32767, 32767, -32767, -32767, 1, -1, 0, 1234, 0};
  for (size_t i = 0; i < y.size(); ++i) EXPECT_EQ(s16(b, 44 + 2 * i), want[i]) << i;
}

TEST(WavFile, GainScalesAndClips) {
  const std::vector<uint8_t> b = image_of(note_of({10000, -10000, 100.25}, 4.0));
  expect_header(b, 3);
  EXPECT_EQ(s16(b, 44), 32767);
  EXPECT_EQ(s16(b, 46), -32767);
  // 100.25 * 4 = 401: the gain is applied before the fraction is cut, otherwise this would be 400.
  EXPECT_EQ(s16(b, 48), 401);
}

TEST(WavFile, EmptyAndLongNotesAreWrittenWhole) {
  const std::string dir = temp_dir("wave");
  const std::vector<uint8_t> empty = image_of({});
  ASSERT_TRUE(
      write_file_atomically((dir + "/empty.wav").c_str(), empty.data(), empty.size(), false));
  expect_header(read_bytes(dir + "/empty.wav"), 0);

  // Longer than one write block; replaces an existing file.
  std::vector<int16_t> note(10001);
  for (size_t i = 0; i < note.size(); ++i) note[i] = static_cast<int16_t>(i % 1000) - 500;
  // The three old bytes must be gone afterwards, which the exact size check in expect_header
  // confirms.
  calvor::testing::write_bytes(dir + "/long.wav", {1, 2, 3});
  const std::vector<uint8_t> image = image_of(note);
  ASSERT_TRUE(
      write_file_atomically((dir + "/long.wav").c_str(), image.data(), image.size(), false));
  const std::vector<uint8_t> b = read_bytes(dir + "/long.wav");
  expect_header(b, 10001);
  for (size_t i = 0; i < note.size(); i += 997) EXPECT_EQ(s16(b, 44 + 2 * i), note[i]);
  // No temporary file stays behind.
  EXPECT_EQ(calvor::testing::list_dir(dir).size(), 2u);
}

TEST(WavFile, CannotCreate) {
  const std::string dir = temp_dir("wavn");
  const std::vector<uint8_t> b = image_of({1, 2});
  EXPECT_FALSE(
      write_file_atomically((dir + "/missing/out.wav").c_str(), b.data(), b.size(), false));
  // The target is a folder: the rename fails and the temporary file does not stay behind.
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(dir + "/taken")));
  EXPECT_FALSE(write_file_atomically((dir + "/taken").c_str(), b.data(), b.size(), false));
  EXPECT_EQ(calvor::testing::list_dir(dir), std::vector<std::string>{"taken"});
}

TEST(FinishNoteLevel, SmoothsInPlaceAndNormalises) {
  std::vector<double> y = {1000, 0, 0, -1000};
  const double gain = finish_note_level(y.data(), 4, read_flag_settings("H50P100"), 0.5);
  // Smoothed in place with a = sqrt(0.5), then the peak (1000) goes to 16384 * 0.5.
  const double a = std::sqrt(0.5);
  // The recurrence by hand: about 707.1, 500 and 60.7. The first sample keeps its 1000 and so
  // remains the peak that sets the gain.
  const double s1 = a * 1000, s2 = a * s1, s3 = (1 - a) * -1000 + a * s2;
  EXPECT_DOUBLE_EQ(y[1], s1);
  EXPECT_DOUBLE_EQ(y[3], s3);
  EXPECT_DOUBLE_EQ(gain, 8192.0 / 1000.0);
}

TEST(FinishNoteLevel, SilenceStaysSilent) {
  std::vector<double> y(7, 0.0);
  const double gain = finish_note_level(y.data(), 7, read_flag_settings(""), 1.0);
  for (int16_t v : note_of(y, gain)) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace calvor
