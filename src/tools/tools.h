// Calvor companion tools for voice-library makers: batch analysis of many samples into their
// cache files (calvor-analyze) and pictures of a sample's pitch table (calvor-plot).
//
// Both read samples and compute tables through the same procedures as `calvor`, so that a cache
// file written here is byte for byte the one `calvor` would write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "freqtable/freqtable.h"
#include "input/input.h"

namespace calvor {

// ---- One sample -------------------------------------------------------------------------------

enum class SampleFailure {
  kNone,
  kUnreadable,   // cannot be opened, or not a WAVE/AIFF file the reader accepts
  kNot16Bit,     // a sample size other than 16 bits
  kBadFormat,    // a channel count or block align the analysis cannot stride by
  kNoVoicedHop,  // the analysis found no pitch anywhere
  kNotWritten,   // the cache file could not be written
};

// Short reason of a failure for the console ("unreadable", "not 16-bit", ...); "" for kNone.
const char* sample_failure_text(SampleFailure failure);

// A sample as `calvor` holds it for the analysis: format, channel-interleaved int16 samples
// followed by kExtraFrames zero frames, and the number of frames the analysis reads.
struct ToolSample {
  WaveFormat fmt = {};
  std::vector<int16_t> samples;
  int frame_count = 0;
};

// Reads the sample file at path with the reader `calvor` picks for it (AIFF for a path ending in
// ".aiff", else WAVE), printing nothing. On failure *detail (when given) says more, e.g.
// "not a RIFF file" or "8 bits per sample".
SampleFailure read_tool_sample(const char* path, ToolSample* sample, std::string* detail);

// Entries of a table that `calvor` would compute for the sample: frame_count / 256 + 2.
size_t table_entries(const ToolSample& sample);

// Reads the sample's binary cache file into *table; true when it holds at least
// table_entries(sample) entries (a shorter one does not count as valid).
bool read_valid_cache(const char* path, const ToolSample& sample, FrequencyTable* table);

// Runs the pitch analysis on the sample as `calvor` does on a cache miss (empty flag string);
// *table then holds exactly table_entries(sample) entries. Writes nothing. kNoVoicedHop on
// failure. Not thread-safe only in what estimate_pitch prints: switch progress lines off first.
SampleFailure analyse_tool_sample(const ToolSample& sample, FrequencyTable* table);

// ---- Batch analysis ---------------------------------------------------------------------------

// Files to analyse under paths: a file is taken as it is; a folder is searched recursively for
// files whose names end in ".wav" or ".aiff" (any case), sorted by path. A path that does not
// exist is returned as well, so that its failure gets reported. Duplicates are dropped.
std::vector<std::string> collect_samples(const std::vector<std::string>& paths);

enum class BatchOutcome { kPending, kAnalysed, kSkipped, kFailed };

struct BatchItem {
  std::string path;
  BatchOutcome outcome = BatchOutcome::kPending;
  SampleFailure failure = SampleFailure::kNone;
  std::string detail;  // more about a failure, may be empty
};

struct BatchOptions {
  int jobs = 1;        // worker threads, at least 1
  bool force = false;  // analyse even when the binary cache file is valid
  bool text = false;   // also write the text cache file
};

// Analyses every item on opt.jobs threads, one sample per unit of work, and writes its cache
// files atomically. A sample with a valid binary cache file is skipped (with opt.text its text
// file is still written from the binary one, as `calvor` does). on_done, when given, is called
// once per finished item with its index, never from two threads at once. Needs the pitch scale.
void run_batch(std::vector<BatchItem>* items, const BatchOptions& opt,
               const std::function<void(size_t)>& on_done);

// ---- Pitch picture ----------------------------------------------------------------------------

// Where the picture puts things: the plot area in pixels and the time (s) and pitch (Hz, log)
// ranges it spans.
struct PlotLayout {
  double width = 1200, height = 640;
  double left = 80, right = 1160, top = 56, bottom = 580;
  double t_end = 1.0;                // seconds at the right edge (time 0 at the left)
  double f_low = 100, f_high = 400;  // Hz at the bottom and top edges
};

// Layout for a sample of duration seconds whose table is table: the pitch range covers every
// voiced entry and the average (clamped to 20 Hz ... 20 kHz) with a little room, at least an
// octave.
PlotLayout plot_layout(double duration, const FrequencyTable& table);
// Pixel column of time t (s) and pixel row of frequency f (Hz) in the layout.
double plot_x(const PlotLayout& layout, double t);
double plot_y(const PlotLayout& layout, double f);

// Colours of the picture, for those who look for them in a rendering.
constexpr const char* kPlotCurveColour = "#d62728";
constexpr const char* kPlotAverageColour = "#1f77b4";
constexpr const char* kPlotWaveColour = "#dbe3eb";

// The SVG document of the sample's waveform (channel 0) with table drawn over it: a line per
// voiced stretch (unvoiced entries are gaps), freq_avg as a dashed line, note names on the
// pitch axis, time in seconds. title heads the picture; source says where the table came from.
// A table without voiced entries draws the waveform and says so.
std::string render_pitch_svg(const ToolSample& sample, const FrequencyTable& table,
                             const std::string& title, const std::string& source);

}  // namespace calvor
