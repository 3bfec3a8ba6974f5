/*
 * Ties a renderer's lifetime to its document and answers simple queries about the current page.
 * The constructor pushes the renderer onto a linked list whose head lives in the document; the
 * destructor gives up what the renderer holds, unlinks it and tells the document once the list is
 * empty. Location queries turn an exception into a report and a null result.
 */
#include "vellodoc/PDFRenderer.h"
#include "vellodoc/PDFRangeInfo.h"

#include "vellodoc/PDFAnnotations.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFReflow.h"
#include "velloria/runtime/ApplicationContext.h"

#include <string>

namespace vellodoc {

FloatMatrix FloatMatrix::then(const FloatMatrix& o) const {
  FloatMatrix r;
  r.a = a * o.a + b * o.c;
  r.b = a * o.b + b * o.d;
  r.c = c * o.a + d * o.c;
  r.d = c * o.b + d * o.d;
  // The first translation passes through the second matrix's linear part, so order matters: a
  // shift of e = 10 followed by a scale of 2 gives e = 20, the reverse order gives 10.
  r.e = e * o.a + f * o.c + o.e;
  r.f = e * o.b + f * o.d + o.f;
  return r;
}

PDFRenderer::PDFRenderer(PDFDocument* document, zqdoc::RendererClient* client)
    : document_(document), client_(client) {
  next_ = document_->renderers_;
  document_->renderers_ = this;
  try {
    const PageGeometry g = readPageGeometry(0);
    currentPageBox_ = {static_cast<float>(g.x0), static_cast<float>(g.y0), static_cast<float>(g.x1),
                       static_cast<float>(g.y1)};
  } catch (...) {
    // A failed read of page 0 is only a warning; the box then keeps its default of 0, 0, 612, 792.
    document_->reportCurrentException(this, "PDFRenderer::PDFRenderer", kWarning, nullptr);
  }
  updateAnnotationList();
}

PDFRenderer::~PDFRenderer() {
  deleteMMAnnotations();
  if (reflowAnchor_) reflowAnchor_->release();
  // List entries are shared by reference count, so each gives up one reference, while the
  // highlight range below is destroyed outright.
  for (auto* list : {&highlights1_, &highlights3_})
    for (const HighlightEntry& e : *list) e.range->dropRef();
  if (highlightRange_) highlightRange_->release();
  for (zqdoc::Location* held : {wordBoundaryStart_, wordBoundaryEnd_, selectionStart_, selectionEnd_, wordAnchorStart_,
                                wordAnchorEnd_})
    if (held) held->release();
  // The reflow caches hold pages of the document: they go before the document may.
  reflowCaches_.reset();
  // `link` addresses the pointer that leads to this renderer, either the list head or another
  // renderer's next_, so removing the head needs no special case.
  PDFRenderer** link = &document_->renderers_;
  while (*link && *link != this) link = &(*link)->next_;
  if (*link) *link = next_;
  if (!document_->renderers_) document_->lastRendererGone();
}

void PDFRenderer::release() {
  try {
    velloria::SharedApplicationContext();
  } catch (...) {
    // The renderer goes whatever the engine can give.
  }
  delete this;
}

void PDFRenderer::reportInternalError(const char* method, int severity) {
  std::string code = "E_PDF_INTERNAL_ERROR ";
  // Overwrites the leading E, so the first letter carries the severity.
  code[0] = severityLetter(severity);
  char text[kErrorTextSize];
  formatErrorMessage(text, document_->urlText(), code, this, method);
  if (client_) client_->reportError(zq::String(text));
}

zqdoc::Location* PDFRenderer::getCurrentLocation() {
  try {
    velloria::SharedApplicationContext();
    return PDFLocation::makePage(document_, currentPage_);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::getCurrentLocation", kWarning, nullptr);
    return nullptr;
  }
}

zqdoc::Location* PDFRenderer::getLocationForPage(int page) {
  try {
    velloria::SharedApplicationContext();
    return PDFLocation::makePage(document_, page);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::getLocationForPage", kWarning, nullptr);
    return nullptr;
  }
}

int PDFRenderer::getPageRange(int* first, int* last) {
  // Either output may be null.
  if (first) *first = currentPage_;
  if (last) *last = currentPage_;
  return currentPage_;
}

// Pages count from 0: of 5 pages, index 4 is the last. A page count of 0 also answers true.
bool PDFRenderer::isLastPage() { return currentPage_ >= document_->getIntPageCount() - 1; }

void PDFRenderer::getPageNavigationMatrix(float out[6]) {
  out[0] = navigation_.a;
  out[1] = navigation_.b;
  out[2] = navigation_.c;
  out[3] = navigation_.d;
  out[4] = navigation_.e;
  out[5] = navigation_.f;
}

}  // namespace vellodoc
