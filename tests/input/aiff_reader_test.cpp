/*
 * Checks the AIFF reader from raw bytes up to a loaded file. Small builders put big-endian images
 * together chunk by chunk, and the parser's status, its WAVE-style format record and its converted
 * samples are compared with hand-worked values. Most tests stay in memory. The last two write an
 * image to a scratch folder and load it by path, which also covers the reported lines and the
 * outcome record. The chunk walker, the rate decoder and the status messages are called directly
 * as well. Tests share no state, and those that make a folder remove it at their end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "input/input.h"
#include "support/posix_calls.h"
#include "support/text_reporter.h"
#include "support/wav_fixture.h"

namespace calvor {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of v, high byte first; higher bits are dropped by the casts, so 0x12345
// appends 23 45. The 32-bit writer and all numeric header fields go through here.
void be16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void be32(Bytes& b, uint32_t v) {
  be16(b, v >> 16);
  be16(b, v & 0xffff);
}

// The 10-byte extended-precision field of a positive rate.
Bytes rate_field(double rate) {
  // Worked for 44100: frexp gives exp2 = 16, the mantissa is 44100 * 2^48 = 0xAC44000000000000,
  // and the exponent field is 16383 + 15 = 0x400E, so the field starts 40 0E AC 44.
  int exp2 = 0;
  std::frexp(rate, &exp2);  // rate = f * 2^exp2, 0.5 <= f < 1
  // The shift by 64 - exp2 puts the leading one in bit 63, because this format stores its integer
  // bit explicitly. As f is below 1 the product stays below 2^64, and a double's 53 significant
  // bits fit without rounding.
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(rate, 64 - exp2));
  Bytes b;
  // The field describes a mantissa in [1, 2) while frexp gives one in [0.5, 1), hence the exponent
  // one lower, on top of the bias of 16383. The sign bit stays clear, so rate must be positive.
  be16(b, static_cast<uint32_t>(16383 + exp2 - 1));
  be32(b, static_cast<uint32_t>(mantissa >> 32));
  be32(b, static_cast<uint32_t>(mantissa));
  return b;
}

// With a full rate field the body is 2 + 4 + 2 + 10 = 18 bytes, which makes the whole chunk 26
// bytes; offsets in the tests below count on that. An empty rate leaves 8 bytes, a chunk too short
// to state a rate.
Bytes comm_body(uint32_t channels, uint32_t frames, uint32_t bits, const Bytes& rate) {
  Bytes b;
  be16(b, channels);
  be32(b, frames);
  be16(b, bits);
  b.insert(b.end(), rate.begin(), rate.end());
  return b;
}

// Eight zero bytes, the offset and block size fields, stand before the samples, so sample i starts
// at byte 8 + 2 * i of the body.
Bytes ssnd_body(const std::vector<int16_t>& s) {
  Bytes b(8, 0);
  for (int16_t v : s) be16(b, static_cast<uint16_t>(v));
  return b;
}

// The id needs at least four characters: exactly four are copied into the image, without a
// terminator.
struct Chunk {
  const char* id;
  Bytes body;
};

// Each size field holds the exact length of its body and no pad byte follows an odd one. Tests
// that need padding, a cut or a false size change the finished bytes. With no chunks the result is
// the bare 12-byte header.
Bytes form(const std::vector<Chunk>& chunks, const char* type = "AIFF") {
  Bytes b;
  b.insert(b.end(), {'F', 'O', 'R', 'M'});
  be32(b, 0);  // form size: not used
  b.insert(b.end(), type, type + 4);
  for (const Chunk& c : chunks) {
    b.insert(b.end(), c.id, c.id + 4);
    be32(b, static_cast<uint32_t>(c.body.size()));
    b.insert(b.end(), c.body.begin(), c.body.end());
  }
  return b;
}

// Everything one parse gives back, kept together so that a test can also see which outputs a
// refusal left untouched.
struct Parsed {
  AiffStatus status;
  WaveFormat fmt;
  int32_t data_bytes;
  std::vector<int16_t> samples;
  uint32_t bad_word;
};

Parsed parse(const Bytes& file, int extra = 3072) {
  // The data size starts at -7, which no successful parse can give, so a refused file that still
  // wrote to its outputs shows up.
  Parsed p{AiffStatus::kOk, {}, -7, {}, 0};
  p.status =
      parse_aiff(file.data(), file.size(), extra, &p.fmt, &p.data_bytes, &p.samples, &p.bad_word);
  return p;
}

// The sum is made in int and then narrowed, so start, step and n must keep it within 16 bits for a
// true ramp. The longest use here ends at -30000 + 13 * 4321 = 26173.
std::vector<int16_t> ramp(int n, int16_t start, int16_t step) {
  std::vector<int16_t> s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<int16_t>(start + i * step));
  return s;
}

TEST(AiffReader, ConvertsSamplesAndFillsWaveStyleRecord) {
  struct Case {
    uint32_t channels;
    double rate;
    uint32_t expected_rate;
  };
  // The fractional rates tell cutting off from rounding: 44100.999 must give 44100, not 44101.
  const Case cases[] = {{1, 44100, 44100}, {2, 44100, 44100},  {1, 22050, 22050},
                        {2, 96000, 96000}, {1, 8000.75, 8000}, {2, 44100.999, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " ch " << c.rate << " Hz");
    const int frames = 7;
    // Values that differ in both bytes, and negative ones, so that a byte swap shows.
    const std::vector<int16_t> s = ramp(frames * static_cast<int>(c.channels), -30000, 4321);
    const Parsed p = parse(form(
        {{"COMM", comm_body(c.channels, frames, 16, rate_field(c.rate))}, {"SSND", ssnd_body(s)}}));
    ASSERT_EQ(p.status, AiffStatus::kOk);
    EXPECT_EQ(std::memcmp(p.fmt.chunkId, "fmt ", 4), 0);
    EXPECT_EQ(p.fmt.chunkSize, 16u);
    EXPECT_EQ(p.fmt.formatTag, 1);
    EXPECT_EQ(p.fmt.channels, c.channels);
    EXPECT_EQ(p.fmt.sampleRate, c.expected_rate);
    EXPECT_EQ(p.fmt.blockAlign, 2 * c.channels);
    // The byte rate follows from the whole-number rate: the 8000.75 Hz mono case gives 2 * 1 *
    // 8000 = 16000, not 16001.
    EXPECT_EQ(p.fmt.byteRate, 2 * c.channels * c.expected_rate);
    EXPECT_EQ(p.fmt.bitsPerSample, 16);
    EXPECT_EQ(p.data_bytes, static_cast<int32_t>(frames * 2 * c.channels));
    // The extra room is counted in frames, not values: stereo gives (7 + 3072) * 2 = 6158 values,
    // and all those after the 14 converted ones must be zero.
    ASSERT_EQ(p.samples.size(), (frames + 3072u) * c.channels);
    EXPECT_TRUE(std::equal(s.begin(), s.end(), p.samples.begin()));
    for (size_t i = s.size(); i < p.samples.size(); ++i) ASSERT_EQ(p.samples[i], 0) << i;
  }
}

TEST(AiffReader, SampleRateFieldTakesTheIntegerPart) {
  struct Case {
    Bytes field;
    uint32_t rate;
  };
  // The exponents sit on both sides of the limits. 16383 + 31 = 16414 is the largest whose integer
  // part fits 32 bits; one more means 2^32 and gives 0. One below 16383 means a value under 1,
  // whose integer part is 0 as well. Zero thus stands for every rate that cannot be used.
  const Case cases[] = {
      {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100},
      {rate_field(11025.5), 11025},
      {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1},                        // exponent 16383
      {{0x40, 0x1E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}, 4294967295u},  // exponent 16414
      {{0x3F, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0},               // below 1 Hz
      {{0x40, 0x1F, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},                        // 2^32 Hz
      {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 0},                     // -44100 Hz
      {{0x3F, 0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0}, 0},                        // no integer bit
  };
  for (const Case& c : cases) {
    const Bytes body = comm_body(1, 0, 16, c.field);
    // The chunk only points at its body, so body has to stay alive as long as comm is used.
    const AiffChunk comm{{'C', 'O', 'M', 'M'}, static_cast<uint32_t>(body.size()), body.data()};
    EXPECT_EQ(aiff_sample_rate(comm), c.rate) << ::testing::PrintToString(c.field);
    // The same field again through the whole parser, where a rate of 0 turns into a refusal. The
    // usable rates also show that a file with no frames at all is accepted.
    const Parsed p = parse(form({{"COMM", body}, {"SSND", ssnd_body({})}}));
    EXPECT_EQ(p.status, c.rate ? AiffStatus::kOk : AiffStatus::kBadRate);
  }
  // A COMM body too short to hold a rate.
  const Bytes body = comm_body(1, 0, 16, {});
  const AiffChunk short_comm{{'C', 'O', 'M', 'M'}, static_cast<uint32_t>(body.size()), body.data()};
  EXPECT_EQ(aiff_sample_rate(short_comm), 0u);
}

TEST(AiffReader, RefusesWhatItCannotRead) {
  const Bytes r44 = rate_field(44100);
  const Bytes good_ssnd = ssnd_body(ramp(4, 1, 1));
  const Bytes good = form({{"COMM", comm_body(1, 4, 16, r44)}, {"SSND", good_ssnd}});
  struct Case {
    const char* what;
    Bytes file;
    AiffStatus status;
  };
  // The cuts are counted from the layout of good: 12 header bytes, 26 for COMM, then 8 for the
  // SSND header. Keeping 12 + 26 + 6 bytes ends inside the SSND size, 20 ends right after the COMM
  // header, and 14 leaves two bytes of an id. 32768 channels would need 65536 bytes a frame, one
  // more than a 16-bit block align holds.
  std::vector<Case> cases = {
      {"8-bit", form({{"COMM", comm_body(1, 4, 8, r44)}, {"SSND", good_ssnd}}),
       AiffStatus::kNot16Bit},
      {"24-bit", form({{"COMM", comm_body(1, 4, 24, r44)}, {"SSND", good_ssnd}}),
       AiffStatus::kNot16Bit},
      {"0 channels", form({{"COMM", comm_body(0, 4, 16, r44)}, {"SSND", good_ssnd}}),
       AiffStatus::kBadChannels},
      {"block align beyond 16 bits", form({{"COMM", comm_body(32768, 4, 16, r44)}, {"SSND", {}}}),
       AiffStatus::kBadChannels},
      {"header only", form({}), AiffStatus::kNoSsnd},
      {"no SSND", form({{"COMM", comm_body(1, 4, 16, r44)}, {"MARK", {1, 2, 3}}}),
       AiffStatus::kNoSsnd},
      {"first chunk SSND only", form({{"SSND", good_ssnd}}), AiffStatus::kNoSsnd},
      {"truncated in SSND", Bytes(good.begin(), good.end() - 1), AiffStatus::kNoSsnd},
      {"truncated in SSND header", Bytes(good.begin(), good.begin() + 12 + 26 + 6),
       AiffStatus::kNoSsnd},
      {"truncated in COMM", Bytes(good.begin(), good.begin() + 20), AiffStatus::kNoSsnd},
      {"a chunk id cut short", Bytes(good.begin(), good.begin() + 14), AiffStatus::kNoSsnd},
      {"AIFC form", form({{"COMM", comm_body(1, 4, 16, r44)}, {"SSND", good_ssnd}}, "AIFC"),
       AiffStatus::kNotAiff},
      {"empty file", {}, AiffStatus::kNotForm},
  };
  // An SSND chunk declaring far more than the file holds.
  Bytes huge = good;
  // These are the two high bytes of the SSND size field, which follows the four id bytes. The true
  // size 16 becomes 0xFFFF0010.
  huge[12 + 26 + 4] = 0xFF;
  huge[12 + 26 + 5] = 0xFF;
  cases.push_back({"huge SSND size", huge, AiffStatus::kNoSsnd});

  for (const Case& c : cases) {
    const Parsed p = parse(c.file);
    EXPECT_EQ(p.status, c.status) << c.what;
    EXPECT_EQ(p.data_bytes, -7) << c.what;  // outputs left alone
    EXPECT_TRUE(p.samples.empty()) << c.what;
  }
  // The unaltered image must parse, or the refusals above could come from a mistake in the
  // builders.
  EXPECT_EQ(parse(good).status, AiffStatus::kOk);
}

TEST(AiffReader, HeaderMismatchReportsTheBytesReadLittleEndian) {
  // A WAVE file named .aiff.
  const Parsed wave = parse(testing::wave_image(ramp(10, 0, 3), 1, 44100));
  EXPECT_EQ(wave.status, AiffStatus::kNotForm);
  EXPECT_EQ(wave.bad_word, 0x46464952u);  // "RIFF"
  const std::string message = aiff_status_message(wave.status, wave.bad_word);
  // The last 11 characters are a space, eight hex digits, a space and the line end.
  EXPECT_EQ(message.substr(message.size() - 11), " 46464952 \n");

  const Parsed aifc = parse(form({}, "AIFC"));
  EXPECT_EQ(aifc.status, AiffStatus::kNotAiff);
  // Here FORM was right, so the reported word is the form type at byte 8: 41 49 46 43 read
  // little-endian.
  EXPECT_EQ(aifc.bad_word, 0x43464941u);
}

TEST(AiffReader, TheFirstCommBeforeSsndIsTakenWhereverItStands) {
  const std::vector<int16_t> s = ramp(6, 10, 10);
  const Bytes comm16 = comm_body(2, 3, 16, rate_field(8000));
  // Chunks after the 12-byte header, each as form writes it (no pad bytes).
  auto chunks = [](const std::vector<Chunk>& c) {
    const Bytes whole = form(c);
    return Bytes(whole.begin() + 12, whole.end());
  };
  // An odd-sized chunk followed by its zero pad byte, as RIFF-minded writers put it.
  Bytes padded = form({{"ANNO", {'a', 'b', 'c'}}});
  // The pad byte is not part of the stated size of 3, so the reader has to notice it between the
  // chunks. In the unpadded image the byte at that place is already the C of COMM.
  padded.push_back(0);
  const Bytes rest = chunks({{"COMM", comm16}, {"SSND", ssnd_body(s)}});
  padded.insert(padded.end(), rest.begin(), rest.end());
  // The same without the pad byte, as other writers leave it.
  Bytes unpadded = form({{"ANNO", {'a', 'b', 'c'}}, {"COMM", comm16}, {"SSND", ssnd_body(s)}});
  struct Case {
    const char* what;
    Bytes image;
    AiffStatus status;
    uint16_t channels;
    uint32_t rate;
    int32_t data_bytes;
  };
  const Case cases[] = {
      // No COMM at all: mono, 44100 Hz, frame count 0, so nothing is converted.
      {"no COMM", form({{"FVER", {0, 0, 0, 1}}, {"SSND", ssnd_body(s)}}), AiffStatus::kOk, 1, 44100,
       0},
      {"COMM after a comment chunk",
       form({{"COMT", {0, 0}}, {"COMM", comm16}, {"SSND", ssnd_body(s)}}), AiffStatus::kOk, 2, 8000,
       12},
      {"odd chunk with its pad byte", padded, AiffStatus::kOk, 2, 8000, 12},
      {"odd chunk without a pad byte", unpadded, AiffStatus::kOk, 2, 8000, 12},
      // A first SSND chunk is dropped; the COMM after it describes the next SSND, the one taken.
      {"COMM after a first SSND",
       form({{"SSND", ssnd_body(s)}, {"COMM", comm16}, {"SSND", ssnd_body(s)}}), AiffStatus::kOk, 2,
       8000, 12},
      // Only the first COMM counts, and only before the SSND chunk taken.
      {"a second COMM",
       form({{"COMM", comm16},
             {"COMM", comm_body(1, 3, 16, rate_field(22050))},
             {"SSND", ssnd_body(s)}}),
       AiffStatus::kOk, 2, 8000, 12},
      {"COMM after SSND", form({{"FVER", {0, 0, 0, 1}}, {"SSND", ssnd_body(s)}, {"COMM", comm16}}),
       AiffStatus::kOk, 1, 44100, 0},
      // Its checks stand wherever it stands.
      {"8-bit COMM second",
       form({{"COMT", {0, 0}},
             {"COMM", comm_body(1, 3, 8, rate_field(8000))},
             {"SSND", ssnd_body(s)}}),
       AiffStatus::kNot16Bit, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed p = parse(c.image);
    ASSERT_EQ(p.status, c.status);
    // A refusal has no format to compare, so the zeros in such a row are only fillers.
    if (c.status != AiffStatus::kOk) continue;
    EXPECT_EQ(p.fmt.channels, c.channels);
    EXPECT_EQ(p.fmt.sampleRate, c.rate);
    EXPECT_EQ(p.fmt.blockAlign, 2 * c.channels);
    EXPECT_EQ(p.data_bytes, c.data_bytes);
    for (int i = 0; i < c.data_bytes / 2; ++i) EXPECT_EQ(p.samples[i], s[i]);
  }
}

TEST(AiffReader, DataBytesNeverExceedTheConvertedFrames) {
  const Bytes r = rate_field(32000);
  struct Case {
    const char* what;
    uint32_t channels;
    uint32_t comm_frames;
    Bytes ssnd;
    int32_t data_bytes;
  };
  const std::vector<int16_t> s = ramp(8, 100, 100);
  // The smaller of two counts wins: the frames COMM claims and the whole frames after the eight
  // leading SSND bytes. The stereo case has 5 * 2 + 1 = 11 such bytes, at 4 a frame 2 whole
  // frames, so 8 bytes count and 3 are dropped. A body shorter than eight bytes must count as no
  // frames rather than a negative or wrapped size.
  const Case cases[] = {
      {"COMM claims more frames", 1, 20, ssnd_body(s), 16},
      {"COMM claims fewer frames", 1, 3, ssnd_body(s), 6},
      {"huge COMM frame count", 1, 0xFFFFFFFFu, ssnd_body(s), 16},
      {"stereo, odd bytes left over", 2, 100,
       [&] {
         Bytes b = ssnd_body(ramp(5, 1, 1));
         b.push_back(0x7F);
         return b;
       }(),
       8},
      {"SSND below 8 bytes", 1, 5, Bytes{0, 0, 0, 0}, 0},
      {"SSND exactly 8 bytes", 1, 5, Bytes(8, 0), 0},
  };
  for (const Case& c : cases) {
    const Parsed p =
        parse(form({{"COMM", comm_body(c.channels, c.comm_frames, 16, r)}, {"SSND", c.ssnd}}));
    ASSERT_EQ(p.status, AiffStatus::kOk) << c.what;
    EXPECT_EQ(p.data_bytes, c.data_bytes) << c.what;
    const size_t values = static_cast<size_t>(c.data_bytes) / 2;
    ASSERT_EQ(p.samples.size(), values + 3072u * c.channels) << c.what;
    for (size_t i = 0; i < values; ++i) {
      // The expected value is put together from the raw bytes, high byte first, so it does not
      // depend on the byte order of the machine running the test.
      EXPECT_EQ(p.samples[i], static_cast<int16_t>((c.ssnd[8 + 2 * i] << 8) | c.ssnd[9 + 2 * i]));
    }
    for (size_t i = values; i < p.samples.size(); ++i) ASSERT_EQ(p.samples[i], 0) << c.what;
  }
}

// After the 3-byte MARK body the next chunk starts at the odd offset 12 + 26 + 8 + 3 = 49. A
// reader that rounded up to 50 would take "NNO" and a zero byte for an id and lose the SSND chunk.
TEST(AiffReader, ChunksBetweenAreSkippedWithoutPadding) {
  const std::vector<int16_t> s = ramp(3, 7, 7);
  // An odd-sized chunk without a pad byte, then the SSND chunk directly after it.
  const Parsed p = parse(form({{"COMM", comm_body(1, 3, 16, rate_field(44100))},
                               {"MARK", {1, 2, 3}},
                               {"ANNO", Bytes(40, 'x')},
                               {"SSND", ssnd_body(s)}}));
  ASSERT_EQ(p.status, AiffStatus::kOk);
  EXPECT_EQ(p.data_bytes, 6);
  EXPECT_TRUE(std::equal(s.begin(), s.end(), p.samples.begin()));
}

TEST(AiffReader, ChunkReaderStaysInsideTheImage) {
  // One whole chunk of 8 + 2 bytes, then two stray bytes. Fewer than four bytes left for an id
  // count as the end of the file; once an id is there, a missing size or a body running past the
  // given length is an overrun. The lengths 11, 9 and 6 below cut the same bytes at these places.
  const Bytes b = {'A', 'B', 'C', 'D', 0, 0, 0, 2, 9, 8, 'E', 'F'};
  size_t pos = 0;
  AiffChunk c;
  ASSERT_EQ(read_aiff_chunk(b.data(), b.size(), &pos, &c), AiffChunkRead::kChunk);
  EXPECT_EQ(std::memcmp(c.id, "ABCD", 4), 0);
  EXPECT_EQ(c.size, 2u);
  // The body is a pointer into the image, not a copy, so it is valid only while the image is.
  EXPECT_EQ(c.body, b.data() + 8);
  EXPECT_EQ(pos, 10u);
  EXPECT_EQ(read_aiff_chunk(b.data(), b.size(), &pos, &c), AiffChunkRead::kEnd);
  pos = 0;
  EXPECT_EQ(read_aiff_chunk(b.data(), 11, &pos, &c), AiffChunkRead::kChunk);
  EXPECT_EQ(read_aiff_chunk(b.data(), 11, &pos, &c), AiffChunkRead::kEnd);  // one byte of id
  pos = 0;
  EXPECT_EQ(read_aiff_chunk(b.data(), 9, &pos, &c), AiffChunkRead::kOverrun);
  EXPECT_EQ(read_aiff_chunk(b.data(), 6, &pos, &c), AiffChunkRead::kOverrun);  // no full size
}

TEST(AiffReader, MessagesAreShiftJis) {
  // The bytes of the Japanese texts converted to code page 932.
  const std::pair<AiffStatus, std::string> cases[] = {
      {AiffStatus::kCannotOpen,
       "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x0a"},
      {AiffStatus::kNotForm,
       "\x8d\xc5\x8f\x89\x82\xcc\x63\x68\x75\x6e\x6b\x82\xcd\x46\x52\x4f\x4d\x82\xc5\x82\xc8\x82"
       "\xaf\x82\xea\x82\xce\x82\xc8\x82\xe8\x82\xdc\x82\xb9\x82\xf1 abc \n"},
      {AiffStatus::kNotAiff,
       "\x41\x49\x46\x46\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc"
       "\x82\xb9\x82\xf1 abc \n"},
      {AiffStatus::kNot16Bit,
       "\x31\x36\x83\x72\x83\x62\x83\x67\x83\x74\x83\x48\x81\x5b\x83\x7d\x83\x62\x83\x67\x82\xc5"
       "\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x0a"},
      {AiffStatus::kNoSsnd,
       "\x53\x53\x4e\x44\x83\x60\x83\x83\x83\x93\x83\x4e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9"
       "\x82\xf1\x0a"},
      {AiffStatus::kBadChannels,
       "\x83\x60\x83\x83\x83\x93\x83\x6c\x83\x8b\x90\x94\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7"
       "\x0a"},
      {AiffStatus::kBadRate,
       "\x83\x54\x83\x93\x83\x76\x83\x8a\x83\x93\x83\x4f\x8e\xfc\x94\x67\x90\x94\x82\xaa\x95\x73"
       "\x90\xb3\x82\xc5\x82\xb7\x0a"},
      {AiffStatus::kOk, ""},
  };
  for (const auto& c : cases) {
    // Each status gets the same word, so the table also shows which messages print it, in
    // lower-case hex without leading zeros, and which ignore it.
    EXPECT_EQ(aiff_status_message(c.first, 0xabc), c.second) << static_cast<int>(c.first);
  }
}

// Loads the sample file at path; returns the lines reported and sets *outcome.
std::string load_file(const std::string& path, SampleOutcome* outcome, LoadedSample* sample) {
  // A fresh collector for each call, so the text returned holds the lines of this load alone.
  testing::TextReporter lines;
  *outcome = load_sample_file(path.c_str(), lines.reporter(), sample);
  return lines.text;
}

// A refused AIFF file reports no line of its own (its outcome's line is the reader's message, the
// whole run's table MalformedInput.AiffFiles checks the process) and says why, with the word that
// was not "FORM".
TEST(AiffReader, ARefusedFileSaysWhyAndNothingMore) {
  const std::string dir = testing::temp_dir("aiff");
  const std::string wav = dir + "/voice.aiff";
  // WAVE bytes under an .aiff name: the outcome below is an AIFF refusal, so the content does not
  // switch the load to another reader.
  testing::write_bytes(wav, testing::wave_image(ramp(10, 0, 3), 1, 44100));
  SampleOutcome o;
  LoadedSample sample;
  EXPECT_EQ(load_file(wav, &o, &sample), "");
  EXPECT_EQ(o.status, SampleStatus::kAiff);
  EXPECT_EQ(o.aiff, AiffStatus::kNotForm);
  EXPECT_EQ(aiff_status_message(o.aiff, o.bad_word),
            "\x8d\xc5\x8f\x89\x82\xcc\x63\x68\x75\x6e\x6b\x82\xcd\x46\x52\x4f\x4d\x82\xc5\x82\xc8"
            "\x82\xaf\x82\xea\x82\xce\x82\xc8\x82\xe8\x82\xdc\x82\xb9\x82\xf1 46464952 \n");

  // A missing file and a directory cannot be read as a file.
  const std::string folder = dir + "/folder.aiff";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // The outcome still holds kNotForm from the load above, so the missing file also proves that it
  // is set anew. On Linux a directory can be opened for reading and fails only when read; that
  // must end in the same status.
  for (const std::string& path : {dir + "/missing.aiff", folder}) {
    EXPECT_EQ(load_file(path, &o, &sample), "") << path;
    EXPECT_EQ(o.status, SampleStatus::kAiff) << path;
    EXPECT_EQ(o.aiff, AiffStatus::kCannotOpen) << path;
  }

  // rmdir removes only empty directories, so the contents go before the scratch folder.
  rmdir(folder.c_str());
  std::remove(wav.c_str());
  rmdir(dir.c_str());
}

TEST(AiffReader, ALoadedFileSaysSo) {
  const std::string dir = testing::temp_dir("aiff");
  const std::string path = dir + "/voice.aiff";
  const std::vector<int16_t> s = ramp(12, -500, 99);
  testing::write_bytes(
      path, form({{"COMM", comm_body(2, 6, 16, rate_field(48000))}, {"SSND", ssnd_body(s)}}));
  SampleOutcome o;
  LoadedSample sample;
  EXPECT_EQ(load_file(path, &o, &sample), "load aiff\n");
  EXPECT_EQ(o.status, SampleStatus::kOk);
  // Twelve values in two channels are 6 frames of 4 bytes, 24 in all. The 3072 extra frames of
  // silence show only in the length of the sample vector, not in these two counts.
  EXPECT_EQ(sample.data_bytes, 24);
  EXPECT_EQ(sample.frame_count, 6);
  EXPECT_EQ(sample.fmt.sampleRate, 48000u);
  EXPECT_EQ(sample.fmt.channels, 2);
  ASSERT_EQ(sample.samples.size(), 12u + 2 * 3072u);
  EXPECT_TRUE(std::equal(s.begin(), s.end(), sample.samples.begin()));
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace calvor
