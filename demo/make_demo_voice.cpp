// Writes the demo voice sample: a sustained sung vowel "a" at about 220 Hz, 1.5 s, 44.1 kHz,
// 16-bit mono. A glottal pulse train with slight vibrato and jitter excites a cascade of formant
// resonators; a soft fade in and out avoids clicks. Deterministic, so the file is reproducible.
//
// Usage: make_demo_voice <output.wav>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// Small deterministic generator for jitter and breath noise, uniform in [-1, 1).
struct Noise {
  uint32_t state = 0x12345678u;
};
double next_noise(Noise* n) {
  n->state = n->state * 1664525u + 1013904223u;
  return (n->state >> 8) / 8388608.0 - 1.0;
}

// Two-pole resonator at centre frequency f with bandwidth bw (Hz), unity gain at DC.
struct Resonator {
  double a1 = 0, a2 = 0, gain = 1, y1 = 0, y2 = 0;
};
Resonator make_resonator(double f, double bw) {
  Resonator r;
  const double radius = std::exp(-kPi * bw / kRate);
  r.a1 = 2.0 * radius * std::cos(2.0 * kPi * f / kRate);
  r.a2 = -radius * radius;
  r.gain = 1.0 - r.a1 - r.a2;
  return r;
}
double resonate(Resonator* r, double x) {
  const double y = r->gain * x + r->a1 * r->y1 + r->a2 * r->y2;
  r->y2 = r->y1;
  r->y1 = y;
  return y;
}

// One period of a glottal flow derivative: a smooth opening, a sharper closing, then a closed
// phase. phase in [0, 1).
double glottal_pulse(double phase) {
  const double open = 0.6, close = 0.75;
  if (phase < open) return 0.5 * (1.0 - std::cos(kPi * phase / open));
  if (phase < close) return std::cos(0.5 * kPi * (phase - open) / (close - open));
  return 0.0;
}

void put_u16(std::FILE* f, uint32_t v) {
  std::fputc(static_cast<int>(v & 0xff), f);
  std::fputc(static_cast<int>((v >> 8) & 0xff), f);
}
void put_u32(std::FILE* f, uint32_t v) {
  put_u16(f, v & 0xffff);
  put_u16(f, v >> 16);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: make_demo_voice <output.wav>\n");
    return 2;
  }
  const int frames = static_cast<int>(1.5 * kRate);
  const double f0 = 220.0;
  Resonator formants[] = {make_resonator(750, 90), make_resonator(1150, 110),
                          make_resonator(2800, 170), make_resonator(3600, 250)};
  Noise noise;

  std::vector<double> y(static_cast<size_t>(frames));
  double phase = 0.0, prev_pulse = 0.0, jitter = 0.0;
  for (int i = 0; i < frames; ++i) {
    const double t = i / kRate;
    // Vibrato of about +-20 cents at 5.5 Hz, growing in after the onset.
    const double depth = 0.012 * std::fmin(1.0, t / 0.4);
    const double f = f0 * (1.0 + depth * std::sin(2.0 * kPi * 5.5 * t)) * (1.0 + jitter);
    phase += f / kRate;
    if (phase >= 1.0) {
      phase -= 1.0;
      jitter = 0.004 * next_noise(&noise);  // a new period length every cycle
    }
    // The flow derivative drives the tract; a little breath noise rides on the open phase.
    const double pulse = glottal_pulse(phase);
    double x = (pulse - prev_pulse) * 40.0;
    prev_pulse = pulse;
    x += 0.02 * next_noise(&noise) * pulse;
    for (Resonator& r : formants) x = resonate(&r, x);
    y[static_cast<size_t>(i)] = x;
  }

  // Fade in and out, then scale to a peak of about half full scale.
  const int fade = static_cast<int>(0.08 * kRate);
  double peak = 0.0;
  for (int i = 0; i < frames; ++i) {
    double g = 1.0;
    if (i < fade) g = 0.5 - 0.5 * std::cos(kPi * i / fade);
    if (frames - 1 - i < fade) g = 0.5 - 0.5 * std::cos(kPi * (frames - 1 - i) / fade);
    y[static_cast<size_t>(i)] *= g;
    peak = std::fmax(peak, std::fabs(y[static_cast<size_t>(i)]));
  }
  const double scale = peak > 0.0 ? 16000.0 / peak : 0.0;

  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::printf("cannot create %s\n", argv[1]);
    return 1;
  }
  const uint32_t data_bytes = static_cast<uint32_t>(frames) * 2u;
  std::fwrite("RIFF", 1, 4, f);
  put_u32(f, 36 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put_u32(f, 16);
  put_u16(f, 1);
  put_u16(f, 1);
  put_u32(f, 44100);
  put_u32(f, 88200);
  put_u16(f, 2);
  put_u16(f, 16);
  std::fwrite("data", 1, 4, f);
  put_u32(f, data_bytes);
  for (double v : y) {
    const long s = std::lround(v * scale);
    put_u16(f, static_cast<uint32_t>(static_cast<uint16_t>(
                   static_cast<int16_t>(s > 32767 ? 32767 : (s < -32767 ? -32767 : s)))));
  }
  const bool ok = std::fclose(f) == 0;
  return ok ? 0 : 1;
}
