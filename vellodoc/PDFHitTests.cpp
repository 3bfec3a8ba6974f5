// What lies under a point of a page: links (with their bounds and URI text), comments, form
// fields and their widget rectangles, and for the pointer the link, cursor and highlight under a
// device point.
#include "vellodoc/PDFRenderer.h"

#include "vellodoc/CommentInterface.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/EventInterface.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFLinks.h"
#include "vellodoc/PDFRangeInfo.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "zq/Dict.h"
#include "zq/String.h"

#include <cmath>
#include <utility>

namespace vellodoc {

namespace {

using velloria::pdf::store::Object;
using velloria::pdf::store::Rect;

// Widening of link rectangles, in view points.
constexpr double kLinkTolerance = 5.0;

// The zoom the link tolerance is divided by: 1 unless a positive finite number, so that a zoom of
// 0 or NaN cannot widen every link over the whole page.
double usableScale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

// A null pointer and a kInvalid destination are treated alike, so one test covers both a failed
// lookup and an iterator that has run out of links.
bool validDestination(const std::shared_ptr<PDFDest>& d) { return d && d->type != PDFDest::kInvalid; }

}  // namespace

// Walks the page's links in /Annots order and returns the first whose widened rectangle holds the
// point, so of two overlapping links the earlier one wins. `bounds` receives the rectangle without
// the widening, and is left untouched when nothing is hit.
std::shared_ptr<PDFDest> PDFRenderer::checkLinksAndGetBoundingBox(const zq::DocPoint& point, double scale,
                                                                  vqt::Dict& bounds) {
  try {
    EngineEntry entry;
    if (!document_->store()) return nullptr;
    // Dividing by the zoom keeps the margin constant on screen: at scale 2 a link grows by 2.5
    // page units on each side, at scale 0.5 by 10.
    const float tolerance = static_cast<float>(kLinkTolerance / usableScale(scale));
    const float px = static_cast<float>(point.x);
    const float py = static_cast<float>(point.y);
    PDFPageLinkIterator links(this, velloria::pdf::document::GetPageDictionary(*document_->store(), point.page));
    // The iterator stops on links alone and has an empty destination at the end of the array,
    // which is what ends this loop.
    for (; validDestination(links.destination()); links.next()) {
      // The link's range in page space: its /Rect, normalised; a link without a readable /Rect is
      // passed over.
      Rect box;
      // The inner try confines a bad /Rect to its own link. The `continue` still runs
      // links.next(), so the search goes on with the following annotation.
      try {
        box = velloria::pdf::store::GetRectangle(links.annotation()->GetRequiredArray("Rect"));
      } catch (...) {
        document_->reportCurrentException(this, "PDFRenderer::checkLinksAndGetBoundingBox", kWarning, nullptr);
        continue;
      }
      if (box.x0 - tolerance <= px && px <= box.x1 + tolerance && box.y0 - tolerance <= py &&
          py <= box.y1 + tolerance) {
        bounds.set(vqt::Value::fromInt(zqdoc::kPropLeft), vqt::Value::fromFloat(box.x0));
        bounds.set(vqt::Value::fromInt(zqdoc::kPropBottom), vqt::Value::fromFloat(box.y0));
        bounds.set(vqt::Value::fromInt(zqdoc::kPropRight), vqt::Value::fromFloat(box.x1));
        bounds.set(vqt::Value::fromInt(zqdoc::kPropTop), vqt::Value::fromFloat(box.y1));
        return links.destination();
      }
    }
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::checkLinksAndGetBoundingBox", kWarning, nullptr);
  }
  return nullptr;
}

// Fills `result` by integer key: 0 holds the bounds, 1 the URI text, 2 the page. Key 1 is set for
// URI links alone, so a caller can't count on it for a link into the document. On a miss no key is
// written.
std::shared_ptr<PDFDest> PDFRenderer::hitTestForPDFLinks(const zq::DocPoint& point, double scale,
                                                         vqt::Dict& result) {
  try {
    vqt::Dict bounds(4);
    std::shared_ptr<PDFDest> found = checkLinksAndGetBoundingBox(point, scale, bounds);
    if (!validDestination(found)) return nullptr;
    if (found->type == PDFDest::kURI) result.set(vqt::Value::fromInt(1), vqt::String::fromView(found->text));
    result.set(vqt::Value::fromInt(0), bounds);
    result.set(vqt::Value::fromInt(2), vqt::Value::fromInt(point.page));
    return found;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::hitTestForPDFLinks", kError, nullptr);
  }
  return nullptr;
}

// Returns null both when the document has no comment manager and when an exception was reported,
// so the caller can't tell these from a plain miss.
zqdoc::Comment* PDFRenderer::hitTestForComments(const zq::DocPoint& point, double tolerance, vqt::Dict& properties) {
  try {
    PDFCommentManager* comments = document_->commentManager();
    if (!comments) return nullptr;
    CommentHitQuery query;
    // The point is passed as a rectangle of zero width and height; the reach around it comes from
    // `tolerance`, handed on beside the query.
    query.rect = {static_cast<float>(point.x), static_cast<float>(point.y), static_cast<float>(point.x),
                  static_cast<float>(point.y)};
    query.page = point.page;
    return comments->hitTestComments(query, tolerance, properties);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::hitTestForComments", kError, nullptr);
  }
  return nullptr;
}

std::shared_ptr<zqdoc::Field> PDFRenderer::hitTest(const zq::DocPoint& point, double tolerance,
                                                   zq::String* fieldType) {
  try {
    PDFFieldManager* fields = document_->fieldManager();
    if (!fields) return nullptr;
    return fields->hitTestField(point.page, static_cast<float>(point.x), static_cast<float>(point.y), tolerance,
                                fieldType);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::hitTest", kError, nullptr);
  }
  return nullptr;
}

// A null field, or one that is not a PDFField, fails the cast and yields a default FieldBounds
// without any report.
FieldBounds PDFRenderer::getFieldBounds(const std::shared_ptr<zqdoc::Field>& field) {
  FieldBounds bounds;
  try {
    auto* pdfField = dynamic_cast<PDFField*>(field.get());
    if (!pdfField) return bounds;
    EngineEntry entry;
    const Rect r = pdfField->getRect();  // normalised
    bounds.x0 = r.x0;
    bounds.y0 = r.y0;
    bounds.x1 = r.x1;
    bounds.y1 = r.y1;
    bounds.page = pdfField->getPageIndex();
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::getFieldBounds", kError, nullptr);
    // getPageIndex can throw after the four coordinates are stored. Starting again from a default
    // value keeps a half-filled result from reaching the caller.
    bounds = FieldBounds{};
  }
  return bounds;
}

// Takes a device point, converts it to page space and runs the same search as the document-space
// test. A point that can't be converted counts as no link.
std::shared_ptr<PDFDest> PDFRenderer::getLinkAtPoint(int page, double x, double y) {
  zq::DocPoint point;
  point.page = page;
  if (!convertPointFromDeviceSpaceToDocumentSpaceInternal(x, y, &point.x, &point.y, page, currentPage_, navigation_))
    return nullptr;
  vqt::Dict scratch(4);
  // navigation_.a serves as the zoom for the tolerance; a zero or negative value counts as 1
  // there. The bounds are dropped, since this caller wants the destination alone.
  return checkLinksAndGetBoundingBox(point, navigation_.a, scratch);
}

// The link test comes first, so linked text gives the link cursor and not the text cursor.
int PDFRenderer::getCursorAtPoint(int page, double x, double y) {
  constexpr int kCursorArrow = 3, kCursorLink = 4, kCursorText = 20;
  if (validDestination(getLinkAtPoint(page, x, y))) return kCursorLink;
  zqdoc::Location* location = nullptr;
  hitTest(x, y, 2, &location);  // the device-point text test of the current page
  if (location) {
    // Only the presence of a location matters here, but it is handed over with a reference that
    // has to be given back.
    location->release();
    return kCursorText;
  }
  return kCursorArrow;
}

// Returns the number of the group that was hit, or 0. The groups are tried in a fixed order, so
// where highlights overlap, list 1 hides the highlight range and that hides list 3. `index` may be
// null and is written on a hit alone.
int PDFRenderer::getHighlightAtPoint(int page, double x, double y, int* index) {
  // The first device box on the page that holds the point: list 1, the highlight range, list 3.
  auto hits = [&](PDFRangeInfo* range) {
    // A list entry without a range is a miss, not an error.
    if (!range) return false;
    const int count = range->getBoxCount(page);
    for (int i = 0; i < count; ++i) {
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      range->getBox(page, i, &x0, &y0, &x1, &y1, nullptr);
      // Edges count as inside, so a point on the border of two touching boxes belongs to the one
      // with the lower index. The test relies on x0 <= x1 and y0 <= y1.
      if (x0 <= x && x <= x1 && y0 <= y && y <= y1) return true;
    }
    return false;
  };
  const auto& first = highlightList(1);
  for (size_t i = 0; i < first.size(); ++i) {
    if (!hits(first[i].range)) continue;
    if (index) *index = static_cast<int>(i);
    return 1;
  }
  if (hits(highlightRange_)) {
    // This group is a single range, so its index is fixed at 0.
    if (index) *index = 0;
    return 2;
  }
  const auto& marks = highlightList(3);
  for (size_t i = 0; i < marks.size(); ++i) {
    if (!hits(marks[i].range)) continue;
    if (index) *index = static_cast<int>(i);
    return 3;
  }
  return 0;
}

}  // namespace vellodoc
