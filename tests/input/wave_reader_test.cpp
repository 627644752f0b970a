// The WAVE reader: the chunk walk over file images, and the file-level messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "input/input.h"
#include "support/text_reporter.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

using testing::put_id;

typedef std::vector<uint8_t> Bytes;

// The size field is whatever the caller says, not the body's length, so a test can declare 1000
// bytes and hold 301. No pad byte is added after an odd body either; cases that want one append it
// themselves.
Bytes chunk(const char* id, uint32_t size, const Bytes& body) {
  Bytes b;
  put_id(b, id);
  append_le32(b, size);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A format chunk body: PCM, 16-bit, of the given channels at 44100 Hz, padded to body_size bytes.
Bytes fmt_body(int channels, uint32_t body_size = 16) {
  Bytes b;
  append_le16(b, 1);
  append_le16(b, static_cast<uint32_t>(channels));
  append_le32(b, 44100);
  // Bytes per second: 88200 for mono, 176400 for stereo.
  append_le32(b, 44100u * 2u * static_cast<uint32_t>(channels));
  append_le16(b, 2u * static_cast<uint32_t>(channels));
  append_le16(b, 16);
  // Never shorter than the 16 bytes of fields. The filler is nonzero so that it cannot pass for a
  // pad byte or for the zero tail.
  b.resize(body_size < 16 ? 16 : body_size, 0xAB);
  return b;
}

// A body_size of 14 gives a chunk that declares 14 bytes but holds 16, as the "fmt of 14 bytes"
// case needs.
Bytes fmt_chunk(int channels, uint32_t body_size = 16) {
  return chunk("fmt ", body_size, fmt_body(channels, body_size));
}

// Samples 1000, 1007, 1014 and so on: all different and none zero, so a shifted read or a tail
// starting too early shows up. The result holds 2 * count bytes.
Bytes pcm(int count) {
  Bytes b;
  for (int i = 0; i < count; ++i) append_le16(b, static_cast<uint32_t>(1000 + 7 * i));
  return b;
}

Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes b;
  put_id(b, "RIFF");
  // The RIFF size leaves out the id and the size field itself but counts the 4 bytes of "WAVE", so
  // a file without chunks declares 4.
  size_t total = 4;
  for (const Bytes& c : chunks) total += c.size();
  append_le32(b, static_cast<uint32_t>(total));
  put_id(b, "WAVE");
  for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

struct Parsed {
  WaveStatus status;
  WaveFormat fmt;
  int32_t data_bytes;
  std::vector<int16_t> samples;
};

Parsed parse(const Bytes& image) {
  // Zeroes the format, so fields that no format chunk filled read as 0 afterwards.
  Parsed p{};
  // A marker no successful case expects, so the parser has to write the count itself.
  p.data_bytes = -7;
  p.status =
      parse_wave(image.data(), image.size(), kExtraFrames, &p.fmt, &p.data_bytes, &p.samples);
  return p;
}

// The data bytes come first, then the zero tail of extra frames.
void expect_samples(const Parsed& p, const Bytes& data, size_t block_align) {
  // The tail is measured in frames. A block_align of 0, as when no format was read, means no tail
  // at all.
  const size_t total = data.size() + block_align * kExtraFrames;
  // Rounds an odd byte total up to a whole 16-bit sample.
  ASSERT_EQ(p.samples.size(), (total + 1) / 2);
  // Compared as bytes, since the expected data is a piece of the file image.
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(p.samples.data());
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(raw[i], data[i]) << "byte " << i;
  for (size_t i = data.size(); i < p.samples.size() * 2; ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;
}

TEST(WaveReader, CanonicalMonoAndStereo) {
  for (int channels : {1, 2}) {
    // 10 frames either way, hence 20 bytes of data per channel.
    const Bytes data = pcm(10 * channels);
    const Parsed p = parse(riff({fmt_chunk(channels), chunk("data", 20u * channels, data)}));
    ASSERT_EQ(p.status, WaveStatus::kOk);
    EXPECT_EQ(std::string(p.fmt.chunkId, 4), "fmt ");
    EXPECT_EQ(p.fmt.chunkSize, 16u);
    EXPECT_EQ(p.fmt.formatTag, 1);
    EXPECT_EQ(p.fmt.channels, channels);
    EXPECT_EQ(p.fmt.sampleRate, 44100u);
    EXPECT_EQ(p.fmt.byteRate, 88200u * channels);
    EXPECT_EQ(p.fmt.blockAlign, 2 * channels);
    EXPECT_EQ(p.fmt.bitsPerSample, 16);
    EXPECT_EQ(p.data_bytes, 20 * channels);
    expect_samples(p, data, 2u * channels);
  }
}

TEST(WaveReader, ChunkWalk) {
  const Bytes data = pcm(8);
  const Bytes list = chunk("LIST", 6, {'I', 'N', 'F', 'O', 'x', 'y'});
  const Bytes fact = chunk("fact", 4, {8, 0, 0, 0});
  // The pad byte is appended outside the chunk: its size field still says 3.
  Bytes odd_with_pad = chunk("junk", 3, {1, 2, 3});
  odd_with_pad.push_back(0);
  struct Case {
    const char* what;
    Bytes image;
    WaveStatus status;
    // The size as the file declares it, not the bytes consumed: 14 is expected for the short
    // format chunk even though 16 are read.
    uint32_t chunk_size;
    int32_t data_bytes;
  };
  const Case cases[] = {
      {"fmt of 18 bytes", riff({fmt_chunk(1, 18), chunk("data", 16, data)}), WaveStatus::kOk, 18,
       16},
      {"fmt of 40 bytes", riff({fmt_chunk(1, 40), chunk("data", 16, data)}), WaveStatus::kOk, 40,
       16},
      {"list and fact before data", riff({list, fmt_chunk(1), fact, chunk("data", 16, data)}),
       WaveStatus::kOk, 16, 16},
      // After an odd chunk a zero byte is its pad byte; writers that leave the pad out still
      // read.
      {"odd chunk, no pad",
       riff({fmt_chunk(1), chunk("junk", 3, {1, 2, 3}), chunk("data", 16, data)}), WaveStatus::kOk,
       16, 16},
      {"odd chunk with pad byte", riff({fmt_chunk(1), odd_with_pad, chunk("data", 16, data)}),
       WaveStatus::kOk, 16, 16},
      {"odd fmt with pad byte", riff({fmt_chunk(1, 17), Bytes{0}, chunk("data", 16, data)}),
       WaveStatus::kOk, 17, 16},
      {"odd fmt, no pad", riff({fmt_chunk(1, 17), chunk("data", 16, data)}), WaveStatus::kOk, 17,
       16},
      // A chunk size negative as an int32 skips nothing: the next id follows its size field.
      {"negative chunk size",
       riff({fmt_chunk(1), chunk("junk", 0xFFFFFFF0u, {}), chunk("data", 16, data)}),
       WaveStatus::kOk, 16, 16},
      // A format body below 16 bytes still consumes 16.
      {"fmt of 14 bytes", riff({fmt_chunk(1, 14), chunk("data", 16, data)}), WaveStatus::kOk, 14,
       16},
      {"no data chunk", riff({fmt_chunk(1), list}), WaveStatus::kNoData, 0, 0},
      {"no chunks", riff({}), WaveStatus::kNoData, 0, 0},
      {"fmt cut short", riff({chunk("fmt ", 16, {1, 0, 1, 0})}), WaveStatus::kNoData, 0, 0},
      {"chunk size past the end",
       riff({fmt_chunk(1), chunk("LIST", 5000, {1, 2}), chunk("data", 16, data)}),
       WaveStatus::kNoData, 0, 0},
      {"data size field cut off", riff({fmt_chunk(1), Bytes{'d', 'a', 't', 'a', 16}}),
       WaveStatus::kNoData, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed p = parse(c.image);
    ASSERT_EQ(p.status, c.status);
    // Failed cases are judged by status alone; their zeros in the last two columns are never
    // compared.
    if (c.status != WaveStatus::kOk) continue;
    EXPECT_EQ(p.fmt.chunkSize, c.chunk_size);
    EXPECT_EQ(p.fmt.channels, 1);
    EXPECT_EQ(p.fmt.blockAlign, 2);
    EXPECT_EQ(p.data_bytes, c.data_bytes);
    // Every readable case carries the same 8 mono samples, so a walk that lands a byte off, for
    // example by mishandling a pad, fails here even when the status is right.
    expect_samples(p, data, 2);
  }
}

// The 16 data bytes are the same under either format; only the fields tell which chunk won.
TEST(WaveReader, LaterFormatChunkOverwritesEarlier) {
  const Parsed p = parse(riff({fmt_chunk(1), fmt_chunk(2), chunk("data", 16, pcm(8))}));
  ASSERT_EQ(p.status, WaveStatus::kOk);
  EXPECT_EQ(p.fmt.channels, 2);
  EXPECT_EQ(p.fmt.blockAlign, 4);
}

// The walk ends at the data chunk, so the format after it is never reached and the fields keep the
// zeros from parse(). With a block size of 0 there is no tail: exactly the 5 samples.
TEST(WaveReader, DataBeforeFormatHasNoFormat) {
  const Bytes data = pcm(5);
  const Parsed p = parse(riff({chunk("data", 10, data), fmt_chunk(1)}));
  ASSERT_EQ(p.status, WaveStatus::kOk);
  EXPECT_EQ(p.fmt.bitsPerSample, 0);
  EXPECT_EQ(p.fmt.blockAlign, 0);
  EXPECT_EQ(p.data_bytes, 10);
  expect_samples(p, data, 0);
}

TEST(WaveReader, DataChunkShorterThanDeclared) {
  // What the file holds counts, in whole frames; a lying size never allocates its bytes.
  struct Case {
    int channels;
    uint32_t declared;
    size_t held;
    int32_t expected;
  };
  // Held bytes are rounded down to whole frames: 301 in mono gives 300, 302 in stereo gives 75
  // frames of 4 bytes, also 300, and 66 in stereo gives 64. The last two declared sizes are
  // negative when read as int32.
  const Case cases[] = {
      {1, 1000, 301, 300},
      {2, 1000, 302, 300},
      {1, 0x80000000u, 64, 64},
      {2, 0xFFFFFFFFu, 66, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    Bytes raw = pcm(200);
    // Cuts the 400 bytes of pcm(200) down to what the file is to hold; the declared size stays as
    // it is.
    raw.resize(c.held);
    const Parsed p = parse(riff({fmt_chunk(c.channels), chunk("data", c.declared, raw)}));
    ASSERT_EQ(p.status, WaveStatus::kOk);
    EXPECT_EQ(p.data_bytes, c.expected);
    // Drops the partial frame from the expectation, so the zero tail must begin right where the
    // last whole frame ends.
    raw.resize(static_cast<size_t>(c.expected));
    expect_samples(p, raw, 2u * c.channels);
  }
}

TEST(WaveReader, HeaderRejections) {
  Bytes rifx = riff({fmt_chunk(1), chunk("data", 2, pcm(1))});
  rifx[3] = 'X';
  Bytes avi = riff({fmt_chunk(1), chunk("data", 2, pcm(1))});
  // The form type sits at offset 8, after the RIFF id and the size. Everything else in the image
  // stays valid, so only this check can reject it.
  std::copy_n("AVI ", 4, avi.begin() + 8);
  struct Case {
    const char* what;
    Bytes image;
    WaveStatus status;
  };
  // Input too short for a field fails that field's check: "RIF" is not RIFF, while a bare "RIFF"
  // passes the first check and fails as not WAVE.
  const Case cases[] = {
      {"empty", {}, WaveStatus::kNotRiff},
      {"RIF", {'R', 'I', 'F'}, WaveStatus::kNotRiff},
      {"RIFX", rifx, WaveStatus::kNotRiff},
      {"RIFF only", {'R', 'I', 'F', 'F'}, WaveStatus::kNotWave},
      {"AVI form", avi, WaveStatus::kNotWave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse(c.image).status, c.status);
  }
}

class LoadWave : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::temp_dir("wave"); }
  // The file goes first, because a folder can be removed only once it is empty.
  void TearDown() override { std::remove(path_.c_str()), std::remove(dir_.c_str()); }
  // Loads image from a file; returns the lines reported before "load wave".
  std::string load(const Bytes& image, bool* ok) {
    testing::write_bytes(path_, image);
    return load_file(ok);
  }
  // Separate from load() so that a test can try a path where no file exists.
  std::string load_file(bool* ok) {
    testing::TextReporter lines;
    // A fresh sample for each load, so nothing from an earlier one can satisfy a check.
    sample_ = LoadedSample();
    *ok = load_sample_file(path_.c_str(), lines.reporter(), &sample_).status == SampleStatus::kOk;
    // The "load wave" line is expected on success and failure alike. If it is missing, the
    // returned text matches no expectation and shows in the failure what was reported instead.
    const size_t end = lines.text.find("load wave\n");
    return end == std::string::npos ? "no load line: " + lines.text : lines.text.substr(0, end);
  }
  std::string dir_;
  std::string path_ = dir_ + "/s.wav";
  LoadedSample sample_;
};

TEST_F(LoadWave, LoadsFileAndSetsDataBytes) {
  // The folder is known only once SetUp has run, which is after the members are initialised, so
  // the path is put together here.
  path_ = dir_ + "/s.wav";
  const std::vector<int16_t> x = {1, -2, 3, -4, 5};
  bool ok = false;
  EXPECT_EQ(load(testing::wave_image(x, 1, 22050), &ok), "");
  ASSERT_TRUE(ok);
  EXPECT_EQ(sample_.data_bytes, 10);
  EXPECT_EQ(sample_.fmt.sampleRate, 22050u);
  // data_bytes covers the 5 samples only; the vector also holds the tail, one value per extra
  // frame in mono.
  ASSERT_EQ(sample_.samples.size(), 5u + kExtraFrames);
  EXPECT_EQ(std::vector<int16_t>(sample_.samples.begin(), sample_.samples.begin() + 5), x);
}

TEST_F(LoadWave, Messages) {
  path_ = dir_ + "/s.wav";
  Bytes not_riff = testing::wave_image({1, 2}, 1, 44100);
  // Offset 0 spoils the RIFF id and offset 8 the WAVE form type, one for each of the two messages.
  not_riff[0] = 'X';
  Bytes not_wave = testing::wave_image({1, 2}, 1, 44100);
  not_wave[8] = 'X';
  // Starts as true, so the first false has to come from the load.
  bool ok = true;
  EXPECT_EQ(load(not_riff, &ok), "file format error.\n\n");
  EXPECT_FALSE(ok);
  EXPECT_TRUE(sample_.samples.empty());
  EXPECT_EQ(load(not_wave, &ok), "file format error(2).\n\n");
  EXPECT_FALSE(ok);
  // A file without a data chunk fails without any message; only the status tells.
  EXPECT_EQ(load(riff({fmt_chunk(1)}), &ok), "");
  EXPECT_FALSE(ok);

  std::remove(path_.c_str());
  // Calls load_file directly, as load() would write the file again. A missing file is just as
  // silent, yet the "load wave" line still follows.
  EXPECT_EQ(load_file(&ok), "");
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace calvor
