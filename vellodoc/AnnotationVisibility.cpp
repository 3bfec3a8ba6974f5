/*
 * Decides from an annotation's dictionary whether it is painted, asking in turn about its flags,
 * its being a reply, its appearance and its subtype; the first test that settles the matter ends
 * it. annotationOverlaps compares the rectangles first and asks isAnnotationDrawable only about an
 * annotation that meets the area. Neither keeps any state.
 */
#include "vellodoc/AnnotationVisibility.h"

#include "velloria/objectstore/Array.h"

#include <string_view>

namespace vellodoc {

using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;

namespace {
constexpr int32_t kInvisible = 1;
constexpr int32_t kHidden = 2;
constexpr int32_t kNoView = 32;
}  // namespace

bool isAnnotationDrawable(const Dictionary& annotation) {
  const Object flags = annotation.Get("F");
  if (flags.IsInteger() && (flags.IntegerValue() & (kInvisible | kHidden | kNoView)) != 0) return false;
  // A reply is known by its /IRT entry, whatever the reference leads to.
  if (!Dictionary::FindValue(*annotation.value(), "IRT")->IsNull()) {
    const Object rt = annotation.Get("RT");
    if (rt.IsNull() || (rt.IsName() && rt.NameValue() == "R")) return false;
  }
  const Object ap = annotation.Get("AP");
  if (ap.IsDictionary()) {
    const Object normal = ap.AsDictionary().Get("N");
    if (normal.IsStream()) return true;
    if (!normal.IsDictionary()) return false;
    const Object state = annotation.Get("AS");
    // Without a name in /AS no state is chosen and the annotation counts as drawn. With /AS /Off
    // and an /N that holds only /On, the lookup gives null and nothing is drawn.
    if (!state.IsName()) return true;
    return !normal.AsDictionary().Get(state.NameValue()).IsNull();
  }
  const Object subtype = annotation.Get("Subtype");
  if (!subtype.IsName()) return false;
  const std::string_view s = subtype.NameValue();
  return s == "Highlight" || s == "StrikeOut" || s == "Underline" || s == "Text";
}

bool annotationOverlaps(const Dictionary& annotation, const float (&rect)[4]) {
  const Object r = annotation.Get("Rect");
  if (!r.IsArray()) return false;
  const velloria::pdf::store::Rect a = velloria::pdf::store::GetRectangle(r.AsArray());
  if (a.x0 >= a.x1 || a.y0 >= a.y1) return false;
  if (rect[0] >= rect[2] || rect[1] >= rect[3]) return false;
  // The comparisons are strict, so x ranges 0 to 10 and 10 to 20, which share only an edge, do not
  // meet.
  if (!(a.x0 < rect[2] && rect[0] < a.x1 && a.y0 < rect[3] && rect[1] < a.y1)) return false;
  return isAnnotationDrawable(annotation);
}

}  // namespace vellodoc
