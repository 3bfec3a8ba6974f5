// Field objects: creation on the tracked heap, key paths, inheritance and the typed reads and
// writes. Streams and the field's kind and flags are in PDFFieldStreams.cpp and PDFFieldKinds.cpp.
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldLayout.h"
#include "vellodoc/PDFTextBasedFieldLayout.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFFieldManager.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StreamEdit.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/TrackedHeap.h"

#include <new>
#include <string_view>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Reference;

namespace {

// Gives callers typed access to one form field's dictionary through slash-separated key paths such
// as AP/N. A read runs inside guarded, resolves the path from the field's own dictionary and, when
// asked to inherit, climbs from parent to parent until a value of the wanted type turns up or the
// chain ends at the form dictionary. A write resolves the path up to its last part to find the
// container, then changes that container and does not inherit. Helpers signal trouble by throwing;
// guarded turns that into a report on the document and the caller's failure value. Objects have to
// come from create, because several operations call shared_from_this.
[[noreturn]] void corrupt() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr); }

// A whole-component decimal index without sign; empty for anything else (a number too large for
// any array reads as past its end).
std::optional<size_t> parseIndex(std::string_view component) {
  // Eighteen digits is the longest run that is certain to fit a 64-bit size_t, so the loop below
  // needs no overflow test.
  if (component.empty() || component.size() > 18) return std::nullopt;
  size_t n = 0;
  for (char c : component) {
    // One non-digit rejects the whole component: "12" gives 12 and "007" gives 7, while "-1" and
    // "1a" give nothing.
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

// Equal values are not enough, since two fields may hold identical entries. The enclosing indirect
// object and the store have to match as well, which makes this a test of identity. The loop checks
// in the ancestor walks rely on that.
bool sameObject(const Object& a, const Object& b) {
  return a.SameValue(b) && a.indirectObject() == b.indirectObject() && a.store() == b.store();
}

// Inserts at `index` of `array` a reference to a new indirect object (an empty dictionary, or a
// stream with empty data when `stream` is set); error 2 past the end.
Reference insertNewIndirect(velloria::pdf::store::Store& s, Array& array, size_t index, bool stream) {
  const size_t count = array.Count();
  // Tested before the new object is made, so an index past the end leaves no orphan in the store.
  // With 3 elements, index 3 appends, index 1 inserts and index 4 throws.
  if (index > count) corrupt();
  const Reference ref = stream ? s.CreateDictionaryObject() : s.CreateNumberedObject(velloria::pdf::store::kDictionaryTag)->reference();
  // Appending can go through the array's own setter. Any smaller index must not, because
  // SetReference there would replace the element instead of moving it along.
  if (index == count) {
    array.SetReference(index, ref);
    return ref;
  }
  velloria::pdf::store::IndirectObject* holder = array.indirectObject();
  if (!holder) corrupt();
  // The element stores a pointer to the Reference, not a copy, so the Reference has to live as
  // long as the array. That is why it comes from the heap of the indirect object holding the array
  // and not from the stack.
  auto* r = static_cast<Reference*>(holder->heap().Allocate(sizeof(Reference), alignof(Reference)));
  *r = ref;
  array.container().elements.Insert(index, velloria::pdf::store::Value::Ref(r));
  // The insertion above works on the raw element list and bypasses the array's setters, so the
  // change has to be flagged by hand.
  array.MarkModified();
  return ref;
}

}  // namespace

// Makes the file-local helper reachable from other sources, for the dictionary case only. It has
// no guard of its own, so its errors reach the caller as exceptions.
void insertNewIndirectDictionary(velloria::pdf::store::Store& s, Array& array, size_t index) {
  insertNewIndirect(s, array, index, false);
}

// --- Creation ---

std::shared_ptr<PDFField> PDFField::create(PDFDocument* document, PDFFieldManager* manager, int32_t pageIndex,
                                           const Object& dictionary) {
  // Allocation and construction are separate steps because the object lives on the tracked heap.
  // The nothrow form returns null, which is turned into the engine's out-of-memory error so that
  // callers meet one kind of exception.
  void* memory = kz4::tracked_malloc_nothrow(sizeof(PDFField));
  if (!memory) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
  PDFField* field = nullptr;
  try {
    field = ::new (memory) PDFField(document, manager, pageIndex, dictionary);
  } catch (...) {
    // The constructor did not finish, so no destructor may run; only the raw memory is given back
    // before the exception travels on.
    kz4::tracked_free(memory);
    throw;
  }
  try {
    // The custom deleter is essential: a default delete would hand tracked memory to the wrong
    // allocator. This step also sets up the ownership that shared_from_this depends on later.
    return std::shared_ptr<PDFField>(field, &PDFField::deleteField);
  } catch (const std::bad_alloc&) {
    // The control block could not be made; the shared_ptr constructor has run the deleter.
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
  }
}

// Undoes create in reverse order: destructor first, then the memory. It is noexcept because a
// shared_ptr deleter must not throw.
void PDFField::deleteField(PDFField* field) noexcept {
  if (!field) return;
  field->~PDFField();
  kz4::tracked_free(field);
}

// --- Shared machinery ---

template <class R, class Body>
R PDFField::guarded(const char* method, R failure, Body body) {
  try {
    // The entry lives for the length of the body. When the body throws, unwinding destroys it
    // before the handler below runs, so the report is made outside this entry.
    EngineEntry entry;
    return body();
  } catch (...) {
    // Whatever was thrown stops here. Without a document there is nobody to report to, and the
    // caller sees just the failure value.
    if (document_) document_->reportCurrentException(nullptr, method, kFatal, nullptr);
    return failure;
  }
}

// Throws instead of returning null, so code that uses the store needs no check of its own but has
// to run where an exception is caught, normally inside guarded.
velloria::pdf::store::Store& PDFField::store() {
  velloria::pdf::store::Store* s = document_ ? document_->store() : nullptr;
  if (!s) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  return *s;
}

Dictionary PDFField::catalog() { return velloria::pdf::document::GetCatalog(store()); }

// Walks the path one component at a time, by key in a dictionary and by decimal index in an array.
// For "Kids/0/T" it goes from the field to its Kids array, to element 0, to that element's T. An
// unusable index, or a component left over after reaching a scalar, gives a null object and not an
// exception.
Object PDFField::resolveFrom(const Object& field, std::string_view path, bool resolveLast) {
  Object current = field;
  if (path.substr(0, 8) == kCatalogKeyPrefix) {
    current = catalog();
    // A path shorter than the dropped prefix names the catalog itself.
    path = path.size() >= kCatalogPrefixDropped ? path.substr(kCatalogPrefixDropped) : std::string_view();
  }
  std::vector<vqt::String> parts;
  splitIntoTokens(vqt::String::fromView(path), parts, kKeySeparators);
  for (size_t i = 0; i < parts.size(); ++i) {
    // References in the middle of a path have to be followed or the walk could not go on. Only the
    // last component obeys resolveLast: with it false, "AP/N" follows AP but leaves N as the
    // reference itself.
    const bool follow = resolveLast || i + 1 < parts.size();
    const std::string_view component = parts[i].view();
    if (current.IsDictionary()) {
      velloria::pdf::store::Value* value = Dictionary::FindValue(*current.value(), component);
      Object next = Object::FromValue(current, follow, value);
      // A kid without a usable /Parent steps to the field that lists it.
      if (follow && !next.IsDictionary() && component == "Parent") next = listedParent(current);
      current = std::move(next);
    } else if (current.IsArray()) {
      const Array array = current.AsArray();
      const std::optional<size_t> index = parseIndex(component);
      // The index must be below Count here, as there is nothing to read at the end position.
      // Writes treat that position differently, since it is where they append.
      if (!index || *index >= array.Count()) return Object::Null(current.store());
      current = follow ? array.Get(*index) : array.GetDirect(*index);
    } else {
      return Object::Null(current.store());
    }
  }
  return current;
}

// Without a start object, the path is read from the field's dictionary, catalog prefix included. A
// null start object counts as no start at all.
Object PDFField::resolveKeyPath(const zq::String& key, bool resolveLast, const Object* start) {
  if (start && !start->IsNull()) {
    // An explicit start takes the place of the field's dictionary and of the catalog rule.
    Object current = *start;
    std::vector<vqt::String> parts;
    splitIntoTokens(vqt::String::fromView(key.view()), parts, kKeySeparators);
    std::string path;
    // Each part is put back with a space in front, which relies on the space being one of the key
    // separators. It also moves the first part away from the beginning of the path, where
    // resolveFrom looks for the catalog prefix.
    for (const vqt::String& p : parts) {
      path.append(" ");
      path.append(p.view());
    }
    return resolveFrom(current, path, resolveLast);
  }
  return resolveFrom(dictionary_, key.view(), resolveLast);
}

// Splits the path at its last slash and resolves only what comes before it, because the final
// entry may not exist yet. "MK/CA" gives the MK dictionary as container and "CA" as key; "Opt/2"
// gives the Opt array and index 2. A path without a slash names an entry of the field's own
// dictionary.
PDFField::WriteTarget PDFField::resolveKeyPathForWrite(const zq::String& key) {
  WriteTarget target;
  const std::string_view path = key.view();
  const size_t slash = path.rfind('/');
  std::string_view last = path;
  if (slash != std::string_view::npos) {
    target.container = resolveFrom(dictionary_, path.substr(0, slash), true);
    last = path.substr(slash + 1);
  } else {
    target.container = dictionary_;
  }
  if (target.container.IsDictionary()) {
    target.key.assign(last);
  } else if (target.container.IsArray()) {
    const std::optional<size_t> index = parseIndex(last);
    // The index is not compared with the array's length, so each write decides what the end
    // position means. An unusable index leaves target.index unset, and the callers refuse a
    // negative one.
    if (index && *index <= static_cast<size_t>(INT32_MAX)) target.index = static_cast<int64_t>(*index);
  }
  return target;
}

// Asks the field manager which field lists this one as a kid, using the document's manager when
// the field has none. Without a manager, or when the answer is not a dictionary, the result is
// null, so callers need one check only.
Object PDFField::listedParent(const Object& field) {
  PDFFieldManager* manager = manager_ ? manager_ : (document_ ? document_->fieldManager() : nullptr);
  const Object parent = manager ? manager->listedParentOf(field) : Object::Null(field.store());
  return parent.IsDictionary() ? parent : Object::Null(field.store());
}

// The /Parent entry wins over the manager's answer. Unlike parentOf, this does not fall back to
// the form dictionary, which has no place in a field's name.
Object PDFField::parentField(const Object& field) {
  if (!field.IsDictionary()) return Object::Null(field.store());
  const Object parent = field.AsDictionary().Get("Parent");
  return parent.IsDictionary() ? parent : listedParent(field);
}

// Gives the next dictionary to ask for an inherited value: /Parent, then the listing field, then
// the AcroForm dictionary. The last step lets a field pick up form-wide defaults such as /DA.
Object PDFField::parentOf(const Object& field) {
  if (!field.IsDictionary()) return Object::Null(field.store());
  const Object parent = field.AsDictionary().Get("Parent");
  if (parent.IsDictionary()) return parent;
  const Object form = catalog().Get("AcroForm");
  // The form is the top of the chain. Without this test it would be offered as its own parent, and
  // each failed lookup would end in a loop warning.
  if (form.IsDictionary() && sameObject(form, field)) return Object::Null(field.store());
  const Object listed = listedParent(field);
  if (listed.IsDictionary()) return listed;
  return form.IsDictionary() ? form : Object::Null(field.store());
}

// Tries the whole key path on the field, then on each ancestor in turn. accept decides what counts
// as found, so a value of the wrong type is passed over like a missing one: with a name in the
// field and 3 in its parent, an integer read gives 3.
Object PDFField::inheritedValue(const zq::String& key, bool inherit, bool resolveLast, const char* method,
                                Accept accept) {
  Object current = dictionary_;
  // The dictionaries passed, held so that their identities stay valid while the walk goes on.
  std::vector<Object> passed;
  for (int ancestors = 0;; ++ancestors) {
    Object value = resolveFrom(current, key.view(), resolveLast);
    if (accept(value)) return value;
    if (!inherit) return Object::Null(value.store());
    Object parent = parentOf(current);
    if (parent.IsNull()) return parent;
    // The current dictionary is recorded before the comparison, so a field that is its own parent
    // is caught at once. If A's parent is B and B's is A, both are asked once and the walk stops
    // when A comes up again.
    passed.push_back(current);
    bool met = false;
    for (const Object& p : passed) met = met || sameObject(p, parent);
    // The depth limit covers chains that never repeat but are unreasonably long. Either cut is
    // reported as a warning, and the read then behaves as if the key were absent.
    if (met || ancestors >= kMaxAncestors) {
      velloria::error cut;
      cut.code = velloria::kVellorRuntimeCorruptDataErr;
      cut.message = met ? "the Parent chain loops" : "the Parent chain is too deep";
      if (document_) document_->reportEngineError(nullptr, method, cut, kWarning, nullptr);
      return Object::Null(value.store());
    }
    current = std::move(parent);
  }
}

// --- Typed reads ---

int PDFField::getPropertyType(const zq::String& key, bool inherit) {
  return guarded("PDFField::getPropertyType", 0, [&] {
    if (key.length() == 0) return 0;
    // Accepts the first value that is not null, whatever its type; the typed reads hold out for
    // their own type.
    const Object v = inheritedValue(key, inherit, true, "PDFField::getPropertyType",
                                    [](const Object& o) { return !o.IsNull(); });
    return static_cast<int>(v.tag());
  });
}

int PDFField::getIntegerProperty(const zq::String& key, int defaultValue, bool inherit) {
  return guarded("PDFField::getIntegerProperty", defaultValue, [&] {
    if (key.length() == 0) return defaultValue;
    const Object v = inheritedValue(key, inherit, true, "PDFField::getIntegerProperty",
                                    [](const Object& o) { return o.IsInteger(); });
    return v.IsInteger() ? v.IntegerValue() : defaultValue;
  });
}

float PDFField::getRealProperty(const zq::String& key, float defaultValue, bool inherit) {
  return guarded("PDFField::getRealProperty", defaultValue, [&] {
    if (key.length() == 0) return defaultValue;
    // Accepts reals only, so a stored integer 12 is not found here. getNumberProperty handles both
    // forms.
    const Object v = inheritedValue(key, inherit, true, "PDFField::getRealProperty",
                                    [](const Object& o) { return o.IsReal(); });
    return v.IsReal() ? v.NumberValue() : defaultValue;
  });
}

float PDFField::getNumberProperty(const zq::String& key, float defaultValue, bool inherit) {
  // The type of the field's own value picks the reader: 12 goes through getIntegerProperty and
  // comes back as 12.0, while 12.5 goes through getRealProperty. This lookup has its own guard,
  // and a failure in it leads to the default.
  const int kind = guarded("PDFField::getNumberProperty", 0, [&] {
    if (key.length() == 0) return 0;
    return static_cast<int>(resolveFrom(dictionary_, key.view(), true).tag());
  });
  // Absent: the default, without asking the parents.
  if (kind == velloria::pdf::store::kIntegerTag)
    return static_cast<float>(getIntegerProperty(key, static_cast<int>(defaultValue), inherit));
  if (kind == velloria::pdf::store::kRealTag) return getRealProperty(key, defaultValue, inherit);
  return defaultValue;
}

zq::String PDFField::getStringProperty(const zq::String& key, bool inherit) {
  return guarded("PDFField::getStringProperty", zq::String(), [&] {
    if (key.length() == 0) return zq::String();
    const Object v = inheritedValue(key, inherit, true, "PDFField::getStringProperty",
                                    [](const Object& o) { return o.IsString(); });
    if (!v.IsString()) return zq::String();
    // PDF text strings come in more than one encoding, so the stored bytes are converted to UTF-8
    // before they leave. The explicit length keeps embedded NULs.
    const std::string text = velloria::pdf::store::TextStringToUTF8(v.AsString());
    return zq::String(text.data(), text.size());
  });
}

zq::String PDFField::getNameProperty(const zq::String& key, bool inherit) {
  return guarded("PDFField::getNameProperty", zq::String(), [&] {
    if (key.length() == 0) return zq::String();
    const Object v = inheritedValue(key, inherit, true, "PDFField::getNameProperty",
                                    [](const Object& o) { return o.IsName(); });
    if (!v.IsName()) return zq::String();
    const std::string_view name = v.NameValue();
    // An empty view may carry a null data pointer, so an empty literal stands in for it and the
    // constructor never receives null.
    return zq::String(name.data() ? name.data() : "", name.size());
  });
}

bool PDFField::getBooleanProperty(const zq::String& key, bool defaultValue, bool inherit) {
  return guarded("PDFField::getBooleanProperty", defaultValue, [&] {
    if (key.length() == 0) return defaultValue;
    const Object v = inheritedValue(key, inherit, true, "PDFField::getBooleanProperty",
                                    [](const Object& o) { return o.IsBoolean(); });
    return v.IsBoolean() ? v.BooleanValue() : defaultValue;
  });
}

std::optional<std::pair<int32_t, int32_t>> PDFField::getReferenceProperty(const zq::String& key, bool inherit) {
  using Answer = std::optional<std::pair<int32_t, int32_t>>;
  return guarded("PDFField::getReferenceProperty", Answer(), [&]() -> Answer {
    if (key.length() == 0) return std::nullopt;
    // The last component is left unresolved here. If it were followed, the result would be the
    // target object and its number and generation would be lost.
    const Object v = inheritedValue(key, inherit, false, "PDFField::getReferenceProperty",
                                    [](const Object& o) { return o.IsReference(); });
    if (!v.IsReference()) return std::nullopt;
    const Reference r = v.ReferenceValue();
    return std::make_pair(r.number, r.generation);
  });
}

int PDFField::getPropertyCount(const zq::String& key, bool inherit) {
  return guarded("PDFField::getPropertyCount", 0, [&] {
    if (key.length() == 0) return 0;
    // Only a dictionary is counted. An array under the same key is skipped in favour of an
    // ancestor's dictionary; getArrayLength is the counterpart for arrays.
    const Object v = inheritedValue(key, inherit, true, "PDFField::getPropertyCount",
                                    [](const Object& o) { return o.IsDictionary(); });
    return v.IsDictionary() ? static_cast<int>(v.AsDictionary().Count()) : 0;
  });
}

zq::String PDFField::getPropertyKey(const zq::String& key, int index, bool) {
  return guarded("PDFField::getPropertyKey", zq::String(), [&] {
    if (key.length() == 0 || index < 0) return zq::String();
    // Only the key's own dictionary has pairs to name: the count is not inherited.
    const Object v = resolveFrom(dictionary_, key.view(), true);
    if (!v.IsDictionary()) return zq::String();
    const Dictionary dict = v.AsDictionary();
    // Valid indexes run from 0 to Count - 1, and anything else gives a default-constructed string.
    // The iterator moves forward only, so index 2 takes two steps and naming all keys one by one
    // costs quadratic time.
    if (static_cast<size_t>(index) >= dict.Count()) return zq::String();
    velloria::pdf::store::DictionaryIterator it(dict);
    for (int i = 0; i < index && !it.AtEnd(); ++i) it.Next();
    if (it.AtEnd()) return zq::String();
    const std::string_view name = it.Key();
    return zq::String(name.data() ? name.data() : "", name.size());
  });
}

int PDFField::getArrayLength(const zq::String& key, bool inherit) {
  return guarded("PDFField::getArrayLength", 0, [&] {
    if (key.length() == 0) return 0;
    const Object v = inheritedValue(key, inherit, true, "PDFField::getArrayLength",
                                    [](const Object& o) { return o.IsArray(); });
    return v.IsArray() ? static_cast<int>(v.AsArray().Count()) : 0;
  });
}

// --- Writes ---

bool PDFField::setIntegerProperty(const zq::String& key, int value) {
  return guarded("PDFField::setIntegerProperty", false, [&] {
    if (key.length() == 0) return false;
    // The other setters follow the same pattern: find the container, write by key or by index, and
    // return false when the path leads to neither a dictionary nor an array with a usable index.
    // Exceptions from the store also end as false, through guarded.
    WriteTarget t = resolveKeyPathForWrite(key);
    if (t.container.IsDictionary()) {
      t.container.AsDictionary().SetInteger(t.key, value);
      return true;
    }
    if (!t.container.IsArray() || t.index < 0) return false;
    t.container.AsArray().SetInteger(static_cast<size_t>(t.index), value);
    return true;
  });
}

bool PDFField::setRealProperty(const zq::String& key, float value) {
  return guarded("PDFField::setRealProperty", false, [&] {
    if (key.length() == 0) return false;
    WriteTarget t = resolveKeyPathForWrite(key);
    if (t.container.IsDictionary()) {
      t.container.AsDictionary().SetReal(t.key, value);
      return true;
    }
    if (!t.container.IsArray() || t.index < 0) return false;
    t.container.AsArray().SetReal(static_cast<size_t>(t.index), value);
    return true;
  });
}

bool PDFField::setStringProperty(const zq::String& key, const zq::String& value) {
  return guarded("PDFField::setStringProperty", false, [&] {
    // A null string is refused, but an empty one is a legitimate value and gets written.
    if (key.length() == 0 || value.isNull()) return false;
    // The text's every byte is encoded, a NUL included.
    std::vector<uint8_t> bytes;
    const std::string_view text = value.view();
    encodeTextString(text.data() ? text.data() : "", text.size(), bytes);
    WriteTarget t = resolveKeyPathForWrite(key);
    if (t.container.IsDictionary()) {
      t.container.AsDictionary().SetString(t.key, bytes.data(), bytes.size());
      return true;
    }
    if (!t.container.IsArray() || t.index < 0) return false;
    t.container.AsArray().SetString(static_cast<size_t>(t.index), bytes.data(), bytes.size());
    return true;
  });
}

bool PDFField::setNameProperty(const zq::String& key, const zq::String& name) {
  return guarded("PDFField::setNameProperty", false, [&] {
    if (key.length() == 0 || name.isNull()) return false;
    const std::string_view text(name.view().data() ? name.view().data() : "", name.length());
    WriteTarget t = resolveKeyPathForWrite(key);
    if (t.container.IsDictionary()) {
      t.container.AsDictionary().SetName(t.key, text);
      return true;
    }
    if (!t.container.IsArray() || t.index < 0) return false;
    t.container.AsArray().SetName(static_cast<size_t>(t.index), text);
    return true;
  });
}

bool PDFField::setReferenceProperty(const zq::String& key, const zq::String& sourceKey, bool inherit) {
  if (key.length() == 0) return false;
  // The source is read under its own guard, before the target is resolved. Only the object number
  // and generation are carried over, so both keys end up naming the same indirect object and
  // nothing is duplicated. A source that holds a direct value makes the call fail.
  const auto source = getReferenceProperty(sourceKey, inherit);
  if (!source) return false;
  return guarded("PDFField::setReferenceProperty", false, [&] {
    const Reference ref{source->first, source->second};
    WriteTarget t = resolveKeyPathForWrite(key);
    if (t.container.IsDictionary()) {
      t.container.AsDictionary().SetReference(t.key, ref);
      return true;
    }
    if (!t.container.IsArray() || t.index < 0) return false;
    t.container.AsArray().SetReference(static_cast<size_t>(t.index), ref);
    return true;
  });
}

bool PDFField::deleteProperty(const zq::String& key) {
  return guarded("PDFField::deleteProperty", false, [&] {
    if (key.length() == 0) return false;
    WriteTarget t = resolveKeyPathForWrite(key);
    if (t.container.IsDictionary()) {
      // The result true means that the removal ran without an exception, not that the key was
      // present.
      t.container.AsDictionary().Remove(t.key);
      return true;
    }
    if (!t.container.IsArray() || t.index < 0) return false;
    t.container.AsArray().Remove(static_cast<size_t>(t.index));
    return true;
  });
}

bool PDFField::createDictionaryProperty(const zq::String& key) {
  return guarded("PDFField::createDictionaryProperty", false, [&] {
    if (key.length() == 0) return false;
    WriteTarget t = resolveKeyPathForWrite(key);
    if (t.container.IsDictionary()) {
      // In a dictionary, an existing dictionary under the key is kept, so repeating the call is
      // harmless. In an array, each call inserts another new element at the index.
      t.container.AsDictionary().GetOrCreateDictionary(t.key);
      return true;
    }
    if (!t.container.IsArray() || t.index < 0) return false;
    Array array = t.container.AsArray();
    insertNewIndirect(store(), array, static_cast<size_t>(t.index), false);
    return true;
  });
}

bool PDFField::createArrayProperty(const zq::String& key) {
  return guarded("PDFField::createArrayProperty", false, [&] {
    if (key.length() == 0) return false;
    WriteTarget t = resolveKeyPathForWrite(key);
    if (t.container.IsDictionary()) {
      t.container.AsDictionary().GetOrCreateArray(t.key);
      return true;
    }
    if (!t.container.IsArray() || t.index < 0) return false;
    // As with dictionaries, an array container gets a new element inserted at the index, while the
    // branch above reuses an array already under its key.
    t.container.AsArray().InsertNewArray(static_cast<size_t>(t.index));
    return true;
  });
}

bool PDFField::createStreamDictionaryProperty(const zq::String& key) {
  return guarded("PDFField::createStreamDictionaryProperty", false, [&] {
    if (key.length() == 0) return false;
    WriteTarget t = resolveKeyPathForWrite(key);
    if (t.container.IsDictionary()) {
      Dictionary dict = t.container.AsDictionary();
      // The container is checked before a new object is made, so a refused write adds none.
      const velloria::pdf::store::Value* present = Dictionary::FindValue(*dict.value(), t.key);
      // Only an empty slot or a reference may be overwritten. A direct value, such as a number or
      // an inline dictionary, raises the error and stays as it was.
      if (present->tag != velloria::pdf::store::kNullTag && present->tag != velloria::pdf::store::kReferenceTag)
        corrupt();
      dict.SetReference(t.key, store().CreateDictionaryObject());
      return true;
    }
    if (!t.container.IsArray() || t.index < 0) return false;
    Array array = t.container.AsArray();
    const size_t index = static_cast<size_t>(t.index);
    if (index > array.Count()) corrupt();
    if (index == array.Count()) {
      array.SetReference(index, store().CreateDictionaryObject());
    } else {
      // GetDirect looks at the element itself. Get would follow the reference and show the
      // target's type, and the test would then fail for valid elements.
      if (array.GetDirect(index).tag() != velloria::pdf::store::kReferenceTag) corrupt();
      array.SetReference(index, store().CreateDictionaryObject());
    }
    return true;
  });
}

// --- Field-level operations that come with the field manager ---

int PDFField::generateAppearance(const zq::String& value, zqdoc::BitmapAppearanceGenerator* generator) {
  return guarded("PDFField::generateAppearance", 0, [&] {
    // shared_from_this requires that a shared_ptr already owns the field, which create guarantees.
    // The factory may return no layout, and the result is then 0.
    std::unique_ptr<PDFFieldLayout> layout = PDFFieldLayoutFactory::create(document_, shared_from_this(), value, generator);
    if (!layout) return 0;
    const int kind = getFieldType();
    // A fontSize_ of 0 means that no size was set, so the layout keeps its own choice. The
    // unchecked cast depends on the factory producing a text-based layout for exactly these two
    // kinds; adding a kind here requires the same of the factory.
    if (fontSize_ != 0 && (kind == zqdoc::kFieldText || kind == zqdoc::kFieldComboBox))
      static_cast<PDFTextBasedFieldLayout&>(*layout).setFontSize(fontSize_);
    return layout->generateAppearance();
  });
}
void PDFField::generateImageAppearance(const std::vector<uint8_t>& image, int width, int height) {
  guarded("PDFField::generateImageAppearance", 0, [&] {
    const int kind = getFieldType();
    if (kind != zqdoc::kFieldText && kind != zqdoc::kFieldComboBox) return 0;
    std::unique_ptr<PDFFieldLayout> layout = PDFFieldLayoutFactory::create(document_, shared_from_this(), zq::String(""), nullptr);
    // Image operations exist only on text-based layouts, so the cast is checked: no layout, or one
    // of another sort, simply means no work.
    auto* text = dynamic_cast<PDFTextBasedFieldLayout*>(layout.get());
    return text ? text->generateImageAppearance(image.data(), image.size(), width, height) : 0;
  });
}

void PDFField::removeImageAppearance() {
  guarded("PDFField::removeImageAppearance", 0, [&] {
    const int kind = getFieldType();
    if (kind != zqdoc::kFieldText && kind != zqdoc::kFieldComboBox) return 0;
    std::unique_ptr<PDFFieldLayout> layout = PDFFieldLayoutFactory::create(document_, shared_from_this(), zq::String(""), nullptr);
    auto* text = dynamic_cast<PDFTextBasedFieldLayout*>(layout.get());
    if (text) text->removeImageAppearance();
    return 1;
  });
}
bool PDFField::getAppearance(std::vector<uint8_t>& content, bool withoutVariableText) {
  // Content is bytes: the decoded stream unchanged, or for text fields and combo boxes without
  // the field text and its image when asked.
  return guarded("PDFField::getAppearance", false, [&] {
    std::vector<uint8_t> bytes;
    // Inheritance is off because an appearance belongs to one widget. The stream is read into a
    // local buffer, so a failed call leaves the caller's vector untouched.
    if (!getBinaryStreamProperty(combineKeys({"AP", "N"}), bytes, false)) return false;
    if (bytes.empty()) return true;
    // The field kind is looked up only when stripping was requested; otherwise kFieldOther makes
    // the test below fail and the bytes pass through unchanged.
    const int kind = withoutVariableText ? getFieldType() : zqdoc::kFieldOther;
    if (kind == zqdoc::kFieldText || kind == zqdoc::kFieldComboBox) {
      std::string text(bytes.begin(), bytes.end());
      PDFTextBasedFieldLayout::stripTextAndImageBlocks(text);
      bytes.assign(text.begin(), text.end());
    }
    content.swap(bytes);
    return true;
  });
}
bool PDFField::setTemporaryAppearance(const zq::String& key, const std::vector<uint8_t>& content) {
  // The copy is standalone: giving it the content marks nothing modified, and it is never saved.
  return guarded("PDFField::setTemporaryAppearance", false, [&] {
    if (key.length() == 0 || !document_ || !manager_) return false;
    const Object named = resolveKeyPath(key, true);
    if (!named.IsDictionary()) return false;
    // The named stream is copied first, so the new data goes into the copy and the document's own
    // appearance stays intact. The copy has its content before the manager receives it.
    const Object copy = store().CopyToNewIndirectObject(named);
    Dictionary stream = copy.AsDictionary();
    velloria::pdf::store::SetStreamData(stream, content.data(), content.size());
    manager_->setTemporaryAppearance(shared_from_this(), &copy);
    return true;
  });
}

void PDFField::resetTemporaryAppearance() {
  if (!manager_) return;
  guarded("PDFField::resetTemporaryAppearance", 0, [&] {
    manager_->resetTemporaryAppearance(shared_from_this());
    return 0;
  });
}
zqdoc::FieldManager* PDFField::getFieldManager() { return manager_; }

std::shared_ptr<zqdoc::Field> PDFField::getFieldProperty(const zq::String& key, bool inherit) {
  return guarded("PDFField::getFieldProperty", std::shared_ptr<zqdoc::Field>(), [&]() -> std::shared_ptr<zqdoc::Field> {
    if (key.length() == 0 || !document_ || !manager_) return nullptr;
    const Object v = inheritedValue(key, inherit, true, "PDFField::getFieldProperty",
                                    [](const Object& o) { return o.IsDictionary(); });
    if (!v.IsDictionary()) return nullptr;
    const std::shared_ptr<PDFField> current = manager_->getCurrentField();
    // When the dictionary belongs to the manager's current field, that very object is returned, so
    // its state is shared. Otherwise each call builds a new object, and two results for the same
    // widget have to be compared with isSameField, not by pointer.
    if (current && sameObject(current->dictionary_, v)) return current;
    const auto subtype = v.AsDictionary().GetOptionalName("Subtype");
    // Not every dictionary reachable by a key is a field, so only widget annotations are wrapped.
    if (!subtype || !subtype->Equals("Widget")) return nullptr;
    return create(document_, manager_, manager_->getPageIndexOfWidget(v.AsDictionary()), v);
  });
}

std::optional<std::pair<int64_t, int32_t>> PDFField::getDictionaryIdentity(const zq::String& key, bool inherit) {
  using Identity = std::optional<std::pair<int64_t, int32_t>>;
  return guarded("PDFField::getDictionaryIdentity", Identity(), [&]() -> Identity {
    if (key.length() == 0) return std::nullopt;
    const Object v = inheritedValue(key, inherit, true, "PDFField::getDictionaryIdentity",
                                    [](const Object& o) { return o.IsDictionary(); });
    if (!v.IsDictionary()) return std::nullopt;
    const velloria::pdf::store::Container& c = v.AsDictionary().container();
    return std::make_pair(c.identity, c.sourceObjectStream);
  });
}

// The manager receives the dictionary and not this object, so the mark does not hang on one
// particular PDFField instance. Without a manager nothing is recorded and the result is 0.
int PDFField::setValidationViolator(bool violating) {
  if (!manager_) return 0;
  return violating ? manager_->addValidationViolator(dictionary_) : manager_->removeValidationViolator(dictionary_);
}

bool PDFField::isValidationViolator() { return manager_ && manager_->isValidationViolator(dictionary_); }

std::string PDFField::getFullyQualifiedName() {
  // The partial names from the field up, through the bounded ancestor walk: a parent chain that
  // loops or runs too deep ends the name with the ancestors read so far.
  std::vector<std::optional<std::string>> partials;
  // The list is declared outside the guard, so if reading fails partway up, the names collected so
  // far still form the result.
  guarded("PDFField::getFullyQualifiedName", 0, [&] {
    const Object form = catalog().Get("AcroForm");
    Object current = dictionary_;
    std::vector<Object> passed;
    for (int level = 0; level <= kMaxAncestors && current.IsDictionary(); ++level) {
      const auto t = current.AsDictionary().GetOptionalString("T");
      partials.push_back(t ? std::optional<std::string>(velloria::pdf::store::TextStringToUTF8(*t)) : std::nullopt);
      passed.push_back(current);
      const Object parent = parentField(current);
      // The form dictionary is not a field. Stopping here keeps it out of the name even when a
      // top-level field gives it as its /Parent.
      if (!parent.IsDictionary() || (form.IsDictionary() && sameObject(parent, form))) break;
      bool met = false;
      for (const Object& p : passed) met = met || sameObject(p, parent);
      if (met) break;
      current = parent;
    }
    return 0;
  });
  std::string name;
  // The names were gathered from the field upwards, so they are joined in reverse. With "city" on
  // the field, no /T on its parent and "address" above that, the result is "address.city".
  for (auto it = partials.rbegin(); it != partials.rend(); ++it) {
    // An ancestor without /T adds nothing, not even a separator.
    if (!*it) continue;
    if (!name.empty()) name += '.';
    name += **it;
  }
  return name;
}

bool PDFField::isSameField(zqdoc::Field* other) {
  // Every field object of a document is a PDFField.
  auto* o = static_cast<PDFField*>(other);
  // Compares the underlying dictionaries, so two separate objects made for the same widget count
  // as equal. A null argument gives false.
  return o && sameObject(dictionary_, o->dictionary_);
}

}  // namespace vellodoc
