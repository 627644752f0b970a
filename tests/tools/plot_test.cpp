// calvor-plot: the SVG it draws, checked as text and as a browser renders it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "support/posix_calls.h"
#include "tools/png_reader.h"
#include "tools/tool_fixture.h"
#include "tools/tools.h"

namespace calvor {
namespace {

using namespace calvor::testing;

const char* const kPlot = CALVOR_PLOT_BINARY;

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

ToolSample mono_sample(const std::vector<int16_t>& x, uint32_t rate) {
  ToolSample s;
  s.fmt.channels = 1;
  s.fmt.blockAlign = 2;
  s.fmt.bitsPerSample = 16;
  s.fmt.sampleRate = rate;
  s.samples = x;
  s.samples.resize(x.size() + kExtraFrames, 0);
  s.frame_count = static_cast<int>(x.size());
  return s;
}

TEST(PlotSvg, VoicedStretchesAreLinesAndGapsStayEmpty) {
  build_pitch_scale();
  const ToolSample s = mono_sample(std::vector<int16_t>(256 * 10, 1000), 44100);
  FrequencyTable t;
  // Two voiced stretches, two lone voiced entries, and values a damaged file might hold.
  t.freq = {0, 200, 201, 0, 0, 300, 0, 250, NAN, INFINITY, -5, 180};
  t.amp.assign(t.freq.size(), 1.0);
  t.freq_avg = 210;
  const std::string svg = render_pitch_svg(s, t, "a<b>&c.wav", "test");
  EXPECT_EQ(occurrences(svg, "<polyline"), 1u) << svg;  // 200, 201
  EXPECT_EQ(occurrences(svg, "<circle"), 3u) << svg;    // 300, 250, 180
  EXPECT_NE(svg.find("a&lt;b&gt;&amp;c.wav"), std::string::npos);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_NE(svg.find("average 210.00 Hz"), std::string::npos);
  EXPECT_EQ(svg.find("no voiced hop"), std::string::npos);

  t.freq.assign(12, 0.0);
  t.freq_avg = 0;
  const std::string silent = render_pitch_svg(s, t, "quiet.wav", "test");
  EXPECT_NE(silent.find("no voiced hop"), std::string::npos);
  EXPECT_EQ(occurrences(silent, "<polyline"), 0u);
}

TEST(PlotSvg, PitchAxisSpansAnOctaveErrorAndMarksNotes) {
  FrequencyTable t;
  t.freq = {200, 200, 400, 400, 200};
  t.freq_avg = 220;
  const PlotLayout L = plot_layout(1.0, t);
  EXPECT_LT(L.f_low, 200);
  EXPECT_GT(L.f_high, 400);
  EXPECT_GT(plot_y(L, 200), plot_y(L, 400));
  EXPECT_GT(plot_y(L, 200) - plot_y(L, 400), 100.0);  // an octave jump is plain to see
  // Absurd values are kept to the audible range, so the axis stays readable.
  t.freq = {1e300, 1e-300, 200};
  const PlotLayout wild = plot_layout(1.0, t);
  EXPECT_GE(wild.f_low, 10.0);
  EXPECT_LE(wild.f_high, 40000.0);

  build_pitch_scale();
  const ToolSample s = mono_sample(std::vector<int16_t>(44100, 0), 44100);
  t.freq.assign(table_entries(s), 220.0);
  const std::string svg = render_pitch_svg(s, t, "a.wav", "test");
  EXPECT_NE(svg.find(">A3</text>"), std::string::npos);
  EXPECT_NE(svg.find(">time (s)</text>"), std::string::npos);
}

// A table of steady_hz with the given entries changed.
FrequencyTable steady_table(size_t entries, double steady_hz,
                            const std::vector<std::pair<size_t, double>>& changes) {
  FrequencyTable t;
  t.freq.assign(entries, steady_hz);
  for (const auto& c : changes) t.freq[c.first] = c.second;
  t.amp.assign(entries, 1.0);
  t.freq_avg = steady_hz;
  return t;
}

// A stray hop far off no longer squeezes the curve against an edge: the axis follows the bulk of
// the hops, and the stray ones are marks on the edge. A few hops of an octave error are bulk.
TEST(PlotSvg, PitchAxisFollowsTheBulkOfTheHops) {
  build_pitch_scale();
  const ToolSample s = mono_sample(std::vector<int16_t>(256 * 170, 1000), 44100);
  const FrequencyTable strays = steady_table(172, 220, {{40, 3000.0}, {90, 30.0}});
  const PlotLayout L = plot_layout(170 * 256 / 44100.0, strays);
  EXPECT_GT(L.f_low, 140.0);
  EXPECT_LT(L.f_high, 350.0);
  EXPECT_GT(plot_y(L, 220) - plot_y(L, 233), 30.0);  // a semitone stays plain to see
  const std::string svg = render_pitch_svg(s, strays, "a.wav", "test");
  EXPECT_NE(svg.find("(2 beyond the pitch axis, marked on its edge)"), std::string::npos);
  EXPECT_NE(svg.find("<title>3000.0 Hz at "), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>30.0 Hz at "), std::string::npos);

  const FrequencyTable octave = steady_table(172, 220, {{40, 440}, {41, 440}, {42, 440}});
  const PlotLayout O = plot_layout(1.0, octave);
  EXPECT_GT(O.f_high, 440.0);
  EXPECT_EQ(render_pitch_svg(s, octave, "a.wav", "test").find("beyond the pitch axis"),
            std::string::npos);
}

TEST(PlotSvg, CaptionAxisTitlesAndNames) {
  build_pitch_scale();
  struct Case {
    uint32_t rate;
    const char* says;  // "" when the caption has no note on the rate
  };
  const Case cases[] = {
      {44100, ""},
      {22050, "at 22050 Hz, 1 ms on its command line is 2.000 ms on the time axis"},
      {48000, "at 48000 Hz, 1 ms on its command line is 0.919 ms on the time axis"},
  };
  for (const Case& c : cases) {
    const ToolSample s = mono_sample(std::vector<int16_t>(c.rate / 2, 1000), c.rate);
    const FrequencyTable t = steady_table(table_entries(s), 200, {});
    const std::string svg = render_pitch_svg(s, t, "a.wav", "test");
    EXPECT_NE(svg.find(">Hz</text>"), std::string::npos);
    if (*c.says == '\0') {
      EXPECT_EQ(svg.find("44.1 samples per millisecond"), std::string::npos) << c.rate;
    } else {
      EXPECT_NE(svg.find("calvor counts offsets and lengths at 44.1 samples per millisecond"),
                std::string::npos);
      EXPECT_NE(svg.find(c.says), std::string::npos) << svg;
    }
  }
  // Names stay readable in UTF-8; bytes that are not UTF-8 become '?'; a warning is shown.
  const ToolSample s = mono_sample(std::vector<int16_t>(4410, 1000), 44100);
  const FrequencyTable t = steady_table(table_entries(s), 200, {});
  const std::string svg = render_pitch_svg(s, t, "\xe3\x81\x82\xff\xe3\x81.wav", "test", "old!");
  EXPECT_NE(svg.find(">\xe3\x81\x82???.wav</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("font-weight=\"bold\">old!</text>"), std::string::npos) << svg;
}

TEST(PlotTool, CommandLine) {
  const std::string dir = temp_dir("plot_cli");
  write_bytes(dir + "/a.wav", wave_image(steady_voice(0.5, 44100, 200), 1, 44100));
  write_bytes(dir + "/junk.wav", {'x'});

  ProcessResult r = run_tool(kPlot, {"a.wav"}, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "wrote a.wav.svg\n");
  const std::string svg = read_text(dir + "/a.wav.svg");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("fresh analysis (not saved)"), std::string::npos);
  EXPECT_FALSE(file_exists(dir + "/a_wav.frq"));  // a fresh analysis is not cached
  EXPECT_FALSE(file_exists(dir + "/a_wav.frt"));

  // A valid cache file is what gets drawn.
  build_pitch_scale();
  const std::vector<double> freq(200, 300.0), amp(freq.size(), 1.0);
  ASSERT_TRUE(write_frq_file((dir + "/a.wav").c_str(), freq.data(), amp.data(),
                             static_cast<int>(freq.size()), 300.0, kHop));
  r = run_tool(kPlot, {"-o", "pic.svg", "a.wav"}, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string cached = read_text(dir + "/pic.svg");
  EXPECT_NE(cached.find("table from a_wav.frq"), std::string::npos);
  EXPECT_NE(cached.find("average 300.00 Hz"), std::string::npos);

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: calvor-plot"},
      {{}, 2, "no sample given"},
      {{"-o", "p.svg", "a.wav", "a.wav"}, 2, "more than one sample"},
      {{"-x", "a.wav"}, 2, "unknown option"},
      {{"junk.wav"}, 1, "junk.wav: unreadable"},
      {{"-o", "no/such/dir/p.svg", "a.wav"}, 1, "cannot write"},
  };
  for (const Case& c : cases) {
    r = run_tool(kPlot, c.args, dir);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

TEST(PlotTool, SeveralSamplesInOneRun) {
  const std::string dir = temp_dir("plot_many");
  write_bytes(dir + "/a.wav", wave_image(steady_voice(0.3, 44100, 200), 1, 44100));
  write_bytes(dir + "/b.wav", wave_image(steady_voice(0.3, 22050, 300), 1, 22050));
  write_bytes(dir + "/junk.wav", {'x'});
  write_bytes(dir + "/c.aiff", aiff_image(steady_voice(0.3, 44100, 250), 1, 44100));
  const ProcessResult r = run_tool(kPlot, {"a.wav", "b.wav", "junk.wav", "c.aiff"}, dir);
  EXPECT_EQ(r.status, 1) << r.out;  // one failed; the others are drawn all the same
  EXPECT_EQ(r.out,
            "wrote a.wav.svg\nwrote b.wav.svg\ncalvor-plot: junk.wav: unreadable (not a RIFF "
            "file)\nwrote c.aiff.svg\n");
  for (const char* svg : {"a.wav.svg", "b.wav.svg", "c.aiff.svg"}) {
    EXPECT_EQ(read_text(dir + "/" + svg).rfind("<?xml", 0), 0u) << svg;
  }
  EXPECT_NE(read_text(dir + "/b.wav.svg").find(">b.wav</text>"), std::string::npos);
  EXPECT_FALSE(file_exists(dir + "/junk.wav.svg"));
  // Only the picture, no temporary file beside it.
  EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"a.wav", "a.wav.svg", "b.wav", "b.wav.svg",
                                                     "c.aiff", "c.aiff.svg", "junk.wav"}));

  const ProcessResult v = run_tool(kPlot, {"--version"}, dir);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "calvor-plot " CALVOR_VERSION "\n");
}

// A stale cache is what calvor renders from, so it is what gets drawn, with a warning; a short one
// is drawn as calvor pads it.
TEST(PlotTool, StaleCachesAreDrawnWithAWarning) {
  const std::string dir = temp_dir("plot_stale");
  write_bytes(dir + "/a.wav", wave_image(steady_voice(0.5, 44100, 200), 1, 44100));
  build_pitch_scale();
  ToolSample s;
  ASSERT_EQ(read_tool_sample((dir + "/a.wav").c_str(), &s, nullptr), SampleFailure::kNone);
  const size_t needed = table_entries(s);
  const std::string hops = std::to_string(needed) + " hops, " + std::to_string(needed) + " voiced";

  std::vector<double> freq(needed, 300.0), amp(needed, 1.0);
  ASSERT_TRUE(write_frq_file((dir + "/a.wav").c_str(), freq.data(), amp.data(),
                             static_cast<int>(needed), 300.0, kHop));
  set_time_relative_to(dir + "/a_wav.frq", dir + "/a.wav", -7200);
  ProcessResult r = run_tool(kPlot, {"a.wav"}, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "calvor-plot: a.wav: stale cache: a_wav.frq is older than the sample\nwrote "
            "a.wav.svg\n");
  std::string svg = read_text(dir + "/a.wav.svg");
  EXPECT_NE(svg.find("stale cache: a_wav.frq is older than the sample; calvor still uses it"),
            std::string::npos);
  EXPECT_NE(svg.find("table from a_wav.frq"), std::string::npos);
  EXPECT_NE(svg.find("average 300.00 Hz"), std::string::npos);

  ASSERT_TRUE(write_frq_file((dir + "/a.wav").c_str(), freq.data(), amp.data(), 10, 300.0, kHop));
  r = run_tool(kPlot, {"a.wav"}, dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("stale cache: a_wav.frq holds 10 of the " + std::to_string(needed) +
                       " entries the sample needs"),
            std::string::npos)
      << r.out;
  svg = read_text(dir + "/a.wav.svg");
  EXPECT_NE(svg.find(hops), std::string::npos) << svg;  // padded as calvor pads it
  EXPECT_NE(svg.find("table from a_wav.frq"), std::string::npos);
}

// ---- In a browser -------------------------------------------------------------------------------

const char kChromium[] = "/usr/bin/chromium";

// Renders the SVG file at svg to png with headless Chromium; false when it fails or hangs.
bool render_with_chromium(const std::string& svg, const std::string& png, int w, int h) {
  const std::string profile = temp_dir("plot_profile");
  std::vector<std::string> args = {kChromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile,
                                   "--screenshot=" + png,
                                   "--window-size=" + std::to_string(w) + "," + std::to_string(h)};
  if (geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses to run as root
  args.push_back("file://" + svg);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    setpgid(0, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(kChromium, argv.data());
    _exit(121);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && file_exists(png);
}

bool is_curve(const uint8_t* p) {
  return std::abs(p[0] - 0xd6) + std::abs(p[1] - 0x27) + std::abs(p[2] - 0x28) < 60;
}

struct Rendering {
  Image image;
  PlotLayout layout;
  double freq_avg = 0;
};

// Plots a WAVE sample with calvor-plot and renders the picture; the layout is the one the tool
// used for the sample.
void plot_and_render(const std::string& tag, const std::vector<int16_t>& x, Rendering* out) {
  const std::string dir = temp_dir(tag);
  write_bytes(dir + "/v.wav", wave_image(x, 1, 44100));
  const ProcessResult r = run_tool(kPlot, {"v.wav", "-o", "v.svg"}, dir);
  ASSERT_EQ(r.status, 0) << r.out;

  build_pitch_scale();
  ToolSample s;
  ASSERT_EQ(read_tool_sample((dir + "/v.wav").c_str(), &s, nullptr), SampleFailure::kNone);
  FrequencyTable t;
  ASSERT_EQ(analyse_tool_sample(s, &t), SampleFailure::kNone);
  out->layout = plot_layout(static_cast<double>(s.frame_count) / 44100, t);
  out->freq_avg = t.freq_avg;

  const int w = static_cast<int>(out->layout.width), h = static_cast<int>(out->layout.height);
  ASSERT_TRUE(render_with_chromium(dir + "/v.svg", dir + "/v.png", w, h));
  ASSERT_TRUE(decode_png(read_bytes(dir + "/v.png"), &out->image));
  ASSERT_EQ(out->image.width, w);
  ASSERT_EQ(out->image.height, h);
}

// Plots a WAVE sample of one second at 44,100 Hz with table as its cache file and renders the
// picture; the layout is the one the tool used.
void plot_cached_and_render(const std::string& tag, const FrequencyTable& table, Rendering* out) {
  const std::string dir = temp_dir(tag);
  write_bytes(dir + "/v.wav", wave_image(steady_voice(1.0, 44100, 220), 1, 44100));
  build_pitch_scale();
  ASSERT_TRUE(write_frq_file((dir + "/v.wav").c_str(), table.freq.data(), table.amp.data(),
                             static_cast<int>(table.freq.size()), table.freq_avg, kHop));
  const ProcessResult r = run_tool(kPlot, {"v.wav", "-o", "v.svg"}, dir);
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.out, "wrote v.svg\n");  // not stale
  out->layout = plot_layout(1.0, table);
  out->freq_avg = table.freq_avg;
  const int w = static_cast<int>(out->layout.width), h = static_cast<int>(out->layout.height);
  ASSERT_TRUE(render_with_chromium(dir + "/v.svg", dir + "/v.png", w, h));
  ASSERT_TRUE(decode_png(read_bytes(dir + "/v.png"), &out->image));
  ASSERT_EQ(out->image.width, w);
  ASSERT_EQ(out->image.height, h);
}

// Columns (pixels) of the plot area between times t0 and t1 that show the curve, and the rows
// where they show it.
void curve_pixels(const Rendering& r, double t0, double t1, int* columns_with, int* columns,
                  int* row_min, int* row_max) {
  const PlotLayout& L = r.layout;
  *columns_with = *columns = 0;
  *row_min = 1 << 30;
  *row_max = -1;
  for (int x = static_cast<int>(plot_x(L, t0)); x <= static_cast<int>(plot_x(L, t1)); ++x) {
    ++*columns;
    bool any = false;
    for (int y = static_cast<int>(L.top) + 1; y < static_cast<int>(L.bottom); ++y) {
      if (!is_curve(r.image.at(x, y))) continue;
      any = true;
      *row_min = std::min(*row_min, y);
      *row_max = std::max(*row_max, y);
    }
    *columns_with += any ? 1 : 0;
  }
}

TEST(PlotInBrowser, SteadyPitchIsDrawnAtItsHeight) {
  CALVOR_SKIP_ON_WINDOWS(
      "the picture is rendered by the Linux Chromium, which a Windows build does not start");
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  Rendering r;
  ASSERT_NO_FATAL_FAILURE(plot_and_render("plot_steady", steady_voice(1.0, 44100, 220), &r));

  // Not blank: a good share of the picture is drawn on.
  size_t inked = 0;
  for (size_t i = 0; i + 2 < r.image.rgb.size(); i += 3) {
    inked += (r.image.rgb[i] < 240 || r.image.rgb[i + 1] < 240 || r.image.rgb[i + 2] < 240);
  }
  EXPECT_GT(inked, r.image.rgb.size() / 3 / 50);

  int with = 0, columns = 0, lo = 0, hi = 0;
  curve_pixels(r, 0.02, 0.98, &with, &columns, &lo, &hi);
  EXPECT_GT(with, columns * 9 / 10);
  const double y = plot_y(r.layout, 220.0);
  EXPECT_NEAR(lo, y, 4.0);
  EXPECT_NEAR(hi, y, 4.0);
  EXPECT_NEAR(r.freq_avg, 220.0, 2.0);
}

TEST(PlotInBrowser, SilenceInTheMiddleIsAGapInTheCurve) {
  CALVOR_SKIP_ON_WINDOWS(
      "the picture is rendered by the Linux Chromium, which a Windows build does not start");
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  std::vector<int16_t> x = steady_voice(1.5, 44100, 150);
  for (size_t i = static_cast<size_t>(0.5 * 44100); i < static_cast<size_t>(0.9 * 44100); ++i)
    x[i] = 0;
  Rendering r;
  ASSERT_NO_FATAL_FAILURE(plot_and_render("plot_gap", x, &r));

  int with = 0, columns = 0, lo = 0, hi = 0;
  curve_pixels(r, 0.6, 0.8, &with, &columns, &lo, &hi);
  EXPECT_EQ(with, 0);
  for (double t0 : {0.05, 1.0}) {
    curve_pixels(r, t0, t0 + 0.35, &with, &columns, &lo, &hi);
    EXPECT_GT(with, columns * 9 / 10) << t0;
    EXPECT_NEAR(lo, plot_y(r.layout, 150.0), 4.0) << t0;
  }
}

double hop_time(size_t k) { return (256.0 * static_cast<double>(k) + 128) / 44100; }

// One hop far above the voice: the voice keeps its height on a readable axis and the stray hop
// is a mark on the top edge.
TEST(PlotInBrowser, AnOutlierHopIsAMarkOnTheEdge) {
  CALVOR_SKIP_ON_WINDOWS(
      "the picture is rendered by the Linux Chromium, which a Windows build does not start");
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  FrequencyTable t = steady_table(44100 / 256 + 2, 220, {{100, 5000.0}});
  Rendering r;
  ASSERT_NO_FATAL_FAILURE(plot_cached_and_render("plot_outlier", t, &r));
  const PlotLayout& L = r.layout;
  EXPECT_GT(plot_y(L, 220) - plot_y(L, 233), 30.0);

  int with = 0, columns = 0, lo = 0, hi = 0;
  curve_pixels(r, 0.02, hop_time(95), &with, &columns, &lo, &hi);
  EXPECT_GT(with, columns * 9 / 10);
  EXPECT_NEAR(lo, plot_y(L, 220), 4.0);
  EXPECT_NEAR(hi, plot_y(L, 220), 4.0);
  // The mark: a triangle of the curve's colour against the top edge, wider than the line.
  const int x = static_cast<int>(plot_x(L, hop_time(100)));
  int mark = 0;
  for (int y = static_cast<int>(L.top) + 2; y < static_cast<int>(L.top) + 10; ++y) {
    for (int dx = -4; dx <= 4; ++dx) mark += is_curve(r.image.at(x + dx, y)) ? 1 : 0;
  }
  EXPECT_GT(mark, 25);
}

bool is_average(const uint8_t* p) {
  return std::abs(p[0] - 0x1f) + std::abs(p[1] - 0x77) + std::abs(p[2] - 0xb4) < 90;
}

// The average's label sits where the curve is not: here the curve runs just above the line on
// the right and just below it on the left, across both places a fixed label would take.
TEST(PlotInBrowser, TheAverageLabelKeepsOffTheCurve) {
  CALVOR_SKIP_ON_WINDOWS(
      "the picture is rendered by the Linux Chromium, which a Windows build does not start");
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  const size_t n = 44100 / 256 + 2;
  FrequencyTable t = steady_table(n, 223, {});
  for (size_t k = 0; k < n / 2; ++k) t.freq[k] = 217;
  t.freq_avg = 220;
  Rendering r;
  ASSERT_NO_FATAL_FAILURE(plot_cached_and_render("plot_label", t, &r));
  const PlotLayout& L = r.layout;
  const int line = static_cast<int>(std::lround(plot_y(L, 220)));
  ASSERT_GT(line - plot_y(L, 223), 6.0);  // the curve is within a label's height of the line
  ASSERT_LT(line - plot_y(L, 223), 14.0);

  int label = 0, touching = 0;
  for (int y = static_cast<int>(L.top) + 1; y < static_cast<int>(L.bottom); ++y) {
    if (std::abs(y - line) <= 2) continue;  // the dashed line itself
    for (int x = static_cast<int>(L.left) + 1; x < static_cast<int>(L.right); ++x) {
      if (!is_average(r.image.at(x, y))) continue;
      ++label;
      bool near_curve = false;
      for (int dy = -2; dy <= 2 && !near_curve; ++dy) {
        for (int dx = -2; dx <= 2 && !near_curve; ++dx) {
          near_curve = is_curve(r.image.at(x + dx, y + dy));
        }
      }
      touching += near_curve ? 1 : 0;
    }
  }
  EXPECT_GT(label, 60);  // the label is there
  EXPECT_EQ(touching, 0);
}

}  // namespace
}  // namespace calvor
