// Fuzz bodies of the command-line reading: arguments, flags, timing plan, tone, pitch curve.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/flag_settings.h"
#include "core/core.h"
#include "engine/engine.h"
#include "fuzz_bodies.h"

namespace calvor::fuzz {

namespace {

// Output lengths beyond this are valid but would make every such input allocate a lot.
constexpr int32_t kMaxFuzzOutput = 1 << 18;

// Reads little-endian and moves the caller's pointer and size past what it took. Input that runs
// out leaves the high bytes zero, so the two bytes 01 02 give 0x0201 = 513 and an empty input
// gives 0.
uint32_t take_u32(const uint8_t** data, size_t* size) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && *size > 0; ++i) {
    v |= uint32_t{**data} << (8 * i);
    ++*data;
    --*size;
  }
  return v;
}

// The rest of the input cut at NUL bytes into at most max_parts texts.
std::vector<std::string> split(const uint8_t* data, size_t size, size_t max_parts) {
  // Starting with one empty part means even empty input yields parts[0], which the callers index
  // unchecked.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    // Once the last allowed part is open, further NULs are dropped and the bytes after them join
    // it: a NUL b NUL c with max_parts 2 gives "a" and "bc". No part therefore holds a NUL, and
    // its c_str() is the whole text.
    if (data[i] == 0 && parts.size() < max_parts) {
      parts.emplace_back();
    } else if (data[i] != 0) {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  return parts;
}

// Checks a curve that build_pitch_curve accepted. The point count is tied to the step: 1000
// samples at step 256 need 1000 / 256 + 2 = 5 points.
void check_curve(const PitchCurve& curve, int32_t output_length, double base) {
  fuzz_require(curve.pitch_step >= 1, "pitch step");
  fuzz_require(curve.point_count == output_length / curve.pitch_step + 2, "point count");
  for (int32_t i = 0; i < curve.point_count; ++i) {
    const double f = curve.frequencies[static_cast<size_t>(i)];
    // The base may be infinite, so the points need only be finite exactly when the base is.
    fuzz_require(std::isfinite(f) == std::isfinite(base), "finite curve");
    // A base close to the smallest double could round to zero when bent down, so positive points
    // are demanded only above this bound.
    if (base > 1e-300) fuzz_require(f > 0.0, "positive curve");
  }
}

}  // namespace

int fuzz_pitch_bend(const uint8_t* data, size_t size) {
  const uint32_t word = take_u32(&data, &size);
  const int32_t capacity = static_cast<int32_t>(word % 4097);
  const int32_t output_length = static_cast<int32_t>((word >> 13) % 100000);
  const std::vector<std::string> parts = split(data, size, 2);
  const std::string tempo = parts[0];
  const std::string bend = parts.size() > 1 ? parts[1] : parts[0];

  // Exactly capacity entries, so that a write beyond them is caught.
  std::unique_ptr<int32_t[]> cents(new int32_t[capacity > 0 ? capacity : 1]);
  for (int32_t i = 0; i < capacity; ++i) cents[static_cast<size_t>(i)] = 7777;
  const size_t length = decode_pitch_bend(bend.c_str(), cents.get(), capacity);
  fuzz_require(length == std::strlen(bend.c_str()), "text length");
  for (int32_t i = 0; i < capacity; ++i) {
    const int32_t c = cents[static_cast<size_t>(i)];
    fuzz_require(c == 7777 || (c >= -2048 && c <= 2047), "cent range");
  }
  for (char c : bend) {
    const int d = bend_digit(c);
    fuzz_require(d >= 0 && d <= 63, "digit range");
  }

  for (const char* t : {tempo.c_str(), static_cast<const char*>(nullptr)}) {
    PitchCurve curve;
    if (make_pitch_curve(440.0, output_length, t, bend.c_str(), nullptr, 0, &curve) ==
        Outcome::kOk) {
      check_curve(curve, output_length, 440.0);
    }
  }
  return 0;
}

int fuzz_arguments(const uint8_t* data, size_t size) {
  const uint32_t frames_word = take_u32(&data, &size);
  const uint32_t rate = take_u32(&data, &size);
  std::vector<std::string> parts = split(data, size, 14);
  std::vector<char*> argv;
  std::string program = "calvor";
  argv.push_back(&program[0]);
  for (std::string& p : parts) argv.push_back(&p[0]);
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;

  NoteJob job;
  if (!read_arguments(argc, argv.data(), &job)) {
    fuzz_require(argc < 5, "refused only when short");
    return 0;
  }
  const RunArguments& args = job.args;
  fuzz_require(args.velocity_factor >= 0.5 && args.velocity_factor <= 2.0, "velocity");
  fuzz_require(args.modulation_factor >= -1.0 && args.modulation_factor <= 2.0, "modulation");
  fuzz_require(args.volume_factor >= 0.0 && args.volume_factor <= 4.0, "volume");
  // An offset of more than about 4e306 ms is infinite in samples; the timing plan refuses it like
  // any other offset beyond a sample count.
  fuzz_require(!std::isnan(args.offset_samples) && std::isfinite(args.length_req) &&
                   std::isfinite(args.fixed_length) && std::isfinite(args.endblank),
               "numbers");
  // Argument 5 read once, within the limits the core relies on.
  const FlagSettings& read = job.flags;
  const EngineSettings& settings = read.engine;
  fuzz_require(settings.comb_percent >= -100 && settings.comb_percent <= 100, "K");
  fuzz_require(settings.stretch_noise_percent >= 0 && settings.stretch_noise_percent <= 100, "Y");
  fuzz_require(settings.low_cut >= 0 && settings.low_cut <= 250, "n");
  fuzz_require(settings.envelope_blend >= 0.0 && settings.envelope_blend <= 1.0, "A");
  fuzz_require(std::isfinite(settings.correction_start) && std::isfinite(settings.correction_band),
               "F and L");
  fuzz_require(settings.formant_factor > 0.0 && std::isfinite(settings.formant_factor), "g");
  // A tiny m gives an infinite ratio, which the timing plan takes as it comes.
  fuzz_require(read.min_stretch_ratio >= 0.0, "m");

  const double averages[] = {0.0, 150.0, 440.0, 1e-300, 1e300};
  const double freq_avg = averages[frames_word % 5];
  const double base = tone_frequency(args.tone, read.transpose, freq_avg);
  fuzz_require(!std::isnan(base), "tone");

  int frame_size = 0, step_size = 0;
  choose_frame_size(read.frame_choice, rate, freq_avg, &frame_size, &step_size);
  fuzz_require(frame_size == 256 || frame_size == 512 || frame_size == 1024, "frame size");
  fuzz_require(step_size == frame_size / 4, "step size");

  const double volume =
      volume_curve(static_cast<double>(static_cast<int32_t>(rate)) / 1e6, read.plain_volume);
  fuzz_require(volume >= 0.0 && volume <= 4.0, "volume curve");
  fuzz_require(read.output_smoothing >= 0.0 && read.output_smoothing < 1.0, "H");
  fuzz_require(read.normalisation >= 0.0 && read.normalisation <= 1.0, "P");

  const int frame_count = static_cast<int>(frames_word & 0x7fffffff) >> (frames_word % 24);
  NoteTiming timing;
  const Outcome code =
      plan_timing(frame_count, args.offset_samples, args.length_req, args.fixed_length,
                  args.endblank, args.velocity_factor, read.min_stretch_ratio, &timing);
  fuzz_require(code == Outcome::kOk || code == Outcome::kInvalidParameter ||
                   code == Outcome::kNotEnoughSamples,
               "timing code");
  if (code != Outcome::kOk) return 0;
  fuzz_require(timing.output_length >= 0, "output length");
  fuzz_require(std::isfinite(timing.stretch_ratio), "stretch ratio");
  (void)fixed_output_samples(timing.fixed_samples, timing.velocity_factor);

  if (timing.output_length <= kMaxFuzzOutput) {
    PitchCurve curve;
    if (make_pitch_curve(base, timing.output_length, args.tempo, args.bend, nullptr, 0, &curve) ==
        Outcome::kOk) {
      check_curve(curve, timing.output_length, base);
    }
  }
  return 0;
}

}  // namespace calvor::fuzz
