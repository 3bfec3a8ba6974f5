#include "velloria/pdf/render/DrawPage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <sys/mman.h>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>
#include <string_view>
#include <utility>
#include <new>

#include "velloria/content/PageDisplayList.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuRenderContext.h"
#include "velloria/imaging_model/AcceleratedTransparencyGroup.h"
#include "velloria/imaging_text/DrawingGlyphCaches.h"
#include "velloria/functions/Type4Function.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/AnnotationDrawing.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/PageBackdrop.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/pdf/render/RenderText.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"
#include "velloria/runtime/WorkerPool.h"
#include "platform/clock/MonotonicClock.h"

namespace velloria::pdf::render {

PaintClient::PaintClient()
    : clock_([] { return static_cast<double>(mira::platform::MonotonicNanoseconds() / 1000000u); }) {}

PaintClient::PaintClient(ProgressClock clock) : clock_(std::move(clock)) {}

void PaintClient::CheckProgress() {
  const double now = clock_();
  if (!lastProgress_) {
    lastProgress_ = now;
  } else if (now - *lastProgress_ > kPartialResultIntervalMs && WantsPartialResult()) {
    ShowPartialResult();
    lastProgress_ = now;
  }
  if (!MayContinue()) ThrowError("VelloDoc", 2, true);
}

namespace {

bool ReadBox(const store::Dictionary& page, std::string_view key, float (&box)[4]) {
  store::Object value;
  store::Dictionary node = page;
  document::GetInheritedAttribute(value, node, key, 0);
  if (!value.IsArray() || value.AsArray().Count() != 4) return false;
  store::Array a = value.AsArray();
  for (size_t i = 0; i < 4; ++i) {
    if (!a.Get(i).IsNumber()) return false;
    box[i] = a.GetNumber(i);
  }
  if (box[0] > box[2]) std::swap(box[0], box[2]);
  if (box[1] > box[3]) std::swap(box[1], box[3]);
  return box[0] < box[2] && box[1] < box[3];
}


}  // namespace

void PreparePlaybackContext(RasterContext& rc, TransientHeap& heap, DocumentRecord& record, TransparencyGroup& group,
                            int32_t greekingThreshold, const Matrix& matrix) {
  rc.app = &SharedApplicationContext();
  rc.currentGroup = &group;
  rc.anchorGroup = &group;
  const IntRect bounds = group.bounds().rect;
  rc.clip = heap.New<ClipRegion>(heap, bounds);
  rc.caches = &record.caches();
  rc.greekingThreshold = greekingThreshold;
  rc.bandPage = BandDrawingScope::page();
  if (rc.bandPage) rc.band = bounds;
  rc.gstateContext.baseMatrix = matrix;
  rc.gstateContext.deviceClip[0] = bounds.x0;
  rc.gstateContext.deviceClip[1] = bounds.y0;
  rc.gstateContext.deviceClip[2] = bounds.x1;
  rc.gstateContext.deviceClip[3] = bounds.y1;
  rc.gstateContext.colorContext = &record.caches();
}

void PlayPageDisplayList(PaintClient* client, DocumentRecord& record, int32_t greekingThreshold,
                         document::PageDisplayList& list, const Matrix& pageMatrix, TransparencyGroup& group,
                         const float* measuring, float* measured,
                         const std::vector<PlacedContentRange>* placements) {
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  // The text painters of this drawing share their private glyph caches until it ends.
  imaging_model::DrawingGlyphCacheScope glyphCaches;
  RasterContext rc;
  PreparePlaybackContext(rc, heap, record, group, greekingThreshold, pageMatrix);
  PaintClientEventListener listener(client);
  DrawPageDLConsumer consumer(client, rc, &record.store(), &list.record(), &listener, measuring);
  if (placements) {
    // The placements name positions of the page whose list plays: the walk counts on that page.
    if (!placements->empty()) consumer.position().page = placements->front().range.start.page;
    consumer.SetPlacements(*placements);
  }
  // Calculator functions that could not run gave their range's lower bounds: told once per play.
  const uint64_t failedBefore = content::Type4Function::FailedEvaluations();
  struct ReportFailedFunctions {
    DisplayEventListenerBase& listener;
    uint64_t before;
    ~ReportFailedFunctions() {
      if (content::Type4Function::FailedEvaluations() == before) return;
      try {
        listener.ReportEvent(kEventFunctionFailed[0], kEventFunctionFailed[1], kEventFunctionFailed[2]);
      } catch (...) {
        // Reporting is best effort while a failure is already on its way up.
      }
    }
  } reportFailedFunctions{listener, failedBefore};
  consumer.ConsumeContent(list);
  if (measuring && measured) {
    for (int i = 0; i < 4; ++i) measured[i] = consumer.measuredBounds()[i];
  }
}

namespace {

// What drawing a page needs before its list plays: the page's transparency group kind and its list.
struct PreparedPage {
  store::Dictionary page;
  bool knockout = false;
  document::PageDisplayListRef list;
};

PreparedPage PreparePage(DocumentRecord& record, int32_t pageIndex) {
  PreparedPage prepared;
  prepared.page = document::GetPageDictionary(record.store(), pageIndex);
  const store::Dictionary& page = prepared.page;
  store::Object resources;
  store::Dictionary node = page;
  document::GetInheritedAttribute(resources, node, "Resources", 0);
  if (!resources.IsNull() && !resources.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  store::Object groupEntry = page.Get("Group");
  if (!groupEntry.IsNull()) {
    if (!groupEntry.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    store::Dictionary g = groupEntry.AsDictionary();
    store::Object s = g.Get("S");
    if (!s.IsName()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    if (s.NameValue() == "Transparency") {
      store::Object k = g.Get("K");
      if (!k.IsNull() && !k.IsBoolean()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
      prepared.knockout = g.GetBoolean("K", false);
    }
  }
  prepared.list = record.caches().GetPageDisplayList(page);
  return prepared;
}

// Plays a prepared page into `group`: a knockout page, or a group without alpha, is drawn into a
// group of its own that is then composited into the given one. With `measuring`, the bounds of what
// was painted inside it go to `measured`.
void PlayPreparedPage(PaintClient* client, DocumentRecord& record, int32_t greekingThreshold, PreparedPage& prepared,
                      const Matrix& pageMatrix, TransparencyGroup& group, const float* measuring, float* measured,
                      const std::vector<PlacedContentRange>* placements = nullptr) {
  TransientHeap& heap = CurrentTransientHeap();
  TransparencyGroup* target = &group;
  if (prepared.knockout || !group.planes().alpha) {
    target = imaging_model::MakeChildGroup(heap, group, group.bounds(), nullptr, true, prepared.knockout, 0,
                                           group.color_space_ref());
  }
  PlayPageDisplayList(client, record, greekingThreshold, *prepared.list, pageMatrix, *target, measuring, measured,
                      placements);
  if (target != &group) group.CompositeGroup(group.bounds(), nullptr, nullptr, nullptr, target, nullptr);
}

// The page group over a host surface of caller pixels, on a paper-white backdrop, in the transient
// heap.
imaging_model::SimpleTransparencyGroup* MakePixelsGroup(DocumentRecord& record, RasterDestinationCPU& destination,
                                                        const DeviceRegion& region, bool gray) {
  TransientHeap& heap = CurrentTransientHeap();
  color::ColorSpaceRef space = color::GetUnmanagedColorSpace(record.caches().deviceSpaces(), gray ? 0 : 1);
  PageBackdrop* backdrop = heap.New<PageBackdrop>(space);
  return heap.New<imaging_model::SimpleTransparencyGroup>(space, region, destination.GetPlanes(),
                                                          destination.GetPixelLayout(), backdrop, true, false);
}

}  // namespace

void DrawPage(PaintClient* client, DocumentRecord& record, int32_t greekingThreshold, int32_t pageIndex,
              const Matrix& pageMatrix, TransparencyGroup& group) {
  ThreadLocalStoreScope threadStore;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  DrawReportingOutcome(client, [&] {
    PreparedPage prepared = PreparePage(record, pageIndex);
    const store::Dictionary& page = prepared.page;
    // The first drawing of a page measures what it paints within the media box.
    float known[4];
    float mediaBox[4] = {0, 0, 0, 0};
    const bool measure = !record.caches().GetPageContentBounds(pageIndex, known);
    if (measure && !ReadBox(page, "MediaBox", mediaBox)) {
      const document::PageBoxes boxes = document::GetPageBoxes(page);
      mediaBox[0] = boxes.rect.x0;
      mediaBox[1] = boxes.rect.y0;
      mediaBox[2] = boxes.rect.x1;
      mediaBox[3] = boxes.rect.y1;
    }
    float measured[4] = {0, 0, 0, 0};
    PlayPreparedPage(client, record, greekingThreshold, prepared, pageMatrix, group, measure ? mediaBox : nullptr,
                     measured);
    // Stored only now, after a complete play: a drawing that failed part-way leaves them unset.
    if (measure) record.caches().SetPageContentBounds(pageIndex, measured);
  });
}

void DrawPagePlaced(PaintClient* client, DocumentRecord& record, int32_t greekingThreshold, int32_t pageIndex,
                    const Matrix& pageMatrix, TransparencyGroup& group,
                    const std::vector<PlacedContentRange>& placements) {
  ThreadLocalStoreScope threadStore;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  DrawReportingOutcome(client, [&] {
    PreparedPage prepared = PreparePage(record, pageIndex);
    PlayPreparedPage(client, record, greekingThreshold, prepared, pageMatrix, group, nullptr, nullptr, &placements);
  });
}

void DrawPageIntoPixels(PaintClient* client, DocumentRecord& record, int32_t pageIndex, const Matrix& pageMatrix,
                        uint8_t* pixels, int32_t width, int32_t height, uint32_t rowBytes, bool gray) {
  ThreadLocalStoreScope threadStore;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  const DeviceRegion region{{0, 0, width, height}, 0, width};
  RasterDestinationCPU destination(gray ? kPixelFormatL : kPixelFormatBGRX, pixels, rowBytes, region, false);
  DrawPage(client, record, kPixelsGreekingThreshold, pageIndex, pageMatrix,
           *MakePixelsGroup(record, destination, region, gray));
}

void DrawPageAccelerated(PaintClient* client, DocumentRecord& record, int32_t pageIndex, const Matrix& pageMatrix,
                         gpu::gpuRenderContext** context, int32_t width, int32_t height, bool annotations) {
  if (!context || !*context || !(*context)->getDrawState())
    throw gpu::GLES2UnimplementedException("DrawPageAccelerated - no render context");
  ThreadLocalStoreScope threadStore;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  const DeviceRegion region{{0, 0, width, height}, 0, width};
  color::ColorSpaceRef space = color::GetUnmanagedColorSpace(record.caches().deviceSpaces(), 1);
  PageBackdrop* backdrop = heap.New<PageBackdrop>(space);
  // The page group starts transparent, as over the paper on the CPU, and goes back over the paper
  // the top raster holds when the page is done.
  imaging_model::AcceleratedTransparencyGroup& group = MakeAcceleratedPageGroup(context, region, space, backdrop);
  DrawPage(client, record, kPixelsGreekingThreshold, pageIndex, pageMatrix, group);
  if (annotations) {
    AnnotationPaint paint;
    paint.client = client;
    paint.record = &record;
    paint.greekingThreshold = kPixelsGreekingThreshold;
    paint.pageIndex = pageIndex;
    paint.annotationSpace = AnnotationSpaceMatrix(pageMatrix);
    paint.page = pageMatrix;
    paint.decorations = false;
    DrawAnnotationList(paint, group, nullptr);
  }
  group.CompositeIntoParent();
}

imaging_model::AcceleratedTransparencyGroup& MakeAcceleratedPageGroup(gpu::gpuRenderContext** context,
                                                                      const DeviceRegion& region,
                                                                      color::ColorSpaceRef space,
                                                                      imaging_model::TransparencyBackdrop* backdrop) {
  if (!context || !*context || !(*context)->getDrawState())
    throw gpu::GLES2UnimplementedException("AcceleratedTransparencyGroup - no render context");
  TransientHeap& heap = CurrentTransientHeap();
  const uint32_t rowBytes = static_cast<uint32_t>(std::max(region.rect.x1 - region.rect.x0, 0)) * 4;
  auto* destination = heap.New<RasterDestinationAccelerated>(kPixelFormatBGRA, context, rowBytes, region, false);
  return *heap.New<imaging_model::AcceleratedTransparencyGroup>(*context, std::move(space), region,
                                                               destination->GetPlanes(),
                                                               destination->GetPixelLayout(), backdrop, true, false);
}

namespace {
thread_local const IntRect* t_bandPage = nullptr;
}  // namespace

BandDrawingScope::BandDrawingScope(const IntRect& page) noexcept : previous_(t_bandPage), page_(page) {
  t_bandPage = &page_;
}
BandDrawingScope::~BandDrawingScope() { t_bandPage = previous_; }
const IntRect* BandDrawingScope::page() noexcept { return t_bandPage; }

namespace {

// The client of one band: it keeps the band's rendering events and outcome for the caller, which
// hands them to the page's client once every band has finished. A band is never cancelled.
class BandClient final : public PaintClient {
 public:
  BandClient() : PaintClient([] { return 0.0; }) {}
  void CheckProgress() override {}
  void DrawingFinished(const velloria::error* error) override {
    if (error) failure = *error;
  }
  void ReportEvent(int32_t a, int32_t b, int32_t c) override { events.push_back({a, b, c}); }

  std::vector<std::array<int32_t, 3>> events;
  std::optional<velloria::error> failure;
};

// The page with its list built whole, ready for bands to read side by side; none when it cannot be
// prepared, with why in `failure` when given.
std::optional<PreparedPage> PrepareForBands(DocumentRecord& record, int32_t pageIndex,
                                            std::optional<velloria::error>* failure = nullptr) {
  std::optional<PreparedPage> prepared;
  BandClient preparing;
  DrawReportingOutcome(&preparing, [&] {
    prepared.emplace(PreparePage(record, pageIndex));
    // Every band would otherwise re-read the page's large paths from the content.
    prepared->list->KeepLargePaths();
    prepared->list->BuildAll();
  });
  if (!preparing.failure) return prepared;
  if (failure) *failure = preparing.failure;
  return std::nullopt;
}

// Calls `f` with each value of the page's (inherited) resource category `category`. What cannot be
// read is passed over here: it is read, and reported, where the drawing meets it.
template <class F>
void ForEachPageResource(const store::Dictionary& page, const char* category, F&& f) {
  try {
    store::Object resources;
    store::Dictionary node = page;
    document::GetInheritedAttribute(resources, node, "Resources", 0);
    if (!resources.IsDictionary()) return;
    const store::Object table = resources.AsDictionary().Get(category);
    if (!table.IsDictionary()) return;
    for (store::DictionaryIterator it(table.AsDictionary()); !it.AtEnd(); it.Next()) f(it.CurrentValue());
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
  }
}

// The font dictionaries of the page's resources, none when they cannot be read.
std::vector<store::Dictionary> PageFonts(const store::Dictionary& page) {
  std::vector<store::Dictionary> fonts;
  ForEachPageResource(page, "Font", [&](const store::Object& font) {
    if (font.IsDictionary()) fonts.push_back(font.AsDictionary());
  });
  return fonts;
}

// Compressed content bytes per operator, about: what a form's list will hold is estimated from its
// stream's length.
constexpr uint64_t kContentBytesPerOperator = 3;

// Image samples counted as one operator: an image of a million samples, a few milliseconds to read
// and resample to the page, makes a page of a few bands' work on its own.
constexpr uint64_t kImageSamplesPerOperator = 4096;

// The drawing work of a prepared page, in content operators and path points: those of its list,
// built whole, an estimate for the forms its resources name, whose lists are built only as they
// play, from their content's length, and one for the images they name, from their size.
uint64_t PageListWork(const PreparedPage& prepared) {
  uint64_t work = prepared.list->opcodes.size() + prepared.list->points.size();
  ForEachPageResource(prepared.page, "XObject", [&](const store::Object& object) {
    if (!object.IsStream()) return;
    const store::Dictionary d = object.AsDictionary();
    const store::Object subtype = d.Get("Subtype");
    if (!subtype.IsName()) return;
    if (subtype.NameValue() == "Form") {
      const store::Object length = d.Get("Length");
      const float bytes = length.IsNumber() ? length.NumberValue() : 0;
      if (bytes > 0) work += static_cast<uint64_t>(std::min(bytes, 1e12f)) / kContentBytesPerOperator;
    } else if (subtype.NameValue() == "Image") {
      const store::Object w = d.Get("Width"), h = d.Get("Height");
      if (!w.IsNumber() || !h.IsNumber()) return;
      const float samples = std::max(w.NumberValue(), 0.0f) * std::max(h.NumberValue(), 0.0f);
      work += static_cast<uint64_t>(std::min(samples, 1e12f)) / kImageSamplesPerOperator;
    }
  });
  return work;
}

}  // namespace

void DrawPageIntoPixelsInBands(PaintClient* client, DocumentRecord& record, int32_t pageIndex,
                               const Matrix& pageMatrix, uint8_t* pixels, int32_t width, int32_t height,
                               uint32_t rowBytes, bool gray, threadpool::pool& pool, int32_t bandCount) {
  const int32_t bands = std::min(bandCount, height / kMinBandRows);
  if (bands <= 1) {
    DrawPageIntoPixels(client, record, pageIndex, pageMatrix, pixels, width, height, rowBytes, gray);
    return;
  }
  ThreadLocalStoreScope threadStore;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  // The page's list is built whole here, before the bands read it. A page that cannot be prepared is
  // left to the drawing of the whole page, which tells why.
  std::optional<PreparedPage> prepared = PrepareForBands(record, pageIndex);
  if (!prepared) {
    DrawPageIntoPixels(client, record, pageIndex, pageMatrix, pixels, width, height, rowBytes, gray);
    return;
  }

  std::vector<BandClient> clients(static_cast<size_t>(bands));
  std::vector<std::function<void()>> tasks;
  tasks.reserve(static_cast<size_t>(bands));
  for (int32_t b = 0; b < bands; ++b) {
    const int32_t y0 = static_cast<int32_t>(static_cast<int64_t>(height) * b / bands);
    const int32_t y1 = static_cast<int32_t>(static_cast<int64_t>(height) * (b + 1) / bands);
    tasks.push_back([&, b, y0, y1] {
      BandClient& bandClient = clients[static_cast<size_t>(b)];
      ThreadLocalStoreScope bandStore;
      SharedDisplayListsScope shared;
      BandDrawingScope band(IntRect{0, 0, width, height});
      TransientHeap& bandHeap = CurrentTransientHeap();
      TransientHeapMark bandMark(bandHeap);
      DrawReportingOutcome(&bandClient, [&] {
        const DeviceRegion region{{0, y0, width, y1}, 0, width};
        RasterDestinationCPU destination(gray ? kPixelFormatL : kPixelFormatBGRX,
                                         pixels + static_cast<size_t>(y0) * rowBytes, rowBytes, region, false);
        PlayPreparedPage(&bandClient, record, kPixelsGreekingThreshold, *prepared, pageMatrix,
                         *MakePixelsGroup(record, destination, region, gray), nullptr, nullptr);
      });
    });
  }
  if (!StartWorkers(pool, static_cast<size_t>(bands))) {
    DrawPageIntoPixels(client, record, pageIndex, pageMatrix, pixels, width, height, rowBytes, gray);
    return;
  }
  // The bands run in this thread's engine turn: what they do under the engine lock (reading the
  // file's blocks) they do one at a time, and no other engine thread runs meanwhile.
  RunTasksInTurn(pool, std::move(tasks));

  for (const BandClient& c : clients) {
    if (!c.failure) continue;
    // A band that failed stopped where the drawing of the whole page stops, but the other bands
    // went on past that point: the page is drawn again whole, which tells its outcome itself.
    for (int32_t y = 0; y < height; ++y) std::memset(pixels + static_cast<size_t>(y) * rowBytes, 255, rowBytes);
    DrawPageIntoPixels(client, record, pageIndex, pageMatrix, pixels, width, height, rowBytes, gray);
    return;
  }
  if (!client) return;
  for (const BandClient& c : clients)
    for (const auto& e : c.events) client->ReportEvent(e[0], e[1], e[2]);
  client->DrawingFinished(nullptr);
}

uint8_t* AllocatePixelMemory(size_t bytes) {
  // Filling a block on huge pages takes a fault per 2 MB rather than one per 4 KB page, which
  // costs more than the fill itself: a Letter page at 72 dpi (1.9 MB) is filled in a fifth of the
  // time on one huge page. From half a huge page up, the memory rounded up to whole huge pages
  // still costs less than the faults it saves.
  constexpr size_t kHuge = size_t{2} << 20;
  if (bytes < kHuge / 2) return static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes, 1)));
  const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
  auto* memory = static_cast<uint8_t*>(std::aligned_alloc(kHuge, rounded));
#if defined(MADV_HUGEPAGE)
  if (memory) ::madvise(memory, rounded, MADV_HUGEPAGE);
#endif
  return memory;
}

void ReleasePixelMemory(uint8_t* memory, size_t bytes) {
  constexpr uintptr_t kPage = 4096;
  // The allocator's own words at the block's start are kept clear of.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(memory) + 64 + kPage - 1) & ~(kPage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(kPage - 1);
  if (memory && to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  std::free(memory);
}

BandStream::~BandStream() { std::free(memory_); }

void BandStream::Release() {
  ReleasePixelMemory(memory_, capacity_);
  memory_ = nullptr;
  capacity_ = 0;
}

bool BandStream::Reserve(size_t bytes) {
  if (bytes <= capacity_) return true;
  std::free(memory_);
  capacity_ = 0;
  memory_ = AllocatePixelMemory(bytes);
  if (!memory_) {
    failure_ = velloria::error{kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr, false, nullptr};
    return false;
  }
  capacity_ = bytes;
  return true;
}

bool BandStream::Draw(PaintClient* client, DocumentRecord& record, int32_t pageIndex, const Matrix& pageMatrix,
                      int32_t width, int32_t height, bool gray, bool annotations, threadpool::pool* pool,
                      int32_t threads, BandSink& sink) {
  failure_.reset();
  const uint32_t bpp = gray ? 1 : 4;
  const size_t rowBytes = (static_cast<size_t>(width) * bpp + 3) & ~size_t{3};
  if (width < 1 || height < 1 || rowBytes > UINT32_MAX) {
    failure_ = velloria::error{kVellorRuntimeDomain, kVellorRuntimeLimitErr, false, nullptr};
    return false;
  }
  const int32_t side = pool ? std::max<int32_t>(threads, 1) : 1;
  // Each band plays the whole list, so bands are few: one round when the page fits the budget (one
  // band on one thread: the page whole), more rounds when it does not. Side by side, a round holds a
  // few bands per thread, taken by whichever thread is free, so that a thread that drew a band of
  // little work draws another while one of much work goes on; and the bands take the side-by-side
  // budget, in bands no thinner than kMinSideBandRows.
  const int32_t perRound = side > 1 ? side * kBandsPerThread : 1;
  const size_t budget =
      std::max<size_t>(side > 1 ? std::min(2 * bandBytes_, kSideBySideBandBytes) : bandBytes_, 1);
  const size_t pageBytes = rowBytes * static_cast<size_t>(height);
  const size_t rounds = std::max<size_t>((pageBytes + budget - 1) / budget, 1);
  const size_t wanted = std::min<size_t>(rounds * static_cast<size_t>(perRound), static_cast<size_t>(height));
  const int32_t minRows =
      side > 1 ? std::max(kMinBandRows, std::min(kMinSideBandRows, height / perRound)) : kMinBandRows;
  const size_t most = std::max<size_t>(static_cast<size_t>(height / minRows), 1);
  // Side by side, the bands of a round take turns at fewer buffers than they are: one for each
  // thread drawing and kSpareBandBuffers more, so that threads that finished their bands draw the
  // next ones while a band above them is still drawn or written.
  const int32_t buffers = side > 1 ? side + kSpareBandBuffers : 1;
  int32_t rows = 0, bands = 0, together = 0;
  size_t bandBytes = 0, bytes = 0;
  auto divide = [&](size_t count, int32_t ring) {
    rows = static_cast<int32_t>((static_cast<size_t>(height) + count - 1) / count);
    bands = (height + rows - 1) / rows;
    together = std::min(ring, bands);
    bandBytes = rowBytes * static_cast<size_t>(rows);
    bytes = bandBytes * static_cast<size_t>(together);
  };
  const size_t count = std::min(wanted, most);
  divide(count, buffers);

  // The page whole, with nobody else playing its lists, as on one thread.
  auto drawWhole = [&] {
    if (!Reserve(pageBytes)) return false;
    std::memset(memory_, 255, pageBytes);
    DrawPageIntoPixels(client, record, pageIndex, pageMatrix, memory_, width, height,
                       static_cast<uint32_t>(rowBytes), gray);
    if (annotations) {
      DrawAnnotationsIntoPixels(client, record, pageIndex, pageMatrix, memory_, width, height,
                                static_cast<uint32_t>(rowBytes), gray, false);
    }
    // The sink's form is made in place, as for a band: no copy of the page is written into.
    sink.TakeRows(0, height, memory_, sink.PrepareRows(memory_, static_cast<uint32_t>(rowBytes), height));
    return true;
  };
  const bool shared = SharedDisplayListsScope::active();
  // One band: the list is built as it plays, rather than built whole first (which reads some of its
  // content twice).
  if (bands == 1 && !shared) return drawWhole();
  ThreadLocalStoreScope threadStore;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  // The page's list is built whole here, before the bands read it. A page that cannot be prepared is
  // left to the drawing of the whole page, which tells why.
  std::optional<PreparedPage> prepared = PrepareForBands(record, pageIndex, &failure_);
  if (!prepared) return false;
  if (together > 1 && rounds == 1 && !shared && bandedWork_ > 0) {
    // Side by side in one round, a page of little work is drawn here, band after band into one
    // buffer, its list as built (replaying it costs less than holding the page whole). A page of
    // work for fewer bands than the round holds keeps the round's bands but takes one buffer a
    // thread: in as few bands as its work, each with a buffer of its own, the whole page would be
    // in flight at once, and replaying a list of so little work a few more times costs nothing
    // that shows.
    const uint64_t byWork = PageListWork(*prepared) / bandedWork_;
    if (byWork < 2)
      divide(count, 1);
    else if (byWork < count)
      divide(count, side);
  }
  if (!Reserve(bytes)) return false;
  // Every band draws every annotation over its rows: their dictionaries are read here once, not by
  // each band (a page of tens of thousands of links would have each band read them all again, the
  // bands taking turns at the store's cache and pushing each other's objects out of it).
  const std::optional<ResolvedAnnotations> resolvedAnnotations =
      annotations ? ResolvePageAnnotations(record, pageIndex, false) : std::nullopt;

  // Each band keeps its events for the client, page first, annotations second.
  struct Band {
    BandClient page, annotations;
  };
  std::vector<Band> told(static_cast<size_t>(bands));
  const IntRect pageBounds{0, 0, width, height};
  auto drawBand = [&](int32_t b, uint8_t* pixels) {
    // The band's rows are not painted white first: the page group made over them paints its backdrop
    // over every pixel of the band before anything is drawn (a band's buffer held twice the writes).
    const int32_t y0 = b * rows, y1 = std::min(height, y0 + rows);
    Band& band = told[static_cast<size_t>(b)];
    ThreadLocalStoreScope bandStore;
    SharedDisplayListsScope shared;
    BandDrawingScope scope(pageBounds);
    {
      TransientHeap& bandHeap = CurrentTransientHeap();
      TransientHeapMark bandMark(bandHeap);
      DrawReportingOutcome(&band.page, [&] {
        const DeviceRegion region{{0, y0, width, y1}, 0, width};
        RasterDestinationCPU destination(gray ? kPixelFormatL : kPixelFormatBGRX, pixels,
                                         static_cast<uint32_t>(rowBytes), region, false);
        PlayPreparedPage(&band.page, record, kPixelsGreekingThreshold, *prepared, pageMatrix,
                         *MakePixelsGroup(record, destination, region, gray), nullptr, nullptr);
      });
    }
    if (annotations && !band.page.failure) {
      DrawAnnotationsIntoBand(&band.annotations, record, pageIndex, pageMatrix, pixels, width, y0, y1,
                              static_cast<uint32_t>(rowBytes), gray, false,
                              resolvedAnnotations ? &*resolvedAnnotations : nullptr);
    }
  };
  auto failed = [&](int32_t b) {
    const Band& band = told[static_cast<size_t>(b)];
    return band.page.failure || band.annotations.failure;
  };

  // The finished bands go to the sink top to bottom, each as soon as those above it have gone, so
  // that the rows are written while the bands below are still drawn. Side by side, the calling
  // thread hands them over while the workers draw (each worker first prepares the rows of its band
  // for the sink); on one thread, each band is handed over once drawn. A band that failed stopped
  // where the drawing of the whole page stops, but the others went on: nothing goes past it, and
  // the bands not yet begun are left undrawn.
  // The bands take the `together` buffers in turn: band b draws into buffer b % together once band
  // b - together, which drew there before, has been handed over. The threads thus never wait for a
  // whole set of bands to finish, only for the rows they would draw over to be written.
  std::mutex handing;
  std::condition_variable handedOver;
  int32_t handed = 0;
  // Set when the calling thread hands the bands over while the workers draw them.
  bool handedHere = false;
  std::vector<char> finished(static_cast<size_t>(bands), 0);
  // How far apart each band's rows are once the sink has prepared them.
  std::vector<uint32_t> stride(static_cast<size_t>(bands), static_cast<uint32_t>(rowBytes));
  bool stopped = false;
  auto buffer = [&](int32_t b) { return memory_ + static_cast<size_t>(b % together) * bandBytes; };
  auto handOver = [&](int32_t b) {
    if (!failed(b)) {
      const int32_t y0 = b * rows, y1 = std::min(height, y0 + rows);
      stride[static_cast<size_t>(b)] = sink.PrepareRows(buffer(b), static_cast<uint32_t>(rowBytes), y1 - y0);
    }
    std::unique_lock<std::mutex> lock(handing);
    finished[static_cast<size_t>(b)] = 1;
    if (failed(b)) stopped = true;
    if (handedHere) {
      handedOver.notify_all();
      return;
    }
    while (!stopped && handed < bands && finished[static_cast<size_t>(handed)]) {
      const int32_t next = handed;
      lock.unlock();
      const int32_t y0 = next * rows, y1 = std::min(height, y0 + rows);
      sink.TakeRows(y0, y1, buffer(next), stride[static_cast<size_t>(next)]);
      lock.lock();
      ++handed;
    }
  };
  // The calling thread's part side by side: each band as soon as it and those above it are drawn.
  auto handBandsOver = [&] {
    std::unique_lock<std::mutex> lock(handing);
    for (;;) {
      handedOver.wait(lock, [&] { return stopped || handed >= bands || finished[static_cast<size_t>(handed)]; });
      if (stopped || handed >= bands) return;
      const int32_t next = handed;
      lock.unlock();
      const int32_t y0 = next * rows, y1 = std::min(height, y0 + rows);
      try {
        sink.TakeRows(y0, y1, buffer(next), stride[static_cast<size_t>(next)]);
      } catch (...) {
        // The bands waiting for their buffers stop rather than wait for ever.
        lock.lock();
        stopped = true;
        handedOver.notify_all();
        throw;
      }
      lock.lock();
      ++handed;
      handedOver.notify_all();
    }
  };
  if (together == 1 || !pool || !StartWorkers(*pool, static_cast<size_t>(side))) {
    for (int32_t b = 0; b < bands && !stopped; ++b) {
      drawBand(b, buffer(b));
      handOver(b);
    }
  } else {
    std::vector<std::function<void()>> tasks;
    // The fonts of the page's resources are made ahead, side by side, as the first bands begin: the
    // bands would otherwise all wait at the first Tf for one thread to make that font, then at the
    // next for the next one.
    for (const store::Dictionary& font : PageFonts(prepared->page)) {
      tasks.push_back([&record, font] {
        ThreadLocalStoreScope fontStore;
        LoadFontAhead(record.caches(), font);
      });
    }
    // The workers take the bands in page order, so the band a waiting one waits for is drawn or
    // being drawn already.
    for (int32_t b = 0; b < bands; ++b) {
      tasks.push_back([&, b] {
        {
          std::unique_lock<std::mutex> lock(handing);
          handedOver.wait(lock, [&] { return stopped || handed > b - together; });
          if (stopped) return;
        }
        try {
          drawBand(b, buffer(b));
          handOver(b);
        } catch (...) {
          // What leaves a band (a thread ending) stops the page, so that no thread waits for it.
          std::lock_guard<std::mutex> lock(handing);
          stopped = true;
          handedOver.notify_all();
          throw;
        }
      });
    }
    handedHere = true;
    // The bands run in this thread's engine turn (see DrawPageIntoPixelsInBands); this thread hands
    // them over meanwhile, outside the engine.
    RunTasksInTurn(*pool, std::move(tasks), handBandsOver);
  }
  if (stopped) {
    // The first band that failed, page order, tells why (the whole page stops at the same place).
    for (int32_t b = 0; b < bands; ++b) {
      if (!finished[static_cast<size_t>(b)] || !failed(b)) continue;
      const Band& band = told[static_cast<size_t>(b)];
      failure_ = band.page.failure ? band.page.failure : band.annotations.failure;
      break;
    }
    return false;
  }
  if (!client) return true;
  for (const Band& band : told)
    for (const auto& e : band.page.events) client->ReportEvent(e[0], e[1], e[2]);
  client->DrawingFinished(nullptr);
  if (!annotations) return true;
  for (const Band& band : told)
    for (const auto& e : band.annotations.events) client->ReportEvent(e[0], e[1], e[2]);
  client->DrawingFinished(nullptr);
  return true;
}

void GetPageBox(const store::Dictionary& page, float (&box)[4], int32_t& rotation) {
  const document::PageBoxes boxes = document::GetPageBoxes(page);
  rotation = boxes.rotation;
  box[0] = boxes.rect.x0;
  box[1] = boxes.rect.y0;
  box[2] = boxes.rect.x1;
  box[3] = boxes.rect.y1;
  if (box[0] < box[2] && box[1] < box[3]) return;
  // A crop box that misses the media box: the media box alone (PageMatrix shows a box without
  // area as a US Letter sheet).
  float media[4];
  if (ReadBox(page, "MediaBox", media)) {
    for (int i = 0; i < 4; ++i) box[i] = media[i];
  }
}

float PageUserUnit(const store::Dictionary& page) {
  const store::Object unit = page.Get("UserUnit");
  if (!unit.IsNumber()) return 1.0f;
  const float u = unit.NumberValue();
  return std::isfinite(u) && u > 0.0f && u <= kMaxUserUnit ? u : 1.0f;
}

Matrix PageMatrix(const float (&box)[4], int32_t rotation, float scale, int32_t& width, int32_t& height) {
  float x0 = std::fmin(box[0], box[2]), x1 = std::fmax(box[0], box[2]);
  float y0 = std::fmin(box[1], box[3]), y1 = std::fmax(box[1], box[3]);
  if (!(x1 - x0 >= 1.0f) || !(y1 - y0 >= 1.0f)) {
    // A box without area (or not numbers): a US Letter sheet, as other readers show it.
    x0 = 0;
    y0 = 0;
    x1 = 612;
    y1 = 792;
  }
  const float s = scale;
  int32_t r = rotation % 360;
  if (r < 0) r += 360;
  r = (r / 90) * 90;
  // Rotation and scale about the page origin, y pointing down.
  Matrix m;
  switch (r) {
    case 90: m = Matrix{0, s, s, 0, 0, 0}; break;
    case 180: m = Matrix{-s, 0, 0, s, 0, 0}; break;
    case 270: m = Matrix{0, -s, -s, 0, 0, 0}; break;
    default: m = Matrix{s, 0, 0, -s, 0, 0}; break;
  }
  double dx0 = INFINITY, dy0 = INFINITY, dx1 = -INFINITY, dy1 = -INFINITY;
  for (float x : {x0, x1})
    for (float y : {y0, y1}) {
      const double u = static_cast<double>(m.a) * x + static_cast<double>(m.c) * y;
      const double v = static_cast<double>(m.b) * x + static_cast<double>(m.d) * y;
      dx0 = std::fmin(dx0, u);
      dy0 = std::fmin(dy0, v);
      dx1 = std::fmax(dx1, u);
      dy1 = std::fmax(dy1, v);
    }
  // The box's top-left corner at the origin; whole pixels, an edge within a hundredth of a pixel
  // of a pixel boundary not opening a new one.
  constexpr double kEdge = 0.01;
  auto size = [](double v) {
    const double c = std::ceil(v - kEdge);
    return static_cast<int32_t>(c < 1 ? 1 : c > 1e6 ? 1e6 : c);
  };
  width = size(dx1 - dx0);
  height = size(dy1 - dy0);
  m.e = static_cast<float>(-dx0);
  m.f = static_cast<float>(-dy0);
  return m;
}

void PagePixelSize(const float (&box)[4], float scale, double& width, double& height) {
  double w = std::fabs(static_cast<double>(box[2]) - box[0]), h = std::fabs(static_cast<double>(box[3]) - box[1]);
  if (!(w >= 1.0) || !(h >= 1.0)) {
    // As PageMatrix: a box without area is a US Letter sheet.
    w = 612;
    h = 792;
  }
  auto size = [](double v) { return std::fmax(1.0, std::ceil(v - 0.01)); };
  width = size(w * scale);
  height = size(h * scale);
}

bool PageWithinPixelLimit(const float (&box)[4], float scale, double* fitting) {
  auto within = [&](double s) {
    double w = 0, h = 0;
    PagePixelSize(box, static_cast<float>(s), w, h);
    return w <= kMaxPageSide && h <= kMaxPageSide && w * h <= kMaxPagePixels;
  };
  if (within(scale)) return true;
  if (fitting) {
    // The area and the sides grow with the scale: halve the interval down to a thousandth.
    double lo = 0, hi = scale;
    while (hi - lo > 0.001) {
      const double mid = (lo + hi) / 2;
      (within(mid) ? lo : hi) = mid;
    }
    *fitting = std::floor(lo * 1000) / 1000;
  }
  return false;
}

}  // namespace velloria::pdf::render
