// The links of a page: annotations whose /Dest or GoTo action leads to a destination, and those
// whose URI action names a URL (any /Subtype).
#pragma once

#include "velloria/objectstore/Object.h"

#include <cstddef>
#include <memory>

namespace vellodoc {

class PDFRangeInfo;
class PDFRenderer;
struct PDFDest;

class PDFPageLinkIterator {
 public:
  // Stands on the page's first link, or at the end.
  PDFPageLinkIterator(PDFRenderer* renderer, const velloria::pdf::store::Dictionary& page);

  // Reads the annotation under the cursor into the current destination; true when it is no link
  // (the caller then moves on), false at the end or on a link.
  bool iterate();
  // Moves to the next link, or to the end.
  void next();
  void rewind();
  void setPage(const velloria::pdf::store::Dictionary& page);

  bool atEnd() const;
  // Empty at the end.
  const std::shared_ptr<PDFDest>& destination() const { return destination_; }
  const velloria::pdf::store::Optional<velloria::pdf::store::Dictionary>& annotation() const { return annotation_; }
  // The range of the current link, new and owned by the caller: its normalised /Rect on the
  // iterator's page, or in reflow mode (fit-content clear) the text inside that rectangle on the
  // renderer's current page. Engine error 2 without a readable /Rect, 1 at the end.
  PDFRangeInfo* makeRangeInfo();

 private:
  void readAnnots(const velloria::pdf::store::Dictionary& page);
  // Forward while the annotation under the cursor is no link.
  void skipNonLinks();

  PDFRenderer* renderer_;
  velloria::pdf::store::Optional<velloria::pdf::store::Dictionary> page_;
  velloria::pdf::store::Optional<velloria::pdf::store::Array> annots_;
  size_t cursor_ = 0;
  std::shared_ptr<PDFDest> destination_;
  velloria::pdf::store::Optional<velloria::pdf::store::Dictionary> annotation_;
};

}  // namespace vellodoc
