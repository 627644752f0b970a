// Writes the seed corpora of the fuzz targets: make_fuzz_corpus <folder> fills
// <folder>/<target>/ with small inputs built by the project's own writers and test fixtures.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "freqtable/freqtable.h"
#include "support/wav_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using calvor::append_be16;
using calvor::append_be32;
using calvor::append_le16;
using calvor::append_le32;
using calvor::testing::fmt_chunk_body;
using calvor::testing::put_id;
using calvor::testing::read_bytes;
using calvor::testing::synth_voice;
using calvor::testing::wave_image;
using calvor::testing::write_bytes;

// Must be set before the first call of seed, which builds every path from it.
std::string g_root;

// The mkdir result is ignored because most calls find the folder already there. It creates one
// level only, so g_root itself must exist first. An existing seed of the same name is replaced.
void seed(const std::string& target, const std::string& name, const Bytes& b) {
  const std::string dir = g_root + "/" + target;
  mkdir(dir.c_str(), 0777);
  write_bytes(dir + "/" + name, b);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The signal is computed for 44100 Hz whatever rate a header later declares, so a 220 Hz voice
// under a 22050 Hz header plays as 110 Hz. Channels are interleaved, and channel c holds the mono
// value divided by c + 1, so 200 stereo frames give 400 values with the second channel at half
// level.
std::vector<int16_t> voice(int frames, double f0, int channels = 1) {
  const std::vector<int16_t> mono = synth_voice(frames, 44100.0, [f0](double) { return f0; });
  std::vector<int16_t> out;
  for (int16_t s : mono) {
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(s / (c + 1)));
  }
  return out;
}

// A WAVE image with the chunks given as (id, body) after the RIFF header.
Bytes riff(const std::vector<std::pair<std::string, Bytes>>& chunks, const char* form = "WAVE") {
  Bytes body;
  for (const auto& c : chunks) {
    put_id(body, c.first.c_str());
    append_le32(body, static_cast<uint32_t>(c.second.size()));
    body.insert(body.end(), c.second.begin(), c.second.end());
  }
  Bytes b;
  put_id(b, "RIFF");
  // The size counts the four-byte form id and all chunks, but not the "RIFF" id or the size field
  // itself.
  append_le32(b, static_cast<uint32_t>(4 + body.size()));
  put_id(b, form);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// The extra zero bytes lengthen the chunk body, and riff takes the declared size from the result,
// so the two agree.
Bytes fmt_body(int channels, uint32_t rate, int bits, size_t extra = 0) {
  Bytes b = fmt_chunk_body(channels, rate, bits);
  b.insert(b.end(), extra, 0);
  return b;
}

Bytes pcm(const std::vector<int16_t>& s) {
  Bytes b;
  // The cast keeps the bit pattern of negative samples: -2 becomes 0xFFFE, stored as FE FF.
  for (int16_t v : s) append_le16(b, static_cast<uint16_t>(v));
  return b;
}

// An AIFF image: COMM (unless comm is false) then SSND with the samples.
Bytes aiff(const std::vector<int16_t>& s, int channels, uint16_t exponent, uint32_t mantissa,
           int bits = 16, bool comm = true) {
  Bytes chunks;
  if (comm) {
    put_id(chunks, "COMM");
    // The COMM body is 18 bytes: 2 for channels, 4 for frames, 2 for bits and 10 for the
    // extended-precision rate.
    append_be32(chunks, 18);
    append_be16(chunks, static_cast<uint32_t>(channels));
    // COMM counts frames, not samples: 400 interleaved stereo values give 200. channels must not
    // be 0.
    append_be32(chunks, static_cast<uint32_t>(s.size() / static_cast<size_t>(channels)));
    append_be16(chunks, static_cast<uint32_t>(bits));
    // The rate is an 80-bit float: sign and exponent, then a 64-bit mantissa whose low half is
    // always 0 here.
    append_be16(chunks, exponent);
    append_be32(chunks, mantissa);
    append_be32(chunks, 0);
  }
  put_id(chunks, "SSND");
  // The 8 covers the offset and block size words below. Samples always take two bytes, even when
  // bits says otherwise.
  append_be32(chunks, static_cast<uint32_t>(8 + 2 * s.size()));
  append_be32(chunks, 0);
  append_be32(chunks, 0);
  for (int16_t v : s) append_be16(chunks, static_cast<uint16_t>(v));
  Bytes b;
  put_id(b, "FORM");
  append_be32(b, static_cast<uint32_t>(4 + chunks.size()));
  put_id(b, "AIFF");
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// The cache files as the project's writers make them.
void cache_seeds(const std::string& scratch) {
  const std::vector<double> freq = {0.0, 149.5, 150.25, 151.0, 0.0, 220.0};
  const std::vector<double> amp = {3.0, 900.5, 1200.0, 1100.25, 2.0, 640.0};
  const std::string sample = scratch + "/seed.wav";
  // Each pass overwrites the same two cache files, so they must be read back before the next one.
  // The one-entry table holds just an unvoiced hop.
  for (int count : {1, 3, 6}) {
    calvor::write_frq_file(sample.c_str(), freq.data(), amp.data(), count, 150.0, 256);
    calvor::write_frt_file(sample.c_str(), freq.data(), amp.data(), count, 150.0, 256);
    const Bytes frq = read_bytes(scratch + "/seed_wav.frq");
    const Bytes frt = read_bytes(scratch + "/seed_wav.frt");
    seed("frq_file", "written_" + std::to_string(count), frq);
    seed("module_table", "written_" + std::to_string(count), frq);
    seed("frt_file", "written_" + std::to_string(count), frt);
  }
  // Both files must go, since main's rmdir removes the scratch folder only when it is empty.
  std::remove((scratch + "/seed_wav.frq").c_str());
  std::remove((scratch + "/seed_wav.frt").c_str());
  seed("frt_file", "hand_made",
       text("frequencies list Ver0.03 edited\r\nstep: 256\r\nlength: 3\r\n\r\n"
            "1.0 150.0Hz\r\n2.5\t151.5Hz\t(D3)\r\n3 0Hz\r\n"));
  // The header announces nine entries and none follow.
  seed("frt_file", "no_end", text("frequencies list Ver0.03\nfreq_avg: 150Hz\nlength: 9\n"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_fuzz_corpus <folder>\n");
    return 2;
  }
  g_root = argv[1];
  mkdir(g_root.c_str(), 0777);
  calvor::build_pitch_scale();

  // WAVE reader.
  const std::vector<int16_t> mono = voice(400, 150.0);
  const std::vector<int16_t> stereo = voice(200, 220.0, 2);
  seed("wave_reader", "mono", wave_image(mono, 1, 44100));
  seed("wave_reader", "stereo", wave_image(stereo, 2, 22050));
  seed("wave_reader", "fmt18_list",
       riff({{"fmt ", fmt_body(1, 44100, 16, 2)}, {"LIST", text("INFOabc")}, {"data", pcm(mono)}}));
  seed("wave_reader", "data_first", riff({{"data", pcm(mono)}, {"fmt ", fmt_body(1, 44100, 16)}}));
  seed("wave_reader", "bits24", riff({{"fmt ", fmt_body(1, 44100, 24)}, {"data", pcm(mono)}}));
  Bytes truncated = wave_image(mono, 1, 44100);
  // The sample data alone is 800 bytes, so this cuts into it while the header still describes the
  // full length.
  truncated.resize(300);
  seed("wave_reader", "truncated", truncated);
  seed("wave_reader", "not_riff", text("RIFX\x10\0\0\0WAVEfmt "));

  // AIFF reader.
  seed("aiff_reader", "mono", aiff(mono, 1, 0x400E, 0xAC440000));
  // The exponent is one lower and the low mantissa bits are set, giving about 32000.04 Hz, a rate
  // that is not a whole number.
  seed("aiff_reader", "stereo_fraction", aiff(stereo, 2, 0x400D, 0xFA000000 | 0x1234));
  seed("aiff_reader", "bits8", aiff(mono, 1, 0x400E, 0xAC440000, 8));
  seed("aiff_reader", "no_comm", aiff(mono, 1, 0, 0, 16, false));

  // The cache files and the provider module's table image.
  std::string scratch = g_root + "/.scratch";
  mkdir(scratch.c_str(), 0777);
  cache_seeds(scratch);
  rmdir(scratch.c_str());

  // Pitch bend: a word (capacity, output length), the tempo text, NUL, the bend text.
  auto bend_seed = [](const char* name, uint32_t word, const std::string& tempo,
                      const std::string& bend) {
    Bytes b;
    append_le32(b, word);
    b.insert(b.end(), tempo.begin(), tempo.end());
    b.push_back(0);
    b.insert(b.end(), bend.begin(), bend.end());
    seed("pitch_bend", name, b);
  };
  // The capacity takes the low 13 bits, so it must stay below 8192, and the output length takes
  // the 19 bits above.
  bend_seed("plain", 200u | (44100u << 13), "!120", "AA#2#Bk");
  bend_seed("markers", 64u | (1000u << 13), "!60.5", "AB#x#AC##f/gA//#4");
  bend_seed("no_tempo", 10u | (500u << 13), "120", "AAB");

  // Arguments: frame count word, sample rate word, then the arguments cut at NUL bytes.
  auto args_seed = [](const char* name, uint32_t frames, uint32_t rate,
                      const std::vector<std::string>& args) {
    Bytes b;
    append_le32(b, frames);
    append_le32(b, rate);
    for (size_t i = 0; i < args.size(); ++i) {
      // NUL goes between arguments only, so the last one ends with the input.
      if (i > 0) b.push_back(0);
      b.insert(b.end(), args[i].begin(), args[i].end());
    }
    seed("arguments", name, b);
  };
  args_seed("four", 66150, 44100, {"in.wav", "out.wav", "A4", "100"});
  args_seed("full", 66150, 44100,
            {"in.wav", "out.wav", "C#3", "150", "g-20Y50H30P100m2f0t5", "12", "800", "80", "30",
             "120", "50", "!140", "AAB#4#/A"});
  args_seed(
      "odd", 10000, 22050,
      {"in.wav", "out.wav", "xyz", "fast", "$f9K500", "-3", "1e12", "x", "-2.9", "300", "-250"});

  // Whole note: the argument-set byte, the table byte, then a WAVE sample.
  for (int set = 0; set < 8; ++set) {
    // fuzz_whole_note takes the first byte modulo its six argument sets, so 6 and 7 reuse sets 0
    // and 1. The second byte runs through 1 to 7 and then 0, so each table shape occurs once and
    // only the last seed has no cache file and runs the analysis.
    Bytes b = {static_cast<uint8_t>(set), static_cast<uint8_t>(set == 7 ? 0 : 1 + set)};
    const Bytes w = wave_image(voice(2600, 120.0 + 30.0 * set, set == 3 ? 2 : 1), set == 3 ? 2 : 1,
                               set == 2 ? 22050 : 44100);
    b.insert(b.end(), w.begin(), w.end());
    seed("whole_note", "voice_" + std::to_string(set), b);
  }
  return 0;
}
