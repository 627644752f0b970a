// The pitch picture: a sample's waveform with its frequency table drawn over it, as SVG.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/printf_format.h"
#include "tools/tools.h"

namespace calvor {

namespace {

constexpr double kLowestHz = 20.0;
constexpr double kHighestHz = 20000.0;

bool voiced(double f) { return std::isfinite(f) && f > 0.0; }

double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

void append(std::string* out, const char* format, ...) CALVOR_PRINTF_FORMAT(2, 3);
void append(std::string* out, const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0)
    out->append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// Length of the well-formed UTF-8 sequence at text[i] (1 ... 4), or 0 when it is not one.
size_t utf8_sequence(const std::string& text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // bounds of the second byte
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) lo = 0xa0;  // no overlong forms
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char b = static_cast<unsigned char>(text[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xbf)) return 0;
  }
  return n;
}

// Text safe inside an XML element: markup characters escaped, UTF-8 characters kept (sample
// names are often Japanese), control bytes and bytes that are not UTF-8 (a file name need not
// be) shown as '?'.
std::string xml_text(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c >= 0x80) {
      const size_t n = utf8_sequence(text, i);
      if (n == 0) {
        out += '?';
      } else {
        out.append(text, i, n);
        i += n - 1;
      }
    } else if (c < 0x20 || c == 0x7f) {
      out += '?';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Name of the semitone s steps above A1 (55 Hz), s >= -33: "A1", "C#4".
std::string semitone_name(int s) {
  static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
  const int midi = s + 33;
  return std::string(kNames[midi % 12]) + std::to_string(midi / 12 - 1);
}

double sample_rate(const ToolSample& sample) {
  return sample.fmt.sampleRate > 0 ? static_cast<double>(sample.fmt.sampleRate) : 1.0;
}

size_t drawn_entries(const ToolSample& sample, const FrequencyTable& table) {
  return std::min(table.freq.size(), table_entries(sample));
}

}  // namespace

PlotLayout plot_layout(double duration, const FrequencyTable& table) {
  PlotLayout layout;
  layout.t_end = std::isfinite(duration) && duration > 1e-3 ? duration : 1e-3;
  std::vector<double> pitches;
  for (double f : table.freq) {
    if (voiced(f)) pitches.push_back(clamp(f, kLowestHz, kHighestHz));
  }
  double lo = 100.0, hi = 400.0;
  if (!pitches.empty()) {
    std::sort(pitches.begin(), pitches.end());
    const size_t n = pitches.size();
    const size_t trim = n < 20 ? 0 : (n + 99) / 100;
    lo = pitches[trim];
    hi = pitches[n - 1 - trim];
  }
  if (voiced(table.freq_avg)) {
    const double avg = clamp(table.freq_avg, kLowestHz, kHighestHz);
    if (pitches.empty()) {
      lo = hi = avg;
    } else if (avg >= lo / 2 && avg <= hi * 2) {
      lo = std::min(lo, avg);
      hi = std::max(hi, avg);
    }
  }
  // A semitone of room each side, and never less than an octave in all.
  lo /= std::pow(2.0, 1.0 / 12.0);
  hi *= std::pow(2.0, 1.0 / 12.0);
  if (hi / lo < 2.0) {
    const double centre = std::sqrt(lo * hi);
    lo = centre / std::sqrt(2.0);
    hi = centre * std::sqrt(2.0);
  }
  layout.f_low = std::max(lo, kLowestHz / 2.0);
  layout.f_high = std::min(hi, kHighestHz * 2.0);
  return layout;
}

double plot_x(const PlotLayout& layout, double t) {
  return layout.left + (layout.right - layout.left) * t / layout.t_end;
}

double plot_y(const PlotLayout& layout, double f) {
  const double u = std::log(f / layout.f_low) / std::log(layout.f_high / layout.f_low);
  return layout.bottom - (layout.bottom - layout.top) * u;
}

namespace {

// Rows the pitch curve covers in each pixel column of the plot area (lo > hi: none).
struct CurveColumns {
  std::vector<double> lo, hi;
};

void cover_column(CurveColumns* cc, long c, double y0, double y1) {
  if (c < 0 || c >= static_cast<long>(cc->lo.size())) return;
  const size_t i = static_cast<size_t>(c);
  cc->lo[i] = std::min({cc->lo[i], y0, y1});
  cc->hi[i] = std::max({cc->hi[i], y0, y1});
}

// Adds the segment from (x0, y0) to (x1, y1), x0 <= x1, in picture pixels.
void cover_segment(CurveColumns* cc, const PlotLayout& L, double x0, double y0, double x1,
                   double y1) {
  const long c0 = static_cast<long>(std::floor(x0 - L.left));
  const long c1 = static_cast<long>(std::floor(x1 - L.left));
  for (long c = c0; c <= c1; ++c) {
    if (x1 - x0 < 1e-9) {
      cover_column(cc, c, y0, y1);
      continue;
    }
    const double xa = std::max(x0, L.left + static_cast<double>(c));
    const double xb = std::min(x1, L.left + static_cast<double>(c) + 1);
    cover_column(cc, c, y0 + (y1 - y0) * (xa - x0) / (x1 - x0),
                 y0 + (y1 - y0) * (xb - x0) / (x1 - x0));
  }
}

// Where the average's label goes: right-aligned at x_end with its baseline at y.
struct LabelSpot {
  double x_end = 0, y = 0;
};

// The spot for a label of width w px beside the average's line at row line_y where the curve
// leaves room: above or below the line, from the right end leftwards; where the curve is
// everywhere, the spot it crosses least.
LabelSpot place_average_label(const PlotLayout& L, const CurveColumns& cc, double line_y,
                              double w) {
  LabelSpot best;
  best.x_end = L.right - 6;
  best.y = line_y - 6;
  long best_cost = -1;
  const double rows[2][2] = {{line_y - 6, line_y - 18}, {line_y + 16, line_y + 4}};
  for (double x_end = L.right - 6; x_end - w >= L.left + 6; x_end -= 30) {
    for (const auto& row : rows) {
      const double baseline = row[0], box_top = row[1], box_bottom = box_top + 15;
      if (box_top < L.top + 2 || box_bottom > L.bottom - 2) continue;
      long cost = 0;
      for (long c = static_cast<long>(x_end - w - L.left); c <= static_cast<long>(x_end - L.left);
           ++c) {
        if (c < 0 || c >= static_cast<long>(cc.lo.size())) continue;
        const size_t i = static_cast<size_t>(c);
        // The curve's stroke is 2 px wide; keep a pixel more of air.
        if (cc.lo[i] <= cc.hi[i] && cc.lo[i] - 2 <= box_bottom && cc.hi[i] + 2 >= box_top) ++cost;
      }
      if (best_cost < 0 || cost < best_cost) {
        best_cost = cost;
        best.x_end = x_end;
        best.y = baseline;
      }
      if (cost == 0) return best;
    }
  }
  return best;
}

// What every part of the picture is drawn from.
struct PlotScene {
  const ToolSample* sample = nullptr;
  const FrequencyTable* table = nullptr;
  PlotLayout layout;
  double rate = 0;                            // Hz
  int frames = 0;                             // frames of the sample
  int channels = 1;                           // interleaved channels of the sample
  double duration = 0;                        // seconds
  size_t entries = 0;                         // table entries drawn
  size_t voiced_count = 0, beyond_count = 0;  // entries voiced, and those beyond the pitch axis

  bool beyond(size_t i) const {
    const double f = clamp(table->freq[i], kLowestHz, kHighestHz);
    return f > layout.f_high || f < layout.f_low;
  }
  // Seconds at the centre of entry i's hop.
  double entry_time(size_t i) const {
    return (static_cast<double>(kHop) * static_cast<double>(i) + kHop / 2) / rate;
  }
  // Where entry i is drawn: at its hop's centre, its pitch held to the axis.
  void point(size_t i, double* x, double* y) const {
    *x = plot_x(layout, entry_time(i));
    *y = plot_y(layout, clamp(table->freq[i], layout.f_low, layout.f_high));
  }
};

PlotScene plot_scene(const ToolSample& sample, const FrequencyTable& table) {
  PlotScene p;
  p.sample = &sample;
  p.table = &table;
  p.rate = sample_rate(sample);
  p.frames = sample.frame_count > 0 ? sample.frame_count : 0;
  p.channels = sample.fmt.channels > 0 ? sample.fmt.channels : 1;
  p.duration = p.frames / p.rate;
  p.layout = plot_layout(p.duration, table);
  p.entries = drawn_entries(sample, table);
  for (size_t k = 0; k < p.entries; ++k) {
    if (!voiced(table.freq[k])) continue;
    ++p.voiced_count;
    p.beyond_count += p.beyond(k) ? 1 : 0;
  }
  return p;
}

// The document's start: its size, a white background and the plot area's clip path.
void append_document_start(std::string* s, const PlotLayout& L) {
  append(s,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
         "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
         L.width, L.height, L.width, L.height);
  append(s, "<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n", L.width,
         L.height);
  append(s,
         "<defs><clipPath id=\"plot\"><rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" "
         "height=\"%.1f\"/></clipPath></defs>\n",
         L.left, L.top, L.right - L.left, L.bottom - L.top);
}

// Heading, caption, and the notes that need a reader's attention.
void append_heading(std::string* s, const PlotScene& p, const std::string& title,
                    const std::string& source, const std::string& warning) {
  const PlotLayout& L = p.layout;
  const uint32_t rate = p.sample->fmt.sampleRate;
  *s += "<text x=\"" + std::to_string(static_cast<int>(L.left)) +
        "\" y=\"22\" font-size=\"15\" font-weight=\"bold\">" + xml_text(title) + "</text>\n";
  append(s,
         "<text x=\"%.0f\" y=\"42\" fill=\"#444444\">%u Hz, %d channel%s, %.3f s, %zu hops, %zu "
         "voiced",
         L.left, rate, p.channels, p.channels == 1 ? "" : "s", p.duration, p.entries,
         p.voiced_count);
  if (p.beyond_count > 0) {
    append(s, " (%zu beyond the pitch axis, marked on its edge)", p.beyond_count);
  }
  *s += "; " + xml_text(source) + "</text>\n";
  double note_y = 60;
  if (!warning.empty()) {
    append(s, "<text x=\"%.0f\" y=\"%.0f\" fill=\"%s\" font-weight=\"bold\">", L.left, note_y,
           kPlotCurveColour);
    *s += xml_text(warning) + "</text>\n";
    note_y += 16;
  }
  if (rate > 0 && rate != 44100) {
    append(s,
           "<text x=\"%.0f\" y=\"%.0f\" fill=\"#444444\">calvor counts offsets and lengths at "
           "44.1 samples per millisecond: at %u Hz, 1 ms on its command line is %.3f ms on the "
           "time axis</text>\n",
           L.left, note_y, rate, 44100.0 / p.rate);
  }
}

// The waveform of channel 0 as a band, per pixel column: its top and bottom rows.
struct WaveBand {
  std::vector<double> top, low;
};

// The range of the frames around each pixel column, over at least two hops so that the band
// follows the level rather than single periods, scaled to the sample's peak.
WaveBand wave_band(const PlotScene& p, int columns) {
  const PlotLayout& L = p.layout;
  const std::vector<int16_t>& x = p.sample->samples;
  const size_t stride = static_cast<size_t>(p.channels);
  double peak = 1.0;
  for (int f = 0; f < p.frames; ++f) {
    peak = std::max(peak, std::fabs(static_cast<double>(x[static_cast<size_t>(f) * stride])));
  }
  const double mid = (L.top + L.bottom) / 2;
  const double half = (L.bottom - L.top) / 2 * 0.95;
  WaveBand band;
  band.top.resize(static_cast<size_t>(columns));
  band.low.resize(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    int64_t f0 = static_cast<int64_t>(c) * p.frames / columns;
    int64_t f1 = static_cast<int64_t>(c + 1) * p.frames / columns;
    const int64_t centre = (f0 + f1) / 2;
    f0 = std::min<int64_t>(f0, centre - kHop);
    f1 = std::max<int64_t>(f1, centre + kHop);
    double lo = 0, hi = 0;
    for (int64_t f = std::max<int64_t>(f0, 0); f < f1 && f < p.frames; ++f) {
      const double v = x[static_cast<size_t>(f) * stride];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    band.top[static_cast<size_t>(c)] = mid - hi / peak * half - 0.5;
    band.low[static_cast<size_t>(c)] = mid - lo / peak * half + 0.5;
  }
  return band;
}

// The waveform as one filled path: along the band's top, back along its bottom.
void append_waveform(std::string* s, const PlotScene& p) {
  const PlotLayout& L = p.layout;
  const int columns = static_cast<int>(L.right - L.left);
  if (p.frames <= 0 || columns <= 0) return;
  const WaveBand band = wave_band(p, columns);
  *s += "<path stroke=\"none\" fill=\"";
  *s += kPlotWaveColour;
  *s += "\" d=\"";
  for (int c = 0; c < columns; ++c) {
    append(s, "%s%.1f %.1f", c == 0 ? "M" : "L", L.left + c, band.top[static_cast<size_t>(c)]);
  }
  for (int c = columns - 1; c >= 0; --c) {
    append(s, "L%.1f %.1f", L.left + c + 1, band.low[static_cast<size_t>(c)]);
  }
  *s += "Z\"/>\n";
}

// Pitch grid with note names on the left and Hz on the right.
void append_pitch_grid(std::string* s, const PlotLayout& L) {
  const double s_low = 12.0 * std::log2(L.f_low / 55.0);
  const double s_high = 12.0 * std::log2(L.f_high / 55.0);
  const int first = static_cast<int>(std::ceil(s_low));
  const int last = static_cast<int>(std::floor(s_high));
  int step = 12;
  for (int candidate : {1, 2, 3, 6, 12}) {
    if ((last - first) / candidate <= 16) {
      step = candidate;
      break;
    }
  }
  for (int st = first; st <= last; ++st) {
    if ((((st - 3) % 12 + 12) % 12) % step != 0) continue;  // ticks counted from each C
    const double f = 55.0 * std::pow(2.0, st / 12.0);
    const double y = plot_y(L, f);
    append(s,
           "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#c8ced4\" "
           "stroke-width=\"0.6\"/>\n"
           "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n"
           "<text x=\"%.1f\" y=\"%.1f\" fill=\"#666666\" font-size=\"10\">%.0f</text>\n",
           L.left, y, L.right, y, L.left - 6, y + 4, semitone_name(st).c_str(), L.right + 4, y + 4,
           f);
  }
}

// Time axis with ticks at 1, 2 or 5 times a power of ten, at most about 12, and the titles of
// both axes.
void append_axes(std::string* s, const PlotLayout& L) {
  double t_step = 0.01;
  while (L.t_end / t_step > 12) {
    if (L.t_end / (t_step * 2) <= 12) {
      t_step *= 2;
    } else if (L.t_end / (t_step * 5) <= 12) {
      t_step *= 5;
    } else {
      t_step *= 10;
    }
  }
  for (int i = 0; i * t_step <= L.t_end + 1e-9; ++i) {
    const double t = i * t_step;
    const double x = plot_x(L, t);
    append(s,
           "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#888888\"/>\n"
           "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%g</text>\n",
           x, L.bottom, x, L.bottom + 5, x, L.bottom + 19, t);
  }
  append(s, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">time (s)</text>\n",
         (L.left + L.right) / 2, L.bottom + 40);
  append(s,
         "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" transform=\"rotate(-90 %.1f "
         "%.1f)\">pitch</text>\n",
         L.left - 50, (L.top + L.bottom) / 2, L.left - 50, (L.top + L.bottom) / 2);
  append(s,
         "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" transform=\"rotate(-90 %.1f "
         "%.1f)\">Hz</text>\n",
         L.right + 48, (L.top + L.bottom) / 2, L.right + 48, (L.top + L.bottom) / 2);
}

// The pitch table: one line per voiced stretch, a dot for a lone voiced entry, an entry beyond
// the axis held to its edge; *covered records the rows the curve takes in each column.
void append_pitch_curve(std::string* s, const PlotScene& p, CurveColumns* covered) {
  const std::vector<double>& freq = p.table->freq;
  *s += "<g clip-path=\"url(#plot)\" fill=\"none\" stroke=\"";
  *s += kPlotCurveColour;
  *s += "\" stroke-width=\"2\" stroke-linejoin=\"round\">\n";
  size_t k = 0;
  while (k < p.entries) {
    if (!voiced(freq[k])) {
      ++k;
      continue;
    }
    size_t end = k;
    while (end < p.entries && voiced(freq[end])) ++end;
    double x, y;
    if (end - k == 1) {
      p.point(k, &x, &y);
      append(s, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\" fill=\"%s\"/>\n", x, y,
             kPlotCurveColour);
      cover_segment(covered, p.layout, x - 2.5, y - 2.5, x + 2.5, y + 2.5);
    } else {
      *s += "<polyline points=\"";
      double px = 0, py = 0;
      for (size_t i = k; i < end; ++i) {
        p.point(i, &x, &y);
        append(s, "%.1f,%.1f ", x, y);
        if (i > k) cover_segment(covered, p.layout, px, py, x, y);
        px = x;
        py = y;
      }
      *s += "\"/>\n";
    }
    k = end;
  }
  *s += "</g>\n";
}

// A mark for each entry beyond the pitch axis: a triangle inside the frame pointing at the edge
// the entry lies beyond, titled with its pitch and time.
void append_beyond_marks(std::string* s, const PlotScene& p) {
  if (p.beyond_count == 0) return;
  const PlotLayout& L = p.layout;
  const std::vector<double>& freq = p.table->freq;
  *s += "<g fill=\"";
  *s += kPlotCurveColour;
  *s += "\">\n";
  for (size_t i = 0; i < p.entries; ++i) {
    if (!voiced(freq[i]) || !p.beyond(i)) continue;
    double x, y;
    p.point(i, &x, &y);
    const bool above = clamp(freq[i], kLowestHz, kHighestHz) > L.f_high;
    const double tip = above ? L.top + 1 : L.bottom - 1;
    const double base = above ? tip + 9 : tip - 9;
    append(s,
           "<path d=\"M%.1f %.1fL%.1f %.1fL%.1f %.1fZ\"><title>%.1f Hz at %.3f "
           "s</title></path>\n",
           x, tip, x - 5, base, x + 5, base, freq[i], p.entry_time(i));
  }
  *s += "</g>\n";
}

// The average frequency as a dashed line, labelled where the curve leaves room for it.
void append_average(std::string* s, const PlotScene& p, const CurveColumns& covered) {
  const FrequencyTable& table = *p.table;
  if (!voiced(table.freq_avg)) return;
  const PlotLayout& L = p.layout;
  const double y = plot_y(L, clamp(table.freq_avg, L.f_low, L.f_high));
  append(s,
         "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
         "stroke-width=\"1.5\" stroke-dasharray=\"8 5\"/>\n",
         L.left, y, L.right, y, kPlotAverageColour);
  std::string label = "average ";
  append(&label, "%.2f Hz (%s)", table.freq_avg, format_note_name(table.freq_avg));
  // About 7 px a character at this size, a little more than most fonts need.
  const LabelSpot spot =
      place_average_label(L, covered, y, 7.0 * static_cast<double>(label.size()));
  append(s,
         "<text id=\"average-label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" fill=\"%s\" "
         "stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\">%s</text>\n",
         spot.x_end, spot.y, kPlotAverageColour, label.c_str());
}

// The frame around the plot area, the legend and the document's end.
void append_frame_and_legend(std::string* s, const PlotLayout& L) {
  append(s,
         "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
         "stroke=\"#888888\"/>\n",
         L.left, L.top, L.right - L.left, L.bottom - L.top);
  const double lx = L.right - 390, ly = 22;
  append(s,
         "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
         "stroke-width=\"2\"/><text x=\"%.1f\" y=\"%.1f\">pitch table</text>\n"
         "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
         "stroke-width=\"1.5\" stroke-dasharray=\"8 5\"/><text x=\"%.1f\" "
         "y=\"%.1f\">average</text>\n"
         "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
         "stroke-width=\"6\"/><text x=\"%.1f\" y=\"%.1f\">waveform (channel 0)</text>\n",
         lx, ly - 4, lx + 24, ly - 4, kPlotCurveColour, lx + 30, ly, lx + 110, ly - 4, lx + 134,
         ly - 4, kPlotAverageColour, lx + 140, ly, lx + 210, ly - 4, lx + 234, ly - 4,
         kPlotWaveColour, lx + 240, ly);
  *s += "</svg>\n";
}

}  // namespace

std::string render_pitch_svg(const ToolSample& sample, const FrequencyTable& table,
                             const std::string& title, const std::string& source,
                             const std::string& warning) {
  const PlotScene p = plot_scene(sample, table);
  const PlotLayout& L = p.layout;
  std::string s;
  append_document_start(&s, L);
  append_heading(&s, p, title, source, warning);
  append_waveform(&s, p);
  append_pitch_grid(&s, L);
  append_axes(&s, L);
  // The curve is drawn after the average, over it, but laid out first: the average's label
  // keeps off it.
  CurveColumns covered;
  covered.lo.assign(static_cast<size_t>(L.right - L.left), INFINITY);
  covered.hi.assign(covered.lo.size(), -INFINITY);
  std::string curve;
  append_pitch_curve(&curve, p, &covered);
  append_beyond_marks(&curve, p);
  append_average(&s, p, covered);
  s += curve;
  if (p.voiced_count == 0) {
    append(&s,
           "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"16\" "
           "fill=\"%s\">no voiced hop: no pitch found</text>\n",
           (L.left + L.right) / 2, L.top + 30, kPlotCurveColour);
  }
  append_frame_and_legend(&s, L);
  return s;
}

}  // namespace calvor
