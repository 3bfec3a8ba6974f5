/*
 * Builds annotation dictionaries and links them into their page by reference. Both creators find
 * the page, make a numbered indirect object, fill its dictionary and append its reference to the
 * page's /Annots. A popup also needs its parent's /P, /Rect and own reference, takes its place
 * from SetPopupRect, and is tied to the parent in both directions. Broken structure is thrown as
 * kVellorRuntimeCorruptDataErr.
 */
#include "velloria/objectstore/Annotations.h"

#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/objectstore/Store.h"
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
  // Starts the second lookup at the page again, whatever the first one did to node.
  node = page;
  GetInheritedAttribute(box, node, "MediaBox", 0);
  if (!box.IsNull()) media = store::GetRectangle(box.AsArray());

  float x = parent.x1;
  float y = parent.y1;
  // One coordinate moves to the page edge and the other stays at the parent's corner. With /Rotate
  // 0, a 612 x 792 page and a parent corner of (200, 700), x becomes 612 and /Rect is [612 580 792
  // 700].
  switch (rotate.IsNull() ? 0 : rotate.IntegerValue()) {
    case 0: x = media.x1; break;
    case 90: y = media.y1; break;
    case 180: x = media.x0; break;
    case 270: y = media.y0; break;
    default: break;
  }
  // Ascending order matters on a new, empty /Rect: each call appends at index == count, and a
  // higher index would throw.
  rect.SetReal(0, x);
  rect.SetReal(1, y - 120);
  rect.SetReal(2, x + 180);
  rect.SetReal(3, y);
}

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// A new indirect object of kind `tag` under the next object number.
store::Object NewObject(store::Store& store, store::ValueTag tag) {
  return store::Object::MakeFromIndirectObject(store.CreateNumberedObject(tag), &store);
}

}  // namespace

store::Dictionary CreateAnnotation(store::Store& store, int32_t page_index, std::string_view subtype) {
  const Reference page_ref = FindPageReference(store, page_index);
  store::Dictionary page = GetPageDictionary(store, page_index);
  store::Object annots = page.Get("Annots");
  if (annots.IsNull()) {
    const store::Object list = NewObject(store, store::kArrayTag);
    page.SetReference("Annots", list.indirectObject()->reference());
    // Reads the entry back through the new reference, so that annots is the resolved array the
    // append below goes to.
    annots = page.Get("Annots");
  }
  if (!annots.IsArray()) Corrupt();
  store::Array list = annots.AsArray();
  store::Object created = NewObject(store, store::kDictionaryTag);
  if (!created.IsDictionary()) Corrupt();
  store::Dictionary annot = created.AsDictionary();
  annot.SetName("Type", "Annot");
  annot.SetName("Subtype", subtype);
  annot.SetReference("P", page_ref);
  list.SetReference(list.Count(), created.indirectObject()->reference());
  return annot;
}

store::Dictionary CreatePopupAnnotation(store::Store& store, const store::Dictionary& parent) {
  const std::optional<Reference> page_ref = parent.GetOptionalReference("P");
  if (!page_ref) Corrupt();
  const int32_t page_index = GetPageIndex(store, store.ResolveReference(*page_ref));
  store::Dictionary page = GetPageDictionary(store, page_index);
  store::Object annots = page.Get("Annots");
  if (!annots.IsArray()) Corrupt();
  store::Array list = annots.AsArray();
  store::RecursionGuard guard;
  // /Parent has to be a reference, so a parent that is not an indirect object is refused. This
  // check and the /Rect read come before NewObject, so a failure in them creates no object.
  if (!parent.indirectObject() || !parent.IsIndirect()) Corrupt();
  const Reference parent_ref = parent.indirectObject()->reference();
  const store::Rect parent_rect = store::GetRectangle(parent.GetRequiredArray("Rect"));

  store::Object created = NewObject(store, store::kDictionaryTag);
  if (!created.IsDictionary()) Corrupt();
  store::Dictionary popup = created.AsDictionary();
  const Reference popup_ref = created.indirectObject()->reference();
  popup.SetName("Type", "Annot");
  popup.SetName("Subtype", "Popup");
  popup.SetBoolean("Open", false);
  popup.SetInteger("F", 28);
  SetPopupRect(page, popup, parent_rect);
  popup.SetReference("Parent", parent_ref);
  // The copied handle still designates the parent's own dictionary; the copy is needed because
  // parent is const and SetReference is not.
  store::Dictionary(parent).SetReference("Popup", popup_ref);
  list.SetReference(list.Count(), popup_ref);
  return popup;
}

}  // namespace velloria::pdf::document
