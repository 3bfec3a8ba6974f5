// Drawing a page: the page's display list played through the page-drawing consumer into a group
// over the host's pixels, with progress, cancellation and errors reported to the paint's client.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/pdf/render/RasterContext.h"
#include "velloria/pdf/render/RenderConsumer.h"
#include "velloria/runtime/Error.h"

namespace velloria {
class TransientHeap;
}
namespace velloria::imaging_model {
class AcceleratedTransparencyGroup;
class TransparencyBackdrop;
}  // namespace velloria::imaging_model
namespace threadpool {
class pool;
}

namespace velloria::pdf::render {

class DocumentRecord;

// The caller's side of one paint. One client serves the page and then its annotations, so the
// time of the last partial result carries over from one to the other.
class PaintClient {
 public:
  // Milliseconds on a clock that never goes back.
  using ProgressClock = std::function<double()>;
  // The least time between two partial results.
  static constexpr double kPartialResultIntervalMs = 500.0;

  // The client reads the engine's monotonic clock; tests hand in a clock of their own.
  PaintClient();
  explicit PaintClient(ProgressClock clock);
  virtual ~PaintClient() = default;
  // Called at the end of every painted element. When more than kPartialResultIntervalMs have
  // passed since the last partial result (or since the first check) and the host wants partial
  // results, shows one. Then asks whether the drawing may go on; when not, throws the cancellation
  // (domain "VelloDoc", code 2, reported flag set), which ends the drawing.
  virtual void CheckProgress();
  // The host's questions: whether it wants a partial result now, showing it (what was drawn so
  // far is in the host's pixels), and whether the drawing may go on.
  virtual bool WantsPartialResult() { return false; }
  virtual void ShowPartialResult() {}
  virtual bool MayContinue() { return true; }
  // The outcome of the drawing: none when the page was drawn whole.
  virtual void DrawingFinished(const velloria::error* error) { (void)error; }
  // A rendering event (a, b, c) met while drawing.
  virtual void ReportEvent(int32_t a, int32_t b, int32_t c) { (void)a, (void)b, (void)c; }

 private:
  ProgressClock clock_;
  std::optional<double> lastProgress_;
};

// Passes rendering events on to a paint's client (drops them without one).
class PaintClientEventListener final : public DisplayEventListenerBase {
 public:
  explicit PaintClientEventListener(PaintClient* client) : client_(client) {}
  void ReportEvent(int32_t a, int32_t b, int32_t c) override {
    if (client_) client_->ReportEvent(a, b, c);
  }

 private:
  PaintClient* client_;
};

// Runs one drawing and hands its outcome to the client's DrawingFinished: an error ends the drawing
// (what was drawn stays) and is reported, not thrown; running out of memory is reported as such and
// anything else as an operation error; ThreadTerminationException passes, and so does what the GPU
// path cannot draw (gpu::GLES2UnimplementedException), for the caller to draw the page on the CPU.
template <class Draw>
void DrawReportingOutcome(PaintClient* client, Draw&& draw) {
  std::optional<velloria::error> failure;
  try {
    draw();
  } catch (const velloria::error& e) {
    failure = e;
  } catch (const ThreadTerminationException&) {
    throw;
  } catch (const gpu::GLES2UnimplementedException&) {
    throw;
  } catch (const std::bad_alloc&) {
    failure = velloria::error{kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr, false, nullptr};
  } catch (...) {
    failure = velloria::error{kVellorRuntimeDomain, kVellorRuntimeOperationErr, false, nullptr};
  }
  if (client) client->DrawingFinished(failure ? &*failure : nullptr);
}

// Sets `rc` up for one playback into `group` with `matrix` (list space to device pixels): clipped
// to the group's bounds (the clip allocated in `heap`), with the record's caches.
void PreparePlaybackContext(RasterContext& rc, TransientHeap& heap, DocumentRecord& record, TransparencyGroup& group,
                            int32_t greekingThreshold, const Matrix& matrix);

// The page-drawing consumer: a render consumer that reports painted elements to the client.
class DrawPageDLConsumer final : public RenderConsumer {
 public:
  DrawPageDLConsumer(PaintClient* client, RasterContext& context, store::Store* store, content::ContentRecord* record,
                     DisplayEventListenerBase* listener, const float* measuring)
      : RenderConsumer(context, store, record, listener, measuring), client_(client) {}
  void ReportElement(const IntRect&) override {
    if (client_) client_->CheckProgress();
  }

 private:
  PaintClient* client_;
};

// `DrawPage`: draws page `pageIndex` (from 0) with `pageMatrix` (page space to device pixels) into
// `group`. Errors do not leave: they end the drawing (what was drawn stays) and go to the client's
// DrawingFinished; ThreadTerminationException passes.
void DrawPage(PaintClient* client, DocumentRecord& record, int32_t greekingThreshold, int32_t pageIndex,
              const Matrix& pageMatrix, TransparencyGroup& group);

// `DrawPage` of a page whose content is laid out anew (a reflowed page): only the content inside
// `placements` is drawn, each range with its placement's matrix between the CTM and `pageMatrix`
// (which maps the placements' space to device pixels). Nothing is measured. Errors as DrawPage's.
void DrawPagePlaced(PaintClient* client, DocumentRecord& record, int32_t greekingThreshold, int32_t pageIndex,
                    const Matrix& pageMatrix, TransparencyGroup& group,
                    const std::vector<PlacedContentRange>& placements);

// Draws a page through the GPU render context in `context` into its top raster of `width` x
// `height` pixels (which holds the paper already), in DeviceRGB; with `annotations`, its
// annotations follow in the same page group, as DrawAnnotationsIntoPixels draws them (without the
// viewer's decorations). What is pending is flushed at the end. What the GPU path cannot draw
// leaves as gpu::GLES2UnimplementedException.
void DrawPageAccelerated(PaintClient* client, DocumentRecord& record, int32_t pageIndex, const Matrix& pageMatrix,
                         gpu::gpuRenderContext** context, int32_t width, int32_t height, bool annotations = false);

// The page group of a drawing through the GPU render context in `context`: a destination over the
// context and an isolated group over `region` in `space` with `backdrop`, whose raster goes on top
// of the context's raster stack (and comes off it when the thread's transient heap, which holds
// both, is released). What the GPU path cannot hold leaves as gpu::GLES2UnimplementedException.
imaging_model::AcceleratedTransparencyGroup& MakeAcceleratedPageGroup(gpu::gpuRenderContext** context,
                                                                      const DeviceRegion& region,
                                                                      color::ColorSpaceRef space,
                                                                      imaging_model::TransparencyBackdrop* backdrop);

// Draws a page into caller pixels of `width` x `height` that hold the paper already: B, G, R, X
// bytes drawn in DeviceRGB, or with `gray` one byte per pixel drawn in DeviceGray. Text is drawn
// with the usual greeking threshold of 2 device pixels.
void DrawPageIntoPixels(PaintClient* client, DocumentRecord& record, int32_t pageIndex, const Matrix& pageMatrix,
                        uint8_t* pixels, int32_t width, int32_t height, uint32_t rowBytes, bool gray);

// The text greeking threshold of drawings into caller pixels, in device pixels.
inline constexpr int32_t kPixelsGreekingThreshold = 2;
// Bands are at least this many rows high.
inline constexpr int32_t kMinBandRows = 16;
// Bands of a page drawn side by side, per drawing thread.
inline constexpr int32_t kBandsPerThread = 2;
// Band buffers of a page drawn side by side beyond one per drawing thread: with fewer, the threads
// wait on a page whose bands differ much in work for the slow one above them to be handed over.
inline constexpr int32_t kSpareBandBuffers = 2;
// Bands of a page drawn side by side are at least this many rows high, unless the page has fewer rows
// than one round of them: every band plays the whole list, so a tall page in thin bands would take
// more time replaying its list than drawing it.
inline constexpr int32_t kMinSideBandRows = 128;
// The work, in content operators and path points, of each band of a page drawn side by side. Every
// band plays the whole list, built whole first, and bands meeting a glyph at once each render it:
// on a page of little work more bands cost more than their threads give, and a page of less than
// two bands' work is drawn whole on one thread.
inline constexpr uint64_t kBandedPageWork = 64;

// Draws a page as DrawPageIntoPixels does, into pixels that hold white paper, as `bandCount`
// horizontal bands drawn side by side on `pool`: each band plays the page's display list (built
// whole first and shared, as are the document's caches) clipped to its rows, in a transient heap of
// its own. The pixels are those of DrawPageIntoPixels for any number of bands. The client sees no
// progress checks while the bands draw; their rendering events reach it afterwards, band by band,
// then the outcome. When a band fails, the page is painted white again and drawn whole on the calling
// thread, so that a failure stops the drawing where it stops on one thread. `pool` may come without
// workers: they are started here (and without any, the page is drawn whole on the calling thread).
void DrawPageIntoPixelsInBands(PaintClient* client, DocumentRecord& record, int32_t pageIndex,
                               const Matrix& pageMatrix, uint8_t* pixels, int32_t width, int32_t height,
                               uint32_t rowBytes, bool gray, threadpool::pool& pool, int32_t bandCount);

// Where a page drawn in bands goes: the finished rows, top to bottom.
class BandSink {
 public:
  virtual ~BandSink() = default;
  // Rows [y0, y1) of the page, row y0 at `rows`, rows `rowBytes` apart.
  virtual void TakeRows(int32_t y0, int32_t y1, const uint8_t* rows, uint32_t rowBytes) = 0;
  // Called for a drawn band on the thread that drew it, side by side with the other bands, before
  // its rows go to TakeRows: the sink may turn the `count` rows at `rows` (`rowBytes` apart) into its
  // own form in place, so that only the writing is left for TakeRows, which bands reach one at a
  // time. Returns how far apart the rows then are (`rowBytes` when they were left as they are).
  virtual uint32_t PrepareRows(uint8_t* rows, uint32_t rowBytes, int32_t count) {
    (void)rows, (void)count;
    return rowBytes;
  }
};

// Memory for a page or band raster, freed with std::free: blocks of 1 MB or more lie on huge-page
// boundaries and ask for huge pages. Null when it cannot be had.
uint8_t* AllocatePixelMemory(size_t bytes);
// Frees a block of AllocatePixelMemory of `bytes`, its pages first handed back to the system: a
// freed block would otherwise stay resident in the heap, which the drawing keeps untrimmed.
void ReleasePixelMemory(uint8_t* memory, size_t bytes);

// Draws pages in bands that go to a sink as soon as they are finished, so that the page's raster
// never exists whole: only the band buffers do, and they are kept from page to page.
class BandStream {
 public:
  // Band buffers on one thread take at most about this many bytes together.
  static constexpr size_t kBandBytes = size_t{96} << 20;
  // Side by side, the band buffers take at most about this many bytes together (or twice the budget
  // on one thread, when that is less), whatever the threads: each thread also draws its band into a
  // group raster of the band's size, and a page at 600 dpi in large bands would take several times
  // what it takes drawn in bands a few hundred rows high.
  static constexpr size_t kSideBySideBandBytes = size_t{16} << 20;

  // `bandBytes`: the budget of the band buffers on one thread; `bandedWork`: the work of each band
  // of a page drawn side by side (0: as many bands as the budget and the threads give).
  explicit BandStream(size_t bandBytes = kBandBytes, uint64_t bandedWork = kBandedPageWork)
      : bandBytes_(bandBytes), bandedWork_(bandedWork) {}
  ~BandStream();
  BandStream(const BandStream&) = delete;
  BandStream& operator=(const BandStream&) = delete;

  // Draws page `pageIndex` as DrawPageIntoPixels does over white paper (and then, with
  // `annotations`, its annotations as DrawAnnotationsIntoPixels does), band by band, `threads` bands
  // side by side on `pool` (none: one at a time on the calling thread), and hands each band's rows to
  // `sink` in page order. The rows are those of the whole page's drawing. True when every band was
  // drawn: the client then sees the page's rendering events band by band and its outcome, then the
  // annotations' the same way. False, having told the client nothing, when a band failed or memory
  // for the bands could not be had: the caller draws the page whole, which tells the outcome (what
  // the sink took is then to be dropped).
  // Outside a SharedDisplayListsScope, a page is drawn as one band on the calling thread, as
  // DrawPageIntoPixels draws it, when it fits one band on one thread (its list then built as it
  // plays); such a page is always handed over, with its outcome, failure or not. A page that would
  // go side by side but whose list holds less than twice `bandedWork` of work (its content
  // operators and path points, those of the forms its resources name, estimated from their
  // content's length, and for the images they name one per 4,096 samples) is drawn band after band
  // on the calling thread, into one band buffer. A page of work for fewer bands than a round holds
  // takes the round's bands on one buffer a thread, so that it is never in flight whole.
  // `pool` may come without workers: they are started when a page is first drawn in bands side by
  // side.
  bool Draw(PaintClient* client, DocumentRecord& record, int32_t pageIndex, const Matrix& pageMatrix, int32_t width,
            int32_t height, bool gray, bool annotations, threadpool::pool* pool, int32_t threads, BandSink& sink);

  // Why the last Draw returned false, for a caller that cannot draw the page whole: the error of
  // the topmost band that failed, the page's own when it could not be prepared, or out of memory.
  const std::optional<velloria::error>& failure() const { return failure_; }

  // Gives the band buffers back, for a caller that draws elsewhere for a while; the next Draw takes
  // them again.
  void Release();

 private:
  bool Reserve(size_t bytes);

  size_t bandBytes_;
  uint64_t bandedWork_;
  std::optional<velloria::error> failure_;
  uint8_t* memory_ = nullptr;
  size_t capacity_ = 0;
};

// `PlayPageDisplayList`: one playback of a list into a group. With `measuring` (a page-space
// rectangle), the bounds of what was painted inside it are stored in `measured` after a complete
// play only.
void PlayPageDisplayList(PaintClient* client, DocumentRecord& record, int32_t greekingThreshold,
                         document::PageDisplayList& list, const Matrix& pageMatrix, TransparencyGroup& group,
                         const float* measuring, float* measured,
                         const std::vector<PlacedContentRange>* placements = nullptr);

// The box a page is shown in: the media box clipped by the crop box; the media box alone when
// that leaves nothing; and the page's /Rotate.
void GetPageBox(const store::Dictionary& page, float (&box)[4], int32_t& rotation);

// The size of the page's default user space unit in points (/UserUnit): a positive number up to
// kMaxUserUnit, 1 when absent or unusable.
inline constexpr float kMaxUserUnit = 100000.0f;
float PageUserUnit(const store::Dictionary& page);

// The device matrix of a page box (x0, y0, x1, y1 in page space) shown with /Rotate `rotation`
// (a multiple of 90) at `scale` device pixels per unit, with the box's top-left corner at the
// origin; `width` and `height` receive the device size in whole pixels.
Matrix PageMatrix(const float (&box)[4], int32_t rotation, float scale, int32_t& width, int32_t& height);

// The most device pixels a page is drawn into at the resolution asked: 2^30 in all (4 GiB at four
// bytes a pixel) and kMaxPageSide each way. A page box beyond them is refused as a whole, never
// drawn cut to a strip of its corner.
inline constexpr double kMaxPagePixels = 1073741824.0;
inline constexpr double kMaxPageSide = 1000000.0;

// The device size of a page box at `scale` device pixels per unit, as PageMatrix counts it but not
// cut to kMaxPageSide (so a box past the limits shows its true size).
void PagePixelSize(const float (&box)[4], float scale, double& width, double& height);

// Whether the box at `scale` stays within kMaxPagePixels and kMaxPageSide; when it does not,
// `fitting` receives the largest scale (to a thousandth of a unit) at which it does.
bool PageWithinPixelLimit(const float (&box)[4], float scale, double* fitting = nullptr);

}  // namespace velloria::pdf::render
