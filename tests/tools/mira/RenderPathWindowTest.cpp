// The window's two ways of drawing pages: GPU texture tiles and CPU tiles. The same corpus pages
// shown in the window on each path (--gpu, --cpu, and the path the window takes by itself) agree
// within the screenshot check, and the frame trace says the GPU drew them; by itself the window
// keeps CPU tiles without a GPU device or on a software rasteriser; --gpu where no OpenGL ES 2
// context can be made says so in one line and draws on CPU tiles.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "testkit/WindowSession.h"
#include "testkit/WindowTest.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

constexpr double kTabletWidth = 1024;

// Waits, in real time, until the frame trace says the screen is sharp.
bool WaitForSharp(const WindowSession& session, int seconds = 90) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (session.errors().find("trace: sharp ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Waits, in real time, until the screen is at rest after the bars' first fade: the bars go a few
// seconds after the first frame and the pages are laid out anew for the taller area, so a frame
// caught around then shows neither layout. At rest: the trace has said the bars are hidden, its
// last state is "sharp" and it has not grown for a second. The fade is waited for by its trace line
// rather than by the clock: a loaded machine runs the fade's timer late.
bool WaitForRest(const WindowSession& session, int seconds = 90) {
  using namespace std::chrono;
  const auto end = steady_clock::now() + seconds * 1s;
  std::string seen;
  auto unchangedSince = steady_clock::now();
  while (steady_clock::now() < end) {
    const std::string now = session.errors();
    if (now != seen) {
      seen = now;
      unchangedSince = steady_clock::now();
    } else if (steady_clock::now() - unchangedSince >= 1s) {
      const size_t hidden = seen.find("trace: bars hidden\n");
      const size_t sharp = seen.rfind("trace: sharp "), blurred = seen.rfind("trace: blurred ");
      if (hidden != std::string::npos && sharp != std::string::npos &&
          (blurred == std::string::npos || sharp > blurred))
        return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The page area of a frame, clear of the bars and of the page indicator at the lower left, which
// come and go in time: the indicator shows again when the pages are laid out anew after the bars'
// fade and goes 4 s later, so frames at rest may show it or not.
platform::Ref<platform::Image> PageArea(const WindowSession::Frame& f) {
  const int x0 = f.width / 6, x1 = f.width - f.width / 20;
  const int y0 = f.height / 8, y1 = f.height - f.height / 8;
  const size_t row = size_t(f.width) * 4;
  return platform::Image::fromRows({f.bgrx.data() + size_t(y0) * row + size_t(x0) * 4, size_t(y1 - y0) * row},
                                   x1 - x0, y1 - y0, row, platform::PixelFormat::BGRX, 1);
}

// The two page areas cut to the rows they share once `b` is moved up or down to lie over `a`: an
// opening can leave the page a bar's height higher or lower, which is not what is compared here.
std::pair<platform::Ref<platform::Image>, platform::Ref<platform::Image>> Aligned(const platform::Image& a,
                                                                                  const platform::Image& b) {
  const auto profile = [](const platform::Image& image) {
    std::vector<double> rows(size_t(image.pixelHeight()));
    for (int y = 0; y < image.pixelHeight(); ++y)
      for (int x = 0; x < image.pixelWidth(); x += 4) {
        const auto p = image.pixelAt(x, y);
        rows[size_t(y)] += p.r + p.g + p.b;
      }
    return rows;
  };
  const auto pa = profile(a), pb = profile(b);
  const int h = std::min(a.pixelHeight(), b.pixelHeight()), w = std::min(a.pixelWidth(), b.pixelWidth());
  int best = 0;
  double bestCost = -1;
  for (int dy = -h / 4; dy <= h / 4; ++dy) {
    double cost = 0;
    for (int y = std::max(0, -dy); y < h && y + dy < h; ++y) cost += std::abs(pa[size_t(y)] - pb[size_t(y + dy)]);
    cost /= h - std::abs(dy);
    if (bestCost < 0 || cost < bestCost) bestCost = cost, best = dy;
  }
  const int rows = h - std::abs(best);
  using platform::Rect;
  return {a.croppedToRect(Rect::make(0, std::max(0, -best), w, rows)),
          b.croppedToRect(Rect::make(0, std::max(0, best), w, rows))};
}

struct RenderPathWindowTest : WindowTest {
  RenderPathWindowTest() : WindowTest("mira-render-path-") {}
  // A copy of `file` in the scratch folder, with a script beside it that lets the screen settle.
  fs::path pageAndScript(const CorpusFile& file) {
    const fs::path copy = dir.path / "page.pdf";
    fs::copy_file(file.path, copy);
    std::ofstream(dir.path / "script") << "settle\n";
    return copy;
  }
};

// Which path the run's trace says it took and how the pages on the sharp screen were drawn.
bool Traced(const WindowSession& session, const std::string& line) {
  return session.errors().find(line + "\n") != std::string::npos;
}

TEST_F(RenderPathWindowTest, PagesOnTheGpuAndOnCpuTilesAgree) {
  // A paper of text and figures, a page of images and a page of vector art and text, one page on
  // the screen at a time. Without a flag the window takes the GPU path where a GPU draws and its
  // check page (images and patterns among it) draws as on the CPU, CPU tiles otherwise, quietly
  // either way; on a machine without a GPU the automatic run is a second CPU run.
  // The frames of every file are compared: the GPU samples a small image drawn large as squares
  // as the CPU does, so the paper and the images agree within the screenshot check; the patterns'
  // cells are anti-aliased along their edges otherwise, and are held to the rule GPU pages are held
  // to against CPU pages.
  const struct {
    const char* name;
    bool screenshotCheck;
  } files[] = {{"pdfjs/tracemonkey_freetext.pdf", true},
               {"pysample/imagemagick-images.pdf", true},
               {"pdfjs/tiling_patterns_variations.pdf", false}};
  int compared = 0;
  for (const auto& [name, screenshotCheck] : files) {
    const CorpusFile* file = CorpusFileNamed(name);
    if (!file) continue;
    SCOPED_TRACE(name);
    std::vector<platform::Ref<platform::Image>> shown;
    for (const char* path : {"--cpu", "--gpu", ""}) {
      const std::string label = *path ? path + 2 : "automatic";
      SCOPED_TRACE(label);
      // A copy each, so that the second opening does not come back to where the first left.
      const fs::path copy = dir.path / (label + "-" + fs::path(name).filename().string());
      fs::copy_file(file->path, copy);
      WindowSession session(dir.path / ("home-" + label));
      session.setEnvironment("MIRA_TRACE_FRAMES=1");
      std::vector<std::string> args = {"view", "--device", "tablet", "--mode", "single"};
      if (*path) args.push_back(path);
      args.push_back(copy.string());
      ASSERT_TRUE(session.start(args, "mira view", kTabletWidth)) << session.error();
      ASSERT_TRUE(WaitForSharp(session)) << session.errors();
      ASSERT_TRUE(WaitForRest(session)) << session.errors();
      const auto frame = session.frame();
      ASSERT_TRUE(frame);
      shown.push_back(PageArea(*frame));
      ASSERT_TRUE(shown.back());
      const bool onGpu = std::string(path) == "--gpu" || (*path == '\0' && Traced(session, "trace: render path gpu"));
      if (onGpu) {
        EXPECT_TRUE(Traced(session, "trace: render path gpu")) << session.errors();
        EXPECT_TRUE(Traced(session, "trace: pages on the GPU 1, on CPU tiles 0")) << session.errors();
      } else {
        if (*path) {
          EXPECT_TRUE(Traced(session, "trace: render path cpu (--cpu)")) << session.errors();
        } else {
          EXPECT_NE(session.errors().find("trace: render path cpu ("), std::string::npos) << session.errors();
        }
        EXPECT_TRUE(Traced(session, "trace: pages on the GPU 0, on CPU tiles 1")) << session.errors();
      }
      // Only an asked-for GPU whose check failed has a line to say.
      if (std::string(path) != "--gpu") {
        EXPECT_EQ(session.errors().find("mira: "), std::string::npos) << session.errors();
      }
      EXPECT_EQ(session.finish(), 0) << session.errors();
    }
    // The frames are compared in the optimised run; a sanitizer run, there for memory safety, draws
    // so slowly that a frame can be caught with tiles still coming in.
    for (size_t i = 1; !SanitizerBuild() && i < shown.size(); ++i) {
      const auto [cpu, other] = Aligned(*shown[0], *shown[i]);
      bool matches = false;
      if (screenshotCheck) {
        const platform::ScreenshotResult same = platform::CompareImages(*other, *cpu);
        EXPECT_TRUE(matches = same.matches) << same.message;
      } else {
        const platform::DrawingAgreement same = platform::CompareDrawings(*other, *cpu);
        EXPECT_TRUE(matches = same.agrees) << same.message;
      }
      if (!matches && std::getenv("MIRA_SCREENSHOT_OUT")) {
        const std::string base = std::string(std::getenv("MIRA_SCREENSHOT_OUT")) + "/render-path-" +
                                 fs::path(name).stem().string() + "-" + std::to_string(i);
        shown[0]->writePNG(base + "-cpu.png");
        shown[i]->writePNG(base + "-gpu.png");
      }
    }
    ++compared;
    // A sanitizer run compares no frames: the paper's three runs show its paths' memory safety, and
    // the images and patterns of the other two are drawn on the GPU under it by the headless
    // sessions of the corpus.
    if (SanitizerBuild()) break;
  }
  if (compared == 0) GTEST_SKIP() << "files absent from the corpus";
}

// The selection's tint multiplied into paper (179, 215, 255), counted in the frame.
int TintedPixels(const WindowSession::Frame& f) {
  int n = 0;
  for (size_t i = 0; i + 4 <= f.bgrx.size(); i += 4)
    n += f.bgrx[i] >= 250 && std::abs(f.bgrx[i + 1] - 215) <= 4 && std::abs(f.bgrx[i + 2] - 179) <= 4;
  return n;
}

// Continuous pages with a selection, on GPU tiles and on CPU tiles, as a person makes one: a long
// press on a word of the paper's abstract selects it and shows it tinted. On the GPU the pages and
// the selection's overlay are drawn there: the renderer's fallback lines (standard error, with the
// PerfTest log on) name none of the pages on the screen, and the trace counts the pages on the GPU.
// The screens of the two paths agree by the GPU check's rule.
TEST_F(RenderPathWindowTest, ContinuousPagesAndASelectionStayOnTheGpu) {
  const CorpusFile* file = CorpusFileNamed("pdfjs/tracemonkey_freetext.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  std::vector<platform::Ref<platform::Image>> shown;
  for (const char* path : {"--cpu", "--gpu"}) {
    const std::string label = path + 2;
    SCOPED_TRACE(label);
    const fs::path copy = dir.path / (label + "-paper.pdf");
    fs::copy_file(file->path, copy);
    WindowSession session(dir.path / ("continuous-" + label));
    std::ofstream(session.home() / "defaults.json")
        << "{\"org.mira.reader.analytics.optin\": 0, \"log_to_console_PerfTest\": true}\n";
    session.setEnvironment("MIRA_TRACE_FRAMES=1");
    ASSERT_TRUE(session.start({"view", "--device", "tablet", "--mode", "continuous", path, copy.string()}, "mira view",
                              kTabletWidth))
        << session.error();
    ASSERT_TRUE(WaitForSharp(session)) << session.errors();
    ASSERT_TRUE(WaitForRest(session)) << session.errors();
    const auto before = session.frame();
    ASSERT_TRUE(before);
    // A word of the abstract's body: the middle row of the first line of text across the left
    // column below the middle of the screen (the title and the authors' lines, centred, are
    // shorter there).
    const double scale = before->width / kTabletWidth;
    const auto dark = [&](int x, int y) {
      const uint8_t* p = before->bgrx.data() + (size_t(y) * size_t(before->width) + size_t(x)) * 4;
      return p[0] < 90 && p[1] < 90 && p[2] < 90;
    };
    const auto inkInRow = [&](int y) {
      int n = 0;
      for (int x = before->width / 8; x < before->width * 2 / 5; ++x) n += dark(x, y);
      return n;
    };
    int inkX = -1, inkY = -1;
    for (int y = before->height / 2, top = -1; inkY < 0 && y < before->height * 9 / 10; ++y) {
      if (inkInRow(y) >= 40) {
        if (top < 0) top = y;
        continue;
      }
      if (top >= 0 && y - top >= 8) inkY = (top + y) / 2;
      top = -1;
    }
    ASSERT_GE(inkY, 0) << "no line of text in the left column";
    for (int x = before->width / 4; inkX < 0 && x < before->width * 2 / 5; ++x)
      if (dark(x, inkY)) inkX = x;
    ASSERT_GE(inkX, 0) << "no text in the left column";
    ASSERT_EQ(TintedPixels(*before), 0);
    session.click(inkX / scale, inkY / scale, 1200);
    // The selection shows and the screen rests (its menu has come in): two frames in a row agree.
    std::optional<WindowSession::Frame> selected;
    ASSERT_TRUE(WindowSession::waitFor([&] {
      const auto previous = std::move(selected);
      selected = session.frame();
      return selected && TintedPixels(*selected) > 200 && previous && previous->bgrx == selected->bgrx;
    })) << "the word shows no selection";
    shown.push_back(PageArea(*selected));
    if (std::string(path) == "--gpu") {
      const std::string said = session.errors();
      for (const char* page : {"1", "2"})
        EXPECT_EQ(said.find(std::string("CPU fallback triggered for page ") + page + " "), std::string::npos) << said;
      EXPECT_TRUE(Traced(session, "trace: render path gpu")) << said;
      const size_t pages = said.find("trace: pages on the GPU ");
      ASSERT_NE(pages, std::string::npos) << said;
      const std::string line = said.substr(pages, said.find('\n', pages) - pages);
      EXPECT_NE(line.find(", on CPU tiles 0"), std::string::npos) << line;
      EXPECT_EQ(line.find("on the GPU 0,"), std::string::npos) << line;
    }
    EXPECT_EQ(session.finish(), 0) << session.errors();
  }
  if (SanitizerBuild()) return;
  const auto [cpu, gpu] = Aligned(*shown[0], *shown[1]);
  const platform::DrawingAgreement same = platform::CompareDrawings(*gpu, *cpu);
  EXPECT_TRUE(same.agrees) << same.message;
  if (!same.agrees && std::getenv("MIRA_SCREENSHOT_OUT")) {
    const std::string base = std::string(std::getenv("MIRA_SCREENSHOT_OUT")) + "/render-path-continuous-selection";
    shown[0]->writePNG(base + "-cpu.png");
    shown[1]->writePNG(base + "-gpu.png");
  }
}

// The first line of the trace that says the path, or all the program said when there is none.
std::string RenderPathLine(const std::string& err) {
  const size_t at = err.find("trace: render path ");
  return at == std::string::npos ? err : err.substr(at, err.find('\n', at) - at);
}

// The automatic choice and the flags over it, on a DRI folder with a render node or without one
// (a display card alone is no GPU): without a device the window takes CPU tiles without opening
// EGL (Mesa's EGL, told to log, says nothing), and with one whose GL is a software rasteriser it
// takes CPU tiles once the context names its renderer, before any check. --gpu still draws on the
// software rasteriser, device or none, and --cpu opens no EGL.
TEST_F(RenderPathWindowTest, TheWindowTakesCpuTilesWithoutAGpuDeviceOrOnASoftwareRenderer) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const fs::path copy = pageAndScript(*file);
  fs::create_directories(dir.path / "no-device");
  std::ofstream(dir.path / "no-device" / "card0");
  fs::create_directories(dir.path / "device");
  std::ofstream(dir.path / "device" / "card0");
  std::ofstream(dir.path / "device" / "renderD128");
  const struct {
    const char* label;
    const char* dri;
    const char* flag;
    const char* driver;  // the software rasteriser Mesa is told to use
    const char* said;    // the trace line, or its start when it ends with the renderer's name
    bool named;
    bool eglOpened;
  } cases[] = {
      {"no device", "no-device", "", "llvmpipe", "trace: render path cpu (no GPU device)", false, false},
      {"llvmpipe", "device", "", "llvmpipe", "trace: render path cpu (software renderer llvmpipe", true, true},
      {"softpipe", "device", "", "softpipe", "trace: render path cpu (software renderer softpipe", true, true},
      {"--gpu without a device", "no-device", "--gpu", "llvmpipe", "trace: render path gpu", false, true},
      {"--cpu with a device", "device", "--cpu", "llvmpipe", "trace: render path cpu (--cpu)", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WindowSession session(dir.path / (std::string("home-") + c.label));
    for (const std::string& v : {std::string("MIRA_TRACE_FRAMES=1"), "MIRA_DRI_DIR=" + (dir.path / c.dri).string(),
                                 std::string("LIBGL_ALWAYS_SOFTWARE=1"), std::string("GALLIUM_DRIVER=") + c.driver,
                                 std::string("EGL_LOG_LEVEL=debug")})
      session.setEnvironment(v);
    std::vector<std::string> args = {"view"};
    if (*c.flag) args.push_back(c.flag);
    args.insert(args.end(), {"--script", (dir.path / "script").string(), "--screenshot",
                             (session.home() / "shots").string(), copy.string()});
    const ProcessResult r = session.runToEnd(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string said = RenderPathLine(r.err);
    if (c.named) {
      EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
      EXPECT_EQ(said.back(), ')') << said;
    } else {
      EXPECT_EQ(said, c.said);
    }
    EXPECT_EQ(r.err.find("libEGL") != std::string::npos, c.eglOpened) << r.err;
  }
}

// A check that failed is kept: the next start with the same program, drivers and environment takes
// CPU tiles without checking again and the trace says the failure was found at an earlier start; a
// change to the drivers' environment runs the check again. Only a GPU's GL is checked: where the GL
// is a software rasteriser the test has nothing to see.
TEST_F(RenderPathWindowTest, AFailedCheckIsKeptUntilTheDriversEnvironmentChanges) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const fs::path copy = pageAndScript(*file);
  const auto choice = [&](const std::string& environment) {
    WindowSession session(dir.path / "home");
    session.setEnvironment("MIRA_TRACE_FRAMES=1");
    if (!environment.empty()) session.setEnvironment(environment);
    const ProcessResult r = session.runToEnd(
        {"view", "--script", (dir.path / "script").string(), "--screenshot", (dir.path / "shots").string(), copy.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return RenderPathLine(r.err);
  };
  const std::string first = choice("");
  if (first == "trace: render path gpu") GTEST_SKIP() << "the check passes here";
  if (first == "trace: render path cpu (no GPU device)" ||
      first.rfind("trace: render path cpu (software renderer ", 0) == 0)
    GTEST_SKIP() << "no GPU's GL here: " << first;
  ASSERT_EQ(first.rfind("trace: render path cpu (the check page", 0), 0u) << first;
  EXPECT_EQ(first.find("found at an earlier start"), std::string::npos) << first;
  const std::string second = choice("");
  EXPECT_EQ(second, first.substr(0, first.size() - 1) + ", found at an earlier start)");
  const std::string changed = choice("LP_NUM_THREADS=1");
  EXPECT_EQ(changed.rfind("trace: render path cpu (the check page", 0), 0u) << changed;
  EXPECT_EQ(changed.find("found at an earlier start"), std::string::npos) << changed;
}

// Where EGL finds no driver, --gpu says so in one line and the pages are drawn on CPU tiles: the
// screenshot is the --cpu run's.
TEST(RenderPathTest, GpuWithoutAContextFallsBackToCpuTilesWithOneLine) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  ScratchDir dir("mira-render-path-none-");
  std::ofstream(dir.path / "script") << "settle\nscreenshot page\n";
  std::vector<std::string> stderrs;
  std::vector<platform::Ref<platform::Image>> shots;
  for (const char* path : {"--cpu", "--gpu"}) {
    SCOPED_TRACE(path);
    const std::string home = (dir.path / (path + 2)).string();
    fs::create_directories(home);
    const fs::path copy = fs::path(home) / "page.pdf";
    fs::copy_file(file->path, copy);
    std::vector<std::string> argv = {"env", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl-vendor.json", "HOME=" + home,
                                     "MIRA_DEFAULTS_FILE=" + home + "/defaults.json", "MIRA_DOCUMENTS_DIR=" + home + "/Documents",
                                     "XDG_RUNTIME_DIR=" + home, "TMPDIR=" + home};
    // Under the sanitizers the leak checker lists the font caches it was told to pass over at the
    // end, on the program's standard error, which is what this test reads.
    if (SanitizerBuild()) argv.push_back("LSAN_OPTIONS=print_suppressions=0");
    argv.insert(argv.end(), {MiraPath(), "view", "--headless", path, "--script", (dir.path / "script").string(),
                             "--screenshot", home + "/shots", copy.string()});
    const ProcessResult r = RunProcess(argv, 300);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    stderrs.push_back(r.err);
    shots.push_back(platform::Image::imageWithContentsOfFile(home + "/shots/page.png"));
    ASSERT_TRUE(shots.back());
  }
  EXPECT_EQ(stderrs[0], "");
  std::istringstream lines(stderrs[1]);
  std::vector<std::string> said;
  for (std::string line; std::getline(lines, line);) said.push_back(line);
  ASSERT_EQ(said.size(), 1u) << stderrs[1];
  EXPECT_EQ(said[0].rfind("mira: --gpu: no OpenGL ES 2 ", 0), 0u) << said[0];
  EXPECT_NE(said[0].find("; the pages are drawn on CPU tiles"), std::string::npos) << said[0];
  const platform::ScreenshotResult same = platform::CompareImages(*shots[1], *shots[0], {0, 0});
  EXPECT_TRUE(same.matches) << same.message;
}

}  // namespace
}  // namespace mira::testkit
