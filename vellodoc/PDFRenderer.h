// The renderer of a PDF document: the view of one open document on one screen. It keeps the
// current page, the navigation and environment matrices, the paging mode with its page decoration,
// the link cache of the current page and the Screen and 3D annotations of that page with their
// nested views.
#pragma once

#include "vellodoc/CommentInterface.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/RendererInterface.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velloria::pdf::store {
class Dictionary;
}
namespace vqt {
class Dict;
}
namespace zq {
struct DocPoint;
}
namespace zqdoc {
class Comment;
class Field;
}
namespace gpu {
class gpuRenderContext;
}
namespace velloria::imaging_model {
class TransparencyGroup;
}
namespace velloria::pdf::reflow {
class ReflowLayout;
}
namespace velloria::pdf::render {
struct PlacedContentRange;
}
namespace velloria::pdf::content {
struct ContentPoint;
}

namespace vellodoc {

class Annotation;
class PDFDocument;
class PDFPaintClient;
struct PDFDest;
struct PaintTarget;
struct ReflowCaches;

// Six floats a, b, c, d, e, f in the order of zqdoc::Matrix.
struct FloatMatrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // x ↦ other(this(x)).
  FloatMatrix then(const FloatMatrix& other) const;
};

// The geometry of one page: its crop box in user space, its rotation and its displayed size.
struct PageGeometry {
  double x0 = 0, y0 = 0, x1 = 612, y1 = 792;
  int32_t rotation = 0;
  double width = 612, height = 792;
};

// The geometry of a page dictionary; engine errors (a /Rotate that is no multiple of 90) reach the
// caller.
PageGeometry pageGeometryOf(const velloria::pdf::store::Dictionary& page);

// A field's widget rectangle in page space (x0 ≤ x1, y0 ≤ y1) and its page; all zero for none.
struct FieldBounds {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t page = 0;
};

// Whether content bounds (x0, y0, x1, y1, user space) measured a drawn area: false for the
// measurement's unset box of a page that painted nothing.
bool drawnContentBounds(const float (&bounds)[4]);

class PDFRangeInfo;
class PDFTextRangeInfo;

// The page-space bounds of a highlight on the last page it covers.
struct HighlightBounds {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int32_t page = 0;
};

// The selection handles of a highlight: its start edge (two points) and its end edge (two points)
// on its first page, page space.
struct HandlePoints {
  double values[8] = {};
};

// The boxes of a selection on its first page and their union, page space.
struct SelectionBounds {
  int32_t page = 0;
  std::vector<std::array<double, 4>> boxes;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What getWordBoundary answers: success 1 or 0, and the message of a failure that has one.
struct WordBoundaryResult {
  int32_t success = 1;
  std::string message;
};

class PDFRenderer final : public zqdoc::Renderer, public PageHolder {
 public:
  // Pushes the renderer at the head of the document's renderer list.
  PDFRenderer(PDFDocument* document, zqdoc::RendererClient* client);

  // --- zqdoc::Renderer ---
  void* getOptionalInterface(const char*) override { return nullptr; }
  void release() override;
  int getInterfaceVersion() override { return 1; }
  int getFeatureCode() override { return 11; }
  void navigateToLocation(zqdoc::Location* location) override;
  // With highlight type 1 or 3, the view moves to the top-left of the boxes of that list's
  // highlights that begin at the location (when there are any).
  // With a highlight type (1 or 3) the view goes to the highlights of that list that begin at the
  // location; `remember` false leaves the reflow anchor as it is.
  void navigateToLocation(zqdoc::Location* location, int highlightType, bool remember = true);
  zqdoc::Location* getCurrentLocation() override;
  bool isSupportedKind(int kind) override { return kind >= 0 && kind <= 2; }
  zqdoc::Location* getScreenBeginning() override;
  zqdoc::Location* getScreenEnd() override;
  int getPageRange(int* first, int* last) override;
  void getNaturalSize(double* width, double* height, bool* fixedScale) override;
  void getMarkedArea(double* x0, double* y0, double* x1, double* y1) override;
  void setScreenSize(double width, double height) override;
  void setEnvironmentMatrix(const zqdoc::Matrix& matrix) override;
  void setNavigationMatrix(const zqdoc::Matrix& matrix) override;
  void getNavigationMatrix(zqdoc::Matrix* matrix) override;
  bool paint(int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface, int flags) override;
  bool paint(const zqdoc::Matrix& matrix, int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface,
             int page) override;
  bool paint(const zqdoc::Matrix& matrix, int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface, int page,
             int flags) override;
  bool hasOverlayContent(const zqdoc::Matrix& matrix, int xMin, int yMin, int xMax, int yMax, int page,
                         int flags) override;
  bool handleEvent(zqdoc::Event* event) override;
  // The content position under a device point of the current page (flags: 2 test text, 4 answer
  // the nearest character when none lies under the point).
  int hitTest(double x, double y, int flags, zqdoc::Location** out) override;
  int hitTestForPDFLinks(double, double, zqdoc::Location**) override { return 0; }
  int hitTestForComments(double, double, void**) override { return 0; }
  int hitTestForFields(double, double, void**) override { return 0; }
  bool getFieldBounds(void*, double*, double*, double*, double*) override { return false; }
  int reportsTrueA() override { return 1; }
  int getPagingMode() override { return pagingMode_; }
  int setPagingMode(int mode) override;
  void setPageDecoration(const zqdoc::PageDecoration& decoration) override;
  bool nextPage() override;
  bool previousPage() override;
  bool isFirstPage() override { return currentPage_ == 0; }
  bool isLastPage() override;
  double getReferenceValue() override { return 12.0; }
  void reservedA() override {}
  void addHighlight(int, zqdoc::RangeInfo*, uint32_t) override {}
  bool getSelectionRangeBounds(double*, double*, double*, double*) override { return false; }
  // The colour of the highlight range (type 2) or of the first highlight of the list.
  void setHighlightColor(int type, uint32_t color) override { setHighlightColor(type, 0, color); }
  uint32_t getHighlightColor(int type) override { return getHighlightColor(type, 0); }
  void navigateToHighlight(int type, int index) override;
  int getHighlightCount(int type) override;
  bool getHighlight(int type, int index, zqdoc::Location** start, zqdoc::Location** end) override;
  zqdoc::RangeInfo* getHighlightRangeInfo(int type, int index) override;
  void removeHighlight(int type, int index) override { removeHighlight(type, index, true); }
  void removeAllHighlights(int type) override { removeAllHighlights(type, true); }
  int getLinkCount() override;
  bool getLinkInfo(int, zqdoc::Location** start, zqdoc::Location** end, zqdoc::Location**) override;
  // A new range information object for two locations (either order), owned by the caller.
  zqdoc::RangeInfo* getRangeInfo(zqdoc::Location* start, zqdoc::Location* end) override;
  void externalAnnotationEntryA() override {}
  void externalAnnotationEntryB() override {}
  // Stores the mode and passes it to the nested views of the current page.
  void setExternalAnnotationPlayMode(int mode) override;
  int getExternalAnnotationPlayMode() override { return playMode_; }
  void externalAnnotationEntryC() override {}
  void setURILinkFocus(bool focus) override { uriLinkFocus_ = focus; }
  int reportsTrueB() override { return 1; }
  void reservedB() override {}
  int handleNamedEvent(const zq::String& name) override;
  bool getWordBoundary(zqdoc::Location*, zqdoc::Location**, zqdoc::Location**) override { return false; }
  int hitTestForText(double, double, int, zqdoc::Location**) override { return 0; }
  int hitTestForParagraph(double, double, zqdoc::Location**, zqdoc::Location**) override { return 0; }
  bool updateTextSelection(zqdoc::Location* first, zqdoc::Location* second) override {
    return updateTextSelection(first, second, 0, 0, nullptr, nullptr) >= 0;
  }
  zqdoc::Location* getLocationForPage(int page) override;
  void getPageNavigationMatrix(float out[6]) override;

  // --- Navigation ---
  // Makes `page` current, clamped to the document's pages (reported when out of range, except the
  // page count itself).
  void setAndCheckCurrentPage(int32_t page);
  // Goes to a destination's page (clamped, reported) and places the view as it says.
  void setCurrentPageAndMatrix(const std::shared_ptr<PDFDest>& destination);
  // The navigation matrix a destination asks for on the current page; the matrix is kept when
  // even fitting the page cannot be computed.
  void applyDestination(const PDFDest& destination);
  // The view the catalog's /OpenAction names with a destination array; false when it names none.
  bool setInitialDocView();
  // The page whose continuous-layout band holds document y (bisection over the page tops).
  int32_t pageAtContinuousY(double y);

  // --- Links ---
  // The reflow form of a link's range: the text of the current page inside the page-space
  // rectangle (a range whose points are zero and whose pages are 0 when none lies there), its
  // outline computed; new, owned by the caller. Engine errors reach the caller.
  PDFTextRangeInfo* makeReflowLinkRange(float x0, float y0, float x1, float y1);
  // The destinations of the current page's links in /Annots order, URI links included.
  const std::vector<std::shared_ptr<PDFDest>>& linkCache();

  // --- PageHolder ---
  int32_t getPageIndex() const override { return currentPage_; }

  // --- Page geometry (direct entries of the reader core) ---
  // The displayed size of a page; 612 × 792 when it cannot be read (reported).
  void getPageSize(double* width, double* height, int page);
  // Width and height may be null; the box and rotation outputs must not be.
  void getPageGeometry(double* width, double* height, int page, double* x0, double* y0, double* x1, double* y1,
                       int* rotation);
  // Fills `count` entries of each array in one walk over the pages; pages at or past `count` are
  // not visited, and nothing happens unless every array is given. With `statistics`, one page
  // drawn at random records there whether it uses Form XObjects (PageGeometryFunctor).
  void getAllPagesData(int count, double* widths, double* heights, double* x0s, double* y0s, double* x1s,
                       double* y1s, int* rotations, std::map<int32_t, std::pair<bool, bool>>* statistics = nullptr);
  // User space of `page` to its display space (y downward, origin at the top-left of the crop box
  // as shown); `rotation` (when given) receives the page's rotation.
  FloatMatrix getPageDisplayMatrix(int32_t page, int32_t* rotation = nullptr);
  // User space of `page` to its rotated space (y upward, origin at the shown bottom-left).
  FloatMatrix getPageRotationMatrix(int32_t page);
  // User space of `page` to device pixels through `source` (the navigation matrix of `reference`).
  FloatMatrix getPageToDeviceMatrix(int32_t page, int32_t reference, const FloatMatrix& source,
                                    FloatMatrix* rotationOut, bool applyMode);
  // The shown (display) space of `page` to device pixels through `source`, in the single-page and
  // continuous layouts: what getPageToDeviceMatrix applies after the page's display matrix.
  FloatMatrix getDisplayToDeviceMatrix(int32_t page, int32_t reference, const FloatMatrix& source);
  // The top of a page in the continuous layout, in points.
  double pageTop(int32_t page);
  // The left edge of a page in the continuous layout, in points: a page narrower than the widest
  // stands in the middle of the column.
  double pageLeft(int32_t page);

  // --- Reflow (PDFReflow.cpp) ---
  // Lays the current page out for the screen in reflow mode: the reflow width and step, the
  // fit-content flag and matrix, the reflow height. Engine errors are reported and leave the state
  // as far as it was computed.
  void updateReflowPageUnitInfo();
  // The reflowed layout of the current page (or of `page`) for the current screen; engine errors
  // reach the caller.
  std::shared_ptr<const velloria::pdf::reflow::ReflowLayout> reflowLayout();
  std::shared_ptr<const velloria::pdf::reflow::ReflowLayout> reflowLayout(int32_t page);
  // Whether the screen shows reflowed text: reflow mode with a page that could be reflowed.
  bool reflowLayoutInUse() const { return pagingMode_ == 2 && !fitContent_; }
  // The reflow layout's space of `page` to device pixels: the linear part of the page's display
  // matrix, the screen's offset into the layout, the stored navigation matrix, the environment.
  FloatMatrix reflowLayoutToDeviceMatrix(int32_t page);
  // Reflow mode: the reflow offset, height, width and step of the current page, the fit-content
  // flag and matrix (the page shown as a fitted picture when it cannot be reflowed).
  float reflowOffset() const { return reflowOffset_; }
  float reflowHeight() const { return reflowHeight_; }
  float reflowWidth() const { return reflowWidth_; }
  float reflowStep() const { return reflowStep_; }
  bool fitContent() const { return fitContent_; }
  const FloatMatrix& fitContentMatrix() const { return fitContentMatrix_; }
  // The location the reflowed view is anchored to (owned by the renderer); null before reflow.
  zqdoc::Location* reflowAnchor() const { return reflowAnchor_; }

  // --- Text hit testing (PDFTextHitTest.cpp) ---
  // The content position under a device point of `page`; `out` may be null.
  int hitTest(int32_t page, float x, float y, int flags, zqdoc::Location** out);
  // The word (wordMode 1) or the character under a page-space point as two content locations.
  // The pair stays the renderer's until its next call (or its end): callers read it and never
  // release it. Unless type 1 highlights are kept (keepHighlights 0 with some present), the pair
  // also becomes the selection and the word anchors, which hold copies of their own.
  WordBoundaryResult getWordBoundary(const zq::DocPoint& point, int flags, zqdoc::Location** start,
                                     zqdoc::Location** end, int keepHighlights, int wordMode);
  // Whether a character of `page` lies under (or within `tolerance` of) the page-space point.
  bool hitTestForText(double x, double y, int flags, int page, float tolerance);
  // The box of the paragraph of `page` under the page-space point; false in reflow mode.
  bool hitTestForParagraph(double x, double y, int page, double* x0, double* x1, double* y0, double* y1);
  // The selection's ends and the word anchors (owned by the renderer; null when unset).
  zqdoc::Location* selectionStart() const { return selectionStart_; }
  zqdoc::Location* selectionEnd() const { return selectionEnd_; }
  zqdoc::Location* wordAnchorStart() const { return wordAnchorStart_; }
  zqdoc::Location* wordAnchorEnd() const { return wordAnchorEnd_; }

  // --- Highlights and selection (PDFHighlights.cpp) ---
  // Types: 1 the selection and search results, 2 the highlight range (one range or none), 3 marks.
  // Adds a highlight of type 1 or 3 over two locations that form a range, kept sorted by start
  // (after those with an equal start); the index, or -1 when refused. `bounds` and `handles` may
  // be null.
  int addHighlight(int type, zqdoc::Location* start, zqdoc::Location* end, HighlightBounds* bounds,
                   HandlePoints* handles);
  void setHighlightColor(int type, int index, uint32_t color);
  // 0xFFFFFFFF when there is no such highlight.
  uint32_t getHighlightColor(int type, int index);
  void removeHighlight(int type, int index, bool notify);
  void removeAllHighlights(int type, bool notify);
  // The highlight range becomes `range` (taken over; null for none).
  void setHighlightRange(PDFRangeInfo* range, int type);
  bool getSelectionRangeBounds(zqdoc::Location* start, zqdoc::Location* end, SelectionBounds* out);
  // Pointer selection at a device point of `page`: a new selection at the nearest character, or
  // its end moved there.
  void setSelection(int page, double x, double y, bool keepHighlights);
  void updateSelection(int page, double x, double y);
  // Mode 1: a handle dragged to `second` (the end handle with startHandle 0, else the start one);
  // other modes: the selection extended by whole words to the word first .. second, never below
  // the word first selected. The selection's highlight index, -1 when nothing changed or refused.
  int updateTextSelection(zqdoc::Location* first, zqdoc::Location* second, int startHandle, int mode,
                          HighlightBounds* bounds, HandlePoints* handles);
  // Draws a range's boxes on the pages [first, end) that it touches into a memory target, its
  // pixels multiplied by `color` (0xRRGGBB); true when a box was drawn. `matrixPage` and `matrix`
  // are the paint's reference page and navigation matrix (PDFHighlightPaint.cpp).
  bool highlightRange(const PaintTarget& target, int32_t first, int32_t end, zqdoc::RangeInfo* range, uint32_t color,
                      int32_t matrixPage, const FloatMatrix& matrix);
  // Draws a range's boxes on `page` into the page group of a GPU target (the page's box: the
  // group's origin is the view pixel (target.xMin, target.yMin)), filled with `color` and the
  // Multiply blend mode over the pixels whose centres they hold; true when a box was drawn.
  bool highlightRange(velloria::imaging_model::TransparencyGroup& group, const PaintTarget& target, int32_t page,
                      zqdoc::RangeInfo* range, uint32_t color, int32_t matrixPage, const FloatMatrix& matrix);
  // The highlight range, then lists 1 and 3 in order: into a memory target over the pages
  // [first, end), or into the page group of one page of a GPU target.
  bool paintHighlights(const PaintTarget& target, int32_t first, int32_t end, int32_t matrixPage,
                       const FloatMatrix& matrix);
  bool paintHighlights(velloria::imaging_model::TransparencyGroup& group, const PaintTarget& target, int32_t page,
                       int32_t matrixPage, const FloatMatrix& matrix);
  // The index of the selection's type 1 highlight, -1 when it has none.
  int32_t selectionHighlightIndex() const;
  // The ranges and colours of a highlight list (1 or 3), in order of their starts.
  struct HighlightEntry {
    PDFRangeInfo* range;
    uint32_t color;
  };
  const std::vector<HighlightEntry>& highlightList(int type) const { return type == 3 ? highlights3_ : highlights1_; }

  // --- Link, comment and field hit tests (PDFHitTests.cpp) ---
  // The first link of point.page in /Annots order whose normalised /Rect, widened by 5 ÷ scale
  // page units, holds the point (a scale that is not a positive finite number counts as 1);
  // `bounds` receives the /Rect under the keys 26 to 29. Failures are reported (warning) and
  // answer none.
  std::shared_ptr<PDFDest> checkLinksAndGetBoundingBox(const zq::DocPoint& point, double scale, vqt::Dict& bounds);
  // The link under the point; `result` receives key 0 the bounds, 1 the URI text (URI links) and
  // 2 the page, and is left alone when there is none.
  std::shared_ptr<PDFDest> hitTestForPDFLinks(const zq::DocPoint& point, double scale, vqt::Dict& result);
  // The comment under the point, its properties into `properties`; `tolerance` is the comment's
  // own hit-test argument (the zoom).
  zqdoc::Comment* hitTestForComments(const zq::DocPoint& point, double tolerance, vqt::Dict& properties);
  // The form field under the point (the field manager's fuzzy test); `fieldType`, when given,
  // receives its type name.
  std::shared_ptr<zqdoc::Field> hitTest(const zq::DocPoint& point, double tolerance, zq::String* fieldType);
  // The field's widget rectangle and page; the zero record for any other field or a failure.
  FieldBounds getFieldBounds(const std::shared_ptr<zqdoc::Field>& field);
  // Pointer hit tests at a device point of `page` under the navigation matrix.
  std::shared_ptr<PDFDest> getLinkAtPoint(int page, double x, double y);
  // 4 over a link, 20 over text, 3 elsewhere.
  int getCursorAtPoint(int page, double x, double y);
  // 0 none, 1 or 3 a highlight of that list with *index its place, 2 the highlight range.
  int getHighlightAtPoint(int page, double x, double y, int* index);
  // Whether an external annotation of the current page took the pointer.
  bool dispatchPointerToAnnotations(double x, double y, zqdoc::Event* event);

  // --- Events (PDFEvents.cpp) ---
  // The pointer record refreshed at (x, y) in device pixels: links and highlights under the
  // pointer, links activated on release; without an event and with nothing tracked yet nothing
  // happens.
  void trackPointer(double x, double y, zqdoc::Event* event);
  // The focused link: its position among the links of page focusPage() in iterator order, -1
  // when no link has the focus.
  int32_t focusedLink() const { return focusLink_; }
  int32_t focusPage() const { return focusPage_; }

  // --- Screen and 3D annotations of the current page (PDFAnnotations.cpp) ---
  // Rebuilt on every page change: a malformed entry of /Annots is reported and skipped.
  void updateAnnotationList();
  void deleteMMAnnotations();
  // The list, newest first.
  const std::vector<std::unique_ptr<Annotation>>& annotations() const { return annotations_; }
  // The external annotations of the current page get the view's page-to-device matrix; the
  // page's list is rebuilt on page changes.
  void updateExternalAnnotationMatrices();
  // The current page's display space to device pixels (navigation, then environment).
  zqdoc::Matrix pageToDeviceMatrix() const;
  // The nested views of the current page paint the device rectangle into the surface (flag 8),
  // placed by `placement` (the current page's display space to the paint's device pixels: the
  // paint's own matrix, which a tile painted through the matrix form of paint does not share with
  // the renderer's screen).
  void paintExternalAnnotations(int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface,
                                const zqdoc::Matrix& placement);
  // Whether a nested view of the current page is shown.
  bool showsNestedView() const;
  // The annotation whose nested view has the pointer's focus; none when no view has it.
  Annotation* focusedAnnotation() const { return focusedAnnotation_; }
  void setFocusedAnnotation(Annotation* annotation) { focusedAnnotation_ = annotation; }
  // Focus notices and events of kinds 3 and 4 go to the focused nested view, if any.
  void forwardToFocusedAnnotation(zqdoc::Event* event);

  // --- Painting (PDFPaint.cpp, PDFContinuousPaint.cpp) ---
  // The common body of the paint entries: `matrix` is the navigation matrix, relative to
  // `matrixPage` (the page it was converted for) in continuous mode.
  bool paintWithFallback(int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface, int32_t page,
                         int32_t matrixPage, const FloatMatrix& matrix, int flags);
  // One paint attempt into one surface, through a render context when one is given.
  bool doPaintInternal(int xMin, int yMin, int xMax, int yMax, zqdoc::Surface* surface, gpu::gpuRenderContext* context,
                       int32_t page, int32_t matrixPage, const FloatMatrix& matrix, int flags, bool* fallbackTriggered);
  // Whether the overlay (flag 2) draws anything of `page` in the device rectangle.
  bool hasOverlayContentInternal(const FloatMatrix& matrix, int32_t matrixPage, int xMin, int yMin, int xMax, int yMax,
                                 int32_t page, int flags);
  // A device point to the page space of `page` under the navigation matrix; false when the page's
  // matrix cannot be inverted (outputs untouched).
  bool convertPointFromDeviceSpaceToDocumentSpaceInternal(double x, double y, double* outX, double* outY, int32_t page,
                                                          int32_t matrixPage, const FloatMatrix& matrix);
  // The pages [first, end) the device rectangle shows: the one page outside continuous mode.
  void getVisiblePageRange(int xMin, int yMin, int xMax, int yMax, int32_t* first, int32_t* end, int32_t page,
                           const FloatMatrix& matrix);
  // Fills the rectangle (in the coordinates `matrix` maps to device pixels) with the opaque colour
  // 0xRRGGBB.
  static void fillDeviceRect(velloria::imaging_model::TransparencyGroup& group, const FloatMatrix& matrix, float x0,
                             float y0, float x1, float y1, uint32_t rgb);
  // A host navigation matrix as the renderer keeps it (relative to the page it shows in continuous
  // mode), with that page; false when it cannot be inverted.
  bool computePageMatrix(const zqdoc::Matrix& matrix, FloatMatrix* out, int32_t* page);

  // "E_PDF_INTERNAL_ERROR" with the severity letter, the URL, the page and the method, to the client.
  void reportInternalError(const char* method, int severity);

  PDFDocument* document() const { return document_; }
  zqdoc::RendererClient* client() const { return client_; }
  PDFRenderer* nextRenderer() const { return next_; }
  int32_t currentPage() const { return currentPage_; }
  const FloatMatrix& navigationMatrix() const { return navigation_; }
  const FloatMatrix& environmentMatrix() const { return environment_; }
  double screenWidth() const { return screenWidth_; }
  double screenHeight() const { return screenHeight_; }
  const zqdoc::PageDecoration& pageDecoration() const { return decoration_; }

 private:
  ~PDFRenderer() override;
  // The page's geometry from the page tree; engine errors reach the caller.
  PageGeometry readPageGeometry(int32_t page);
  // The current page and its box change; the link cache is emptied and the client told.
  void screenChange(int32_t page);
  void setCurrentPageInternal(int32_t page);
  // The boxes of a range on `page` as rectangles in the target's coordinates (origin at its
  // corner), those wholly outside it dropped; true when one was kept.
  bool highlightRects(const PaintTarget& target, int32_t page, zqdoc::RangeInfo* range, int32_t matrixPage,
                      const FloatMatrix& matrix, std::vector<std::array<float, 4>>& rects);
  // Painting: one page into the target with its page matrix (target pixels), the overlay when asked;
  // the page's group, which a GPU target finishes (finishGpuPage) while it lives.
  // With `placements` the page's content is drawn where they put it (a reflowed page), without
  // the overlay.
  velloria::imaging_model::TransparencyGroup* paintPageInto(const PaintTarget& target, PDFPaintClient& client, int32_t page, const FloatMatrix& pageMatrix,
                     int flags, bool overlay, bool& drawn,
                     const std::vector<velloria::pdf::render::PlacedContentRange>* placements = nullptr);
  // The end of a page on a GPU target: its highlights (flag 4) into its group, then the draw state
  // flushed and the frame finished into the target's rectangle.
  void finishGpuPage(const PaintTarget& target, PDFPaintClient& client, velloria::imaging_model::TransparencyGroup& group,
                     int32_t page, int32_t matrixPage, const FloatMatrix& matrix, int flags, bool& drawn);
  // The border and shadow rectangles of a continuous page (page display space under `transform`,
  // colour) drawn into a GPU target: one group over their device bounds within the target, which
  // starts from the target's pixels.
  struct DecorationRect {
    float x0, y0, x1, y1;
    uint32_t rgb;
  };
  void paintGpuDecorations(const PaintTarget& target, const FloatMatrix& transform,
                           const std::vector<DecorationRect>& rects);
  // The reflowed current page, from the renderer's own navigation state.
  void paintReflow(const PaintTarget& target, PDFPaintClient& client, int flags, bool& drawn);
  void paintSinglePage(const PaintTarget& target, PDFPaintClient& client, int32_t page, int32_t matrixPage,
                       const FloatMatrix& matrix, int flags, bool& drawn);
  // The pages [first, end) of the continuous view with their borders and shadows.
  void paintContinuous(const PaintTarget& target, PDFPaintClient& client, int32_t first, int32_t end,
                       int32_t matrixPage, const FloatMatrix& matrix, int flags, bool& drawn);
  // The visible pages [first, end) of the screen in continuous mode.
  void visiblePageRange(int32_t* first, int32_t* end);
  // The location at the first (`end` false) or last visible place of the screen; null in
  // continuous mode when nothing is visible.
  zqdoc::Location* screenEdge(bool end);
  // Reflow mode: the anchor becomes the screen's beginning (the old anchor is released).
  void replaceReflowAnchor();
  // Reflow mode: the view goes back to its anchor after the layout changed (scale or matrix).
  void returnToReflowAnchor();
  // Reflow mode: the reflow offset goes to the first screen of the current page that shows the
  // character at `point` (kept when none does); with `remember` the point becomes the anchor.
  void reflowToCharacter(const velloria::pdf::content::ContentPoint& point, bool remember);
  // Focus steps through the links of the current page or of the whole document; activation of
  // the focused link, or of a destination under the pointer.
  void focusStep(zqdoc::Event& event);
  void activateLink(const std::shared_ptr<PDFDest>& destination);
  // Adds a Screen annotation for a rendition action (nothing for other actions or media).
  void addRenditionAnnotation(const velloria::pdf::store::Dictionary& action, const std::array<float, 4>& rect,
                              int32_t& counter, int32_t activationMode,
                              const velloria::pdf::store::Dictionary& annotation);

  PDFDocument* document_;
  zqdoc::RendererClient* client_;
  PDFRenderer* next_ = nullptr;
  int32_t currentPage_ = 0;
  FloatMatrix navigation_;
  FloatMatrix environment_;
  std::array<float, 4> currentPageBox_{0, 0, 612, 792};
  double screenWidth_ = 500.0;
  double screenHeight_ = 500.0;
  uint32_t highlightColor_ = 0x808080;
  std::vector<std::shared_ptr<PDFDest>> linkCache_;
  int32_t linkCount_ = -1;
  int32_t playMode_ = 0;
  int32_t pagingMode_ = 0;
  zqdoc::PageDecoration decoration_;
  float reflowOffset_ = 0;
  float reflowHeight_ = -1.0f;
  float reflowWidth_ = 0;
  float reflowStep_ = 0;
  zqdoc::Location* reflowAnchor_ = nullptr;
  std::unique_ptr<ReflowCaches> reflowCaches_;
  bool uriLinkFocus_ = false;
  bool fitContent_ = false;
  FloatMatrix fitContentMatrix_;
  zqdoc::PointerState pointer_;
  uint32_t pointerStateWord_ = 0;
  std::vector<std::unique_ptr<Annotation>> annotations_;
  Annotation* focusedAnnotation_ = nullptr;
  // The page whose annotations the list holds, -1 before the document could be read.
  int32_t annotationPage_ = -1;
  int32_t focusLink_ = -1;
  int32_t focusPage_ = 0;
  // The last pair getWordBoundary handed out, the selection's ends and the word anchors.
  zqdoc::Location* wordBoundaryStart_ = nullptr;
  zqdoc::Location* wordBoundaryEnd_ = nullptr;
  zqdoc::Location* selectionStart_ = nullptr;
  zqdoc::Location* selectionEnd_ = nullptr;
  zqdoc::Location* wordAnchorStart_ = nullptr;
  zqdoc::Location* wordAnchorEnd_ = nullptr;
  std::vector<HighlightEntry> highlights1_, highlights3_;
  PDFRangeInfo* highlightRange_ = nullptr;
  // The selection's type 1 highlight, by its range: other highlights added or removed before it
  // do not lose it.
  PDFRangeInfo* selectionHighlight_ = nullptr;
  std::vector<HighlightEntry>* listOf(int type);
  void requestRangeRepaint(zqdoc::RangeInfo* range, int type);
  HighlightBounds getRangeBounds(zqdoc::RangeInfo* range);
};

}  // namespace vellodoc
