// The cache file names and the binary and text cache files, read and written.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "freqtable/freqtable.h"
#include "table_fixture.h"

namespace calvor {
namespace {

using testing::frq_image;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The first ".wav", matched by case, becomes "_wav", and then the extension is appended. A path
// without a match just gets the extension.
TEST(CacheFileName, NameRule) {
  const std::string long_dir(600, 'd');
  const struct {
    const char* path;
    const char* ext;
    std::string name;
  } cases[] = {
      {"voice/a.wav", ".frq", "voice/a_wav.frq"},
      {"voice/a.wav", ".frt", "voice/a_wav.frt"},
      {"voice/a.WAV", ".frq", "voice/a.WAV.frq"},
      {"voice/a.aiff", ".frt", "voice/a.aiff.frt"},
      {"a", ".frq", "a.frq"},
      {"a.wav.wav", ".frq", "a.wav_wav.frq"},
      // Only the first occurrence counts, even inside a folder name.
      {"x.wav.frq/a.wav", ".frq", "x_wav.frq/a.wav.frq"},
  };
  for (const auto& c : cases) EXPECT_EQ(cache_file_name(c.path, c.ext), c.name) << c.path;
  // A folder name of 600 characters must come through whole, with no cut at a fixed buffer length.
  EXPECT_EQ(cache_file_name((long_dir + "/a.wav").c_str(), ".frq"), long_dir + "/a_wav.frq");
}

// Gives each test a fresh folder and removes it afterwards. The sample a.wav is never created: the
// cache functions use its path to derive the cache name. The frq and frt paths repeat the naming
// rule by hand, so a change to that rule has to be made here too.
class CacheFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { build_pitch_scale(); }
  void SetUp() override { dir_ = testing::temp_dir("cache"); }
  void TearDown() override { testing::remove_tree(dir_); }
  std::string sample() const { return dir_ + "/a.wav"; }
  std::string frq() const { return dir_ + "/a_wav.frq"; }
  std::string frt() const { return dir_ + "/a_wav.frt"; }
  // Parses from memory with hop 256. The length is passed along, so a NUL inside the text reaches
  // the parser instead of ending it.
  int read_text(const std::string& text, FrequencyTable* t) {
    return parse_frt_text(text.data(), text.size(), 256, t);
  }
  std::string dir_;
};

TEST_F(CacheFiles, BinaryRoundTripAndLayout) {
  // 1e-300 and 441.123456789 would not survive rounding or a narrower type, so the exact
  // comparisons below show that doubles are stored in full.
  const std::vector<double> freq = {0.0, 441.123456789, 1e-300, 220.0};
  const std::vector<double> amp = {0.0, 1234.5, 3.25, 1e6};
  ASSERT_TRUE(write_frq_file(sample().c_str(), freq.data(), amp.data(), 4, 330.5, 256));
  // Comparing with a separately built image pins the byte layout. A round trip alone would also
  // pass if writer and reader changed together.
  EXPECT_EQ(testing::read_bytes(frq()), frq_image(freq, amp, 330.5));
  FrequencyTable t;
  ASSERT_EQ(read_frq_file(sample().c_str(), 256, &t), 4);
  EXPECT_EQ(t.freq, freq);
  EXPECT_EQ(t.amp, amp);
  EXPECT_EQ(t.freq_avg, 330.5);
  // Another hop is a foreign file.
  EXPECT_EQ(read_frq_file(sample().c_str(), 128, &t), 0);
  EXPECT_EQ(read_frq_file((dir_ + "/missing.wav").c_str(), 256, &t), 0);
}

TEST_F(CacheFiles, DamagedBinaryImagesCountAsAbsent) {
  const std::vector<double> f = {100.0, 200.0, 300.0};
  const std::vector<double> a = {1.0, 2.0, 3.0};
  std::vector<uint8_t> bad_magic = frq_image(f, a, 200.0);
  // Index 7 is the last byte of the magic, so a check that stops short of it would accept this
  // image.
  bad_magic[7] = '2';
  std::vector<uint8_t> truncated = frq_image(f, a, 200.0);
  // Three pairs of 16 bytes after a 40-byte header make 88 bytes. Dropping one leaves the last
  // pair incomplete.
  truncated.pop_back();
  std::vector<uint8_t> header_only = frq_image(f, a, 200.0);
  header_only.resize(39);
  // The optional last arguments of frq_image overwrite the hop and the stored count without
  // changing the pairs. A count of 4 thus claims 104 bytes where 88 exist, and 0x7fffffff claims
  // about 34 GB, more than a 32-bit size can hold. The average has to be finite and above 0.
  const struct {
    const char* what;
    std::vector<uint8_t> image;
  } cases[] = {
      {"empty", {}},
      {"short header", header_only},
      {"bad magic", bad_magic},
      {"hop 128", frq_image(f, a, 200.0, 128)},
      {"count 0", frq_image(f, a, 200.0, 256, 0)},
      {"negative count", frq_image(f, a, 200.0, 256, -3)},
      {"count past the pairs", frq_image(f, a, 200.0, 256, 4)},
      {"huge count", frq_image(f, a, 200.0, 256, 0x7fffffff)},
      {"truncated last pair", truncated},
      {"NaN freq", frq_image({100.0, kNaN, 300.0}, a, 200.0)},
      {"infinite amp", frq_image(f, {1.0, 2.0, -kInf}, 200.0)},
      {"NaN average", frq_image(f, a, kNaN)},
      {"infinite average", frq_image(f, a, kInf)},
      {"zero average", frq_image(f, a, 0.0)},
      {"negative average", frq_image(f, a, -200.0)},
  };
  for (const auto& c : cases) {
    FrequencyTable t;
    // The marker entry shows that a rejected image leaves the caller's table as it was, which
    // means values are checked before they are handed over.
    t.freq.assign(1, 7.0);
    EXPECT_EQ(parse_frq_image(c.image.data(), c.image.size(), 256, &t), 0) << c.what;
    EXPECT_EQ(t.freq, std::vector<double>{7.0}) << c.what << ": table touched";
  }
  // Bytes after the last pair are not looked at; fewer pairs than stored are read as counted.
  std::vector<uint8_t> trailing = frq_image(f, a, 200.0);
  trailing.push_back(9);
  FrequencyTable t;
  EXPECT_EQ(parse_frq_image(trailing.data(), trailing.size(), 256, &t), 3);
  const std::vector<uint8_t> two = frq_image(f, a, 200.0, 256, 2);
  EXPECT_EQ(parse_frq_image(two.data(), two.size(), 256, &t), 2);
  // The table held three entries from the read before, so this also shows that a read replaces the
  // contents rather than appending to them.
  EXPECT_EQ(t.freq, (std::vector<double>{100.0, 200.0}));
}

TEST_F(CacheFiles, TextLayoutAndRoundTrip) {
  const std::vector<double> freq = {0.0, 440.0, 63.9, 261.625566};
  const std::vector<double> amp = {0.0, 1234.5, 0.000004, 98765.4321};
  ASSERT_TRUE(write_frt_file(sample().c_str(), freq.data(), amp.data(), 4, 440.0, 256));
  // Rows hold the amplitude first, then the frequency, both with five decimals, so 0.000004 prints
  // as 0.00000. The label names the nearest note and adds the distance in semitones when it does
  // not round to zero: 63.9 Hz lies 0.4 below C2. A frequency of 0 is labelled A1.
  EXPECT_EQ(testing::read_text(frt()),
            "frequencies list Ver0.03\n"
            "freq_avg: 440.00000Hz (A4)\n"
            "step: 256\n"
            "length: 4\n"
            "\n"
            "0.00000\t0.00000Hz\t(A1)\n"
            "1234.50000\t440.00000Hz\t(A4)\n"
            "0.00000\t63.90000Hz\t(C2 -0.4)\n"
            "98765.43210\t261.62557Hz\t(C4)\n");
  FrequencyTable t;
  ASSERT_EQ(read_frt_file(sample().c_str(), 256, &t), 4);
  EXPECT_EQ(t.freq_avg, 440.0);
  for (size_t i = 0; i < 4; ++i) {
    // Five decimals lose at most half a unit of the last one, hence 5e-6.
    EXPECT_NEAR(t.freq[i], freq[i], 5e-6);
    EXPECT_NEAR(t.amp[i], amp[i], 5e-6);
  }
  EXPECT_EQ(read_frt_file(sample().c_str(), 128, &t), 0);
}

TEST_F(CacheFiles, TextVariantsThatRead) {
  const std::string rows = "1.5\t100.0Hz\t(x)\n2.5\t200.0Hz\t(y)\n";
  // A sign can separate two numbers, so "1.5-100" reads as 1.5 and -100, and negative frequencies
  // are kept. A later key wins unless its value is no number, as in "freq_avg: nothing". Rows past
  // the length are ignored. Without freq_avg the mean skips entries up to 55 Hz, so 0, 50, 100 and
  // 300 give 200. In the last case the 511 x fill one piece, so "length: 2" starts the next and
  // counts as a key.
  const struct {
    const char* what;
    std::string text;
    double avg;
    std::vector<double> freq;
  } cases[] = {
      {"as written",
       "frequencies list Ver0.03\nfreq_avg: 150.0Hz (D3)\nstep: 256\nlength: 2\n\n" + rows,
       150.0,
       {100.0, 200.0}},
      {"CR LF",
       "frequencies list Ver0.03\r\nfreq_avg: 150.0Hz\r\nstep: 256\r\nlength: 2\r\n\r\n"
       "1.5\t100.0Hz\r\n2.5\t200.0Hz\r\n",
       150.0,
       {100.0, 200.0}},
      {"blanks instead of tabs, no labels, no final line end",
       "frequencies list Ver0.03 and more\nfreq_avg: 150\nlength: 2\n\n1.5   100.0\n2.5 200.0Hz",
       150.0,
       {100.0, 200.0}},
      {"no separator at all",
       "frequencies list Ver0.03\nfreq_avg: 150\nlength: 2\n\n1.5-100\n2.5+200\n",
       150.0,
       {-100.0, 200.0}},
      {"later keys override, others ignored",
       "frequencies list Ver0.03\nfreq_avg: 99Hz\nlength: 1\ncomment\nstep: 128\nstep: 256\n"
       "freq_avg: 150Hz\nfreq_avg: nothing\nlength: 2\n\n" +
           rows + "9\t9\n",
       150.0,
       {100.0, 200.0}},
      {"no freq_avg: mean above 55 Hz",
       "frequencies list Ver0.03\nstep: 256\nlength: 4\n\n"
       "1 0\n1 50\n1 100\n1 300\n",
       200.0,
       {0.0, 50.0, 100.0, 300.0}},
      // A line is read in pieces of 511 characters, each taken as a line of its own.
      {"long line in pieces",
       "frequencies list Ver0.03\nfreq_avg: 150\n" + std::string(511, 'x') + "length: 2\n" +
           std::string(1022, 'y') + "\n\n" + rows,
       150.0,
       {100.0, 200.0}},
  };
  for (const auto& c : cases) {
    FrequencyTable t;
    ASSERT_EQ(read_text(c.text, &t), static_cast<int>(c.freq.size())) << c.what;
    EXPECT_EQ(t.freq, c.freq) << c.what;
    EXPECT_EQ(t.freq_avg, c.avg) << c.what;
    EXPECT_EQ(t.amp.size(), c.freq.size()) << c.what;
  }
}

TEST_F(CacheFiles, DamagedTextCountsAsAbsent) {
  // A valid header except for the length, so the cases built on it fail through what they append.
  const std::string head = "frequencies list Ver0.03\nfreq_avg: 150Hz\nstep: 256\n";
  // With no empty line, the row is taken for a header line and no rows follow. The huge length
  // must fail because the rows run out, without room being reserved for it first. An entry of
  // exactly 55 Hz is not above the floor, so no mean can be formed. The NUL case passes its size
  // of 7, since the literal would otherwise end at the NUL.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"wrong version", "frequencies list Ver0.02\nlength: 1\n\n1\t100\n"},
      {"version cut short", "frequencies list Ver0.0"},
      {"no length line", "frequencies list Ver0.03\nfreq_avg: 150\n\n1\t100\n"},
      {"length 0", head + "length: 0\n\n1\t100\n"},
      {"negative length", head + "length: -1\n\n1\t100\n"},
      {"step 128", "frequencies list Ver0.03\nstep: 128\nlength: 1\n\n1\t100\n"},
      {"no empty line", head + "length: 1\n1\t100\n"},
      {"header only", head + "length: 1\n"},
      {"fewer rows than length", head + "length: 3\n\n1\t100\n1\t100\n"},
      {"huge length", head + "length: 2147483647\n\n1\t100\n"},
      {"row with one number", head + "length: 2\n\n1\t100\n1\n"},
      {"row of text", head + "length: 2\n\n1\t100\nnone\n"},
      {"empty row", head + "length: 2\n\n1\t100\n\n"},
      {"NaN entry", head + "length: 2\n\n1\t100\n1\tnan\n"},
      {"infinite amp", head + "length: 2\n\n1\t100\ninf\t100\n"},
      {"NaN average", "frequencies list Ver0.03\nfreq_avg: nanHz\nlength: 1\n\n1\t100\n"},
      {"zero average", "frequencies list Ver0.03\nfreq_avg: 0Hz\nlength: 1\n\n1\t100\n"},
      {"no average, nothing above 55 Hz", "frequencies list Ver0.03\nlength: 2\n\n1\t0\n1\t55\n"},
      {"NUL inside a row", head + "length: 1\n\n" + std::string("1\0\t100\n", 7)},
  };
  for (const auto& c : cases) {
    FrequencyTable t;
    t.freq.assign(1, 7.0);
    EXPECT_EQ(read_text(c.text, &t), 0) << c.what;
    EXPECT_EQ(t.freq, std::vector<double>{7.0}) << c.what << ": table touched";
  }
}

// The readers take the files a block at a time, never as a whole image: whatever the file, they
// read what the parsers read from its image, also where lines and pairs straddle the blocks.
TEST_F(CacheFiles, FilesReadAsStreamsGiveWhatTheirImagesGive) {
  std::vector<std::pair<std::string, int>> texts;  // a text and its count
  // The rows come to about 500 KB, so they run over many blocks. The 2000 x before them also split
  // into pieces of 511, none of which is a known key.
  std::string big = "frequencies list Ver0.03\r\n" + std::string(2000, 'x') + "\r\nstep: 256\r\n";
  big += "length: 30000\r\n\r\n";
  for (int i = 0; i < 30000; ++i)
    big += std::to_string(i % 97) + "\t" + std::to_string(100 + i % 300) + ".5Hz\t(A2)\r\n";
  texts.push_back({big, 30000});
  // The search starts before the final line end, so it finds the one before the last row. Cutting
  // after it removes exactly that row, while the header still promises 30000.
  texts.push_back({big.substr(0, big.rfind("\r\n", big.size() - 3) + 2), 0});  // one row short
  // Rows of 509 to 511 characters (the longest line there is) and one of 512, at every place
  // across a block's end.
  for (size_t pad = 65000; pad < 65536 + 520; pad += 173) {
    // The text before the rows takes pad + 37 bytes. With pad 65000 the rows start at byte 65037,
    // so the block's end at 65536 falls 499 bytes into the first row.
    std::string t = "frequencies list Ver0.03\n" + std::string(pad, '#') + "\nlength: 3\n\n";
    // "1\t150" has 5 characters, so n - 5 blanks bring the row to n without its line end.
    for (size_t n = 509; n <= 511; ++n) t += "1\t150" + std::string(n - 5, ' ') + "\r\n";
    texts.push_back({t, 3});
    // The length is still 3, so reading stops before the overlong row and it does no harm.
    texts.push_back({t + "1\t150" + std::string(507, ' ') + "\r\n", 3});
    // Its first 511 characters are a row; the rest is a line of its own that is no row.
    t.replace(t.find("length: 3"), 9, "length: 4");
    texts.push_back({t + "1\t150" + std::string(507, ' ') + "\r\n", 4});
    t.replace(t.find("length: 4"), 9, "length: 5");
    texts.push_back({t + "1\t150" + std::string(507, ' ') + "\r\n", 0});
  }
  for (const auto& text : texts) {
    testing::write_bytes(frt(), std::vector<uint8_t>(text.first.begin(), text.first.end()));
    FrequencyTable from_file, from_image;
    const int n = read_frt_file(sample().c_str(), 256, &from_file);
    EXPECT_EQ(n, text.second) << text.first.size();
    // Both readers are held to the expected count as well as to each other, so a mistake they
    // share still shows.
    EXPECT_EQ(read_text(text.first, &from_image), text.second);
    // For rejected texts this compares two empty tables, so a stream that fails late must not
    // leave the rows it had already read.
    EXPECT_EQ(from_file.freq, from_image.freq);
    EXPECT_EQ(from_file.amp, from_image.amp);
    EXPECT_EQ(from_file.freq_avg, from_image.freq_avg);
  }

  // 10000 pairs make 160040 bytes, more than two blocks of 65536. After the 40-byte header the
  // first block's end falls 8 bytes into a pair, so that pair has to be joined from two reads.
  std::vector<double> f(10000), a(10000);
  for (size_t i = 0; i < f.size(); ++i) f[i] = 100.0 + 0.01 * i, a[i] = 1.0 + i;
  std::vector<std::vector<uint8_t>> images;
  images.push_back(frq_image(f, a, 150.0, 256, 10000));
  images.push_back(frq_image(f, a, 150.0, 256, 10001));  // one pair missing
  images.push_back(frq_image(f, a, 150.0, 256, 9000));   // longer than its count
  std::vector<double> late_nan = f;
  // The fault shows up after 9999 good pairs, yet the count must be 0 and the table stay empty.
  late_nan[9999] = kNaN;  // in the last block
  images.push_back(frq_image(late_nan, a, 150.0, 256, 10000));
  images.push_back(std::vector<uint8_t>(images[0].begin(), images[0].begin() + 39));
  // Matches images by position, so an added image needs its count at the same place.
  const int counts[] = {10000, 0, 9000, 0, 0};
  for (size_t k = 0; k < images.size(); ++k) {
    const std::vector<uint8_t>& image = images[k];
    testing::write_bytes(frq(), image);
    FrequencyTable from_file, from_image;
    const int n = read_frq_file(sample().c_str(), 256, &from_file);
    EXPECT_EQ(n, counts[k]) << k;
    EXPECT_EQ(parse_frq_image(image.data(), image.size(), 256, &from_image), counts[k]) << k;
    EXPECT_EQ(from_file.freq, from_image.freq);
    EXPECT_EQ(from_file.amp, from_image.amp);
  }
}

TEST_F(CacheFiles, PadShortTable) {
  FrequencyTable t;
  t.freq = std::vector<double>{100.0, 200.0};
  t.amp = std::vector<double>{1.0, 2.0};
  // The last entry is repeated in both lists until there are 5, which keeps them equally long.
  pad_frequency_table(&t, 5);
  EXPECT_EQ(t.freq, (std::vector<double>{100.0, 200.0, 200.0, 200.0, 200.0}));
  EXPECT_EQ(t.amp, (std::vector<double>{1.0, 2.0, 2.0, 2.0, 2.0}));
  // A count below the present size changes nothing: the table is never shortened.
  pad_frequency_table(&t, 3);
  EXPECT_EQ(t.freq.size(), 5u);
}

}  // namespace
}  // namespace calvor
