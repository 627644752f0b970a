#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/engine.h"

namespace calvor {
namespace {

NoteSchedule steady_schedule() {
  static const std::vector<double> curve(40, 330.0);
  static const std::vector<double> table(60, 220.0);
  NoteSchedule s;
  s.pitch_curve = curve.data();
  s.point_count = static_cast<int>(curve.size());
  s.pitch_step = 256;
  s.freq_table = table.data();
  s.freq_count = static_cast<int>(table.size());
  s.freq_avg = 220.0;
  s.velocity_factor = 1.5;
  s.fixed_out_samples = fixed_output_samples(3000, 1.5);
  s.stretch_ratio = 2.0;
  s.modulation_factor = 0.0;
  s.offset_samples = 100;
  s.frame_size = 1024;
  s.step_size = 256;
  s.sample_rate = 44100.0;
  s.stretch_noise_percent = 40;
  finish_note_schedule(&s);
  return s;
}

TEST(TimeMap, SwitchesToTheStretchedPartAtFixedOutSamples) {
  const NoteSchedule s = steady_schedule();
  ASSERT_EQ(s.fixed_out_samples, 2000);
  double pos = 0.0, noise = 0.0;
  // The last sample of the fixed part reads at 1999 * 1.5 + 100 = 3098.5. Sample 2000 already
  // belongs to the stretched part, which begins at 3100 without a jump and advances by 1 / 2.0 per
  // sample.
  map_time(s, 1999, &pos, &noise);
  EXPECT_EQ(pos, 1999 * 1.5 + 100);
  EXPECT_EQ(noise, 1.0);
  map_time(s, 2000, &pos, &noise);
  EXPECT_EQ(pos, 0.0 / 2.0 + 2000 * 1.5 + 100);
  EXPECT_DOUBLE_EQ(noise, 0.4);
  map_time(s, 2100, &pos, &noise);
  EXPECT_EQ(pos, 100.0 / 2.0 + 2000 * 1.5 + 100);

  // A velocity factor of 0 saturates by the sign of the length instead of converting an infinity
  // to int.
  EXPECT_EQ(fixed_output_samples(1000, 0.0), std::numeric_limits<int>::max());
  EXPECT_EQ(fixed_output_samples(-1000, 0.0), std::numeric_limits<int>::min());
  EXPECT_EQ(fixed_output_samples(0, 0.0), 0);  // 0 / 0
  // 1001 / 2.0 = 500.5 is cut to 500.
  EXPECT_EQ(fixed_output_samples(1001, 2.0), 500);
}

TEST(FrameSchedule, PhaseWrapsIntoHalfOpenInterval) {
  EXPECT_EQ(wrap_phase(0.5), 0.5);
  EXPECT_EQ(wrap_phase(0.75), -0.25);
  EXPECT_EQ(wrap_phase(2.25), 0.25);
  EXPECT_EQ(wrap_phase(-0.25), -0.25);
  // The interval is open at -0.5 and closed at 0.5, so this end maps to the other one.
  EXPECT_EQ(wrap_phase(-0.5), 0.5);
  EXPECT_EQ(wrap_phase(0.0), 0.0);
}

TEST(FrameSchedule, TableReadsInterpolateAndStayInsideTheTable) {
  const double table[] = {0.0, 200.0, 300.0, 40.0};
  // Below index 0: the first entry through the voiced floor.
  EXPECT_EQ(source_frequency(table, 4, 150.0, -0.3), 150.0);
  // An unvoiced entry next to a voiced one interpolates from the average.
  EXPECT_DOUBLE_EQ(source_frequency(table, 4, 150.0, 0.25), 150.0 * 0.75 + 200.0 * 0.25);
  EXPECT_DOUBLE_EQ(source_frequency(table, 4, 150.0, 1.5), 250.0);
  // Past the last entry the last one stands; 40 Hz is unvoiced, so it gives the average.
  EXPECT_EQ(source_frequency(table, 4, 150.0, 3.5), 150.0);
  // 1e12 does not fit an int, so the position has to be bounded before it becomes an index.
  EXPECT_EQ(source_frequency(table, 4, 150.0, 1e12), 150.0);
  EXPECT_TRUE(std::isnan(source_frequency(table, 0, 150.0, 1.0)));
  EXPECT_TRUE(std::isnan(source_frequency(table, 4, 150.0, NAN)));

  const double curve[] = {100.0, 200.0, 400.0};
  EXPECT_EQ(target_frequency(curve, 3, 256, 0), 100.0);
  EXPECT_EQ(target_frequency(curve, 3, 256, 128), 150.0);
  EXPECT_EQ(target_frequency(curve, 3, 256, 512), 400.0);
  EXPECT_EQ(target_frequency(curve, 3, 256, 100000), 400.0);
  EXPECT_TRUE(std::isnan(target_frequency(curve, 3, 0, 10)));
}

TEST(FrameSchedule, FirstFrameAndPhaseCarry) {
  const NoteSchedule s = steady_schedule();
  ScheduleState st;
  // The first frame measures its drift from this position, so it has to start at the note's
  // offset.
  st.prev_source_pos = s.offset_samples;
  const FramePlan p0 = plan_frame(s, 0, &st);
  ASSERT_TRUE(p0.active);
  EXPECT_EQ(p0.output_start, 0);
  EXPECT_EQ(p0.output_center, 512);
  EXPECT_EQ(p0.source_pos, 512 * 1.5 + 100);
  EXPECT_DOUBLE_EQ(p0.hop_position, (512 * 1.5 + 100) / 256.0 - 0.5);
  EXPECT_EQ(p0.source_freq, 220.0);
  EXPECT_EQ(p0.target_freq, 330.0);
  EXPECT_DOUBLE_EQ(p0.resample_ratio, 1.5);
  EXPECT_DOUBLE_EQ(p0.source_period, 44100.0 / 220.0);
  // First frame: its own period on both sides and the phase starting from 0.25.
  const double drift = 256 * 1.5 - (p0.source_pos - 100);
  // The source moved 768 where one step at ratio 1.5 covers 384, so the drift is -384, or about
  // -1.916 periods. Adding 0.25 and wrapping gives about 0.334.
  const double fr = wrap_phase(drift / p0.source_period + 0.25);
  EXPECT_NEAR(st.frame_phase, fr, 1e-12);
  EXPECT_NEAR(p0.grain_start, p0.source_pos - 1024 * 1.5 * 0.5 + fr * p0.source_period, 1e-9);
  // 1024 / 200.45 holds 5 whole periods, so the offset is 5.5 * 200.45 / 2 = 551.25.
  EXPECT_DOUBLE_EQ(p0.side_offset,
                   (std::floor(1024 / p0.source_period) + 0.5) * p0.source_period * 0.5);
  EXPECT_DOUBLE_EQ(p0.half_period, p0.source_period * 0.5);
  EXPECT_EQ(st.prev_source_pos, p0.source_pos);
  EXPECT_EQ(st.prev_period, p0.source_period);

  const FramePlan p1 = plan_frame(s, 1, &st);
  EXPECT_EQ(p1.output_start, 256);
  EXPECT_EQ(p1.source_pos, 768 * 1.5 + 100);
  // Fixed part at velocity 1.5 and ratio 1.5: the reading keeps pace, no drift.
  EXPECT_NEAR(st.frame_phase, fr, 1e-12);
}

TEST(FrameSchedule, FramesWithoutAUsablePitchAreInactive) {
  NoteSchedule s = steady_schedule();
  const std::vector<double> silent(40, 0.0);
  s.pitch_curve = silent.data();
  ScheduleState st;
  st.prev_source_pos = s.offset_samples;
  const FramePlan p = plan_frame(s, 3, &st);
  EXPECT_FALSE(p.active);
  EXPECT_EQ(st.frame_phase, 0.25);
  EXPECT_EQ(st.prev_period, 0.0);

  s = steady_schedule();
  s.freq_avg = 0.0;
  s.modulation_factor = 1.0;  // effective source frequency 0: infinite ratio
  finish_note_schedule(&s);
  EXPECT_FALSE(plan_frame(s, 0, &st).active);

  s = steady_schedule();
  s.stretch_ratio = 0.0;  // stretched part maps to infinity
  // Frame 20 is centred on 20 * 256 + 512 = 5632, past the 2000 fixed samples. Frame 0 would lie
  // in the fixed part and not divide by the ratio.
  EXPECT_FALSE(plan_frame(s, 20, &st).active);

  s = steady_schedule();
  s.sample_rate = 0.0;
  finish_note_schedule(&s);
  EXPECT_FALSE(plan_frame(s, 0, &st).active);
}

}  // namespace
}  // namespace calvor
