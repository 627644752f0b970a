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
  kNoMemory,     // the sample or its analysis needs more memory than can be had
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

// The cache file `calvor` would use for a sample, and whether it still fits the sample.
struct ToolCache {
  bool found = false;      // a binary file, else a text file, that `calvor` accepts
  bool from_text = false;  // only the text file (".frt") is there
  std::string file;        // path of the file read
  int count = 0;           // its entries
  size_t needed = 0;       // table_entries(sample)
  bool older = false;      // modified more than kStaleSlackSeconds before the sample
  bool too_short = false;  // fewer than table_entries(sample) entries
  FrequencyTable table;    // as the file holds it (not padded)
};

// True when a cache was found but is older than its sample or too short for it.
inline bool cache_is_stale(const ToolCache& cache) {
  return cache.found && (cache.older || cache.too_short);
}

// Copying a library writes a sample and its cache file moments apart in either order; a cache
// counts as older than its sample only beyond this.
constexpr int64_t kStaleSlackSeconds = 2;

// Looks up the cache of the sample at path as `calvor` does: the binary file, else the text
// file. A cache older than the sample (modification times) or shorter than the sample needs is
// stale; `calvor` still uses it, padded with its last entry.
ToolCache find_tool_cache(const char* path, const ToolSample& sample);

// Why a stale cache is stale, for the console: "a_wav.frq is older than the sample", "a_wav.frq
// holds 12 of the 40 entries the sample needs" (file names without their folder).
std::string stale_reason(const ToolCache& cache);

// Runs the pitch analysis on the sample as `calvor` does on a cache miss (without flags);
// *table then holds exactly table_entries(sample) entries. Writes nothing. kNoVoicedHop on
// failure. Prints nothing; safe on any thread.
SampleFailure analyse_tool_sample(const ToolSample& sample, FrequencyTable* table);

// ---- Batch analysis ---------------------------------------------------------------------------

// Files to analyse under paths (UTF-8): a file is taken as it is; a folder is searched
// recursively for files whose names end in ".wav", ".aiff" or ".aif" (any case), sorted by path. A
// path that does not exist is returned as well, so that its failure gets reported. Duplicates are
// dropped.
std::vector<std::string> collect_samples(const std::vector<std::string>& paths);

enum class BatchOutcome { kPending, kAnalysed, kSkipped, kStale, kMisnamed, kFailed };

struct BatchItem {
  std::string path;
  BatchOutcome outcome = BatchOutcome::kPending;
  SampleFailure failure = SampleFailure::kNone;
  std::string detail;  // more about a failure or a stale cache, may be empty
};

struct BatchOptions {
  int jobs = 1;        // worker threads, at least 1
  bool force = false;  // analyse even when the cache file is valid
  bool stale = false;  // analyse again the samples whose cache file is stale
  bool text = false;   // also write the text cache file
};

// Analyses every item on opt.jobs threads, one sample per unit of work, and writes its cache
// files atomically. A sample with a valid binary cache file is skipped (with opt.text its text
// file is still written from the binary one, as `calvor` does); one with only a valid text file
// gets the binary file made from it, as `calvor` makes it. A stale cache is left alone and the
// item marked kStale, unless opt.stale or opt.force. A path ending in ".aif" or in ".aiff" in
// other than lower case is not read (kMisnamed): `calvor` would not read it as AIFF.
// on_done, when given, is called once per finished item with its index, never from two threads
// at once. Needs the pitch scale.
void run_batch(std::vector<BatchItem>* items, const BatchOptions& opt,
               const std::function<void(size_t)>& on_done);

// True for a path `calvor` would read as WAVE although its name says AIFF: ending in ".aif" (any
// case) or in ".aiff" in other than lower case.
bool misnamed_aiff(const std::string& path);

// ---- Pitch picture ----------------------------------------------------------------------------

// Where the picture puts things: the plot area in pixels and the time (s) and pitch (Hz, log)
// ranges it spans.
struct PlotLayout {
  double width = 1200, height = 660;
  double left = 80, right = 1140, top = 84, bottom = 600;
  double t_end = 1.0;                // seconds at the right edge (time 0 at the left)
  double f_low = 100, f_high = 400;  // Hz at the bottom and top edges
};

// Layout for a sample of duration seconds whose table is table. The pitch range covers the bulk
// of the voiced entries (from 20 of them on, the highest and lowest hundredth are left out, so
// that a stray entry does not squeeze the curve against an edge) and the average when it lies
// within an octave of them, clamped to 20 Hz ... 20 kHz, with a semitone of room each side and
// at least an octave in all.
PlotLayout plot_layout(double duration, const FrequencyTable& table);
// Pixel column of time t (s) and pixel row of frequency f (Hz) in the layout.
double plot_x(const PlotLayout& layout, double t);
double plot_y(const PlotLayout& layout, double f);

// Colours of the picture, for those who look for them in a rendering.
constexpr const char* kPlotCurveColour = "#d62728";
constexpr const char* kPlotAverageColour = "#1f77b4";
constexpr const char* kPlotWaveColour = "#dbe3eb";

// The SVG document of the sample's waveform (channel 0) with table drawn over it: a line per
// voiced stretch (unvoiced entries are gaps), entries beyond the pitch axis as marks on its edge,
// freq_avg as a dashed line labelled where the curve leaves room, note names on the pitch axis
// and Hz on the right, time in seconds. title heads the picture; source says where the table came
// from; warning, when not empty, is shown in red under it (a stale cache, say). For a rate other
// than 44,100 Hz the caption says how calvor's millisecond arguments map onto the sample.
// A table without voiced entries draws the waveform and says so.
std::string render_pitch_svg(const ToolSample& sample, const FrequencyTable& table,
                             const std::string& title, const std::string& source,
                             const std::string& warning = "");

}  // namespace calvor
