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

TEST(GpuRenderCommand, DrawsTextOnTheGpuAndFallsBackForPaths) {
  const fs::path dir = TempDir();
  const fs::path text = dir / "text.pdf", path = dir / "path.pdf";
  std::ofstream(text, std::ios::binary) << PdfBuilder::Pages(
      {"BT /F1 36 Tf 40 700 Td (Gpu text) Tj ET 1 0 0 rg BT /F1 20 Tf 40 600 Td (red) Tj ET"}, kFont);
  std::ofstream(path, std::ios::binary) << PdfBuilder::Pages({"0 0 1 rg 10 10 100 100 re f"});

  ProcessResult gpu = RunProcess({MiraPath(), "render", text.string(), "--gpu", "-o", (dir / "gpu.ppm").string()});
  ASSERT_EQ(gpu.exit_code, 0) << gpu.err;
  if (gpu.err.find("no OpenGL ES 2") != std::string::npos) GTEST_SKIP() << gpu.err;
  EXPECT_EQ(gpu.err.find("CPU fallback"), std::string::npos) << gpu.err;
  ProcessResult cpu = RunProcess({MiraPath(), "render", text.string(), "-o", (dir / "cpu.ppm").string()});
  ASSERT_EQ(cpu.exit_code, 0) << cpu.err;
  const std::string a = ReadFile(dir / "gpu.ppm"), b = ReadFile(dir / "cpu.ppm");
  ASSERT_EQ(a.size(), b.size());
  size_t differing = 0, dark = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
    if (d > 2) ++differing;
    if (static_cast<unsigned char>(a[i]) < 100) ++dark;
  }
  EXPECT_GT(dark, 1000u) << "the text was drawn";
  EXPECT_LT(differing, a.size() / 1000) << "the GPU page matches the CPU page";

  // A filled path is not drawn on the GPU: the page is drawn on the CPU, the reason told.
  ProcessResult fallback = RunProcess({MiraPath(), "render", path.string(), "--gpu", "-o", (dir / "p.ppm").string()});
  EXPECT_EQ(fallback.exit_code, 0) << fallback.err;
  EXPECT_NE(fallback.err.find("CPU fallback triggered for page 1: paths not yet on the GPU"), std::string::npos)
      << fallback.err;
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
