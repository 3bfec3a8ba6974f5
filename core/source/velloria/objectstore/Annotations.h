// Edits of annotation dictionaries used by the document layer's comments.
#pragma once

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Object.h"

namespace velloria::pdf::document {

// Places a popup 180 units wide and 120 high beside its parent annotation: /Rect becomes
// [x, y - 120, x + 180, y] where (x, y) starts at the parent rectangle's upper right corner and is
// moved to the page edge the page's inherited /Rotate points at (0: right edge, 90: top, 180: left,
// 270: bottom), taken from the page's own inherited /MediaBox (612 x 792 when it has none).
// A /Rotate that is not an integer is kVellorRuntimeCorruptDataErr.
void SetPopupRect(const store::Dictionary& page, store::Dictionary& popup, const store::Rect& parent);

}  // namespace velloria::pdf::document
