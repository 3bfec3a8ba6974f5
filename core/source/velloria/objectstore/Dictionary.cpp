/*
 * Looks up and edits the pairs of a dictionary, whose container stores key and value as
 * neighbouring elements. Lookups by key go through FindKey, a linear scan that also enforces the
 * pair structure; an absent key yields a shared null value, which the getters turn into a default,
 * an empty optional or an error. Setters look the key up first: a null result goes to PutAbsent,
 * anything else is changed in place if its kind fits. The iterator walks the same elements two at
 * a time.
 */
#include "velloria/objectstore/Dictionary.h"

#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

constexpr ImageKeyRow kImageKeys[kImageKeyCount] = {
    {"BitsPerComponent", "BPC"}, {"ColorSpace", "CS"},       {"Decode", "D"},
    {"DecodeParms", "DP"},       {"Filter", "F"},            {"Height", "H"},
    {"ImageMask", "IM"},         {"Interpolate", "I"},       {"Width", "W"},
    {"DeviceGray", "G"},         {"DeviceRGB", "RGB"},       {"DeviceCMYK", "CMYK"},
    {"Indexed", "I"},            {"ASCIIHexDecode", "AHx"},  {"ASCII85Decode", "A85"},
    {"LZWDecode", "LZW"},        {"FlateDecode", "Fl"},      {"RunLengthDecode", "RL"},
    {"CCITTFaxDecode", "CCF"},   {"DCTDecode", "DCT"},
};

struct KeyHit {
  ValuePosition key;  // end position when absent
  size_t index;       // element index of the key
};

// Walks the key elements of a dictionary value and returns the first for which `match` holds,
// enforcing the dictionary rules: every key a name, every key followed by a value.
template <class Match>
KeyHit FindKey(const Value& dict, Match match) {
  // The scan stops at the first match, so a later duplicate is ignored and pairs behind the hit
  // are not checked. The index counts elements, not pairs: the third key is at 4.
  if (dict.tag != kDictionaryTag) Corrupt();
  const ValueVector& elements = dict.payload.container->elements;
  const ValuePosition end = elements.End();
  size_t index = 0;
  for (ValuePosition p = elements.Begin(); !(p == end); index += 2) {
    if (p.slot->tag != kNameTag) Corrupt();
    const ValuePosition key = p;
    const bool hit = match(p.slot->payload.name->view());
    ValueVector::Advance(p);
    if (p == end) Corrupt();  // a key without value, or an odd element count
    if (hit) return {key, index};
    ValueVector::Advance(p);
  }
  return {end, elements.count()};
}

}  // namespace

const ImageKeyRow& GetImageKeyRow(ImageKey row) { return kImageKeys[row]; }

size_t Dictionary::Count() const { return container().elements.count() / 2; }

Value* Dictionary::FindValue(const Value& dict, std::string_view key) {
  KeyHit hit = FindKey(dict, [&](std::string_view k) { return k == key; });
  // Callers get the shared null instead of nullptr and can test its tag at once. It must not be
  // written through, which is why the setters send null results to PutAbsent.
  if (hit.key == dict.payload.container->elements.End()) return SharedNullValue();
  ValueVector::Advance(hit.key);
  return hit.key.slot;
}

ValuePosition Dictionary::FindKeyPosition(const Value& dict, std::string_view key) {
  return FindKey(dict, [&](std::string_view k) { return k == key; }).key;
}

Object Dictionary::Get(std::string_view key) const { return ResolveValue(FindValue(*value_, key)); }

Object Dictionary::GetByImageKey(ImageKey row, bool eitherName) const {
  const ImageKeyRow& r = kImageKeys[row];
  // With eitherName the pair that comes first wins, whichever spelling it uses: for the pairs /W 8
  // and /Width 16 in that order the width row gives 8, but 16 when eitherName is false.
  KeyHit hit = FindKey(*value_, [&](std::string_view k) { return k == r.full || (eitherName && k == r.abbreviation); });
  if (hit.key == container().elements.End()) return ResolveValue(SharedNullValue());
  ValueVector::Advance(hit.key);
  return ResolveValue(hit.key.slot);
}

Dictionary Dictionary::GetRequiredDictionary(std::string_view key) const { return Get(key).AsDictionary(); }
Array Dictionary::GetRequiredArray(std::string_view key) const { return Get(key).AsArray(); }
Name Dictionary::GetRequiredName(std::string_view key) const { return Get(key).AsName(); }
String Dictionary::GetRequiredString(std::string_view key) const { return Get(key).AsString(); }

Optional<Dictionary> Dictionary::GetOptionalDictionary(std::string_view key) const {
  Object o = Get(key);
  // A missing key and a null value both give an empty result, while a value of another kind throws
  // in the conversion.
  if (o.IsNull()) return {};
  return o.AsDictionary();
}

Optional<Array> Dictionary::GetOptionalArray(std::string_view key) const {
  Object o = Get(key);
  if (o.IsNull()) return {};
  return o.AsArray();
}

Optional<Name> Dictionary::GetOptionalName(std::string_view key) const {
  Object o = Get(key);
  if (o.IsNull()) return {};
  return o.AsName();
}

Optional<String> Dictionary::GetOptionalString(std::string_view key) const {
  Object o = Get(key);
  if (o.IsNull()) return {};
  return o.AsString();
}

std::optional<Reference> Dictionary::GetOptionalReference(std::string_view key) const {
  // Reads the stored value unresolved, since the result is the reference and not its target; a
  // direct value other than null is an error.
  const Value* v = FindValue(*value_, key);
  if (v->tag == kNullTag) return std::nullopt;
  if (v->tag != kReferenceTag) Corrupt();
  return *v->payload.reference;
}

bool Dictionary::GetBoolean(std::string_view key, bool defaultValue) const {
  Object o = Get(key);
  return o.IsNull() ? defaultValue : o.BooleanValue();
}

int32_t Dictionary::GetRequiredInteger(std::string_view key) const { return Get(key).IntegerValue(); }

int32_t Dictionary::GetInteger(std::string_view key, int32_t defaultValue) const {
  Object o = Get(key);
  return o.IsNull() ? defaultValue : o.IntegerValue();
}

float Dictionary::GetNumber(std::string_view key, float defaultValue) const {
  Object o = Get(key);
  return o.IsNull() ? defaultValue : o.NumberValue();
}

float Dictionary::GetRequiredNumber(std::string_view key) const { return Get(key).NumberValue(); }

int64_t Dictionary::GetInt64(std::string_view key, int64_t defaultValue) const {
  Object o = Get(key);
  return o.IsNull() ? defaultValue : o.Int64Value();
}

int32_t Dictionary::GetRequiredIntegerByImageKey(ImageKey row, bool eitherName) const {
  return GetByImageKey(row, eitherName).IntegerValue();
}

bool Dictionary::GetBooleanByImageKey(ImageKey row, bool eitherName, bool defaultValue) const {
  Object o = GetByImageKey(row, eitherName);
  return o.IsNull() ? defaultValue : o.BooleanValue();
}

Container* Dictionary::NewContainer() const {
  if (object_ == nullptr) Corrupt();
  const int64_t identity = store_ ? store_->NextContainerIdentity() : 0;
  return Container::Create(object_->heap(), identity, -1, object_);
}

// Callers must have found the key's value to be null, because a value already there is overwritten
// without a check of its kind.
void Dictionary::PutAbsent(std::string_view key, Value v) {
  // A key that is present but holds null (or a reference to nothing) keeps its pair: the value is
  // replaced there, so the dictionary never ends up with a duplicate key that lookups skip.
  KeyHit hit = FindKey(*value_, [&](std::string_view k) { return k == key; });
  ValueVector& elements = container().elements;
  if (!(hit.key == elements.End())) {
    ValueVector::Advance(hit.key);
    *hit.key.slot = v;
  } else {
    // Made before the first push, so a failure here adds nothing. The two pushes belong together:
    // a key left without its value makes FindKey throw.
    NameRecord* name = NewNameRecord(key);
    elements.Push(Value::Name(name));
    elements.Push(v);
  }
  MarkModified();
}

void Dictionary::SetName(std::string_view key, std::string_view text) {
  if (text.data() == nullptr) Corrupt();
  Object found = Get(key);
  if (!found.IsNull()) return found.SetName(text);
  PutAbsent(key, Value::Name(NewNameRecord(text)));
}

void Dictionary::SetString(std::string_view key, const uint8_t* bytes, size_t length) {
  if (bytes == nullptr && length != 0) Corrupt();
  Object found = Get(key);
  if (!found.IsNull()) return found.SetString(bytes, length);
  PutAbsent(key, Value::String(NewStringRecord(bytes, length, 0)));
}

void Dictionary::SetInteger(std::string_view key, int32_t value) {
  Object found = Get(key);
  if (found.IsNull()) return PutAbsent(key, Value::Integer(value));
  // If the pair holds a reference, the target changes and the reference stays: with /Length 5 0 R,
  // object 5 receives the new integer and found marks that object modified.
  if (found.tag() != kIntegerTag) Corrupt();
  found.value()->payload.integer = value;
  found.MarkModified();
}

void Dictionary::SetBoolean(std::string_view key, bool value) {
  Object found = Get(key);
  if (found.IsNull()) return PutAbsent(key, Value::Boolean(value));
  if (found.tag() != kBooleanTag) Corrupt();
  found.value()->payload.boolean = value ? 1 : 0;
  found.MarkModified();
}

void Dictionary::SetReal(std::string_view key, float value) {
  Object found = Get(key);
  if (found.IsNull()) return PutAbsent(key, Value::Real(value));
  found.SetReal(value);
}

void Dictionary::SetReference(std::string_view key, Reference ref) {
  // Unlike the other setters this one does not resolve, so an existing reference is redirected
  // even when its target is missing, and the target is not touched.
  Value* found = FindValue(*value_, key);
  if (found->tag == kNullTag) {
    if (object_ == nullptr) Corrupt();
    auto* r = static_cast<Reference*>(object_->heap().Allocate(sizeof(Reference), alignof(Reference)));
    *r = ref;
    return PutAbsent(key, Value::Ref(r));
  }
  if (found->tag != kReferenceTag) Corrupt();
  *found->payload.reference = ref;
  MarkModified();
}

Array Dictionary::GetOrCreateArray(std::string_view key) {
  Object found = Get(key);
  if (!found.IsNull()) {
    // Returning an existing array already counts as a change, even if the caller writes nothing;
    // code that only reads should use GetOptionalArray.
    MarkModified();
    return found.AsArray();
  }
  PutAbsent(key, Value::Array(NewContainer()));
  return Object(*this, FindValue(*value_, key)).AsArray();
}

Dictionary Dictionary::GetOrCreateDictionary(std::string_view key) {
  Object found = Get(key);
  if (!found.IsNull()) {
    MarkModified();
    return found.AsDictionary();
  }
  PutAbsent(key, Value::Dictionary(NewContainer()));
  // The new container was stored directly, so the handle is made from its slot with no reference
  // to resolve.
  return Object(*this, FindValue(*value_, key)).AsDictionary();
}

void Dictionary::Remove(std::string_view key) {
  KeyHit hit = FindKey(*value_, [&](std::string_view k) { return k == key; });
  ValueVector& elements = container().elements;
  // Erases key and value together to keep the pairs aligned: a key at index 4 takes elements 4 and
  // 5. An object the value refers to is not deleted, and a later duplicate of the key becomes
  // visible to lookups.
  if (!(hit.key == elements.End())) elements.Erase(hit.index, hit.index + 2);
  MarkModified();
}

DictionaryIterator::DictionaryIterator(const Dictionary& dict) : dict_(dict), position_(dict.container().elements.Begin()) {}

bool DictionaryIterator::AtEnd() const { return position_ == dict_.container().elements.End(); }

void DictionaryIterator::Next() {
  const ValuePosition end = dict_.container().elements.End();
  ValueVector::Advance(position_);
  // The test between the two steps stops at the end when the last key has no value.
  if (!(position_ == end)) ValueVector::Advance(position_);
}

std::string_view DictionaryIterator::Key() const {
  if (position_.slot->tag != kNameTag) Corrupt();
  return position_.slot->payload.name->view();
}

// k counts elements from the current key: 0 is the key itself, 1 its value. The end is tested at
// each step, so a key without a value throws instead of reading past the elements.
Object DictionaryIterator::MakeKey(size_t k) const {
  const ValuePosition end = dict_.container().elements.End();
  ValuePosition p = position_;
  for (; k > 0; --k) {
    if (p == end) Corrupt();
    ValueVector::Advance(p);
  }
  if (p == end) Corrupt();
  return Object(dict_, p.slot);
}

Object DictionaryIterator::CurrentValue() const {
  // Called only for its check that the current element is a name; the result is not used.
  Key();
  Object v = MakeKey(1);
  return Object::FromValue(v, true, v.value());
}

}  // namespace velloria::pdf::store
