#include "vellodoc/PDFTextRangeOutline.h"

#include "vellodoc/PDFDocument.h"

#include <algorithm>
#include <vector>

#include "velloria/objectstore/LinearizationRanges.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/TextInfoCache.h"
#include "velloria/runtime/Error.h"

namespace vellodoc {

namespace content = velloria::pdf::content;
namespace textextract = velloria::pdf::textextract;

void buildTextRangeOutline(PDFDocument& document, textextract::HighlightPath& outline, int32_t page,
                           const content::ContentRange& range) {
  textextract::HighlightPath fresh;
  if (page >= range.start.page && page <= range.end.page) {
    if (velloria::pdf::store::Store* s = document.store()) requestPageData(*s, page);
    textextract::ComputeHighlight(fresh, document.textSettings(), &document.textInfoCache(), page, range, true,
                                  textextract::HighlightSource::kTextInfo);
  }
  outline = std::move(fresh);
}

bool findParagraphAtPoint(PDFDocument& document, int32_t page, float x, float y, double* minX, double* maxX,
                          double* minY, double* maxY) {
  if (velloria::pdf::store::Store* s = document.store()) requestPageData(*s, page);
  const std::shared_ptr<const textextract::PageStructure> structure =
      textextract::GetPageStructure(document.textSettings(), page);
  if (!structure || !structure->activeRoot()) return false;
  // The paragraphs: the text blocks of the structure's leaves, in tree order.
  std::vector<content::ContentRange> paragraphs;
  std::vector<const textextract::StructureElement*> stack{structure->activeRoot()};
  while (!stack.empty()) {
    const textextract::StructureElement* e = stack.back();
    stack.pop_back();
    if (e->isLeaf()) {
      if (e->block()) paragraphs.push_back(e->block()->range);
      continue;
    }
    for (auto it = e->children().rbegin(); it != e->children().rend(); ++it) stack.push_back(*it);
  }
  textextract::HighlightPath outline;
  for (const content::ContentRange& paragraph : paragraphs) {
    buildTextRangeOutline(document, outline, page, paragraph);
    bool any = false;
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (const textextract::HighlightPoint& p : outline.points) {
      if (p.op == textextract::HighlightPoint::kClose) continue;
      if (!any) {
        x0 = x1 = p.x, y0 = y1 = p.y;
        any = true;
        continue;
      }
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    if (any && x0 <= x && x <= x1 && y0 <= y && y <= y1) {
      if (minX) *minX = x0;
      if (maxX) *maxX = x1;
      if (minY) *minY = y0;
      if (maxY) *maxY = y1;
      return true;
    }
  }
  return false;
}

}  // namespace vellodoc
