#include "hosting/RenderPath.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "GpuPage.h"
#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "talvoreader/iOS/MiraApp.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace mira::hosting {

namespace render = velloria::pdf::render;

namespace {

// The check's page, 96 points square: fills and strokes of curves in the three device families, a
// translucent fill over them, a thin line, a small image drawn large and a tiled pattern, which
// between them reach the GPU's path, colour, blending, stroking, image and pattern programs (the
// pages a person reads have all of these).
constexpr std::string_view kCheckContent =
    "1 0 0 rg 8 8 40 40 re f\n"
    "0 0.5 1 rg 48 30 m 70 90 90 10 88 60 c f\n"
    "0.3 g 4 w 10 80 m 40 60 60 95 90 70 c S\n"
    "0 1 0 0.2 k 20 20 m 50 5 l 35 45 l h f\n"
    "/G gs 0 0 1 rg 30 30 50 30 re f\n"
    "0.5 w 0 0 0 RG 5 5 m 91 91 l S\n"
    "q 24 0 0 24 66 66 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x20\x90\xe0\x50 EI Q\n"
    "/Pattern cs /P scn 60 6 30 20 re f\n";
constexpr std::string_view kCheckPattern = "0.8 0.2 0.1 rg 0 0 3 3 re f 0 0 1 rg 3 3 3 3 re f\n";

std::string CheckDocument() {
  const std::string content(kCheckContent);
  const std::string pattern(kCheckPattern);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 96 96] /Contents 4 0 R /Resources << /ExtGState << /G << "
      "/ca 0.5 >> >> /Pattern << /P 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 6 6] /XStep 6 /YStep 6 /Resources << >> /Length " +
          std::to_string(pattern.size()) + " >>\nstream\n" + pattern + "endstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace

bool ParseRenderPath(bool cpu, bool gpu, RenderPath& path, std::string& error) {
  if (cpu && gpu) {
    error = "--cpu and --gpu exclude each other";
    return false;
  }
  path = cpu ? RenderPath::kCpu : gpu ? RenderPath::kGpu : RenderPath::kAuto;
  return true;
}

GpuCheck GpuSelfCheck(std::string& why) {
  std::unique_ptr<GpuPageRenderer> gpu = GpuPageRenderer::Create(why);
  if (!gpu) return GpuCheck::kNoContext;
  try {
    velloria::ThreadLocalStoreScope threadStore;
    auto store = std::make_shared<velloria::pdf::store::Store>(velloria::data_io::MakeMemoryStore(CheckDocument()));
    render::DocumentRecord record(store);
    const float box[4] = {0, 0, 96, 96};
    int32_t w = 0, h = 0;
    const render::Matrix m = render::PageMatrix(box, 0, 2.0f, w, h);
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    std::vector<uint8_t> cpu(rowBytes * static_cast<size_t>(h), 255), drawn(cpu.size(), 255);
    render::PaintClient cpuClient, gpuClient;
    render::DrawPageIntoPixels(&cpuClient, record, 0, m, cpu.data(), w, h, static_cast<uint32_t>(rowBytes), false);
    gpu->Draw(&gpuClient, record, 0, m, w, h, drawn.data(), rowBytes);
    const auto a = platform::Image::fromRows(drawn, w, h, rowBytes, platform::PixelFormat::BGRX);
    const auto b = platform::Image::fromRows(cpu, w, h, rowBytes, platform::PixelFormat::BGRX);
    // The two rasterisers anti-alias edges differently, and the check page is mostly edges: it is
    // held to the rule GPU pages are held to against CPU pages.
    const platform::DrawingAgreement result = platform::CompareDrawings(*a, *b);
    if (!result.agrees) {
      why = "the check page drawn on the GPU differs from the CPU drawing (" + result.message + ")";
      return GpuCheck::kDiffers;
    }
  } catch (const std::exception& e) {
    why = std::string("the check page cannot be drawn on the GPU (") + e.what() + ")";
    return GpuCheck::kDiffers;
  } catch (const velloria::error& e) {
    why = "the check page cannot be drawn on the GPU (engine error " + std::to_string(e.code) + ")";
    return GpuCheck::kDiffers;
  }
  return GpuCheck::kPassed;
}

bool ChooseRenderPath(RenderPath asked, bool window) {
  const char* trace = std::getenv("MIRA_TRACE_FRAMES");
  const bool tracing = trace && std::strcmp(trace, "1") == 0;
  bool gpu = false;
  std::string why;
  if (asked == RenderPath::kCpu) {
    why = "--cpu";
  } else if (asked == RenderPath::kAuto && !window) {
    why = "no window";
  } else {
    const GpuCheck check = GpuSelfCheck(why);
    if (asked == RenderPath::kGpu) {
      // Asked for: taken whatever the check says, unless no context can be made.
      gpu = check != GpuCheck::kNoContext;
      if (!gpu) std::fprintf(stderr, "mira: --gpu: %s; the pages are drawn on CPU tiles\n", why.c_str());
      if (check == GpuCheck::kDiffers) std::fprintf(stderr, "mira: --gpu: %s; the pages are drawn on the GPU as asked\n", why.c_str());
    } else {
      // Automatically the window keeps CPU tiles without a word: a person can do nothing about it
      // at every start. The frame trace says why.
      gpu = check == GpuCheck::kPassed;
    }
  }
  if (tracing) {
    if (gpu)
      std::fprintf(stderr, "trace: render path gpu\n");
    else
      std::fprintf(stderr, "trace: render path cpu (%s)\n", why.c_str());
  }
  talvoreader::MiraApp::setGPURenderingChoice(gpu);
  return gpu;
}

}  // namespace mira::hosting
