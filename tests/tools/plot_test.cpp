// calvor-plot: the SVG it draws, checked as text and as a browser renders it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "common/progress.h"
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
  set_progress_enabled(false);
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

  set_progress_enabled(false);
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

}  // namespace
}  // namespace calvor
