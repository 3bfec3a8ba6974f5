#include "velloria/objectstore/Annotations.h"

#include "velloria/objectstore/PageTree.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::document {

void SetPopupRect(const store::Dictionary& page, store::Dictionary& popup, const store::Rect& parent) {
  store::Array rect = popup.GetOrCreateArray("Rect");
  store::Object rotate;
  store::Dictionary node = page;
  GetInheritedAttribute(rotate, node, "Rotate", 0);
  if (!rotate.IsNull() && !rotate.IsInteger()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);

  store::Rect media{0, 0, 612, 792};
  store::Object box;
  node = page;
  GetInheritedAttribute(box, node, "MediaBox", 0);
  if (!box.IsNull()) media = store::GetRectangle(box.AsArray());

  float x = parent.x1;
  float y = parent.y1;
  switch (rotate.IsNull() ? 0 : rotate.IntegerValue()) {
    case 0: x = media.x1; break;
    case 90: y = media.y1; break;
    case 180: x = media.x0; break;
    case 270: y = media.y0; break;
    default: break;
  }
  rect.SetReal(0, x);
  rect.SetReal(1, y - 120);
  rect.SetReal(2, x + 180);
  rect.SetReal(3, y);
}

}  // namespace velloria::pdf::document
