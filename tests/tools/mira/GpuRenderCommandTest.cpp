// `mira render --gpu`: pages the GPU path draws, pages that fall back to the CPU with the reason,
// and --gpu-strict stopping at the first fallback.
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

fs::path TempDir() {
  fs::path d = fs::temp_directory_path() / ("mira-gpu-render-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
    const std::string a = ReadFile(dir / "gpu.ppm"), b = ReadFile(dir / "cpu.ppm");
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
    if (first.empty()) first = ReadFile(out);
    EXPECT_EQ(ReadFile(out), first) << workers << " workers";
  }

  // A shading is not drawn on the GPU: the page is drawn on the CPU, the reason told.
  ProcessResult fallback = RunProcess({MiraPath(), "render", path.string(), "--gpu", "-o", (dir / "p.ppm").string()});
  EXPECT_EQ(fallback.exit_code, 0) << fallback.err;
  EXPECT_NE(fallback.err.find("CPU fallback triggered for page 1: "), std::string::npos) << fallback.err;
  ProcessResult reference = RunProcess({MiraPath(), "render", path.string(), "-o", (dir / "q.ppm").string()});
  EXPECT_EQ(ReadFile(dir / "p.ppm"), ReadFile(dir / "q.ppm"));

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
  const std::string data = ReadFile(path);
  int max = 0, used = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &max, &used) != 3) return p;
  p.bytes = data.substr(static_cast<size_t>(used) + 1);
  return p;
}

// Hairlines (width 0) drawn on the GPU leave one device pixel of ink across their centre line,
// within a quarter pixel, and lie within half a pixel of the CPU's hairlines.
TEST(GpuRenderCommand, HairlinesAreOnePixelWideAndFollowTheCpu) {
  const fs::path dir = TempDir();
  const fs::path page = dir / "hair.pdf";
  std::ofstream(page, std::ios::binary) << PdfBuilder::Pages(
      {"0 w 20 700 m 580 700 l S 20 600.3 m 580 600.3 l S 20 500.5 m 580 501.5 l S 20 400 m 580 420 l S"});
  ProcessResult gpu = RunProcess({MiraPath(), "render", page.string(), "--gpu", "-o", (dir / "g.ppm").string()});
  ASSERT_EQ(gpu.exit_code, 0) << gpu.err;
  if (gpu.err.find("no OpenGL ES 2") != std::string::npos) GTEST_SKIP() << gpu.err;
  EXPECT_EQ(gpu.err.find("CPU fallback"), std::string::npos) << gpu.err;
  ASSERT_EQ(RunProcess({MiraPath(), "render", page.string(), "-o", (dir / "c.ppm").string()}).exit_code, 0);
  const Ppm g = ReadPpm(dir / "g.ppm"), c = ReadPpm(dir / "c.ppm");
  ASSERT_GT(g.width, 0);
  ASSERT_EQ(g.width, c.width);
  // Each line, at a few columns: the ink and its centre in a window of rows around the line.
  for (double userY : {700.0, 600.3, 501.0, 410.0}) {
    for (int x : {100, 200, 300, 400, 500}) {
      const int centre = static_cast<int>(g.height - userY);
      double inkG = 0, inkC = 0, sumG = 0, sumC = 0;
      for (int y = centre - 12; y <= centre + 12; ++y) {
        const double a = (255 - g.at(x, y)) / 255.0, b = (255 - c.at(x, y)) / 255.0;
        inkG += a, inkC += b, sumG += a * y, sumC += b * y;
      }
      SCOPED_TRACE(::testing::Message() << "line at " << userY << ", column " << x);
      EXPECT_NEAR(inkG, 1.0, 0.25);
      ASSERT_GT(inkC, 0.0);
      EXPECT_NEAR(sumG / inkG, sumC / inkC, 0.5);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mira::testkit
