// `mira render --gpu`: pages the GPU path draws, pages that fall back to the CPU with the reason,
// --gpu-strict stopping at the first fallback, and the tessellation routes a GPU page takes.
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include <utility>
#include <vector>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// This process's own folder, removed at its exit (a test that stops early leaves its files in it).
fs::path TempDir() {
  fs::path d = fs::temp_directory_path() / ("mira-gpu-render-" + std::to_string(::getpid()));
  fs::create_directories(d);
  static const bool removedAtExit = (mira::testkit::RemoveAtExit(d), true);
  (void)removedAtExit;
  return d;
}

constexpr const char* kFont = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// Counts the bytes of two renders more than 2 levels apart and the dark bytes of the first.
struct Difference {
  size_t differing = 0, dark = 0;
};
Difference Compare(const std::string& a, const std::string& b) {
  Difference d;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])) > 2) ++d.differing;
    if (static_cast<unsigned char>(a[i]) < 100) ++d.dark;
  }
  return d;
}

TEST(GpuRenderCommand, DrawsTextAndPathsOnTheGpuAndFallsBackForShadings) {
  const fs::path dir = TempDir();
  const fs::path text = dir / "text.pdf", path = dir / "path.pdf";
  std::ofstream(text, std::ios::binary) << PdfBuilder::Pages(
      {"BT /F1 36 Tf 40 700 Td (Gpu text) Tj ET 1 0 0 rg BT /F1 20 Tf 40 600 Td (red) Tj ET"}, kFont);
  std::ofstream(dir / "fill.pdf", std::ios::binary) << PdfBuilder::Pages(
      {"0 0 1 rg 10 10 100 100 re f 0 0.5 0 RG 6 w 1 J 1 j 50 500 m 300 560 l 200 700 l S"});
  std::ofstream(path, std::ios::binary) << PdfBuilder::Pages(
      {"/Sh0 sh"}, "<< /Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function "
                   "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>");

  for (const fs::path& page : {text, dir / "fill.pdf"}) {
    SCOPED_TRACE(page.filename().string());
    ProcessResult gpu = RunProcess({MiraPath(), "render", page.string(), "--gpu", "-o", (dir / "gpu.ppm").string()});
    ASSERT_EQ(gpu.exit_code, 0) << gpu.err;
    if (gpu.err.find("no OpenGL ES 2") != std::string::npos) GTEST_SKIP() << gpu.err;
    EXPECT_EQ(gpu.err.find("CPU fallback"), std::string::npos) << gpu.err;
    ProcessResult cpu = RunProcess({MiraPath(), "render", page.string(), "-o", (dir / "cpu.ppm").string()});
    ASSERT_EQ(cpu.exit_code, 0) << cpu.err;
    const std::string a = ReadFileBytes(dir / "gpu.ppm"), b = ReadFileBytes(dir / "cpu.ppm");
    ASSERT_EQ(a.size(), b.size());
    const Difference d = Compare(a, b);
    EXPECT_GT(d.dark, 1000u) << "the page was drawn";
    EXPECT_LT(d.differing, a.size() / 200) << "the GPU page matches the CPU page";
  }

  // The same page with text and paths gives the same bytes again, with one or eight glyph workers.
  std::ofstream(dir / "mixed.pdf", std::ios::binary) << PdfBuilder::Pages(
      {"BT /F1 30 Tf 40 700 Td (Workers and paths) Tj ET 0.2 0.4 0.8 rg 40 400 m 300 650 l 500 420 l f "
       "1 0 0 RG 3 w [9 4] 0 d 1 J 60 300 m 200 100 400 500 550 300 c S"},
      kFont);
  std::string first;
  for (const char* workers : {"1", "8", "8"}) {
    const std::string out = (dir / (std::string("w") + workers + ".ppm")).string();
    ProcessResult r = RunProcess({"/usr/bin/env", std::string("MIRA_WORKER_THREADS=") + workers, MiraPath(), "render",
                                  (dir / "mixed.pdf").string(), "--gpu-strict", "-o", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (first.empty()) first = ReadFileBytes(out);
    EXPECT_EQ(ReadFileBytes(out), first) << workers << " workers";
  }

  // A shading is not drawn on the GPU: the page is drawn on the CPU, the reason told.
  ProcessResult fallback = RunProcess({MiraPath(), "render", path.string(), "--gpu", "-o", (dir / "p.ppm").string()});
  EXPECT_EQ(fallback.exit_code, 0) << fallback.err;
  EXPECT_NE(fallback.err.find("CPU fallback triggered for page 1: "), std::string::npos) << fallback.err;
  ProcessResult reference = RunProcess({MiraPath(), "render", path.string(), "-o", (dir / "q.ppm").string()});
  EXPECT_EQ(ReadFileBytes(dir / "p.ppm"), ReadFileBytes(dir / "q.ppm"));

  ProcessResult strict =
      RunProcess({MiraPath(), "render", path.string(), "--gpu-strict", "-o", (dir / "s.ppm").string()});
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_NE(strict.err.find("CPU fallback triggered for page 1"), std::string::npos) << strict.err;
  EXPECT_FALSE(fs::exists(dir / "s.ppm"));

  ProcessResult usage =
      RunProcess({MiraPath(), "render", path.string(), "--gpu", "--gray", "-o", (dir / "g.pgm").string()});
  EXPECT_EQ(usage.exit_code, 2);
  fs::remove_all(dir);
}

// Rows and columns of a binary PPM's first channel.
struct Ppm {
  int width = 0, height = 0;
  std::string bytes;
  int at(int x, int y) const { return static_cast<unsigned char>(bytes[(static_cast<size_t>(y) * width + x) * 3]); }
};
Ppm ReadPpm(const fs::path& path) {
  Ppm p;
  const std::string data = ReadFileBytes(path);
  int max = 0, used = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &max, &used) != 3) return p;
  p.bytes = data.substr(static_cast<size_t>(used) + 1);
  return p;
}

// The page rendered at `dpi` on the GPU (strict: no CPU fallback) and on the CPU, into g.ppm and
// c.ppm of `dir`, both read back, of one size. Skips the test where there is no OpenGL ES 2.
void RenderOnBoth(const fs::path& page, const char* dpi, const fs::path& dir, Ppm& g, Ppm& cpu) {
  ProcessResult gpu =
      RunProcess({MiraPath(), "render", page.string(), "--dpi", dpi, "--gpu-strict", "-o", (dir / "g.ppm").string()});
  if (gpu.err.find("no OpenGL ES 2") != std::string::npos) GTEST_SKIP() << gpu.err;
  ASSERT_EQ(gpu.exit_code, 0) << gpu.err;
  ASSERT_EQ(RunProcess({MiraPath(), "render", page.string(), "--dpi", dpi, "-o", (dir / "c.ppm").string()}).exit_code, 0);
  g = ReadPpm(dir / "g.ppm");
  cpu = ReadPpm(dir / "c.ppm");
  ASSERT_EQ(g.bytes.size(), cpu.bytes.size());
}

// Hairlines drawn on the GPU leave about as much ink across their centre line as the CPU's (a
// faint trace for width 0 and a tenth of a pixel, a pixel for a pixel-wide line, not a full pixel
// for every width), and lie within half a pixel of the CPU's lines.
TEST(GpuRenderCommand, HairlinesFollowTheCpuInInkAndPlace) {
  const fs::path dir = TempDir();
  const fs::path page = dir / "hair.pdf";
  const double widths[] = {0, 0.1, 0.5, 1};
  std::string content;
  for (int i = 0; i < 4; ++i) {
    const double y = 740 - 180 * i;
    content += std::to_string(widths[i]) + " w 20 " + std::to_string(y) + " m 580 " + std::to_string(y) +
               " l S 20 " + std::to_string(y - 60.3) + " m 580 " + std::to_string(y - 60.3) + " l S 20 " +
               std::to_string(y - 120) + " m 580 " + std::to_string(y - 110) + " l S ";
  }
  std::ofstream(page, std::ios::binary) << PdfBuilder::Pages({content});
  ProcessResult gpu = RunProcess({MiraPath(), "render", page.string(), "--gpu", "-o", (dir / "g.ppm").string()});
  ASSERT_EQ(gpu.exit_code, 0) << gpu.err;
  if (gpu.err.find("no OpenGL ES 2") != std::string::npos) GTEST_SKIP() << gpu.err;
  EXPECT_EQ(gpu.err.find("CPU fallback"), std::string::npos) << gpu.err;
  ASSERT_EQ(RunProcess({MiraPath(), "render", page.string(), "-o", (dir / "c.ppm").string()}).exit_code, 0);
  const Ppm g = ReadPpm(dir / "g.ppm"), c = ReadPpm(dir / "c.ppm");
  ASSERT_GT(g.width, 0);
  ASSERT_EQ(g.width, c.width);
  // Each line, at a few columns: the ink and its centre in a window of rows around the line.
  for (int i = 0; i < 4; ++i) {
    const double y = 740 - 180 * i;
    for (double userY : {y, y - 60.3, y - 115}) {
      for (int x : {100, 200, 300, 400, 500}) {
        const int centre = static_cast<int>(g.height - userY);
        double inkG = 0, inkC = 0, sumG = 0, sumC = 0;
        for (int row = centre - 12; row <= centre + 12; ++row) {
          const double a = (255 - g.at(x, row)) / 255.0, b = (255 - c.at(x, row)) / 255.0;
          inkG += a, inkC += b, sumG += a * row, sumC += b * row;
        }
        SCOPED_TRACE(::testing::Message() << "width " << widths[i] << ", line at " << userY << ", column " << x);
        ASSERT_GT(inkC, 0.0);
        ASSERT_GT(inkG, 0.0);
        EXPECT_NEAR(inkG, inkC, 0.3);
        EXPECT_NEAR(sumG / inkG, sumC / inkC, 0.5);
      }
    }
  }
  fs::remove_all(dir);
}

// Pixels more than a pixel away from the CPU render's edges (a neighbour more than 16 levels
// apart): how many, how many have every channel within 2 levels of the CPU render, and how many
// have a channel more than 64 levels off (ink where the CPU has none, or none where it has some).
struct AwayFromEdges {
  size_t outside = 0, within = 0, far = 0;
};
AwayFromEdges CompareAwayFromEdges(const Ppm& cpu, const Ppm& gpu) {
  const int w = cpu.width, h = cpu.height;
  auto px = [&](const Ppm& p, int x, int y, int k) {
    return static_cast<int>(static_cast<unsigned char>(p.bytes[(static_cast<size_t>(y) * w + x) * 3 + k]));
  };
  std::vector<char> edge(static_cast<size_t>(w) * h, 0), band(edge.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (auto [nx, ny] : {std::pair{x + 1, y}, std::pair{x, y + 1}}) {
        if (nx >= w || ny >= h) continue;
        for (int k = 0; k < 3; ++k)
          if (std::abs(px(cpu, x, y, k) - px(cpu, nx, ny, k)) > 16) edge[y * w + x] = edge[ny * w + nx] = 1;
      }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (edge[y * w + x])
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h) band[(y + dy) * w + x + dx] = 1;
  AwayFromEdges r;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (band[y * w + x]) continue;
      ++r.outside;
      int worst = 0;
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(px(cpu, x, y, k) - px(gpu, x, y, k)));
      r.within += worst <= 2;
      r.far += worst > 64;
    }
  return r;
}

// The share of pixels away from the CPU render's edges that lie within 2 levels of it.
double WithinAwayFromEdges(const Ppm& cpu, const Ppm& gpu) {
  const AwayFromEdges r = CompareAwayFromEdges(cpu, gpu);
  return r.outside ? static_cast<double>(r.within) / static_cast<double>(r.outside) : 1.0;
}

// Images magnified on the GPU are sampled as the CPU samples them: a small image drawn large
// without /Interpolate shows its samples as squares (a smooth ramp between them was the GPU's own),
// a stencil mask likewise, and an image magnified less than twice, which the CPU filters, stays
// close to the CPU's. Away from edges the GPU page then matches the CPU page.
TEST(GpuRenderCommand, MagnifiedImagesAreSampledAsOnTheCpu) {
  const fs::path dir = TempDir();
  const struct {
    const char* name;
    const char* content;
  } cases[] = {
      {"gray 2x2 at 24x", "q 96 0 0 96 20 20 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \\x20\\x90\\xe0\\x50 EI Q"},
      {"rgb 3x1 at 30x",
       "q 90 0 0 30 130 20 cm BI /W 3 /H 1 /CS /RGB /BPC 8 ID \\xff\\x00\\x00\\x00\\xc0\\x00\\x20\\x40\\xff EI Q"},
      {"stencil 4x2 at 20x", "0 0.3 0.6 rg q 80 0 0 40 20 140 cm BI /W 4 /H 2 /IM true ID \\xa0\\x50 EI Q"},
      {"gray 8x8 at 1.5x", "q 12 0 0 12 150 150 cm BI /W 8 /H 8 /CS /G /BPC 8 ID "
                           "\\x00\\x20\\x40\\x60\\x80\\xa0\\xc0\\xe0\\x10\\x30\\x50\\x70\\x90\\xb0\\xd0\\xf0"
                           "\\x00\\x20\\x40\\x60\\x80\\xa0\\xc0\\xe0\\x10\\x30\\x50\\x70\\x90\\xb0\\xd0\\xf0"
                           "\\x00\\x20\\x40\\x60\\x80\\xa0\\xc0\\xe0\\x10\\x30\\x50\\x70\\x90\\xb0\\xd0\\xf0"
                           "\\x00\\x20\\x40\\x60\\x80\\xa0\\xc0\\xe0\\x10\\x30\\x50\\x70\\x90\\xb0\\xd0\\xf0 EI Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The escapes above stand for the raw sample bytes of the inline image.
    std::string content;
    for (const char* p = c.content; *p; ++p) {
      if (p[0] == '\\' && p[1] == 'x') {
        content += static_cast<char>(std::stoi(std::string(p + 2, 2), nullptr, 16));
        p += 3;
      } else {
        content += *p;
      }
    }
    const fs::path page = dir / "image.pdf";
    {
      std::ofstream out(page, std::ios::binary);
      out << PdfBuilder::Pages({content});
    }
    ProcessResult gpu =
        RunProcess({MiraPath(), "render", page.string(), "--gpu-strict", "--gpu", "-o", (dir / "g.ppm").string()});
    if (gpu.err.find("no OpenGL ES 2") != std::string::npos) GTEST_SKIP() << gpu.err;
    ASSERT_EQ(gpu.exit_code, 0) << gpu.err;
    ASSERT_EQ(RunProcess({MiraPath(), "render", page.string(), "-o", (dir / "c.ppm").string()}).exit_code, 0);
    const Ppm g = ReadPpm(dir / "g.ppm"), cpu = ReadPpm(dir / "c.ppm");
    ASSERT_GT(g.width, 0);
    const AwayFromEdges r = CompareAwayFromEdges(cpu, g);
    EXPECT_EQ(r.far, 0u);
    EXPECT_GE(static_cast<double>(r.within), 0.995 * static_cast<double>(r.outside));
  }
  fs::remove_all(dir);
}

// A page of one pattern fill: the pattern's dictionary entries and cell content.
std::string PatternPage(const std::string& fill, const std::string& dict, const std::string& cell) {
  PdfBuilder b;
  const int catalog = b.Reserve(), pages = b.Reserve();
  const int pattern = b.AddStream("/Type /Pattern /PatternType 1 /TilingType 1 /Resources << >> " + dict, cell);
  const int content = b.AddStream("", fill);
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                         " 0 R /MediaBox [0 0 300 200] /Contents " + std::to_string(content) +
                         " 0 R /Resources << /Pattern << /P1 " + std::to_string(pattern) +
                         " 0 R >> /ColorSpace << /CsU [/Pattern /DeviceRGB] >> >> >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return b.Build(catalog);
}

// Tiling patterns stay on the GPU: the cell is drawn once into a texture that the path program
// repeats, and the page matches the CPU's (gaps between cells, overlapping rotated cells, a step
// far larger than the page, the origin moved far away, a stroke filled with the pattern, an
// uncoloured cell in the colour given with the pattern).
TEST(GpuRenderCommand, TilingPatternsRepeatTheCellOnTheGpu) {
  const fs::path dir = TempDir();
  const std::string checker = "1 0 0 rg 0 0 5 5 re f 0 0 1 rg 5 5 5 5 re f";
  const std::string disc = "0 0.5 0 rg 10 5 m 12.8 5 15 7.2 15 10 c 15 12.8 12.8 15 10 15 c 7.2 15 5 12.8 5 10 c "
                           "5 7.2 7.2 5 10 5 c f";
  struct Case {
    const char* name;
    std::string fill, dict, cell;
  } cases[] = {
      {"checker", "/Pattern cs /P1 scn 20 20 260 160 re f", "/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
       checker},
      {"gaps", "/Pattern cs /P1 scn 20 20 260 160 re f",
       "/PaintType 1 /BBox [0 0 20 20] /XStep 27 /YStep 23 /Matrix [1 0 0 1 3.25 1.5]", disc},
      {"rotated overlap", "/Pattern cs /P1 scn 20 20 260 160 re f",
       "/PaintType 1 /BBox [0 0 12 12] /XStep 8 /YStep 8 /Matrix [0.8 0.6 -0.6 0.8 0 0]",
       "1 0 0 rg 0 0 6 6 re f 0 0 1 rg 3 3 9 9 re f"},
      {"huge step", "/Pattern cs /P1 scn 20 20 260 160 re f",
       "/PaintType 1 /BBox [0 0 250 150] /XStep 90000 /YStep 90000", "1 0 0 rg 10 10 200 120 re f " + disc},
      {"far origin", "/Pattern cs /P1 scn 20 20 260 160 re f",
       "/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [1 0 0 1 123456.5 -98765.25]", checker},
      {"stroke", "/Pattern CS /P1 SCN 12 w 30 30 m 270 170 l 270 30 l S",
       "/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", checker},
      {"uncoloured", "/CsU cs 0 0.5 1 /P1 scn 20 20 260 160 re f",
       "/PaintType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10", "1 0 0 rg 0 0 5 5 re f 6 6 m 9 9 l 9 6 l f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path page = dir / "pattern.pdf";
    std::ofstream(page, std::ios::binary) << PatternPage(c.fill, c.dict, c.cell);
    for (const char* dpi : {"72", "150"}) {
      Ppm g, cpu;
      ASSERT_NO_FATAL_FAILURE(RenderOnBoth(page, dpi, dir, g, cpu));
      if (IsSkipped()) return;
      EXPECT_GT(Compare(g.bytes, cpu.bytes).dark, g.bytes.size() / 50) << "the pattern was drawn";
      EXPECT_GE(WithinAwayFromEdges(cpu, g), 0.99) << dpi << " dpi: the GPU page matches the CPU page";
    }
  }

  fs::remove_all(dir);
}

// Mean channel difference of two renders of the same size, in levels.
double MeanDifference(const Ppm& a, const Ppm& b) {
  double total = 0;
  for (size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); ++i)
    total += std::abs(static_cast<unsigned char>(a.bytes[i]) - static_cast<unsigned char>(b.bytes[i]));
  return a.bytes.empty() ? 0.0 : total / static_cast<double>(a.bytes.size());
}

// The numbers of the route line mira render prints for page 1 drawn on the GPU when
// MIRA_GPU_ROUTE_COUNTS is set ("N contour strokes, N Seidel triangulations, N small polygon
// fills"); all -1 without one.
struct Routes {
  long strokes = -1, triangulations = -1, polygonFills = -1;
};
// `mira render PAGE ARGS... --gpu-strict -o DIR/g.ppm` with MIRA_GPU_ROUTE_COUNTS set, so that its
// error output ends with the route line.
ProcessResult RenderCountingRoutes(const fs::path& page, const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<std::string> argv{"/usr/bin/env", "MIRA_GPU_ROUTE_COUNTS=1", MiraPath(), "render", page.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--gpu-strict", "-o", (dir / "g.ppm").string()});
  return RunProcess(argv);
}
Routes RouteCounts(const std::string& err) {
  Routes r;
  const std::string key = "GPU routes for page 1: ";
  const size_t at = err.find(key);
  if (at == std::string::npos) return r;
  const char* p = err.c_str() + at + key.size();
  char* end = nullptr;
  r.strokes = std::strtol(p, &end, 10);
  if (const char* t = std::strstr(end, ", ")) r.triangulations = std::strtol(t + 2, &end, 10);
  if (const char* t = std::strstr(end, ", ")) r.polygonFills = std::strtol(t + 2, &end, 10);
  return r;
}
long ContourStrokes(const std::string& err) { return RouteCounts(err).strokes; }

// Strokes on a GPU page are handed to the GPU tessellator whole and widened there by its contour
// strokers (one run per stroked subpath wider than a device pixel, or dashed); thinner ones are its
// hairlines and fills take no stroker. Caps, joins, miter limits, dashes, curves, closed subpaths,
// rotated and skewed matrices and very wide strokes come out as the CPU draws them.
TEST(GpuRenderCommand, StrokesAreWidenedByTheGpuContourStrokers) {
  const fs::path dir = TempDir();
  struct Case {
    const char* name;
    std::string content;
    long strokes72, strokes150;  // contour-stroker runs expected at 72 and 150 dpi (-1: not checked)
  } cases[] = {
      {"caps", "8 w 0 J 40 250 m 360 250 l S 1 J 40 200 m 360 200 l S 2 J 40 150 m 360 150 l S", 3, 3},
      {"joins", "10 w 0 j 40 40 m 100 260 l 160 40 l S 1 j 160 260 m 220 40 l 280 260 l S 2 j 280 40 m 330 260 l 380 40 l S",
       3, 3},
      {"miter limit", "6 w 0 j 20 M 40 40 m 200 260 l 360 40 l S 2 M 40 260 m 200 40 l 360 260 l S", 2, 2},
      {"dashes", "0 0 1 RG 4 w [12 6 2 6] 3 d 40 250 m 360 250 l S 1 J [0 8] 0 d 40 200 m 360 200 l S "
                 "2 w [5] 0 d 30 30 m 100 180 300 20 370 170 c S",
       3, 3},
      {"closed curves", "0.8 0.2 0 RG 14 w 1 j 50 50 m 50 250 350 250 350 50 c h S 3 w 100 100 m 200 200 l 300 100 l h S",
       2, 2},
      {"rotated and skewed", "q 0.866 0.5 -0.5 0.866 150 20 cm 0 0.6 0 RG 9 w 0 0 m 200 0 l 200 100 l S Q "
                             "q 1 0 0.4 1 0 0 cm 5 w 20 200 m 200 260 l S Q",
       2, 2},
      {"wide", "0.3 0.3 0.9 RG 80 w 60 150 m 340 150 l S 0 0 0 RG 40 w 1 J 200 40 m 200 260 l S", 2, 2},
      {"fill and stroke", "0.9 0.9 0.2 rg 0 0 0.5 RG 6 w 50 50 300 200 re B 0.5 G 50 150 m 200 280 l 350 150 l b", 2, 2},
      // 0.5 and 0.9 units are hairlines at 72 dpi and outlined at 150; the dashed one always is.
      {"thin", "0.5 w 20 250 m 380 250 l S 0.9 w 20 200 m 380 210 l S 1.5 w 20 150 m 380 150 l S "
               "0.3 w [3 3] 0 d 20 100 m 380 100 l S",
       2, 4},
      {"fills only", "0 0 1 rg 40 40 300 200 re f 0.2 0.6 0.2 rg 60 60 m 200 280 l 340 60 l f", 0, 0},
      // A round dot from a zero-length segment, a lone move, a negative width, a huge width and
      // miter limit, a collapsed matrix, a dash pattern of tiny entries: drawn as on the CPU
      // (the runs are not counted here).
      {"degenerate", "10 w 1 J 100 100 m 100 100 l S 200 200 m S -5 w 0 J 50 50 m 300 50 l S "
                     "1e30 w 10 10 m 100 100 l S 1e6 w 0 j 200 M 10 10 m 20 20 l 30 10 l S "
                     "q 0 0 0 0 0 0 cm 10 w 10 10 m 100 100 l S Q 1 w [0.001 0.001] 0 d 10 300 m 390 500 l S",
       -1, -1},
  };
  const fs::path page = dir / "strokes.pdf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(page, std::ios::binary | std::ios::trunc) << PdfBuilder::Pages({c.content});
    for (const char* dpi : {"72", "150"}) {
      SCOPED_TRACE(dpi);
      ProcessResult gpu = RenderCountingRoutes(page, {"--dpi", dpi}, dir);
      if (gpu.err.find("no OpenGL ES 2") != std::string::npos) GTEST_SKIP() << gpu.err;
      ASSERT_EQ(gpu.exit_code, 0) << gpu.err;
      const long expected = std::string(dpi) == "72" ? c.strokes72 : c.strokes150;
      if (expected >= 0) {
        EXPECT_EQ(ContourStrokes(gpu.err), expected) << gpu.err;
      }
      ASSERT_EQ(RunProcess({MiraPath(), "render", page.string(), "--dpi", dpi, "-o", (dir / "c.ppm").string()}).exit_code,
                0);
      const Ppm g = ReadPpm(dir / "g.ppm"), cpu = ReadPpm(dir / "c.ppm");
      ASSERT_EQ(g.bytes.size(), cpu.bytes.size());
      EXPECT_GT(Compare(cpu.bytes, g.bytes).dark, 100u) << "the page was drawn";
      const AwayFromEdges away = CompareAwayFromEdges(cpu, g);
      EXPECT_GE(static_cast<double>(away.within), 0.99 * static_cast<double>(away.outside));
      // A cap, join, dash or width drawn otherwise than on the CPU leaves ink (or a gap) beyond the
      // band around the CPU's edges.
      EXPECT_EQ(away.far, 0u);
      EXPECT_LE(MeanDifference(cpu, g), 1.5);
    }
  }
  // Without the variable no route line is printed.
  ProcessResult plain = RunProcess({MiraPath(), "render", page.string(), "--gpu", "-o", (dir / "g.ppm").string()});
  EXPECT_EQ(plain.err.find("GPU routes"), std::string::npos) << plain.err;
  fs::remove_all(dir);
}

// The corpus pages the GPU comparison runs on (mira_compare_gpu_150dpi): their wide strokes go to
// the GPU contour strokers and the fills of their annotations' built-in appearances (a note icon
// and highlights without appearance streams) to the Seidel triangulator, and those pages still
// match the CPU's.
TEST(GpuRenderCommand, TheGpuSampleRunsTheContourStrokersAndTheTriangulator) {
  const fs::path dir = TempDir();
  long strokes = 0, triangulations = 0;
  int rendered = 0;
  for (const char* rel : {"pdfjs/tiling_patterns_variations.pdf", "pysample/multicolumn.pdf", "qpdf/coalesce.pdf",
                          "pdfjs/issue15716.pdf", "pysample/annotated_pdf.pdf"}) {
    const CorpusFile* file = CorpusFileNamed(rel);
    if (!file) continue;
    SCOPED_TRACE(rel);
    const fs::path copy = dir / "sample.pdf";
    fs::copy_file(file->path, copy, fs::copy_options::overwrite_existing);
    ProcessResult gpu = RenderCountingRoutes(copy, {"--dpi", "150"}, dir);
    if (gpu.err.find("no OpenGL ES 2") != std::string::npos) GTEST_SKIP() << gpu.err;
    ASSERT_EQ(gpu.exit_code, 0) << gpu.err;
    const Routes routes = RouteCounts(gpu.err);
    ASSERT_GE(routes.strokes, 0) << gpu.err;
    ASSERT_GE(routes.triangulations, 0) << gpu.err;
    strokes += routes.strokes;
    triangulations += routes.triangulations;
    ++rendered;
    if (routes.strokes == 0 && routes.triangulations == 0) continue;
    ASSERT_EQ(RunProcess({MiraPath(), "render", copy.string(), "--dpi", "150", "-o", (dir / "c.ppm").string()})
                  .exit_code,
              0);
    const Ppm g = ReadPpm(dir / "g.ppm"), cpu = ReadPpm(dir / "c.ppm");
    ASSERT_EQ(g.bytes.size(), cpu.bytes.size());
    const AwayFromEdges away = CompareAwayFromEdges(cpu, g);
    EXPECT_GE(static_cast<double>(away.within), 0.99 * static_cast<double>(away.outside));
    EXPECT_EQ(away.far, 0u);
    EXPECT_LE(MeanDifference(cpu, g), 1.5);
  }
  if (rendered == 0) GTEST_SKIP() << "corpus absent";
  EXPECT_GT(strokes, 0) << "no page of the sample ran the contour strokers";
  EXPECT_GT(triangulations, 0) << "no page of the sample ran the Seidel triangulator";
  fs::remove_all(dir);
}

// A page whose annotations have no appearance streams, with its content a filled square.
std::string AnnotatedPage(const std::string& annotation) {
  PdfBuilder b;
  const int catalog = b.Reserve(), pages = b.Reserve();
  const int content = b.AddStream("", "0 0 1 rg 20 20 60 60 re f");
  const int annot = b.Add(annotation);
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 612] /Contents " +
                         std::to_string(content) + " 0 R /Annots [" + std::to_string(annot) + " 0 R] >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return b.Build(catalog);
}

// On a GPU page the annotations are drawn into the same page group: the fills of their built-in
// appearances go to the tessellator as the edge-list painter's paths, where a single contour of
// more than six entries is cut into triangles by the Seidel triangulator (a rectangle takes the
// convex fill, a path of two contours the scanline fill after the triangulator refuses it), their
// borders to the contour strokers; the pages match the CPU's. Without annotations nothing of that
// runs.
TEST(GpuRenderCommand, BuiltInAnnotationFillsRunTheSeidelTriangulator) {
  const fs::path dir = TempDir();
  struct Case {
    const char* name;
    std::string annotation;
    long triangulations, strokes;
  } cases[] = {
      // The rounded square of the icon (one contour of curves) is triangulated; its bubble (two
      // contours) is not.
      {"note icon", "<< /Type /Annot /Subtype /Text /Rect [40 300 220 480] /C [1 1 0] /Contents (note) >>", 1, 2},
      {"polygon", "<< /Type /Annot /Subtype /Polygon /Rect [240 300 580 560] /Vertices [260 320 560 330 540 520 400 "
                  "560 300 500 250 420] /C [0 0 1] /IC [1 0.5 0] /BS << /W 3 >> >>",
       1, 1},
      {"square", "<< /Type /Annot /Subtype /Square /Rect [60 60 300 200] /C [1 0 0] /IC [0.5 1 0.5] /BS << /W 4 >> >>",
       0, 1},
      // One quadrilateral with round ends: a single contour of lines and curves.
      {"highlight", "<< /Type /Annot /Subtype /Highlight /Rect [320 100 560 140] /QuadPoints [320 140 560 140 320 100 "
                    "560 100] /C [1 1 0] >>",
       1, 0},
  };
  const fs::path page = dir / "annotated.pdf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(page, std::ios::binary | std::ios::trunc) << AnnotatedPage(c.annotation);
    for (const char* dpi : {"72", "150"}) {
      SCOPED_TRACE(dpi);
      ProcessResult gpu = RenderCountingRoutes(page, {"--dpi", dpi}, dir);
      if (gpu.err.find("no OpenGL ES 2") != std::string::npos) GTEST_SKIP() << gpu.err;
      ASSERT_EQ(gpu.exit_code, 0) << gpu.err;
      const Routes routes = RouteCounts(gpu.err);
      EXPECT_EQ(routes.triangulations, c.triangulations) << gpu.err;
      EXPECT_EQ(routes.strokes, c.strokes) << gpu.err;
      ASSERT_EQ(RunProcess({MiraPath(), "render", page.string(), "--dpi", dpi, "-o", (dir / "c.ppm").string()}).exit_code,
                0);
      const Ppm g = ReadPpm(dir / "g.ppm"), cpu = ReadPpm(dir / "c.ppm");
      ASSERT_EQ(g.bytes.size(), cpu.bytes.size());
      // The annotation was drawn: far more ink than the content's square alone.
      EXPECT_GT(Compare(cpu.bytes, g.bytes).dark, 3u * 60 * 60) << "the annotation was drawn";
      const AwayFromEdges away = CompareAwayFromEdges(cpu, g);
      EXPECT_GE(static_cast<double>(away.within), 0.99 * static_cast<double>(away.outside));
      EXPECT_EQ(away.far, 0u);
      EXPECT_LE(MeanDifference(cpu, g), 1.5);
    }
    ProcessResult bare = RenderCountingRoutes(page, {"--no-annotations"}, dir);
    ASSERT_EQ(bare.exit_code, 0) << bare.err;
    EXPECT_EQ(RouteCounts(bare.err).triangulations, 0) << bare.err;
    EXPECT_EQ(RouteCounts(bare.err).strokes, 0) << bare.err;
  }
  fs::remove_all(dir);
}

// Glyphs of a few hundred pixels go into the glyph atlas whole; glyphs as large as the atlas are cut
// to the page and drawn one at a time, the atlas emptied after each; text after them still draws.
TEST(GpuRenderCommand, LargeGlyphsStayOnTheGpu) {
  const fs::path dir = TempDir();
  const fs::path page = dir / "large.pdf";
  std::ofstream(page, std::ios::binary) << PdfBuilder::Pages(
      {"BT /F1 900 Tf 20 100 Td (WA) Tj ET 0 0 1 rg BT /F1 2400 Tf -300 -400 Td (OQ) Tj ET "
       "1 0 0 rg BT /F1 40 Tf 30 40 Td (small text after) Tj ET"},
      kFont);
  for (const char* dpi : {"72", "150"}) {
    SCOPED_TRACE(dpi);
    Ppm g, cpu;
    ASSERT_NO_FATAL_FAILURE(RenderOnBoth(page, dpi, dir, g, cpu));
    if (IsSkipped()) return;
    EXPECT_GT(Compare(g.bytes, cpu.bytes).dark, g.bytes.size() / 10) << "the glyphs were drawn";
    EXPECT_GE(WithinAwayFromEdges(cpu, g), 0.99);
  }
  fs::remove_all(dir);
}

// Text too large for the shared glyph caches takes a cache of its own per run of text, which goes
// with the run; the next run's cache may have the same address. Runs of the same letters at
// growing sizes each show their own glyphs, not those of an earlier size.
TEST(GpuRenderCommand, EachRunOfLargeTextShowsItsOwnGlyphs) {
  const fs::path dir = TempDir();
  const fs::path page = dir / "sizes.pdf";
  std::string content;
  for (int i = 0; i < 6; ++i)
    content += "BT /F1 " + std::to_string(150 + 25 * i) + " Tf 20 " + std::to_string(740 - 125 * i) +
               " Td (aeo) Tj ET\n";
  std::ofstream(page, std::ios::binary) << PdfBuilder::Pages({content}, kFont);
  ProcessResult gpu =
      RunProcess({MiraPath(), "render", page.string(), "--dpi", "100", "--gpu-strict", "-o", (dir / "g.ppm").string()});
  if (gpu.err.find("no OpenGL ES 2") != std::string::npos) GTEST_SKIP() << gpu.err;
  ASSERT_EQ(gpu.exit_code, 0) << gpu.err;
  ASSERT_EQ(RunProcess({MiraPath(), "render", page.string(), "--dpi", "100", "-o", (dir / "c.ppm").string()}).exit_code,
            0);
  const Ppm g = ReadPpm(dir / "g.ppm"), cpu = ReadPpm(dir / "c.ppm");
  ASSERT_EQ(g.bytes.size(), cpu.bytes.size());
  EXPECT_GE(WithinAwayFromEdges(cpu, g), 0.99);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mira::testkit
