// Page flattening: annotation appearances become ordinary page content. Each drawn appearance is
// registered as a form XObject of the page and painted where viewers show it (its /BBox, through
// its /Matrix, mapped onto /Rect); the page's old content is wrapped in q/Q first, and the drawn
// annotations leave /Annots. Annotations that draw nothing (no appearance, a missing /AS state,
// Hidden) and links (whose actions would be lost) stay on the page.
#pragma once

#include "velloria/objectstore/Store.h"

#include <cstdint>
#include <vector>

namespace vellodoc {

class PDFCommentManager;

struct FlattenResult {
  int32_t drawn = 0;  // annotations turned into content
  int32_t kept = 0;   // annotations looked at and left on the page
};

// Flattens page `page` (from 0). With `inkOnly`, only the ink comments the manager holds with their
// flatten mark set are taken; otherwise every annotation of /Annots. Engine errors reach the
// caller; a page found broken before any change stays as it was.
// In place (`copy` false) the page's objects are edited and the manager (may be null) forgets the
// page's comment lists when annotations left it. With `copy`, the store must be in copy mode
// (Store::BeginCopyMode): every object read from the file that the flattening changes (page,
// content array, resources, XObject dictionary, appearance, /Annots) is replaced by its editable
// copy and the new streams are copy-mode objects, so the open document and its comments stay as
// they were and only a save of the copy mode's edits carries the flattened pages.
FlattenResult flattenPage(velloria::pdf::store::Store& store, int32_t page, bool inkOnly, PDFCommentManager* manager,
                          bool copy = false);

// Empties the catalog's /AcroForm /Fields array (copy mode: on editable copies); nothing without one.
void clearFormFields(velloria::pdf::store::Store& store, bool copy);

}  // namespace vellodoc
