// Field objects: the field's kind, its flags, its rectangle and the operations the appearance
// layouts use to make sure a container exists.
#include "vellodoc/PDFField.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <string_view>

namespace vellodoc {

using velloria::pdf::store::Object;

namespace {

constexpr int kNameKind = velloria::pdf::store::kNameTag;
constexpr int kIntegerKind = velloria::pdf::store::kIntegerTag;
constexpr int kArrayKind = velloria::pdf::store::kArrayTag;
constexpr int kDictionaryKind = velloria::pdf::store::kDictionaryTag;

// Each constant is a single bit of /Ff, so a test is a plain mask: /Ff 98304 is 0x18000 and has
// the radio and push button bits both set.
constexpr int32_t kFlagRadio = 0x8000;
constexpr int32_t kFlagPushButton = 0x10000;
constexpr int32_t kFlagCombo = 0x20000;

}  // namespace

// Works out the kind from the name in /FT and, for choices and buttons, the bits of /Ff. Both are
// read with inheritance, because a widget below a field often leaves them to its parent.
int PDFField::getFieldType() {
  const zq::String ft("FT");
  if (getPropertyType(ft, true) != kNameKind) return zqdoc::kFieldOther;
  const zq::String type = getNameProperty(ft, true);
  const std::string_view t = type.view();
  const zq::String ff("Ff");
  const bool hasFlags = getPropertyType(ff, true) == kIntegerKind;
  const int32_t flags = hasFlags ? getIntegerProperty(ff, 0, true) : 0;
  // Just the leading characters are compared here, unlike the exact comparison in
  // PDFFieldLayoutFactory::create. A text field with its own /PMD dictionary is answered as
  // kFieldOther, which keeps it out of the widget counts, the required check and the highlights.
  if (t.substr(0, 2) == "Tx")
    return getPropertyType(zq::String("PMD"), false) == kDictionaryKind ? zqdoc::kFieldOther : zqdoc::kFieldText;
  if (t.substr(0, 2) == "Ch") return hasFlags && (flags & kFlagCombo) ? zqdoc::kFieldComboBox : zqdoc::kFieldListBox;
  if (t.substr(0, 3) == "Btn") {
    // The push button bit is tested before the radio bit, so 0x18000 is a push button. With
    // neither bit, or without an integer /Ff, the button is a check box.
    if (hasFlags && (flags & kFlagPushButton)) return zqdoc::kFieldPushButton;
    if (hasFlags && (flags & kFlagRadio)) return zqdoc::kFieldRadioButton;
    return zqdoc::kFieldCheckBox;
  }
  return zqdoc::kFieldOther;
}

// Reads the field's own dictionary without climbing to an ancestor. Errors are thrown, not
// reported, so callers need their own handler.
velloria::pdf::store::Rect PDFField::getRect() {
  EngineEntry entry;
  if (!dictionary_.IsDictionary()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  const Object rect = dictionary_.AsDictionary().Get("Rect");
  if (!rect.IsArray()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  return velloria::pdf::store::GetRectangle(rect.AsArray());
}

namespace {

// Shared body of the three ensure operations. The value is kept when its kind fits; otherwise the
// field's own entry is deleted and `create` makes an empty one.
template <class Create>
bool ensureKind(PDFField& field, const zq::String& key, bool inherit, bool forceNew, int kind, Create create) {
  if (!forceNew && field.getPropertyType(key, inherit) == kind) return true;
  // The second look ignores inheritance. If a wrong kind sits on an ancestor, nothing is deleted
  // there and the new value goes on this field.
  if (field.getPropertyType(key, false) != 0 && !field.deleteProperty(key)) return false;
  return create();
}

}  // namespace

bool PDFField::ensureDictionaryProperty(const zq::String& key, bool inherit, bool forceNew) {
  return ensureKind(*this, key, inherit, forceNew, kDictionaryKind, [&] { return createDictionaryProperty(key); });
}

bool PDFField::ensureStreamDictionaryProperty(const zq::String& key, bool inherit, bool forceNew) {
  return ensureKind(*this, key, inherit, forceNew, kDictionaryKind,
                    [&] { return createStreamDictionaryProperty(key); });
}

bool PDFField::ensureArrayProperty(const zq::String& key, bool inherit, bool forceNew) {
  return ensureKind(*this, key, inherit, forceNew, kArrayKind, [&] { return createArrayProperty(key); });
}

velloria::pdf::store::Optional<velloria::pdf::store::Dictionary> PDFField::getAcroFormDictionary() {
  EngineEntry entry;
  return catalog().GetOptionalDictionary("AcroForm");
}

bool PDFField::isReadOnly() {
  const zq::String ff("Ff");
  // The type is checked first, so a missing or non-integer /Ff means not read-only.
  return getPropertyType(ff, true) == kIntegerKind && (getIntegerProperty(ff, 0, true) & 0x1);
}

bool PDFField::isRequired() {
  const zq::String ff("Ff");
  return getPropertyType(ff, true) == kIntegerKind && (getIntegerProperty(ff, 0, true) & 0x2);
}

// Tests bit 0x2 of the annotation flags /F, not of /Ff, where the same bit means required.
bool PDFField::isHidden() {
  const zq::String f("F");
  return getPropertyType(f, true) == kIntegerKind && (getIntegerProperty(f, 0, true) & 0x2);
}

bool PDFField::isNoView() {
  const zq::String f("F");
  return getPropertyType(f, true) == kIntegerKind && (getIntegerProperty(f, 0, true) & 0x20);
}

// Decides whether a required field counts as filled in. Check boxes and push buttons count without
// a look at /V, so findRequiredFieldViolation does not return them.
bool PDFField::hasValue() {
  const int kind = getFieldType();
  if (kind == zqdoc::kFieldCheckBox || kind == zqdoc::kFieldPushButton) return true;
  const zq::String v("V");
  const int type = getPropertyType(v, true);
  if (type == 0) return false;
  // A name is the state of a button: a radio group at /Off has no choice made and so no value.
  if (type == kNameKind) return getNameProperty(v, true).view().substr(0, 3) != "Off";
  return true;
}

}  // namespace vellodoc
