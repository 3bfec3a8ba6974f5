// The engine's renderer interface as the reader core sees it: the view of one open document on one
// screen (`zqdoc::Renderer`) and the host's callbacks of a renderer (`zqdoc::RendererClient`). The
// PDF implementation is `vellodoc::PDFRenderer`.
#pragma once

#include "vellodoc/DocumentInterface.h"

#include <cstdint>
#include <string_view>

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

// The pointer record passed to reportPointerState.
struct PointerState {
  double x = 0, y = 0;
  bool down = false;
  bool selecting = false;
};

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
  virtual void paint(double x0, double y0, double x1, double y1, Surface* surface, int flags) = 0;
  virtual void paintWithMatrix(const Matrix& matrix, Surface* surface, int flags) = 0;
  virtual void paintPage(int page, const Matrix& matrix, Surface* surface, int flags) = 0;
  virtual bool hasOverlayContent() = 0;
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
