// The typed settings of a flag text against the lookups the program used to make where each
// letter acts: a corpus of odd flag texts must give the same settings, field by field and bit
// for bit. The reference below is those lookups as they were written, kept here so that the
// table-driven reading has something independent to answer to.
#include "common/flag_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/flag_table.h"
#include "common/flags.h"

namespace calvor {
namespace {

// The lookups every reader made: presence, and a number read over the caller's preset.
bool flag_present(const char* flags, char c) { return flag_find(flags, c) != nullptr; }

bool flag_int(const char* flags, char c, int* value) {
  const char* after = flag_find(flags, c);
  if (after == nullptr) return false;
  scan_int(after, value);
  return true;
}

bool flag_real(const char* flags, char c, double* value) {
  const char* after = flag_find(flags, c);
  if (after == nullptr) return false;
  scan_real(after, value);
  return true;
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
double clamp_real(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Each letter looked up in the text the way its reader did.
FlagSettings reference_settings(const char* flags) {
  FlagSettings r{};
  r.plain_volume = flag_present(flags, '$');

  r.transpose = 0;
  flag_int(flags, 't', &r.transpose);

  r.min_stretch_ratio = 1.0;
  double m = 1.0;
  if (flag_real(flags, 'm', &m)) r.min_stretch_ratio = m > 0.0 ? 1.0 / m : 0.0;

  r.frame_choice = 0;
  flag_int(flags, 'f', &r.frame_choice);

  double h = 0.0;
  if (!flag_real(flags, 'H', &h)) {
    r.output_smoothing = 0.0;
  } else {
    h *= 0.01;
    if (h < 0.0) h = 0.0;
    if (h >= 1.0) h = 0.9999999;
    r.output_smoothing = std::sqrt(h);
  }

  double p = 50.0;
  if (!flag_real(flags, 'P', &p)) {
    r.normalisation = 0.8;
  } else {
    if (p > 100.0) p = 100.0;
    if (p < 0.0) p = 0.0;
    r.normalisation = p * 0.01;
  }

  r.analyse_again = flag_present(flags, 'G');
  r.write_text_table = flag_present(flags, 'T');
  r.keep_outliers = flag_present(flags, 'I');

  EngineSettings& s = r.engine;
  s.comb_percent = 0;
  int comb = 0;
  if (flag_int(flags, 'K', &comb)) s.comb_percent = clamp_int(comb, -100, 100);

  s.stretch_noise_percent = 100;
  int stretch_noise = 100;
  if (flag_int(flags, 'Y', &stretch_noise)) {
    s.stretch_noise_percent = clamp_int(stretch_noise, 0, 100);
  }

  s.harmonic_gain = 1.0;
  int breath = 50;
  const bool breath_present = flag_int(flags, 'B', &breath);
  if (breath_present) {
    breath = clamp_int(breath, 0, 100);
    if (breath <= 50) {
      s.harmonic_gain = 1.0;
    } else {
      const double g = (100 - breath) * 0.02;
      s.harmonic_gain = g * g;
    }
  }

  s.correction_start = 2.4;
  double start = 2.4;
  if (flag_real(flags, 'F', &start)) s.correction_start = start;

  s.correction_band = 0.0;
  double band = 0.0;
  if (flag_real(flags, 'L', &band)) {
    band = band + 1.0;
    s.correction_band = (band < 1.0) ? 1.0 : band;
  }

  s.spectral_bypass = flag_present(flags, 'N');

  s.smoothing_mode = 1;
  int smoothing = 1;
  if (flag_int(flags, 's', &smoothing)) s.smoothing_mode = smoothing;

  s.low_cut = 0;
  int low_cut = 1;
  if (flag_int(flags, 'n', &low_cut)) s.low_cut = clamp_int(low_cut, 0, 250);

  s.envelope_blend = 0.5;
  double blend = 50.0;
  if (flag_real(flags, 'A', &blend)) s.envelope_blend = clamp_real(blend, 0.0, 100.0) * 0.01;

  s.formant_factor = 1.0;
  double formant = 0.0;
  if (flag_real(flags, 'g', &formant)) {
    s.formant_factor = std::pow(10.0, clamp_real(formant, -100.0, 100.0) * 0.005);
  }

  s.noise_gain = 1.0;
  double breath_real = 50.0;
  if (breath_present && flag_real(flags, 'B', &breath_real)) {
    s.noise_gain = (clamp_real(breath_real, 0.0, 100.0) - 50.0) * 0.02;
  }
  return r;
}

uint64_t bits(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Every field by name, doubles as their bits (so that -0 and 0 differ).
std::map<std::string, uint64_t> fields(const FlagSettings& s) {
  const EngineSettings& e = s.engine;
  return {
      {"$ plain_volume", s.plain_volume},
      {"t transpose", static_cast<uint64_t>(static_cast<int64_t>(s.transpose))},
      {"m min_stretch_ratio", bits(s.min_stretch_ratio)},
      {"f frame_choice", static_cast<uint64_t>(static_cast<int64_t>(s.frame_choice))},
      {"H output_smoothing", bits(s.output_smoothing)},
      {"P normalisation", bits(s.normalisation)},
      {"G analyse_again", s.analyse_again},
      {"T write_text_table", s.write_text_table},
      {"I keep_outliers", s.keep_outliers},
      {"K comb_percent", static_cast<uint64_t>(static_cast<int64_t>(e.comb_percent))},
      {"Y stretch_noise_percent",
       static_cast<uint64_t>(static_cast<int64_t>(e.stretch_noise_percent))},
      {"B harmonic_gain", bits(e.harmonic_gain)},
      {"B noise_gain", bits(e.noise_gain)},
      {"F correction_start", bits(e.correction_start)},
      {"L correction_band", bits(e.correction_band)},
      {"N spectral_bypass", e.spectral_bypass},
      {"s smoothing_mode", static_cast<uint64_t>(static_cast<int64_t>(e.smoothing_mode))},
      {"n low_cut", static_cast<uint64_t>(static_cast<int64_t>(e.low_cut))},
      {"A envelope_blend", bits(e.envelope_blend)},
      {"g formant_factor", bits(e.formant_factor)},
  };
}

TEST(FlagSettings, EveryTextReadsAsTheLettersWereLookedUp) {
  // clang-format off
  const char* const corpus[] = {
      // empty, each letter alone, all letters bare
      "", "$", "t", "m", "f", "H", "P", "G", "T", "I", "K", "Y", "B", "F", "L", "N", "s", "n",
      "A", "g", "$tmfHPGTIKYBFLNsnAg",
      // a full set of values, and the same letters in another order with repeats
      "$t5m2f1H50P90GTIK20Y50B70F3L2Ns0n100A30g-50", "g-50A30n100s0NL2F3B70Y50K20ITGP90H50f1m2t5$",
      "K10K90", "n3n7", "B30B80", "gg5", "L1L",
      // a letter inside another letter's number: hexadecimal and exponent forms, nan and inf
      "F0x1P3", "g0x1p-2", "Finf", "gnan", "FNAN", "gINF", "Pinf", "Finfinity", "g1e5", "H1E2",
      "F1e-3T", "B0x40", "t0x10",
      // signs, white space and what follows a number
      "K+5", "K-5", "K--5", "K+-5", "n+", "n-", "Y 40", "Y\t40", "Y\n40", "A 25.5x", "g- 3",
      "F.5", "F5.", "F.", "m+.5", "B 70.5", "B70.5", "B1e2", "B-1e2", "B50.0001", "B50", "B51",
      "B100",
      // limits, huge and tiny numbers, negative zero and numbers that round to it
      "t99999999999", "t-99999999999", "f99999999999", "f-2147483649", "s-7", "s2147483647",
      "K2147483648", "n-2147483649", "Y99999999999999999999", "m0", "m-0", "m-3", "m1e-320",
      "m1e308", "m0.0000001", "H1e9", "H-1e-320", "H-5e-324", "H-0", "H99.99999999999999",
      "H100", "H-20", "P1e999", "P-1e999", "P250", "P-3", "P-0", "P-5e-324", "A-0", "A120",
      "A1e-320", "g-0", "g200", "g-1e300", "L-1e-17", "L-0", "L-3", "L1e308", "L2.5", "F1e308",
      "F-3", "Fx", "Bnan", "Binf",
      // garbage around the letters
      "xyz", "\x01\x7f\xff", "~!@#%^&*()", "Kx", "tx", "mP", "GTIGTI", "NNN", "$$", "0123456789",
  };
  // clang-format on
  for (const char* text : corpus) {
    SCOPED_TRACE(std::string("flags \"") + text + "\"");
    const std::map<std::string, uint64_t> got = fields(read_flag_settings(text));
    const std::map<std::string, uint64_t> want = fields(reference_settings(text));
    for (const auto& [name, value] : want) EXPECT_EQ(got.at(name), value) << name;
  }
  // No text at all reads as an empty one.
  EXPECT_EQ(fields(read_flag_settings(nullptr)), fields(reference_settings("")));
}

// The table itself: every setting filled by exactly one reading, and the program reads exactly
// the letters that hosts are offered.
TEST(FlagSettings, EveryFieldHasOneReadingAndEveryLetterAHostControl) {
  int reading_count = 0;
  const FlagReading* readings = flag_readings(&reading_count);
  std::map<int, int> per_field;
  std::set<char> read_letters;
  for (int i = 0; i < reading_count; ++i) {
    const FlagReading& r = readings[i];
    ++per_field[static_cast<int>(r.field)];
    read_letters.insert(r.letter);
    EXPECT_LE(r.low, r.high) << r.letter;
    if (r.number == FlagNumber::kNone) {
      EXPECT_EQ(r.absent, 0.0) << r.letter;
      EXPECT_EQ(r.bare, 1.0) << r.letter;
    }
  }
  EXPECT_EQ(per_field.size(), fields(read_flag_settings("")).size());
  for (const auto& [field, n] : per_field) EXPECT_EQ(n, 1) << "field " << field;

  int host_count = 0;
  const FlagEntry* host = flag_table(&host_count);
  std::set<char> host_letters;
  for (int i = 0; i < host_count; ++i) host_letters.insert(host[i].letter);
  EXPECT_EQ(read_letters, host_letters);
}

// Independent of both readings above: values worked out by hand.
TEST(FlagSettings, BreathSetsBothGains) {
  struct Case {
    const char* flags;
    double harmonic_gain;
    double noise_gain;
  };
  const Case cases[] = {
      {"", 1.0, 1.0},      {"B", 1.0, 0.0},    {"B70.5", 0.36, 0.41},
      {"B100", 0.0, 1.0},  {"B30", 1.0, -0.4}, {"B51", 0.9604, 0.02},
      {"B-20", 1.0, -1.0}, {"B250", 0.0, 1.0}, {"xB 60g3", 0.64, 0.2},
  };
  for (const Case& c : cases) {
    const EngineSettings s = read_flag_settings(c.flags).engine;
    EXPECT_NEAR(s.harmonic_gain, c.harmonic_gain, 1e-12) << c.flags;
    EXPECT_NEAR(s.noise_gain, c.noise_gain, 1e-12) << c.flags;
  }
}

TEST(FlagSettings, PresetsLimitsAndConversions) {
  const auto read = [](const char* flags) { return read_flag_settings(flags).engine; };
  const EngineSettings none = read("");
  EXPECT_EQ(none.comb_percent, 0);
  EXPECT_EQ(none.stretch_noise_percent, 100);
  EXPECT_EQ(none.correction_start, 2.4);
  EXPECT_EQ(none.correction_band, 0.0);
  EXPECT_FALSE(none.spectral_bypass);
  EXPECT_EQ(none.smoothing_mode, 1);
  EXPECT_EQ(none.low_cut, 0);
  EXPECT_EQ(none.envelope_blend, 0.5);
  EXPECT_EQ(none.formant_factor, 1.0);

  EXPECT_EQ(read("L-3").correction_band, 1.0);
  EXPECT_EQ(read("L").correction_band, 1.0);
  EXPECT_EQ(read("L2.5").correction_band, 3.5);
  EXPECT_DOUBLE_EQ(read("g200").formant_factor, std::pow(10.0, 0.5));
  EXPECT_DOUBLE_EQ(read("g-40").formant_factor, std::pow(10.0, -0.2));
  EXPECT_EQ(read("g").formant_factor, 1.0);
  EXPECT_EQ(read("n").low_cut, 1);
  EXPECT_EQ(read("n300").low_cut, 250);
  EXPECT_EQ(read("n-5").low_cut, 0);
  EXPECT_EQ(read("K-150").comb_percent, -100);
  EXPECT_EQ(read("K150").comb_percent, 100);
  EXPECT_EQ(read("Kx").comb_percent, 0);
  EXPECT_EQ(read("Y-1").stretch_noise_percent, 0);
  EXPECT_EQ(read("Y40").stretch_noise_percent, 40);
  EXPECT_EQ(read("F3.5").correction_start, 3.5);
  EXPECT_EQ(read("F").correction_start, 2.4);
  EXPECT_EQ(read("s0").smoothing_mode, 0);
  EXPECT_EQ(read("A").envelope_blend, 0.5);
  EXPECT_EQ(read("A120").envelope_blend, 1.0);
  EXPECT_DOUBLE_EQ(read("A25").envelope_blend, 0.25);
  EXPECT_TRUE(read("N").spectral_bypass);
  // Only the first occurrence of a letter counts, and case matters.
  EXPECT_EQ(read("K10K90").comb_percent, 10);
  EXPECT_FALSE(read("n").spectral_bypass);

  const FlagSettings m = read_flag_settings("m4");
  EXPECT_EQ(m.min_stretch_ratio, 0.25);
  EXPECT_EQ(read_flag_settings("").min_stretch_ratio, 1.0);
  EXPECT_EQ(read_flag_settings("m0").min_stretch_ratio, 0.0);
  EXPECT_EQ(read_flag_settings("t-12").transpose, -12);
}

}  // namespace
}  // namespace calvor
