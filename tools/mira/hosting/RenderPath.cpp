#include "hosting/RenderPath.h"

#include <dlfcn.h>
#include <EGL/egl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "GpuPage.h"
#include "platform/gles/EglContext.h"
#include "platform/foundation/FileManager.h"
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

// ---- The kept outcome of a failed check ----
//
// The automatic choice's check makes a context and draws its page twice at every start. Where it
// failed, the outcome is kept in the caches folder together with a stamp of what it depends on:
// this program, the EGL and OpenGL ES libraries and drivers, the GPU devices and the environment
// that steers them. Later starts with the same stamp take CPU tiles
// without checking; any change runs the check again. A pass is never kept: a stale pass would draw
// pages wrongly, a stale failure only costs speed.

namespace fs = std::filesystem;

extern "C" char** environ;

void StampFile(std::ostringstream& stamp, const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  const auto time = ec ? fs::file_time_type() : fs::last_write_time(path, ec);
  stamp << path.string() << ' ' << (ec ? 0 : size) << ' ' << time.time_since_epoch().count() << '\n';
}

// The files of `dir` whose names start with one of `prefixes` (every file when none is given), in
// name order.
void StampFolder(std::ostringstream& stamp, const fs::path& dir, std::initializer_list<std::string_view> prefixes = {}) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    bool wanted = prefixes.size() == 0;
    for (const std::string_view prefix : prefixes) wanted = wanted || name.rfind(prefix, 0) == 0;
    if (wanted) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) StampFile(stamp, file);
}

std::string ReadSmallFile(const fs::path& path) {
  std::ifstream in(path);
  std::string text(256, '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  return text;
}

uint64_t Fnv1a(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string CheckStamp() {
  std::ostringstream stamp;
  std::error_code ec;
  StampFile(stamp, fs::read_symlink("/proc/self/exe", ec));
  // The EGL library this program is linked with, the vendor libraries and drivers beside it.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&eglGetDisplay), &info) && info.dli_fname) {
    const fs::path libraries = fs::weakly_canonical(fs::path(info.dli_fname), ec).parent_path();
    StampFolder(stamp, libraries, {"libEGL", "libGLES", "libGLdispatch", "libglapi", "libgbm", "libgallium", "libLLVM",
                                   "libdrm", "libvulkan"});
    StampFolder(stamp, libraries / "dri");
  }
  for (const char* vendors : {"/usr/share/glvnd/egl_vendor.d", "/etc/glvnd/egl_vendor.d"}) StampFolder(stamp, vendors);
  // The devices, and which GPU each is.
  StampFolder(stamp, "/dev/dri");
  for (fs::directory_iterator it("/sys/class/drm", ec), end; !ec && it != end; it.increment(ec))
    for (const char* id : {"vendor", "device"}) stamp << ReadSmallFile(it->path() / "device" / id);
  // The environment the loaders and drivers read (the display's name is left out: the devices say
  // which GPU draws).
  std::vector<std::string> variables;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view v(*e);
    for (const std::string_view prefix : {"__EGL", "__GL", "EGL_", "MESA_", "LIBGL_", "GALLIUM_", "LP_", "GBM_", "DRI_",
                                         "SDL_VIDEO"})
      if (v.rfind(prefix, 0) == 0) {
        variables.emplace_back(v);
        break;
      }
  }
  std::sort(variables.begin(), variables.end());
  for (const std::string& v : variables) stamp << v << '\n';
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Fnv1a(stamp.str())));
  return hex;
}

// One file per program: `mira view` and `mira app` are separate programs with stamps of their own.
fs::path KeptCheckPath() {
  std::error_code ec;
  const std::string program = fs::read_symlink("/proc/self/exe", ec).filename().string();
  return fs::path(platform::FileManager::cachesDirectory()) / ("gpu-check-" + (program.empty() ? "mira" : program));
}

// Why the check failed before under the same stamp, if it did.
std::optional<std::string> KeptFailure(const std::string& stamp) {
  std::ifstream in(KeptCheckPath());
  std::string kept, why;
  if (!std::getline(in, kept) || kept != stamp || !std::getline(in, why) || why.empty() || why.size() > 1000)
    return std::nullopt;
  return why;
}

void KeepFailure(const std::string& stamp, const std::string& why) {
  const fs::path path = KeptCheckPath();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path part = path.string() + "." + std::to_string(::getpid());
  {
    std::ofstream out(part, std::ios::trunc);
    out << stamp << '\n' << why << '\n';
    if (!out.flush()) {
      fs::remove(part, ec);
      return;
    }
  }
  fs::rename(part, path, ec);
  if (ec) fs::remove(part, ec);
}

// ---- Whether a GPU would draw ----
//
// A machine without a GPU device has only a software rasteriser behind EGL, which draws the GPU
// path on the processors the CPU tiles use, slower and with more memory: the automatic choice
// takes CPU tiles there without opening EGL. The devices are the DRM render nodes of the DRI
// folder; MIRA_DRI_DIR names another folder, for tests of both sides on one machine.

bool HasGpuDevice() {
  const char* seam = std::getenv("MIRA_DRI_DIR");
  const fs::path dir = seam && *seam ? fs::path(seam) : fs::path("/dev/dri");
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

// The name of the GL renderer when it is a software rasteriser (a device whose driver is missing,
// or a driver told to draw in software), made known by a context of its own before the check.
std::optional<std::string> SoftwareRenderer() {
  const std::shared_ptr<::gles::Display> display = ::gles::Display::shared();
  if (!display) return std::nullopt;
  std::string name = display->rendererName();
  if (!::gles::IsSoftwareRenderer(name)) return std::nullopt;
  return name;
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
  } else if (asked == RenderPath::kAuto) {
    // Automatically the window keeps CPU tiles without a word: a person can do nothing about it at
    // every start. The frame trace says why. Without a GPU device, or on a software rasteriser,
    // the check is not run. A page that drew differently is kept (a context that could not be made
    // may be a passing shortage, and is tried again).
    if (!HasGpuDevice()) {
      why = "no GPU device";
    } else {
      const std::string stamp = CheckStamp();
      if (const auto kept = KeptFailure(stamp)) {
        why = *kept + ", found at an earlier start";
      } else if (const auto software = SoftwareRenderer()) {
        why = "software renderer " + *software;
      } else {
        const GpuCheck check = GpuSelfCheck(why);
        gpu = check == GpuCheck::kPassed;
        if (check == GpuCheck::kDiffers) KeepFailure(stamp, why);
      }
    }
  } else {
    // Asked for: taken whatever the check says, unless no context can be made.
    const GpuCheck check = GpuSelfCheck(why);
    gpu = check != GpuCheck::kNoContext;
    if (!gpu) std::fprintf(stderr, "mira: --gpu: %s; the pages are drawn on CPU tiles\n", why.c_str());
    if (check == GpuCheck::kDiffers) std::fprintf(stderr, "mira: --gpu: %s; the pages are drawn on the GPU as asked\n", why.c_str());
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
