// The run of one note: arguments, sample, frequency table, timing, pitch curve, engine, output.
#include <cstdio>
#include <string>
#include <vector>

#include "common/flags.h"
#include "common/text.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "freqtable/freqtable.h"
#include "input/input.h"
#include "platform/platform.h"

namespace calvor {

int run_calvor(int argc, char** argv) {
  build_pitch_scale();
  std::printf("Calvor Ver0.11 test\n");
  std::printf("build 2010.04.22.1934\n");

  RunArguments args;
  if (!read_arguments(argc, argv, &args)) {
    std::printf("Usage is ...\n");
    std::printf(
        "calvor.exe <infile> <outfile> <tone> <velocity> <flags> <offset> <length_req> "
        "<fixed_length> <endblank> <volume> <modulation>\n");
    return kExitUsage;
  }
  set_flag_string(args.flags);
  const char* flags = flag_string();

  // The sample: from the provider module when the environment names one, else from the file.
  std::vector<int16_t> samples;
  FrequencyTable table;
  bool loaded = false;
  std::string module;
  if (find_environment("loadmodule", &module)) {
    loaded = load_from_module(module.c_str(), args.infile, kExtraFrames, &g_wave_format, &samples,
                              &table);
    std::printf("load from module\n");
  }
  if (!loaded) {
    if (ends_with(args.infile, ".aiff")) {
      load_aiff(args.infile, &g_wave_format, kExtraFrames, &samples);
      loaded = true;
      std::printf("load aiff\n");
    } else {
      loaded = load_wave(args.infile, &g_wave_format, kExtraFrames, &samples);
      std::printf("load wave\n");
    }
    if (!loaded || samples.empty()) {
      std::puts("file open error.\n");
      return -1;
    }
  }

  const WaveFormat& fmt = g_wave_format;
  if (fmt.bitsPerSample != 16) {
    std::printf("file format error.(16 bit only) %d\n", fmt.bitsPerSample);
    return -1;
  }
  // Every later read strides by channels and divides by blockAlign.
  if (fmt.channels == 0 || fmt.blockAlign != 2 * fmt.channels) {
    std::printf("file format error.(block align %d, channels %d)\n", fmt.blockAlign, fmt.channels);
    return -1;
  }
  const int channels = fmt.channels;
  const int frame_count = g_data_bytes > 0 ? g_data_bytes / fmt.blockAlign : 0;
  // The engine may read into the zero tail; never claim more frames than the block holds.
  int sample_frames = frame_count + kExtraFrames;
  const size_t held_frames = samples.size() / static_cast<size_t>(channels);
  if (held_frames < static_cast<size_t>(sample_frames))
    sample_frames = static_cast<int>(held_frames);
  const int analysed_frames = frame_count < sample_frames ? frame_count : sample_frames;

  if (!table.freq.empty()) {
    // A module's table may be shorter than the sample; its last entry stands for the rest.
    pad_frequency_table(&table, static_cast<size_t>(frame_count / kHop) + 2);
  } else {
    table = FrequencyTable();
    if (!load_frequency_table(args.infile, flags, samples.data(), analysed_frames, channels,
                              fmt.sampleRate, kHop, &table) ||
        table.freq.empty()) {
      return kExitNoTable;
    }
  }

  const double base_frequency = tone_frequency(args.tone, flags, table.freq_avg);

  NoteTiming timing;
  const int timing_code =
      plan_note_timing(frame_count, args.offset_samples, args.length_req, args.fixed_length,
                       args.endblank, args.velocity_factor, flags, &timing);
  if (timing_code != 0) return timing_code;

  PitchCurve curve;
  const int curve_code =
      build_pitch_curve(base_frequency, timing.output_length, args.tempo, args.bend, &curve);
  if (curve_code != 0) return curve_code;

  int frame_size = 1024, step_size = 256;
  choose_frame_size(flags, fmt.sampleRate, table.freq_avg, &frame_size, &step_size);
  std::printf("frameSize=%d\n", frame_size);
  std::printf("stepSize=%d\n", step_size);

  DoubleArray output = make_zeroed_doubles(static_cast<size_t>(timing.output_length));
  if (!output) {
    std::printf("Invalid parameter error.\n");
    return kExitInvalidParameter;
  }
  const int freq_count = table.freq.size() > static_cast<size_t>(INT32_MAX)
                             ? INT32_MAX
                             : static_cast<int>(table.freq.size());
  render_note(curve.frequencies.get(), curve.pitch_step, table.freq.data(), freq_count,
              table.freq_avg, timing.fixed_samples, timing.velocity_factor, timing.stretch_ratio,
              args.modulation_factor, samples.data(), sample_frames, timing.offset_samples,
              timing.source_length, frame_size, step_size, output.get(), timing.output_length);

  // A note that did not land must not look like one that did: the host would take whatever
  // file is under the name.
  if (!finish_output(output.get(), timing.output_length, args.outfile, args.volume_factor)) {
    std::printf("file write error.\n");
    return kExitWriteError;
  }
  return kExitOk;
}

}  // namespace calvor
