// mira render: draws pages into BGRX (or gray) pixels over white paper and writes PNG or PPM.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "GpuPage.h"
#include "DocumentSecurity.h"
#include "LayerDocument.h"
#include "OpenDocument.h"
#include "OutputFile.h"
#include "RenderOutput.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/TessRouteCounts.h"
#include "velloria/imaging_text/GlyphJobs.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/AnnotationDrawing.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/JPXImageStream.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/pdf/render/RenderEvents.h"
#include "velloria/pdf/render/RenderingEventLog.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/Logging.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/WorkerPool.h"

namespace mira {
namespace {

namespace render = velloria::pdf::render;
namespace store = velloria::pdf::store;
namespace document = velloria::pdf::document;

constexpr const char* kUsage =
    "mira render [--password PW|--password-file F] FILE [--page N|--pages A-B|--all] [--dpi D] [--gray]\n"
    "  [--no-annotations] [--threads N] [--force] -o OUT.png|OUT.ppm|OUT.pgm\n"
    "  OUT may hold %d for the page number (needed when more than one page is drawn); a read-only OUT\n"
    "  is replaced only with --force. Pages of a range past the end are left out with a warning.\n"
    "  Annotations are drawn from their appearances unless --no-annotations is given.\n"
    "  --threads N draws each page as bands on N threads (default: one per processor core); the\n"
    "  pixels are the same for every N.\n"
    "mira render ... --view single|continuous [--tile PX]\n"
    "  paints through the document layer's renderer as the reader shows pages: single draws each\n"
    "  page as its own image; continuous stacks every page into one image with the page gap, border\n"
    "  and shadow. --tile PX paints in square tiles of PX pixels.\n"
    "mira render ... --gpu [--gpu-strict]\n"
    "  draws the page and its annotations through OpenGL ES 2. A page the GPU path cannot draw is\n"
    "  drawn on the CPU after \"CPU fallback triggered for page N: <why>\" on standard error; with\n"
    "  --gpu-strict the command stops there and exits 1.";

// Drawing threads at most.
constexpr long kMaxThreads = 256;

// 1 GiB of pixels at most for a page held whole.
constexpr uint64_t kMaxPageBytes = uint64_t{1} << 30;
// 4 GiB at most for a page drawn on the CPU, which goes to its file band by band and is never held
// whole.
constexpr uint64_t kMaxBandedPageBytes = uint64_t{4} << 30;

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

// A page raster over white paper. Allocated with malloc, so that a raster the memory cannot hold
// is a refusal the caller reports (and the next page is still tried), never an abort.
// The buffer is kept from page to page and grows only when a page needs more. A large one lies on
// huge-page boundaries and asks for huge pages: filling it then takes a fault per 2 MB rather
// than one per 4 KB page, which costs more than the fill itself.
class PixelBuffer {
 public:
  ~PixelBuffer() { std::free(data_); }
  bool Allocate(size_t bytes) {
    if (bytes > capacity_ || !data_) {
      std::free(data_);
      capacity_ = 0;
      data_ = render::AllocatePixelMemory(bytes);
      if (!data_) return false;
      capacity_ = bytes;
    }
    std::memset(data_, 255, bytes);
    return true;
  }
  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

// Hands finished bands to the file.
class WriterSink final : public render::BandSink {
 public:
  explicit WriterSink(PageImageWriter& writer) : writer_(writer) {}
  void TakeRows(int32_t y0, int32_t y1, const uint8_t* rows, uint32_t rowBytes) override {
    writer_.WriteRows(rows, rowBytes, y1 - y0);
  }
  uint32_t PrepareRows(uint8_t* rows, uint32_t rowBytes, int32_t count) override {
    return static_cast<uint32_t>(writer_.PackRows(rows, rowBytes, count));
  }

 private:
  PageImageWriter& writer_;
};

// Keeps what a drawing on another thread tells its client, for the page's own client on the main
// thread, in order.
class RecordingClient final : public render::PaintClient {
 public:
  void CheckProgress() override {}
  void DrawingFinished(const velloria::error* e) override {
    calls_.push_back({true, {}, e ? std::optional<velloria::error>(*e) : std::nullopt});
  }
  void ReportEvent(int32_t a, int32_t b, int32_t c) override { calls_.push_back({false, {a, b, c}, std::nullopt}); }
  void Replay(render::PaintClient& to) const {
    for (const Call& c : calls_) {
      if (c.finished) {
        to.DrawingFinished(c.failure ? &*c.failure : nullptr);
      } else {
        to.ReportEvent(c.event[0], c.event[1], c.event[2]);
      }
    }
  }

 private:
  struct Call {
    bool finished;
    std::array<int32_t, 3> event;
    std::optional<velloria::error> failure;
  };
  std::vector<Call> calls_;
};

// A page drawn ahead on a worker thread, straight into its file.
struct PageDrawnAhead {
  bool streamed = false;  // drawn whole and handed to the file; else left to the main thread
  std::string error;      // why the file could not be written
  int32_t width = 0, height = 0;
  RecordingClient told;
};

// The band buffers' budget on one thread (side by side, BandStream's own smaller one).
constexpr size_t kBandBudget = size_t{40} << 20;

// Pages up to this size are drawn side by side, each whole on one thread; larger ones one at a
// time, each in bands on every thread.
constexpr size_t kSideBySidePageBytes = size_t{16} << 20;

struct Size {
  int32_t width, height;
  size_t rowBytes;
};

// What a rendering event left undrawn, for the user.
const char* DescribeRenderingEvent(int32_t a, int32_t b, int32_t c) {
  const int32_t e[3] = {a, b, c};
  auto is = [&](const int32_t (&k)[3]) { return e[0] == k[0] && e[1] == k[1] && e[2] == k[2]; };
  if (is(render::kEventUnsupportedImage)) return "an image is damaged, unsupported or too large and was left out";
  if (is(render::kEventShadingNotDrawn)) return "a shading could not be drawn";
  if (is(render::kEventJpeg2000ColorSpace)) return "a JPEG 2000 image's colour space is not supported";
  if (is(render::kEventUnusableFont)) return "a font could not be used; its text was left out";
  if (is(render::kEventTextWithoutFont)) return "text shown without a font was left out";
  if (is(render::kEventSelfDrawing)) return "an object that draws itself (or nests too deeply) was left out";
  if (is(render::kEventUnusableXObject)) return "an unusable object (XObject) was left out";
  if (is(render::kEventFunctionFailed)) return "a calculator function failed for some of its input";
  return "a part of the page could not be drawn";
}

// Records the outcome of one page.
class RenderClient final : public render::PaintClient {
 public:
  RenderClient(render::RenderingEventLog& events, const std::string& path, int32_t pageNumber)
      : events_(events), path_(path), page_(pageNumber) {}
  void DrawingFinished(const velloria::error* e) override {
    if (e) failure = *e;
  }
  // Each rendering event is told once per document: its record (with the engine's code) in the
  // engine's log; an error also on standard error, in words, naming the file and the page. An
  // informational message (an "M_" code, such as an ICC-based colour space met) stays in the log.
  void ReportEvent(int32_t a, int32_t b, int32_t c) override {
    if (!events_.ReportEvent(a, b, c, page_)) return;
    const std::string& message = events_.errors().back();
    velloria::LogFlow("mira render: %s", message.c_str());
    if (message.rfind("M_", 0) != 0)
      std::fprintf(stderr, "mira render: %s: page %d: %s\n", path_.c_str(), page_, DescribeRenderingEvent(a, b, c));
  }
  std::optional<velloria::error> failure;

 private:
  render::RenderingEventLog& events_;
  const std::string& path_;
  int32_t page_;
};

struct ViewOptions {
  bool continuous = false;
  int32_t tile = 0;
  double dpi = 72.0;
  bool gray = false;
  bool annotations = true;
  bool force = false;
  bool all = false;
  long first = 1, last = 1;
};

// A device size in whole pixels: an edge within a hundredth of a pixel of a boundary opens none.
int32_t DevicePixels(double v) {
  const double c = std::ceil(v - 0.01);
  return static_cast<int32_t>(c < 1 ? 1 : c > 1e6 ? 1e6 : c);
}

// Paints the area (0, 0)-(w, h) of the view, whole or in square tiles.
void PaintView(zqdoc::Renderer& renderer, const zqdoc::Matrix& navigation, vellodoc::HeadlessSurface& surface,
               int32_t page, int flags, int32_t tile) {
  const int32_t w = surface.width(), h = surface.height();
  const int32_t step = tile > 0 ? tile : std::max(w, h);
  for (int32_t y = 0; y < h; y += step)
    for (int32_t x = 0; x < w; x += step)
      renderer.paint(navigation, x, y, std::min(w, x + step), std::min(h, y + step), &surface, page, flags);
}

// Writes the surface; false after reporting a failure.
bool WriteView(vellodoc::HeadlessSurface& surface, const std::string& outPath, bool force, bool gray) {
  RenderedPixels p{surface.width(), surface.height(), gray ? 1 : 4, surface.rowBytes(), surface.data()};
  std::string err;
  if (std::string why; !OutputMayBeReplaced(outPath, force, why))
    err = why;
  else
    err = WriteThroughTemporary(outPath, [&](const std::string& temp) { return WriteRenderedPage(temp, p, outPath); });
  if (!err.empty()) {
    Fail("render", kExitFailed, outPath + ": cannot write: " + err);
    return false;
  }
  return true;
}

// `mira render --view`: the pages painted through the document layer's renderer.
int RunView(const std::string& path, const std::optional<std::string>& password, const std::string& out,
            const ViewOptions& o) {
  LayerDocument doc("render", path, password);
  if (!doc.ok()) return doc.exit_code();
  auto& document = static_cast<vellodoc::PDFDocument&>(doc.document());
  const int32_t count = document.getIntPageCount();
  if (count < 1) return Fail("render", kExitFailed, path + ": the document has no pages");
  long first = o.all ? 1 : o.first, last = o.all ? count : o.last;
  if (first > count) {
    return Fail("render", kExitFailed, path + ": page " + std::to_string(first) + " does not exist (" +
                                           std::to_string(count) + " pages)");
  }
  if (last > count) {
    std::fprintf(stderr, "mira render: %s: pages %ld-%ld do not exist (%d pages); drawing %s\n", path.c_str(),
                 std::max<long>(first, count + 1L), last, count,
                 first == count ? ("page " + std::to_string(count)).c_str()
                                : ("pages " + std::to_string(first) + "-" + std::to_string(count)).c_str());
    last = count;
  }
  if (std::string why = PageOutputIsInput(out, o.continuous ? 1 : first, o.continuous ? 1 : last, path); !why.empty())
    return Fail("render", kExitUsage, why);
  vellodoc::HeadlessRendererClient client;
  zqdoc::Renderer* made = document.createRenderer(&client);
  if (!made) return Fail("render", kExitFailed, path + ": no renderer for the document");
  struct Release {
    zqdoc::Renderer* r;
    ~Release() { r->release(); }
  } release{made};
  auto& renderer = *static_cast<vellodoc::PDFRenderer*>(made);
  const double s = o.dpi / 72.0;
  renderer.setEnvironmentMatrix(zqdoc::Matrix{s, 0, 0, s, 0, 0});
  const int flags = zqdoc::kPaintPage | (o.annotations ? zqdoc::kPaintOverlay : 0);
  const int layout = o.gray ? 0 : 514;
  const uint64_t bpp = o.gray ? 1 : 4;
  // Reports what the renderer told its client since the last call.
  size_t told = 0;
  auto tell = [&] {
    for (; told < client.errors().size(); ++told) {
      const std::string& text = client.errors()[told];
      velloria::LogFlow("mira render: %s", text.c_str());
      if (text.rfind("M_", 0) == 0) continue;
      // The event's triple ends the record ("..., a, b, c").
      int a = 0, b = 0, c = 0;
      const size_t at = text.rfind(' ', text.rfind(',', text.rfind(',') - 1) - 1);
      const bool event = at != std::string::npos && std::sscanf(text.c_str() + at, " %d, %d, %d", &a, &b, &c) == 3;
      std::fprintf(stderr, "mira render: %s: %s\n", path.c_str(),
                   event ? DescribeRenderingEvent(a, b, c) : "a part of the page could not be drawn");
    }
  };
  auto tooLarge = [&](int32_t w, int32_t h) {
    return ((static_cast<uint64_t>(w) * bpp + 3) & ~uint64_t{3}) * static_cast<uint64_t>(h) > kMaxPageBytes;
  };

  if (o.continuous) {
    renderer.setPagingMode(zqdoc::kContinuousMode);
    double naturalW = 0, naturalH = 0;
    renderer.getNaturalSize(&naturalW, &naturalH, nullptr);
    // The column of pages with a page gap of margin on every side, so that borders and shadows show.
    const double margin = renderer.pageDecoration().pageGap;
    const float column[4] = {0, 0, static_cast<float>(naturalW + 2 * margin), static_cast<float>(naturalH + 2 * margin)};
    if (const std::string over = PageOverPixelLimit(column, o.dpi, 1.0f); !over.empty())
      return Fail("render", kExitFailed, path + ": " + over);
    const int32_t w = DevicePixels((naturalW + 2 * margin) * s), h = DevicePixels((naturalH + 2 * margin) * s);
    if (tooLarge(w, h))
      return Fail("render", kExitFailed, path + ": " + std::to_string(w) + "x" + std::to_string(h) +
                                             " pixels is too large to draw (lower --dpi)");
    renderer.setScreenSize(w / s, h / s);
    vellodoc::HeadlessSurface surface(layout, w, h);
    PaintView(renderer, zqdoc::Matrix{1, 0, 0, 1, margin, margin}, surface, -1, flags, o.tile);
    tell();
    const std::string outPath = OutputPathForPage(out, 1);
    if (!WriteView(surface, outPath, o.force, o.gray)) return kExitFailed;
    std::printf("pages: 1-%d\nsize: %dx%d\noutput: %s\n", count, w, h, outPath.c_str());
    return kExitOk;
  }

  int written = 0;
  bool failed = false;
  for (long n = first; n <= last; ++n) {
    const auto page = static_cast<int32_t>(n - 1);
    double pw = 0, ph = 0;
    renderer.getPageSize(&pw, &ph, page);
    const float box[4] = {0, 0, static_cast<float>(pw), static_cast<float>(ph)};
    if (const std::string over = PageOverPixelLimit(box, o.dpi, 1.0f); !over.empty()) {
      std::fprintf(stderr, "mira render: %s: page %ld: %s\n", path.c_str(), n, over.c_str());
      failed = true;
      continue;
    }
    const int32_t w = DevicePixels(pw * s), h = DevicePixels(ph * s);
    if (tooLarge(w, h)) {
      std::fprintf(stderr, "mira render: %s: page %ld: %dx%d pixels is too large to draw (lower --dpi)\n", path.c_str(),
                   n, w, h);
      failed = true;
      continue;
    }
    vellodoc::HeadlessSurface surface(layout, w, h);
    PaintView(renderer, zqdoc::Matrix{}, surface, page, flags, o.tile);
    tell();
    const std::string outPath = OutputPathForPage(out, static_cast<int32_t>(n));
    if (!WriteView(surface, outPath, o.force, o.gray)) {
      failed = true;
      continue;
    }
    ++written;
    std::printf("page: %ld\nsize: %dx%d\noutput: %s\n", n, w, h, outPath.c_str());
  }
  return failed || written == 0 ? kExitFailed : kExitOk;
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"--page", "--pages", "--dpi", "--threads", "-o", "--view", "--tile"}),
            {"--all", "--gray", "--no-annotations", "--force", "--gpu", "--gpu-strict"});
  if (!args.ok()) return UsageError("render", args.error());
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("render", password_error);
  const auto& pos = args.positional();
  if (pos.size() != 1) return UsageError("render", "expected FILE");
  const std::optional<std::string> out = args.value("-o");
  if (!out || out->empty()) return UsageError("render", "-o OUT is required");
  const int selectors = (args.value("--page") ? 1 : 0) + (args.value("--pages") ? 1 : 0) + (args.flag("--all") ? 1 : 0);
  if (selectors > 1) return UsageError("render", "give one of --page, --pages and --all");
  double dpi = 72.0;
  if (auto d = args.value("--dpi")) {
    char* end = nullptr;
    dpi = std::strtod(d->c_str(), &end);
    if (d->empty() || *end != '\0' || !(dpi >= 1.0 && dpi <= 2400.0))
      return UsageError("render", "--dpi takes a resolution from 1 to 2400");
  }
  long threads = static_cast<long>(std::clamp<size_t>(velloria::HardwareConcurrency(), 1, kMaxThreads));
  if (auto t = args.value("--threads")) {
    if (!ParseLong(*t, 1, kMaxThreads, threads))
      return UsageError("render", "--threads takes a count from 1 to " + std::to_string(kMaxThreads));
  }
  long first = 1, last = 1;
  bool all = args.flag("--all");
  if (auto p = args.value("--page")) {
    if (!ParseLong(*p, 1, INT32_MAX, first)) return UsageError("render", "--page takes a page number from 1");
    last = first;
  } else if (auto r = args.value("--pages")) {
    const size_t dash = r->find('-');
    if (dash == std::string::npos || !ParseLong(r->substr(0, dash), 1, INT32_MAX, first) ||
        !ParseLong(r->substr(dash + 1), 1, INT32_MAX, last) || last < first)
      return UsageError("render", "--pages takes a range A-B with 1 <= A <= B");
  }
  if (!EndsWithNoCase(*out, ".png") && !EndsWithNoCase(*out, ".ppm") && !EndsWithNoCase(*out, ".pgm"))
    return UsageError("render", "OUT must end in .png, .ppm or .pgm");
  if (last > first && out->find("%d") == std::string::npos)
    return UsageError("render", "OUT must hold %d when more than one page is drawn");
  const bool force = args.flag("--force");
  const std::string& path = pos[0];
  // The output folder is checked before anything is drawn.
  if (std::string why = OutputIsInput(OutputPathForPage(*out, static_cast<int32_t>(first)), path); !why.empty())
    return Fail("render", kExitUsage, why);
  if (std::string why; !OutputMayBeReplaced(OutputPathForPage(*out, static_cast<int32_t>(first)), force, why))
    return Fail("render", kExitFailed, "cannot write: " + why);
  const bool gray = args.flag("--gray");
  const bool annotations = !args.flag("--no-annotations");
  if (args.value("--tile") && !args.value("--view")) return UsageError("render", "--tile needs --view");
  const bool gpuStrict = args.flag("--gpu-strict");
  const bool useGpu = args.flag("--gpu") || gpuStrict;
  if (useGpu && (args.value("--view") || gray))
    return UsageError("render", "--gpu draws single pages in colour (no --view, no --gray)");
  if (const std::optional<std::string> view = args.value("--view")) {
    ViewOptions o;
    if (*view == "continuous") {
      o.continuous = true;
      if (selectors > 0) return UsageError("render", "--view continuous draws every page into one image");
    } else if (*view != "single") {
      return UsageError("render", "--view takes single or continuous");
    }
    if (auto t = args.value("--tile")) {
      long tile = 0;
      if (!ParseLong(*t, 1, 65536, tile)) return UsageError("render", "--tile takes a size from 1 to 65536 pixels");
      o.tile = static_cast<int32_t>(tile);
    }
    o.dpi = dpi;
    o.gray = gray;
    o.annotations = annotations;
    o.force = force;
    o.all = all || o.continuous;
    o.first = first;
    o.last = last;
    return RunView(path, password, *out, o);
  }
  // MIRA_WORKER_THREADS sets how many threads rasterise glyphs (0 or 1: the drawing thread alone).
  if (const char* workers = std::getenv("MIRA_WORKER_THREADS")) {
    long n = 0;
    if (!ParseLong(workers, 0, 256, n)) return UsageError("render", "MIRA_WORKER_THREADS takes a count from 0 to 256");
    velloria::imaging_model::SetGlyphWorkerCount(n <= 1 ? 0 : static_cast<size_t>(n));
  }
  // JPEG 2000 images decode on as many threads as the pages are drawn with.
  velloria::pdf::render::SetJPXDecodeThreads(static_cast<size_t>(threads));

#if defined(__GLIBC__)
  // Each band's group rasters are taken and given back band after band: kept in the heap rather than
  // mapped afresh, they are not faulted in and cleared by the system again for every band.
  ::mallopt(M_MMAP_THRESHOLD, 512 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1024 << 20);
#endif
  // The engine scope comes first: opening may repair the file, and the scan's reads then run on
  // this thread's engine state instead of building it again for every block.
  EngineScope engine;
  velloria::ThreadLocalStoreScope threadStore;
  OpenedDocument doc = OpenDocument(path);
  if (!doc.store) return Fail("render", doc.exit_code, doc.message);
  if (int rc = UnlockDocument(*doc.store, "render", path, password); rc != kExitOk) return rc;
  try {
    int32_t code = velloria::kVellorRuntimeCorruptDataErr;
    int32_t pages = CountPagesRepairingIfNeeded(doc, path, "render", password, code);
    if (pages == kUnlockFailed) return kExitFailed;
    if (pages < 0) return Fail("render", kExitFailed, path + ": " + DescribeEngineError(code));
    render::DocumentRecord record(doc.store);
    const int32_t count = DrawablePageCount(*doc.store, pages);
    if (all) {
      first = 1;
      last = count;
      if (count < 1) return Fail("render", kExitFailed, path + ": the document has no pages");
    }
    if (first > count) {
      return Fail("render", kExitFailed, path + ": page " + std::to_string(first) + " does not exist (" +
                                             std::to_string(count) + " pages)");
    }
    // A range that runs past the end draws the pages that exist, as other page rasterisers do.
    if (last > count) {
      const std::string drawn = first == count ? "page " + std::to_string(count)
                                               : "pages " + std::to_string(first) + "-" + std::to_string(count);
      std::fprintf(stderr, "mira render: %s: pages %ld-%ld do not exist (%d pages); drawing %s\n", path.c_str(),
                   std::max<long>(first, count + 1L), last, count, drawn.c_str());
      last = count;
    }
    if (last > first && out->find("%d") == std::string::npos)
      return UsageError("render", "OUT must hold %d when more than one page is drawn");
    if (std::string why = PageOutputIsInput(*out, first, last, path); !why.empty())
      return Fail("render", kExitUsage, why);

    // The GPU drawing, made once for every page; without one every page falls back.
    std::unique_ptr<GpuPageRenderer> gpuRenderer;
    std::string gpuUnavailable;
    if (useGpu) gpuRenderer = GpuPageRenderer::Create(gpuUnavailable);
    render::RenderingEventLog events(path);
    int written = 0;
    bool failed = false;
    // One pixel buffer for every page: its memory is taken from the system once, not per page.
    PixelBuffer pixels;
    // The band buffers of pages drawn straight into their files, kept from page to page as well.
    // Each band also plays into a group raster of its size, so a band takes about twice its buffer:
    // with this budget a Letter page at 600 dpi takes four bands on one thread and stays well under
    // what a page raster of three bytes a pixel would take; side by side the bands are smaller.
    render::BandStream bands(kBandBudget);
    // The band-drawing threads, kept for every page: started when a page first needs them, so that
    // pages drawn whole on this thread never start them.
    std::optional<threadpool::pool> pool;
    if (threads > 1) pool.emplace(0);
    // Several pages are drawn side by side, each whole on a worker thread and written there; what
    // they tell goes to their clients here, page by page, and the lines are printed in page order.
    std::map<long, std::unique_ptr<PageDrawnAhead>> drawnAhead;
    std::vector<std::unique_ptr<render::BandStream>> sideStreams;
    long scannedTo = first - 1;
    auto drawAhead = [&](long from) {
      struct Chosen {
        long n;
        render::Matrix matrix;
        int32_t w, h;
      };
      std::vector<Chosen> chosen;
      for (long m = from; m <= last && m < from + threads; ++m) {
        scannedTo = m;
        float box[4] = {0, 0, 612, 792};
        int32_t rotation = 0;
        float unit = 1.0f;
        try {
          store::Dictionary page = document::GetPageDictionary(*doc.store, static_cast<int32_t>(m - 1));
          render::GetPageBox(page, box, rotation);
          unit = render::PageUserUnit(page);
        } catch (const velloria::error&) {
          continue;  // told and drawn empty in page order
        }
        int32_t w = 0, h = 0;
        if (!PageOverPixelLimit(box, dpi, unit).empty()) continue;  // refused in page order
        const render::Matrix matrix = render::PageMatrix(box, rotation, static_cast<float>(dpi / 72.0 * unit), w, h);
        const size_t rowBytes = (static_cast<size_t>(w) * (gray ? 1 : 4) + 3) & ~static_cast<size_t>(3);
        if (static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(h) > kSideBySidePageBytes) continue;
        if (std::string why; !OutputMayBeReplaced(OutputPathForPage(*out, static_cast<int32_t>(m)), force, why))
          continue;
        chosen.push_back({m, matrix, w, h});
      }
      // One worker a page: a short range starts no more.
      if (chosen.size() < 2 || !velloria::StartWorkers(*pool, chosen.size())) return;
      // The pages side by side draw into buffers of their own: the page bands' wait unused meanwhile.
      bands.Release();
      while (sideStreams.size() < chosen.size())
        sideStreams.push_back(std::make_unique<render::BandStream>(kSideBySidePageBytes));
      std::vector<std::unique_ptr<PageDrawnAhead>> results;
      std::vector<std::function<void()>> tasks;
      for (size_t i = 0; i < chosen.size(); ++i) {
        results.push_back(std::make_unique<PageDrawnAhead>());
        tasks.push_back([&, i] {
          const Chosen& c = chosen[i];
          PageDrawnAhead& d = *results[i];
          d.width = c.w;
          d.height = c.h;
          const std::string outPath = OutputPathForPage(*out, static_cast<int32_t>(c.n));
          // Pages side by side may share lists (forms, fonts' glyph procedures): each plays them as
          // bands of one page do.
          render::SharedDisplayListsScope shared;
          try {
            d.error = WriteThroughTemporary(outPath, [&](const std::string& temp) {
              PageImageWriter writer;
              if (std::string e = writer.Open(temp, outPath, c.w, c.h, gray ? 1 : 4); !e.empty()) return e;
              WriterSink sink(writer);
              if (!sideStreams[i]->Draw(&d.told, record, static_cast<int32_t>(c.n - 1), c.matrix, c.w, c.h, gray,
                                        annotations, nullptr, 1, sink)) {
                writer.Close();
                return std::string("drawn again whole");
              }
              d.streamed = true;
              return writer.Close();
            });
          } catch (const std::exception&) {
            d.streamed = false;  // drawn again on the main thread, which tells why
          }
        });
      }
      velloria::RunTasksInTurn(*pool, std::move(tasks));
      for (size_t i = 0; i < chosen.size(); ++i) drawnAhead[chosen[i].n] = std::move(results[i]);
    };

    for (long n = first; n <= last; ++n) {
      const std::string outPath = OutputPathForPage(*out, static_cast<int32_t>(n));
      RenderClient client(events, path, static_cast<int32_t>(n));
      if (pool && !useGpu && last > first && n > scannedTo) drawAhead(n);
      std::unique_ptr<PageDrawnAhead> ahead;
      if (auto it = drawnAhead.find(n); it != drawnAhead.end()) {
        ahead = std::move(it->second);
        drawnAhead.erase(it);
      }
      if (ahead && ahead->streamed) {
        ahead->told.Replay(client);
        if (!ahead->error.empty()) {
          Fail("render", kExitFailed, outPath + ": cannot write: " + ahead->error);
          failed = true;
          continue;
        }
        ++written;
        std::printf("page: %ld\nsize: %dx%d\noutput: %s\n", n, ahead->width, ahead->height, outPath.c_str());
        continue;
      }
      // This page is drawn here: the buffers of the pages side by side wait unused until the next ones.
      for (const auto& side : sideStreams) side->Release();
      Size size{0, 0, 0};
      try {
        // A page object that cannot be used is drawn as an empty sheet of the default size, as
        // other readers show it, and the rest of the document goes on.
        float box[4] = {0, 0, 612, 792};
        int32_t rotation = 0;
        float unit = 1.0f;  // /UserUnit: points per unit of the page's space
        bool usable = true;
        try {
          store::Dictionary page = document::GetPageDictionary(*doc.store, static_cast<int32_t>(n - 1));
          render::GetPageBox(page, box, rotation);
          unit = render::PageUserUnit(page);
        } catch (const velloria::error& e) {
          if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
          usable = false;
          box[0] = box[1] = 0;
          box[2] = 612;
          box[3] = 792;
          rotation = 0;
          unit = 1.0f;
          std::fprintf(stderr, "mira render: %s: page %ld: the page object cannot be used (%s); drawn empty\n",
                       path.c_str(), n, DescribeEngineError(e).c_str());
        }
        // A page past the pixel limits at this resolution is refused whole: drawn cut to its corner
        // it would take minutes and show nothing of use.
        if (const std::string over = PageOverPixelLimit(box, dpi, unit); !over.empty()) {
          std::fprintf(stderr, "mira render: %s: page %ld: %s\n", path.c_str(), n, over.c_str());
          failed = true;
          continue;
        }
        int32_t w = 0, h = 0;
        const render::Matrix matrix = render::PageMatrix(box, rotation, static_cast<float>(dpi / 72.0 * unit), w, h);
        const uint32_t bpp = gray ? 1 : 4;
        const size_t rowBytes = (static_cast<size_t>(w) * bpp + 3) & ~static_cast<size_t>(3);
        // A page drawn on the CPU goes to its file band by band as the bands are finished, so the
        // whole page is never held at four bytes a pixel. When a band fails, the page is drawn whole
        // below, which tells the outcome and writes what was drawn; a page too large to be held whole
        // is then not drawn.
        const bool banded = usable && !useGpu && !ahead;
        const uint64_t pageBytes = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(h);
        // The page size comes from the file: refuse pixel buffers beyond what a page can sensibly take.
        if (pageBytes > (banded ? kMaxBandedPageBytes : kMaxPageBytes)) {
          std::fprintf(stderr, "mira render: %s: page %ld: %dx%d pixels is too large to draw (lower --dpi)\n",
                       path.c_str(), n, w, h);
          failed = true;
          continue;
        }
        if (banded) {
          std::string why;
          if (OutputMayBeReplaced(outPath, force, why)) {
            bool streamed = false, bandsFailed = false;
            const std::string err = WriteThroughTemporary(outPath, [&](const std::string& temp) {
              PageImageWriter writer;
              if (std::string e = writer.Open(temp, outPath, w, h, static_cast<int32_t>(bpp)); !e.empty()) return e;
              WriterSink sink(writer);
              if (!bands.Draw(&client, record, static_cast<int32_t>(n - 1), matrix, w, h, gray, annotations,
                              pool ? &*pool : nullptr, static_cast<int32_t>(threads), sink)) {
                writer.Close();
                bandsFailed = true;
                return std::string("drawn again whole");
              }
              streamed = true;
              return writer.Close();
            });
            if (!streamed && pageBytes > kMaxPageBytes) {
              if (bandsFailed) {
                const int32_t code =
                    bands.failure() ? bands.failure()->code : static_cast<int32_t>(velloria::kVellorRuntimeOperationErr);
                std::fprintf(stderr, "mira render: %s: page %ld: %s\n", path.c_str(), n,
                             DescribeEngineError(code).c_str());
              } else {
                Fail("render", kExitFailed, outPath + ": cannot write: " + err);
              }
              failed = true;
              continue;
            }
            if (streamed) {
              if (!err.empty()) {
                Fail("render", kExitFailed, outPath + ": cannot write: " + err);
                failed = true;
                continue;
              }
              ++written;
              std::printf("page: %ld\nsize: %dx%d\noutput: %s\n", n, w, h, outPath.c_str());
              // A page drawn whole in one band tells its outcome itself, failure or not.
              if (client.failure) {
                std::fprintf(stderr, "mira render: %s: page %ld: %s (what was drawn was written)\n", path.c_str(), n,
                             DescribeEngineError(client.failure->code).c_str());
              }
              continue;
            }
          } else if (pageBytes > kMaxPageBytes) {
            Fail("render", kExitFailed, outPath + ": cannot write: " + why);
            failed = true;
            continue;
          }
        }
        if (!pixels.Allocate(rowBytes * static_cast<size_t>(h))) {
          std::fprintf(stderr,
                       "mira render: %s: page %ld: not enough memory for a page of %d\u00d7%d pixels (lower --dpi)\n",
                       path.c_str(), n, w, h);
          failed = true;
          continue;
        }
        size = Size{w, h, rowBytes};
        bool drawnOnGpu = false;
        if (usable && useGpu) {
          std::string why = gpuUnavailable;
          if (gpuRenderer) {
            try {
              const gpu::TessRouteCounts before = gpu::ReadTessRouteCounts();
              gpuRenderer->Draw(&client, record, static_cast<int32_t>(n - 1), matrix, w, h, pixels.data(), rowBytes,
                                annotations);
              drawnOnGpu = true;
              // For tests and diagnosis: which tessellation routes the page took on the GPU.
              if (const char* counts = std::getenv("MIRA_GPU_ROUTE_COUNTS"); counts && *counts && *counts != '0') {
                const gpu::TessRouteCounts after = gpu::ReadTessRouteCounts();
                std::fprintf(stderr,
                             "GPU routes for page %ld: %llu contour strokes, %llu Seidel triangulations, %llu "
                             "small polygon fills\n",
                             n, static_cast<unsigned long long>(after.contourStrokes - before.contourStrokes),
                             static_cast<unsigned long long>(after.seidelTriangulations - before.seidelTriangulations),
                             static_cast<unsigned long long>(after.seidelFills - before.seidelFills));
              }
            } catch (const gpu::GLES2UnimplementedException& e) {
              why = e.what();
            }
          }
          if (!drawnOnGpu) {
            std::fprintf(stderr, "CPU fallback triggered for page %ld: %s\n", n, why.c_str());
            if (gpuStrict) return kExitFailed;
            client.failure.reset();
            pixels.Allocate(rowBytes * static_cast<size_t>(h));
          }
        }
        if (drawnOnGpu) {
        } else if (usable && pool && !useGpu) {
          render::DrawPageIntoPixelsInBands(&client, record, static_cast<int32_t>(n - 1), matrix, pixels.data(), w,
                                            h, static_cast<uint32_t>(rowBytes), gray, *pool,
                                            static_cast<int32_t>(threads));
        } else if (usable) {
          render::DrawPageIntoPixels(&client, record, static_cast<int32_t>(n - 1), matrix, pixels.data(), w, h,
                                     static_cast<uint32_t>(rowBytes), gray);
        }
        if (usable && annotations && !drawnOnGpu) {
          render::DrawAnnotationsIntoPixels(&client, record, static_cast<int32_t>(n - 1), matrix, pixels.data(), w, h,
                                            static_cast<uint32_t>(rowBytes), gray, false);
        }
      } catch (const velloria::error& e) {
        client.failure = e;
      }
      if (size.width > 0) {
        RenderedPixels p{size.width, size.height, gray ? 1 : 4, size.rowBytes, pixels.data()};
        std::string err;
        if (std::string why; !OutputMayBeReplaced(outPath, force, why))
          err = why;
        else
          err = WriteThroughTemporary(outPath, [&](const std::string& temp) { return WriteRenderedPage(temp, p, outPath); });
        if (!err.empty()) {
          Fail("render", kExitFailed, outPath + ": cannot write: " + err);
          failed = true;
          continue;
        }
        ++written;
        std::printf("page: %ld\nsize: %dx%d\noutput: %s\n", n, size.width, size.height, outPath.c_str());
      }
      if (client.failure) {
        std::fprintf(stderr, "mira render: %s: page %ld: %s%s\n", path.c_str(), n,
                     DescribeEngineError(client.failure->code).c_str(),
                     size.width > 0 ? " (what was drawn was written)" : "");
        if (size.width == 0) failed = true;
      }
    }
    return failed || written == 0 ? kExitFailed : kExitOk;
  } catch (const velloria::error& e) {
    return Fail("render", kExitFailed, path + ": " + DescribeEngineError(e));
  }
}

CommandRegistrar reg({"render", "draw pages into PNG or PPM images", kUsage, Run});

}  // namespace
}  // namespace mira
