// The form fields of a document and the overlay items they draw. The form layer fills them; until
// then a document has no fields.
#pragma once

#include "vellodoc/DocumentInterface.h"

#include <cstdint>
#include <vector>

namespace vellodoc {

class PDFDocument;

// A form overlay item: a page-space rectangle, its colour (0xRRGGBB) and whether it is filled.
struct FieldOverlayItem {
  float rect[4];
  uint32_t color;
  bool fill;
};

class PDFFieldManager final : public zqdoc::FieldManager {
 public:
  explicit PDFFieldManager(PDFDocument* document) : document_(document) {}
  // The overlay items of a page.
  std::vector<FieldOverlayItem> overlayItems(int32_t page) const;
  // Whether an overlay item of the page meets the page-space rectangle.
  bool overlayMeets(int32_t page, const float (&rect)[4]) const;
  PDFDocument* document() const { return document_; }

 private:
  PDFDocument* document_;
};

}  // namespace vellodoc
