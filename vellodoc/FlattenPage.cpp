#include "vellodoc/FlattenPage.h"

#include "vellodoc/AppearanceWriter.h"
#include "vellodoc/CommentAnnotations.h"
#include "vellodoc/PDFCommentManager.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/StreamEdit.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Rect;
using velloria::pdf::store::Reference;
using velloria::pdf::store::Store;

namespace {

constexpr int32_t kHidden = 2;
constexpr int kMaxCopyDepth = 32;

[[noreturn]] void corrupt() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr); }

// Generated XObject names count up across the process; a name the page already uses is skipped.
uint32_t gNameCounter = 0;

Reference newStream(Store& store, bool copy, const std::string& data) {
  Dictionary stream;
  Reference ref;
  if (copy) {
    stream = store.NewCopyModeDictionary();
    ref = stream.indirectObject()->reference();
  } else {
    ref = store.CreateDictionaryObject();
    const Object made = store.ResolveReference(ref);
    if (!made.IsDictionary()) corrupt();
    stream = made.AsDictionary();
  }
  velloria::pdf::store::SetStreamData(stream, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  stream.SetName("Filter", "FlateDecode");
  return ref;
}

// Whether copy mode already made an editable copy of the object whose root `value` is.
bool hasEditableCopy(Store& store, const Object& value) {
  if (!value.IsIndirect()) return false;
  for (const auto& made : store.replaced_objects())
    if (made->number == value.indirectObject()->number && !made->root().empty()) return true;
  return false;
}

// The dictionary or array to edit: in copy mode an object read from the file (the root of an
// indirect object) is replaced by its editable copy; a direct value is edited within the copy that
// holds it.
Dictionary editable(Store& store, bool copy, const Object& value) {
  if (!value.IsDictionary()) corrupt();
  return copy && value.IsIndirect() ? store.MakeEditableDictionary(value) : value.AsDictionary();
}

Array editableArray(Store& store, bool copy, const Object& value) {
  if (!value.IsArray()) corrupt();
  return copy && value.IsIndirect() ? store.MakeEditableArray(value) : value.AsArray();
}

void copyInto(Dictionary& to, const Dictionary& from, int depth);

void copyArrayInto(Array& to, const Array& from, int depth) {
  if (depth > kMaxCopyDepth) velloria::ThrowRuntimeError(velloria::kVellorRuntimeStackLimitErr);
  for (size_t i = 0; i < from.Count(); ++i) {
    const Object v = from.GetDirect(i);
    const size_t at = to.Count();
    if (v.IsReference()) to.SetReference(at, v.ReferenceValue());
    else if (v.IsName()) to.SetName(at, v.NameValue());
    else if (v.IsInteger()) to.SetInteger(at, v.IntegerValue());
    else if (v.IsNumber()) to.SetReal(at, v.NumberValue());
    else if (v.IsString()) to.SetString(at, reinterpret_cast<const uint8_t*>(v.StringValue().data()), v.StringValue().size());
    else if (v.IsArray()) {
      Array sub = to.InsertNewArray(at);
      copyArrayInto(sub, v.AsArray(), depth + 1);
    } else if (v.IsDictionary()) {
      Dictionary sub = to.InsertNewDictionary(at);
      copyInto(sub, v.AsDictionary(), depth + 1);
    }
  }
}

// A copy of a resource dictionary's entries: references stay references, direct containers are
// copied.
void copyInto(Dictionary& to, const Dictionary& from, int depth) {
  if (depth > kMaxCopyDepth) velloria::ThrowRuntimeError(velloria::kVellorRuntimeStackLimitErr);
  for (velloria::pdf::store::DictionaryIterator it(from); !it.AtEnd(); it.Next()) {
    const std::string key(it.Key());
    const Object v = it.CurrentValue();
    if (v.IsReference()) to.SetReference(key, v.ReferenceValue());
    else if (v.IsName()) to.SetName(key, v.NameValue());
    else if (v.IsBoolean()) to.SetBoolean(key, v.BooleanValue());
    else if (v.IsInteger()) to.SetInteger(key, v.IntegerValue());
    else if (v.IsNumber()) to.SetReal(key, v.NumberValue());
    else if (v.IsString()) to.SetString(key, reinterpret_cast<const uint8_t*>(v.StringValue().data()), v.StringValue().size());
    else if (v.IsArray()) {
      Array sub = to.GetOrCreateArray(key);
      copyArrayInto(sub, v.AsArray(), depth + 1);
    } else if (v.IsDictionary()) {
      Dictionary sub = to.GetOrCreateDictionary(key);
      copyInto(sub, v.AsDictionary(), depth + 1);
    }
  }
}

// The reference of the appearance the annotation shows, or none.
std::optional<Reference> chosenAppearance(const Dictionary& annotation) {
  if ((annotation.GetInteger("F", 0) & kHidden) != 0) return std::nullopt;
  // A link is navigation, not drawing: flattening it would lose its action.
  if (const Object subtype = annotation.Get("Subtype"); subtype.IsName() && subtype.NameValue() == "Link")
    return std::nullopt;
  const Object ap = annotation.Get("AP");
  if (!ap.IsDictionary()) return std::nullopt;
  const Object state = annotation.Get("AS");
  std::optional<Reference> ref;
  if (state.IsName()) {
    const Object normal = ap.AsDictionary().Get("N");
    if (!normal.IsDictionary() || normal.IsStream()) return std::nullopt;
    ref = normal.AsDictionary().GetOptionalReference(state.NameValue());
  } else {
    ref = ap.AsDictionary().GetOptionalReference("N");
  }
  return ref;
}

// "q a b c d e f cm /Name Do Q" placing the form's box, through its matrix, onto the annotation's
// rectangle; empty when either is flat.
std::string placement(const Dictionary& form, const Dictionary& annotation, const std::string& name) {
  const Object rectObject = annotation.Get("Rect");
  const Object bboxObject = form.Get("BBox");
  if (!rectObject.IsArray() || !bboxObject.IsArray()) return {};
  const Rect rect = velloria::pdf::store::GetRectangle(rectObject.AsArray());
  const Rect bbox = velloria::pdf::store::GetRectangle(bboxObject.AsArray());
  velloria::pdf::store::Matrix m;
  if (const Object mo = form.Get("Matrix"); mo.IsArray()) m = mo.AsArray().GetMatrix();
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const float x : {bbox.x0, bbox.x1})
    for (const float y : {bbox.y0, bbox.y1}) {
      const float X = m.a * x + m.c * y + m.e, Y = m.b * x + m.d * y + m.f;
      x0 = std::min(x0, X), y0 = std::min(y0, Y), x1 = std::max(x1, X), y1 = std::max(y1, Y);
    }
  const double w = double(x1) - x0, h = double(y1) - y0;
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return {};
  const double sx = (double(rect.x1) - rect.x0) / w, sy = (double(rect.y1) - rect.y0) / h;
  const double tx = rect.x0 - x0 * sx, ty = rect.y0 - y0 * sy;
  if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(tx) || !std::isfinite(ty)) return {};
  return "q " + formatContentNumber(sx) + " 0 0 " + formatContentNumber(sy) + " " + formatContentNumber(tx) + " " +
         formatContentNumber(ty) + " cm /" + name + " Do Q\n";
}

}  // namespace

FlattenResult flattenPage(Store& store, int32_t page, bool inkOnly, PDFCommentManager* manager, bool copy) {
  FlattenResult result;
  if (copy && !store.saving_copy()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  // A page met again in the same copy (a page tree listing it twice), or an /Annots array that an
  // earlier page shares, is read from its copy, whose drawn annotations are gone.
  Dictionary pageDict = velloria::pdf::document::GetPageDictionary(store, page);
  if (copy && hasEditableCopy(store, pageDict)) pageDict = store.MakeEditableDictionary(pageDict);
  const Object annotsObject = pageDict.Get("Annots");
  if (!annotsObject.IsArray()) return result;
  Array annots = copy && hasEditableCopy(store, annotsObject) ? store.MakeEditableArray(annotsObject) : annotsObject.AsArray();

  // The annotations to draw, with their place in /Annots, chosen before anything changes.
  struct Entry {
    size_t index;
    Dictionary annotation;
    Reference appearance;
  };
  std::vector<Entry> entries;
  std::vector<AnnotationHandle> marked;
  if (inkOnly && manager) {
    manager->populatePDFCommentListFromDocument(page);
    manager->collectMarkedInkComments(marked, page);
  }
  for (size_t i = 0; i < annots.Count(); ++i) {
    const Object element = annots.Get(i);
    if (!element.IsDictionary()) continue;
    const Dictionary annotation = element.AsDictionary();
    if (inkOnly && std::none_of(marked.begin(), marked.end(), [&](const AnnotationHandle& h) {
          return h.sameAnnotation(AnnotationHandle{annotation});
        }))
      continue;
    // A broken annotation or appearance is not drawn and stays; other failures end the page.
    bool drawable = false;
    std::optional<Reference> ap;
    try {
      ap = chosenAppearance(annotation);
      const Object form = ap ? store.ResolveReference(*ap) : Object();
      drawable = ap && form.IsStream() && !placement(form.AsDictionary(), annotation, "X").empty();
    } catch (const velloria::error& e) {
      if (!e.Is(velloria::kVellorRuntimeDomain, velloria::kVellorRuntimeCorruptDataErr)) throw;
    }
    if (!drawable) {
      ++result.kept;
      continue;
    }
    entries.push_back({i, annotation, *ap});
  }
  if (entries.empty()) return result;
  if (copy) pageDict = store.MakeEditableDictionary(pageDict);

  // Content: the old streams wrapped in q/Q, then the drawing stream.
  const Object contents = pageDict.Get("Contents");
  std::optional<Reference> single;
  if (contents.IsStream()) {
    const std::optional<Reference> ref = pageDict.GetOptionalReference("Contents");
    if (!ref) corrupt();
    single = ref;
  } else if (!contents.IsNull() && !contents.IsArray()) {
    corrupt();
  }
  if (contents.IsArray())
    for (size_t i = 0; i < contents.AsArray().Count(); ++i)
      if (!contents.AsArray().GetDirect(i).IsReference()) corrupt();

  // Resources of the page itself: inherited ones are copied onto the page first.
  Object resources = pageDict.Get("Resources");
  if (!resources.IsNull() && !resources.IsDictionary()) corrupt();
  if (resources.IsNull()) {
    Object inherited;
    Dictionary node = pageDict;
    velloria::pdf::document::GetInheritedAttribute(inherited, node, "Resources", 0);
    Dictionary own = pageDict.GetOrCreateDictionary("Resources");
    if (inherited.IsDictionary()) copyInto(own, inherited.AsDictionary(), 0);
    resources = pageDict.Get("Resources");
  }
  Dictionary resourceDict = editable(store, copy, resources);
  const Object xobjects = resourceDict.Get("XObject");
  if (!xobjects.IsNull() && !xobjects.IsDictionary()) corrupt();
  Dictionary xobjectDict =
      xobjects.IsNull() ? resourceDict.GetOrCreateDictionary("XObject") : editable(store, copy, xobjects);

  std::string drawing;
  for (Entry& e : entries) {
    std::string name;
    do {
      name = "CprRpt" + std::to_string(++gNameCounter);
    } while (xobjectDict.Has(name));
    Dictionary form = store.ResolveReference(e.appearance).AsDictionary();
    if (!form.Has("Subtype")) {
      form = editable(store, copy, form);
      form.SetName("Subtype", "Form");
      form.SetInteger("FormType", 1);
    }
    xobjectDict.SetReference(name, e.appearance);
    drawing += placement(form, e.annotation, name);
  }

  // Handles into the page dictionary are taken again: adding /Resources may have moved its values.
  Array array;
  if (const Object current = pageDict.Get("Contents"); current.IsArray()) {
    array = editableArray(store, copy, current);
  } else {
    pageDict.Remove("Contents");
    array = pageDict.GetOrCreateArray("Contents");
    if (single) array.SetReference(0, *single);
  }
  // Every element moves one place up for the opening "q".
  const Reference open = newStream(store, copy, "q\n");
  const size_t old = array.Count();
  array.SetReference(old, old == 0 ? open : array.GetDirect(old - 1).ReferenceValue());
  for (size_t i = old; i > 0; --i) array.SetReference(i, array.GetDirect(i - 1).ReferenceValue());
  array.SetReference(0, open);
  array.SetReference(array.Count(), newStream(store, copy, "\nQ\n"));
  array.SetReference(array.Count(), newStream(store, copy, drawing));

  // The drawn annotations leave the page, each with its popup; from the last so that the indices
  // of the earlier ones stay.
  annots = editableArray(store, copy, pageDict.Get("Annots"));
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) annots.Remove(it->index);
  for (const Entry& e : entries) {
    const Object popup = e.annotation.Get("Popup");
    if (!popup.IsDictionary()) continue;
    for (size_t i = 0; i < annots.Count(); ++i) {
      const Object element = annots.Get(i);
      if (element.IsDictionary() && AnnotationHandle{element.AsDictionary()}.sameAnnotation(AnnotationHandle{popup.AsDictionary()})) {
        annots.Remove(i);
        break;
      }
    }
  }
  result.drawn = static_cast<int32_t>(entries.size());
  // A copy leaves the open document's comments where they are.
  if (manager && !copy) manager->destroyPDFCommentsListForPage(page);
  return result;
}

// Once drawn annotations are page content, the form has no field left to fill: empty the
// catalog's /AcroForm /Fields (in copy mode on editable copies of what holds it).
void clearFormFields(Store& store, bool copy) {
  if (copy && !store.saving_copy()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  Dictionary catalog = velloria::pdf::document::GetCatalog(store);
  const Object formObject = catalog.Get("AcroForm");
  if (!formObject.IsDictionary()) return;
  const Object fieldsObject = formObject.AsDictionary().Get("Fields");
  if (!fieldsObject.IsArray() || fieldsObject.AsArray().Count() == 0) return;
  if (copy) catalog = store.MakeEditableDictionary(catalog);
  Dictionary form = editable(store, copy, catalog.Get("AcroForm"));
  Array fields = editableArray(store, copy, form.Get("Fields"));
  while (fields.Count() > 0) fields.Remove(fields.Count() - 1);
}

}  // namespace vellodoc
