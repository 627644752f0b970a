// The frame schedule: maps each frame to the source, finds the source and target pitch there and
// places the grain so that it continues the previous grain's waveform in phase.
#include <cmath>

#include "common/report.h"
#include "engine/engine.h"
#include "engine/saturate.h"

namespace calvor {

// Turns a render request into a plan per output frame: where in the source to read, at what ratio
// and with what phase shift. start_note_schedule fills the note-wide inputs and seeds the carried
// state; plan_frame then runs the time map, both pitch lookups, the ratio and the phase step.
// Since each phase builds on the state left by the frame before, frames must be planned one after
// another in order with the same state. Failed lookups travel as NaN to one check in plan_frame,
// which leaves such a frame inactive.
int fixed_output_samples(int fixed_samples, double velocity_factor) {
  return trunc_to_int(fixed_samples / velocity_factor);
}

void map_time(const NoteSchedule& s, int output_center, double* source_pos, double* noise_level) {
  if (output_center < s.fixed_out_samples) {
    *source_pos = output_center * s.velocity_factor + s.offset_samples;
    *noise_level = 1.0;
  } else {
    // The difference is formed in doubles: exact, and free of int overflow.
    const double stretched = static_cast<double>(output_center) - s.fixed_out_samples;
    *source_pos =
        stretched / s.stretch_ratio + s.fixed_out_samples * s.velocity_factor + s.offset_samples;
    *noise_level = s.stretch_noise_percent * 0.01;
  }
}

// 0.75 becomes -0.25, while -0.5 becomes 0.5. An infinite phase gives NaN, which plan_frame tests
// for.
double wrap_phase(double phase) {
  double fr = phase - std::floor(phase);
  if (fr > 0.5) fr = fr - 1.0;
  return fr;
}

double source_frequency(const double* freq_table, int freq_count, double freq_avg,
                        double hop_position) {
  if (freq_count <= 0 || !std::isfinite(hop_position)) return NAN;
  const double i_real = std::floor(hop_position);
  const double fr = hop_position - i_real;
  if (i_real < 0.0) return voiced_freq(freq_table[0], freq_avg);
  // Past the end of the table the last entry stands for the rest of the sample.
  const int last = freq_count - 1;
  // Compared as a double before the cast, so a huge position cannot overflow int.
  const int i = (i_real < last) ? static_cast<int>(i_real) : last;
  const int i_next = (i < last) ? i + 1 : last;
  // Unvoiced entries are replaced before blending: halfway between 0 and 220 Hz with an average of
  // 200, the result is 210, not 110.
  return voiced_freq(freq_table[i], freq_avg) * (1.0 - fr) +
         voiced_freq(freq_table[i_next], freq_avg) * fr;
}

double target_frequency(const double* pitch_curve, int point_count, int pitch_step,
                        int output_start) {
  if (point_count <= 0 || pitch_step <= 0) return NAN;
  const double t = static_cast<double>(output_start) / pitch_step;
  const int last = point_count - 1;
  const int j = trunc_clamped(t, 0, last, 0);
  // Past the last point ft may exceed 1, but both reads then hit the same entry and the weights
  // still sum to 1.
  const double ft = t - j;
  const int j_next = (j < last) ? j + 1 : last;
  return (1.0 - ft) * pitch_curve[j] + ft * pitch_curve[j_next];
}

namespace {

bool usable(double x) { return std::isfinite(x) && x > 0.0; }

}  // namespace

void finish_note_schedule(NoteSchedule* s) {
  s->rate_ratio = 44100.0 / s->sample_rate;
  s->source_exponent = 1.0 - s->modulation_factor;
  s->avg_power = std::pow(s->freq_avg, s->modulation_factor);
}

void report_frame(const Reporter* report, const FramePlan& p) {
  report_printf(report, "i=%d v=%.2lf\r", p.frame_index, p.hop_position);
}

FramePlan plan_frame(const NoteSchedule& s, int f, ScheduleState* state) {
  FramePlan p;
  p.frame_index = f;
  p.output_start = f * s.step_size;
  p.output_center = s.frame_size / 2 + f * s.step_size;

  map_time(s, p.output_center, &p.source_pos, &p.noise_level);
  // Table entries stand for the middles of 256-frame hops: source position 128 gives 0, 384 gives
  // 1.
  p.hop_position = p.source_pos * 0.00390625 - 0.5;
  report_frame(s.report, p);

  p.source_freq = source_frequency(s.freq_table, s.freq_count, s.freq_avg, p.hop_position);
  p.target_freq = target_frequency(s.pitch_curve, s.point_count, s.pitch_step, p.output_start);
  // The divisor blends source and average pitch geometrically: modulation 0 divides by the source
  // pitch and flattens its movement, 1 divides by the average and keeps it.
  p.resample_ratio =
      p.target_freq / (std::pow(p.source_freq, s.source_exponent) * s.avg_power) / s.rate_ratio;
  p.grain_start = p.source_pos - s.frame_size * p.resample_ratio * 0.5;
  p.source_period = s.sample_rate / p.source_freq;

  // A frame without a usable pitch, ratio or position adds nothing; the phase carried so far
  // stays as it was.
  const bool usable_pitch = std::isfinite(p.source_pos) && usable(p.source_freq) &&
                            usable(p.target_freq) && usable(p.resample_ratio) &&
                            p.resample_ratio <= kMaxResampleRatio && usable(p.source_period);
  if (!usable_pitch) {
    // The position still moves on, so the next usable frame measures its drift over one step only.
    if (std::isfinite(p.source_pos)) state->prev_source_pos = p.source_pos;
    return p;
  }

  const double prev_period = (state->prev_period == 0.0) ? p.source_period : state->prev_period;
  // Source frames by which resampled reading outruns the time map in one step. With step 256,
  // ratio 2, a source advance of 256 and periods of 200, drift is 256, or 1.28 periods; added to
  // phase 0.25 and wrapped, that shifts the grain by -0.47 periods, or -94 frames.
  const double drift = s.step_size * p.resample_ratio - (p.source_pos - state->prev_source_pos);
  const double phase = 0.5 * (drift / p.source_period + drift / prev_period) + state->frame_phase;
  const double fr = wrap_phase(phase);
  state->prev_source_pos = p.source_pos;
  if (!std::isfinite(fr)) return p;  // positions too far apart to carry a phase

  state->frame_phase = fr;
  p.grain_start = p.grain_start + fr * p.source_period;
  p.side_offset = (std::floor(s.frame_size / p.source_period) + 0.5) * p.source_period * 0.5;
  p.half_period = p.source_period * 0.5;
  state->prev_period = p.source_period;
  p.active = std::isfinite(p.grain_start) && std::isfinite(p.side_offset);
  return p;
}

void start_note_schedule(const RenderRequest& rq, NoteSchedule* schedule, ScheduleState* state) {
  NoteSchedule& s = *schedule;
  s = NoteSchedule();
  s.pitch_curve = rq.pitch_curve;
  // A null curve counts as no points, so target_frequency returns NaN and no frame becomes active.
  s.point_count = rq.pitch_curve != nullptr && rq.point_count > 0 ? rq.point_count : 0;
  s.pitch_step = rq.pitch_step;
  s.freq_table = rq.freq_table;
  s.freq_count = rq.freq_count;
  s.freq_avg = rq.freq_avg;
  s.fixed_out_samples = fixed_output_samples(rq.fixed_samples, rq.velocity_factor);
  s.velocity_factor = rq.velocity_factor;
  s.stretch_ratio = rq.stretch_ratio;
  s.modulation_factor = rq.modulation_factor;
  s.offset_samples = rq.offset_samples;
  s.frame_size = rq.frame_size;
  s.step_size = rq.step_size;
  s.sample_rate = rq.source.sample_rate;
  s.stretch_noise_percent = rq.settings.stretch_noise_percent;
  s.report = rq.report;
  finish_note_schedule(&s);
  *state = ScheduleState();
  state->frame_phase = 0.25;
  state->prev_source_pos = rq.offset_samples;
  state->prev_period = 0.0;
}

}  // namespace calvor
