// The engine's renderer interface as the reader core sees it: the view of one open document on one
// screen (`zqdoc::Renderer`) and the host's callbacks of a renderer (`zqdoc::RendererClient`). The
// PDF implementation is `vellodoc::PDFRenderer`.
#pragma once

#include "vellodoc/DocumentInterface.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gpu {
class gpuRenderContext;
}
namespace velloria::imaging_model {
class Encoder;
}

namespace zqdoc {

class RangeInfo;
class Event;

// Six doubles mapping (x, y) to (a·x + c·y + e, b·x + d·y + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The page gap and the frame drawn around pages in continuous mode, set as one block.
struct PageDecoration {
  double pageGap = 8.0;
  double borderWidth = 1.0;
  double shadowWidth = 1.5;
  double shadowOffset = 2.5;
  uint32_t firstColor = 0xFFFFFF;
  uint32_t shadowColor = 0x66645C;
  uint32_t borderColorTopLeft = 0x66645C;
  uint32_t borderColorBottomRight = 0;
};

// The pointer record passed to reportPointerState: where the pointer is (device pixels) with its
// button and extending flags, the cursor over it (4 a link, 20 text, 3 anything else), the URI of
// the link under it (null unless a URI link; valid during the call) and the highlight under it
// (type 0 none, 1, 2 or 3, with its index in its list).
struct PointerState {
  double x = 0, y = 0;
  bool down = false;
  bool selecting = false;
  int32_t cursor = 3;
  const char* uri = nullptr;
  int32_t reserved = 0;
  int32_t highlightType = 0;
  int32_t highlightIndex = 0;
};

// Kinds of host surface: memory pixels, or a GPU texture drawn through a render context.
enum SurfaceKind : int { kMemorySurface = 0, kGpuSurface = 1 };

// A host surface that a renderer paints into: a memory tile, a GPU texture tile or a bitmap.
// Pixel layouts are the page renderer's pixel-format codes (514 B-G-R-X, 34 B-G-R-A, 0 gray, ...).
class Surface {
 public:
  virtual ~Surface() = default;
  virtual int getSurfaceKind() = 0;
  virtual int getPixelLayout() = 0;
  // Null, or 256 bytes applied to gray pixels before dithering.
  virtual const uint8_t* getTransferTable(int channel) = 0;
  // Null, or an engine pixel encoder the page group writes through.
  virtual velloria::imaging_model::Encoder* getSurfaceEncoder(int channel) = 0;
  // 0 none; 1, 2 or 3 the dithering to 2, 4 or 8 gray levels.
  virtual int getDitherMode(int channel) = 0;
  // The address of pixel (xMin, yMin) and the distance between rows; null without memory pixels.
  virtual uint8_t* checkOut(int xMin, int yMin, int xMax, int yMax, size_t* rowBytes) = 0;
  // Ends the access of one paint attempt (null for a GPU surface).
  virtual void checkIn(uint8_t* pixels) = 0;
  virtual gpu::gpuRenderContext* acquireGpuRenderContext() = 0;
  virtual void releaseGpuRenderContext(gpu::gpuRenderContext* context) = 0;
  // A memory surface as large as the GPU target, owned by the caller; null when none can be made.
  virtual Surface* createCompatibleSurface(SurfaceKind kind, bool copyContents) = 0;
  virtual void fill(int xMin, int yMin, int xMax, int yMax, int rgb) = 0;
  virtual void flipColorsInGrayScale(uint8_t* pixels, size_t count) = 0;
};

// Paint flags.
inline constexpr int kPaintPage = 1;
inline constexpr int kPaintOverlay = 2;
inline constexpr int kPaintHighlights = 4;
inline constexpr int kPaintNested = 8;
inline constexpr int kPaintPrintSelection = 16;

// Paging modes.
inline constexpr int kSinglePageMode = 0;
inline constexpr int kReflowMode = 2;
inline constexpr int kContinuousMode = 3;

// The host's side of a renderer: every call arrives on the document thread, from inside the
// renderer operation that causes it.
class RendererClient : public zq::Unknown {
 public:
  virtual int getInterfaceVersion() { return 1; }
  virtual double getScreenDPI() { return 72.0; }
  virtual void requestRepaint(double, double, double, double, int) {}
  virtual void highlightsChanged() {}
  // A URI link was activated; the host acts only on URLs of its own document.
  virtual void navigateToURL(const zq::String&, zq::String*) {}
  virtual void reportPointerState(const PointerState&) {}
  virtual void navigationChanged() {}
  virtual void layoutChanged() {}
  virtual void selectionChanged(int) {}
  virtual void reportError(const zq::String&) {}
  virtual void reservedNotification() {}
  virtual int getProgressiveTileSize() { return 0; }
  virtual void blitIntermediateSurface(Surface*) {}
  virtual void reportPaintIncomplete() {}
  virtual void reportGpuFallback(int, std::string_view, std::string_view) {}
};

// The reader core's handle on a renderer, in slot order. Every operation catches its failures,
// reports them through the client and answers a neutral result.
class Renderer : public zq::Unknown {
 public:
  // Destroys the renderer at once; the host's last call on it.
  virtual void release() = 0;
  virtual int getInterfaceVersion() = 0;
  virtual int getFeatureCode() = 0;
  virtual void navigateToLocation(Location* location) = 0;
  virtual Location* getCurrentLocation() = 0;
  virtual bool isSupportedKind(int kind) = 0;
  virtual Location* getScreenBeginning() = 0;
  virtual Location* getScreenEnd() = 0;
  virtual int getPageRange(int* first, int* last) = 0;
  virtual void getNaturalSize(double* width, double* height, bool* fixedScale) = 0;
  virtual void getMarkedArea(double* x0, double* y0, double* x1, double* y1) = 0;
  virtual void setScreenSize(double width, double height) = 0;
  virtual void setEnvironmentMatrix(const Matrix& matrix) = 0;
  virtual void setNavigationMatrix(const Matrix& matrix) = 0;
  virtual void getNavigationMatrix(Matrix* matrix) = 0;
  // Paints the device rectangle of the view into the surface; true when overlay content
  // (comments, form items, highlights) was drawn.
  virtual bool paint(int xMin, int yMin, int xMax, int yMax, Surface* surface, int flags) = 0;
  // With a navigation matrix of its own (flags 3); a page below 0 means the page the matrix shows.
  virtual bool paint(const Matrix& matrix, int xMin, int yMin, int xMax, int yMax, Surface* surface, int page) = 0;
  virtual bool paint(const Matrix& matrix, int xMin, int yMin, int xMax, int yMax, Surface* surface, int page,
                     int flags) = 0;
  virtual bool hasOverlayContent(const Matrix& matrix, int xMin, int yMin, int xMax, int yMax, int page,
                                 int flags) = 0;
  virtual bool handleEvent(Event* event) = 0;
  virtual int hitTest(double x, double y, int flags, Location** out) = 0;
  virtual int hitTestForPDFLinks(double x, double y, Location** out) = 0;
  virtual int hitTestForComments(double x, double y, void** out) = 0;
  virtual int hitTestForFields(double x, double y, void** out) = 0;
  virtual bool getFieldBounds(void* field, double* x0, double* y0, double* x1, double* y1) = 0;
  virtual int reportsTrueA() = 0;
  virtual int getPagingMode() = 0;
  virtual int setPagingMode(int mode) = 0;
  virtual void setPageDecoration(const PageDecoration& decoration) = 0;
  virtual bool nextPage() = 0;
  virtual bool previousPage() = 0;
  virtual bool isFirstPage() = 0;
  virtual bool isLastPage() = 0;
  virtual double getReferenceValue() = 0;
  virtual void reservedA() = 0;
  virtual void addHighlight(int type, RangeInfo* range, uint32_t color) = 0;
  virtual bool getSelectionRangeBounds(double* x0, double* y0, double* x1, double* y1) = 0;
  virtual void setHighlightColor(int type, uint32_t color) = 0;
  virtual uint32_t getHighlightColor(int type) = 0;
  virtual void navigateToHighlight(int type, int index) = 0;
  virtual int getHighlightCount(int type) = 0;
  virtual bool getHighlight(int type, int index, Location** start, Location** end) = 0;
  virtual RangeInfo* getHighlightRangeInfo(int type, int index) = 0;
  virtual void removeHighlight(int type, int index) = 0;
  virtual void removeAllHighlights(int type) = 0;
  virtual int getLinkCount() = 0;
  virtual bool getLinkInfo(int index, Location** start, Location** end, Location** target) = 0;
  virtual RangeInfo* getRangeInfo(Location* start, Location* end) = 0;
  virtual void externalAnnotationEntryA() = 0;
  virtual void externalAnnotationEntryB() = 0;
  virtual void setExternalAnnotationPlayMode(int mode) = 0;
  virtual int getExternalAnnotationPlayMode() = 0;
  virtual void externalAnnotationEntryC() = 0;
  virtual void setURILinkFocus(bool focus) = 0;
  virtual int reportsTrueB() = 0;
  virtual void reservedB() = 0;
  virtual int handleNamedEvent(const zq::String& name) = 0;
  virtual bool getWordBoundary(Location* at, Location** start, Location** end) = 0;
  virtual int hitTestForText(double x, double y, int flags, Location** out) = 0;
  virtual int hitTestForParagraph(double x, double y, Location** start, Location** end) = 0;
  virtual bool updateTextSelection(Location* start, Location* end) = 0;
  virtual Location* getLocationForPage(int page) = 0;
  virtual void getPageNavigationMatrix(float out[6]) = 0;

 protected:
  // Renderers are given up through release.
  ~Renderer() override = default;
};

}  // namespace zqdoc
