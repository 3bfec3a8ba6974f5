#include "vellodoc/PDFFieldManager.h"

namespace vellodoc {

std::vector<FieldOverlayItem> PDFFieldManager::overlayItems(int32_t) const { return {}; }

bool PDFFieldManager::overlayMeets(int32_t page, const float (&rect)[4]) const {
  for (const FieldOverlayItem& item : overlayItems(page)) {
    if (item.rect[0] < rect[2] && rect[0] < item.rect[2] && item.rect[1] < rect[3] && rect[1] < item.rect[3])
      return true;
  }
  return false;
}

}  // namespace vellodoc
