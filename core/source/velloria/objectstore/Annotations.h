// Edits of annotation dictionaries used by the document layer's comments.
#pragma once

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Object.h"

#include <cstdint>
#include <string_view>

namespace velloria::pdf::store {
class Store;
}

namespace velloria::pdf::document {

// Places a popup 180 units wide and 120 high beside its parent annotation: /Rect becomes
// [x, y - 120, x + 180, y] where (x, y) starts at the parent rectangle's upper right corner and is
// moved to the page edge the page's inherited /Rotate points at (0: right edge, 90: top, 180: left,
// 270: bottom), taken from the page's own inherited /MediaBox (612 x 792 when it has none).
// A /Rotate that is not an integer is kVellorRuntimeCorruptDataErr.
void SetPopupRect(const store::Dictionary& page, store::Dictionary& popup, const store::Rect& parent);

// A new annotation on page `page_index`: a new indirect dictionary with /Type /Annot, /Subtype
// `subtype` and /P the page, appended by reference to the page's /Annots (a new indirect array
// when the page has none). The page-tree errors pass through.
store::Dictionary CreateAnnotation(store::Store& store, int32_t page_index, std::string_view subtype);

// A new popup for `parent` (an annotation object's root with /P and /Rect): /Type /Annot,
// /Subtype /Popup, /Open false, /F 28 (Print, NoZoom, NoRotate), /Rect placed by SetPopupRect,
// /Parent the parent; the parent's /Popup refers to it and the page's /Annots lists it.
// kVellorRuntimeCorruptDataErr when /P is missing or the page has no /Annots.
store::Dictionary CreatePopupAnnotation(store::Store& store, const store::Dictionary& parent);

}  // namespace velloria::pdf::document
