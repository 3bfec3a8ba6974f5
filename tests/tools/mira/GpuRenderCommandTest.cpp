// `mira render --gpu`: pages the GPU path draws, pages that fall back to the CPU with the reason,
// and --gpu-strict stopping at the first fallback.
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mira::testkit
