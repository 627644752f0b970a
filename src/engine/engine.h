// Calvor resynthesis engine: renders one note frame by frame.
//
// Every frame reads the source around a position given by the time map, resampled to the target
// pitch and unshifted, corrects the resampled spectrum towards the source's spectral envelope,
// mixes in the source's aperiodic part and overlap-adds the result into the output buffer.
#pragma once

#include <cstdint>

#include "common/flag_settings.h"
#include "common/report.h"

namespace calvor {

// ---- FFT --------------------------------------------------------------------------------------

// Tables of one complex radix-2 transform size. Owned by its user; empty when size is 0.
struct FftPlan {
  int32_t size = 0;                // n, a power of two of at least 4
  int32_t* bit_reverse = nullptr;  // n entries: i with its log2(n) bits reversed
  double* sine_table = nullptr;    // 3n/4 entries: sin(2 pi k / n); cosine of k is entry k + n/4
  // The same twiddle factors laid out stage by stage (half-span h: h cosines, then h sines), so
  // that the butterflies of one stage read them in order.
  double* stage_twiddles = nullptr;  // 2 (n - 1) entries
};

// Prepares plan for n points. Returns 0 when ready; 1 when n is not a power of two of at least 4
// (plan untouched); 2 when a table cannot be allocated (plan released).
int fft_init(FftPlan* plan, int n);
// Releases both tables and sets size to 0.
void fft_free(FftPlan* plan);
// Transforms plan->size complex values (re[], im[]) in place: forward (e^-i) when inverse is 0,
// otherwise inverse (e^+i, scaled by 1/n). An empty plan changes nothing.
void fft_transform(const FftPlan* plan, int inverse, double* re, double* im);
// Spectrum of the plan->size real values x into bins 0 .. size/2 of re[] and im[] (forward, as
// fft_transform with a zero imaginary part, through a half-size transform). re and im hold
// plan->size entries as working space and must not overlap x.
void fft_real_forward(const FftPlan* plan, const double* x, double* re, double* im);
// x[0 .. size - 1] = the real part of the inverse (scaled by 1/size) of the spectrum whose bins
// 0 .. size/2 are in re[], im[] and whose other bins are 0, through a half-size transform. re and
// im (plan->size entries) are used as working space and must not overlap x.
void fft_real_inverse(const FftPlan* plan, double* re, double* im, double* x);

// ---- Source interpolation and envelope smoothing ------------------------------------------------

// Windowed-sinc reads of channel 0 of the interleaved int16 samples at fractional frame position
// pos, with the kernel widened by f (f >= 1 low-passes to 1/f of the source band); 2 and 3 lobes.
// Frames below 0 and at or beyond `frames` contribute their kernel weight but no value. A
// position that is not finite, a width that is not finite, not above 0 or above kMaxSincWidth, or
// a kernel lying wholly outside 0 .. frames - 1 gives 0. Result on the 16-bit scale.
constexpr double kMaxSincWidth = 1048576.0;
double sinc_read2(double pos, const int16_t* samples, int frames, double f, int channels);
double sinc_read3(double pos, const int16_t* samples, int frames, double f, int channels);

// Doubles needed by smooth_envelope's scratch argument for an n-point spectrum.
int smooth_envelope_scratch_size(int n);
// Smooths magnitudes src[0 .. n/2] along frequency into dst[0 .. n/2] with a windowed-sinc kernel
// whose zeros fall on the harmonic spacing of f0 (Hz) in a spectrum of n points taken at rate
// (Hz). mode 0 smooths the magnitudes, any other mode ln(64 a + 1). Bins beyond either end of the
// half spectrum are mirrored back into it. scratch: smooth_envelope_scratch_size(n) doubles.
// Kernels wider than 2n bins (f0 above about rate/2) are cut to 2n bins.
void smooth_envelope(const double* src, double* dst, double f0, int n, int mode, double rate,
                     double* scratch);

// a when a is above 55 Hz (the voiced floor), otherwise b (also when a is NaN).
double voiced_freq(double a, double b);

// ---- Settings and frame schedule ----------------------------------------------------------------

// The engine's settings are the flags' EngineSettings (common/flag_settings.h).

// Fills sine_window[j] = sin((j + 0.5) pi / n) and hann_window[j] = its square, as 0.5 - 0.5 cos.
void make_windows(int n, double* sine_window, double* hann_window);

// Everything one frame needs to know, made by the schedule.
struct FramePlan {
  int frame_index = 0;
  int output_start = 0;         // first output sample of the frame
  int output_center = 0;        // output_start + frame_size / 2
  double source_pos = 0.0;      // source frame that the time map gives output_center
  double hop_position = 0.0;    // fractional index into the frequency table
  double noise_level = 1.0;     // 1 in the fixed part, Y / 100 in the stretched part
  double source_freq = 0.0;     // Hz
  double target_freq = 0.0;     // Hz
  double resample_ratio = 0.0;  // source frames read per output sample
  double source_period = 0.0;   // source frames per period
  double grain_start = 0.0;     // source position of the main grain's first sample
  double side_offset = 0.0;     // distance of the side grains, source frames
  double half_period = 0.0;     // source_period / 2
  bool active = false;          // false: the frame adds nothing (no usable pitch or position)
};

// Note-wide inputs of the schedule.
struct NoteSchedule {
  const double* pitch_curve = nullptr;
  int point_count = 0;  // entries of pitch_curve
  int pitch_step = 0;   // output samples between pitch points
  const double* freq_table = nullptr;
  int freq_count = 0;  // entries of freq_table
  double freq_avg = 0.0;
  int fixed_out_samples = 0;  // output samples covered by the fixed part
  double velocity_factor = 1.0;
  double stretch_ratio = 1.0;
  double modulation_factor = 1.0;
  int offset_samples = 0;
  int frame_size = 0;
  int step_size = 0;
  double sample_rate = 44100.0;  // of the source
  int stretch_noise_percent = 100;
  // Derived once per note by finish_note_schedule.
  double rate_ratio = 1.0;       // 44100 / sample_rate
  double source_exponent = 0.0;  // 1 - modulation_factor
  double avg_power = 1.0;        // freq_avg ^ modulation_factor
  // Where the frames' progress lines go; none when null.
  const Reporter* report = nullptr;
};

// Fills the derived fields of s from the others.
void finish_note_schedule(NoteSchedule* s);

// What the schedule carries from one frame to the next.
struct ScheduleState {
  double frame_phase = 0.25;     // fractional grain shift of the previous frame, in periods
  double prev_source_pos = 0.0;  // set to offset_samples at the start of the note
  double prev_period = 0.0;      // 0 before the first frame
};

// Output samples that the fixed part covers: fixed_samples / velocity_factor truncated, saturated
// to the int range (0 when not a number).
int fixed_output_samples(int fixed_samples, double velocity_factor);
// Time map: source position and noise level for output sample output_center.
void map_time(const NoteSchedule& s, int output_center, double* source_pos, double* noise_level);
// Wraps a phase in periods to its fraction in (-0.5, 0.5].
double wrap_phase(double phase);
// Source fundamental at fractional table index hop_position; entries past the end read as the
// last one. NaN when the table is empty or hop_position is not finite.
double source_frequency(const double* freq_table, int freq_count, double freq_avg,
                        double hop_position);
// Target frequency at output sample output_start, between neighbouring pitch points; points past
// the end read as the last one. NaN when there are no points or pitch_step is not above 0.
double target_frequency(const double* pitch_curve, int point_count, int pitch_step,
                        int output_start);
// Plans frame f and advances the carried state. Hands the frame's progress line to s.report.
FramePlan plan_frame(const NoteSchedule& s, int f, ScheduleState* state);
// Hands the progress line of the planned frame p to report (plan_frame's line).
void report_frame(const Reporter* report, const FramePlan& p);

// Largest resampling ratio a frame renders; beyond it the frame adds nothing (ten octaves up).
constexpr double kMaxResampleRatio = 1024.0;

// ---- One frame ----------------------------------------------------------------------------------

// The source as the frame reads it.
struct SourceView {
  const int16_t* samples = nullptr;  // interleaved
  int frames = 0;                    // readable frames (data and zero tail)
  int channels = 1;                  // stride between frames
  double sample_rate = 44100.0;      // Hz
};

// Working arrays of one note, reused by every frame: w1 .. w8 of frame_size doubles (w7 has one
// more), the envelope smoother's scratch and the arrays of the batched source reads. Lay them out
// with frame_buffers_layout.
struct FrameBuffers {
  // The eight working arrays; render_frame names what each holds at every step.
  double* w1 = nullptr;  // main grain; synthesised frame
  double* w2 = nullptr;  // ahead grain; spectrum (real part)
  double* w3 = nullptr;  // behind grain; spectrum (imaginary part)
  double* w4 = nullptr;  // source behind; main grain times the sine window
  double* w5 = nullptr;  // source ahead
  double* w6 = nullptr;  // source grain; shifted envelope
  double* w7 = nullptr;  // source envelope (frame_size + 1)
  double* w8 = nullptr;  // noise positions; noise grain
  double* smooth_scratch = nullptr;
  double* grain_pos = nullptr;  // frame_size: resampled positions of the grain samples
  double* read_pos = nullptr;   // frame_size: positions of one sequence of reads
  double* read_a = nullptr;     // frame_size each: values of reads being combined
  double* read_b = nullptr;
  double* source_magnitude = nullptr;   // frame_size / 2 + 1
  double* shifted_magnitude = nullptr;  // frame_size / 2 + 1
  double* stream_scratch = nullptr;
  double* kernel_tables = nullptr;  // the read kernels' tables, kept from frame to frame
  double* addend = nullptr;         // frame_size: what render_frame adds into the output
};

// Doubles of one note's working block for frame_size n (n >= 4), all to be zeroed once.
int frame_buffers_size(int n);
// The working arrays of frame_size n laid out in block (frame_buffers_size(n) doubles).
FrameBuffers frame_buffers_layout(double* block, int n);

// Renders one frame into addend[0 .. frame_size - 1], what it adds to output[plan.output_start + j]
// (addend may be work.addend or any other frame_size doubles). Returns false, writing nothing,
// when plan.active is false.
bool render_frame_addends(const FramePlan& plan, const EngineSettings& settings,
                          const double* sine_window, const double* hann_window,
                          const FrameBuffers& work, const FftPlan& fft, const SourceView& source,
                          int frame_size, double* addend);
// Adds a frame's addend into output[0 .. output_length - 1] from plan.output_start on.
void add_frame(const FramePlan& plan, const double* addend, int frame_size, double* output,
               int output_length);

// Renders one frame and adds it into output[0 .. output_length - 1]. Does nothing when
// plan.active is false.
void render_frame(const FramePlan& plan, const EngineSettings& settings, const double* sine_window,
                  const double* hann_window, const FrameBuffers& work, const FftPlan& fft,
                  const SourceView& source, int frame_size, double* output, int output_length);

// ---- The note -----------------------------------------------------------------------------------

// Everything one note needs, as the driver planned it.
struct RenderRequest {
  const double* pitch_curve = nullptr;  // target Hz per pitch point
  int point_count = 0;                  // entries of pitch_curve
  int pitch_step = 256;                 // output samples between pitch points
  const double* freq_table = nullptr;   // source Hz per hop of 256 frames (55 Hz or less: unvoiced)
  int freq_count = 0;                   // entries of freq_table
  double freq_avg = 0.0;                // the sample's average pitch, Hz
  int fixed_samples = 0;                // source frames of the fixed part
  double velocity_factor = 1.0;         // source frames per output sample in the fixed part
  double stretch_ratio = 1.0;           // output samples per source frame beyond it
  double modulation_factor = 1.0;       // share of the source's own pitch movement kept
  int offset_samples = 0;               // first source frame of the note
  SourceView source;                    // the sample: readable frames, channels, rate
  int frame_size = 1024;                // 256, 512 or 1024
  int step_size = 256;                  // a quarter of frame_size
  EngineSettings settings = read_flag_settings(nullptr).engine;  // the engine's flags
  const Reporter* report = nullptr;  // one progress line per frame; none when null
  int threads = 1;                   // 1: the calling thread alone; 0: the processor's
                                     // choice (common/workers.h); n: at most n
};

// The schedule of the request's note, its derived fields filled in, and the state it carries into
// the first frame.
void start_note_schedule(const RenderRequest& request, NoteSchedule* schedule,
                         ScheduleState* state);

// Renders the note and adds it into output (output_length doubles, on the 16-bit scale; the
// caller zeroes it). Reads nothing but the request. Returns true when rendered; false, leaving
// the output as it was, for a frame size the transform cannot take (4 ... 2048, a power of two)
// or a hop not above 0. Throws std::bad_alloc when its tables or working arrays cannot be had
// (the output is then to be thrown away). However many threads render the frames, each frame's
// addends go into the output in frame order, so the note's bits do not depend on the thread
// count.
bool render_request(const RenderRequest& request, double* output, int output_length);

}  // namespace calvor
