/*
 * Implements the handle through which values are read and changed. A handle pairs a pointer to a
 * value slot with the object that holds the slot, kept alive through the owner pointer, and with
 * the store that resolves references. Readers check the slot's tag first and report another type
 * as corrupt data. Setters also check the tag, put new text in the holding object's heap, change
 * the slot in place and then call MarkModified, so that the store learns of the change.
 */
#include "velloria/objectstore/Object.h"

#include <cstring>

#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {

namespace {
[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }
}  // namespace

Value* SharedNullValue() {
  // One slot serves every shared null and is recognised by its address. It must stay null; the
  // setters below refuse it because its tag fits none of them.
  static Value null = Value::Null();
  return &null;
}

Object::Object(const Object& parent, Value* value)
    : value_(value), owner_(parent.owner_), object_(parent.object_), store_(parent.store_) {
  // The shared null lies in no object's heap, so the handle gives up its parent's owner and
  // object. Otherwise it would keep that object alive for nothing.
  if (value == SharedNullValue()) {
    owner_.reset();
    object_ = nullptr;
  }
}

Object Object::MakeFromIndirectObject(std::shared_ptr<IndirectObject> object, ObjectResolver* store) {
  if (!object) return Null(store);
  Value* root = object->RootValue();
  // Taken before the pointer is moved from, since the order in which call arguments are evaluated
  // is not fixed.
  IndirectObject* raw = object.get();
  return Object(root, std::move(object), raw, store);
}

Object Object::FromValue(const Object& source, bool resolve, Value* value) {
  if (resolve) return source.ResolveValue(value);
  return Object(source, value);
}

Object Object::ResolveValue(Value* v) const {
  if (v->tag != kReferenceTag) return Object(*this, v);
  // Without a store a reference reads as null instead of raising an error.
  if (store_ == nullptr) return Null(nullptr);
  return store_->ResolveReference(*v->payload.reference);
}

Object Object::Resolved() const { return ResolveValue(value_); }

bool Object::IsStream() const {
  if (value_->tag != kDictionaryTag) return false;
  const Container& c = *value_->payload.container;
  // Offset 0 stands for no data in the file; a dictionary whose data is held in a data store is a
  // stream as well.
  return c.streamDataOffset != 0 || c.streamDataStore != nullptr;
}

bool Object::IsIndirect() const {
  if (object_ == nullptr) return false;
  // Compares slot addresses, not contents, so an equal value nested inside the object is not taken
  // for its root.
  return object_->RootValue() == value_;
}

bool Object::BooleanValue() const {
  if (value_->tag != kBooleanTag) Corrupt();
  return value_->payload.boolean != 0;
}

int32_t Object::IntegerValue() const {
  if (value_->tag != kIntegerTag) Corrupt();
  return value_->payload.integer;
}

float Object::NumberValue() const {
  // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
  if (value_->tag == kIntegerTag) return static_cast<float>(value_->payload.integer);
  if (value_->tag == kRealTag) return value_->payload.real;
  Corrupt();
}

int64_t Object::Int64Value() const {
  if (value_->tag == kIntegerTag) return value_->payload.integer;
  if (value_->tag == kInt64Tag) return *value_->payload.int64;
  Corrupt();
}

Reference Object::ReferenceValue() const {
  if (value_->tag != kReferenceTag) Corrupt();
  return *value_->payload.reference;
}

std::string_view Object::NameValue() const {
  if (value_->tag != kNameTag) Corrupt();
  return value_->payload.name->view();
}

std::string_view Object::StringValue() const {
  if (value_->tag != kStringTag) Corrupt();
  return value_->payload.string->view();
}

Dictionary Object::AsDictionary() const {
  if (value_->tag != kDictionaryTag) Corrupt();
  return Dictionary(*this);
}

Array Object::AsArray() const {
  if (value_->tag != kArrayTag) Corrupt();
  return Array(*this);
}

Name Object::AsName() const {
  if (value_->tag != kNameTag) Corrupt();
  return Name(*this);
}

String Object::AsString() const {
  if (value_->tag != kStringTag) Corrupt();
  return String(*this);
}

NameRecord* Object::NewNameRecord(std::string_view text) const {
  // Values without a holding object (shared null, standalone parser targets) cannot grow records.
  if (object_ == nullptr || text.size() > INT32_MAX) Corrupt();
  // The extra byte holds a closing zero that `length` leaves out: a name of 3 bytes takes 4 after
  // the record.
  auto* r = static_cast<NameRecord*>(object_->heap().Allocate(sizeof(NameRecord) + text.size() + 1, alignof(NameRecord)));
  r->length = static_cast<int32_t>(text.size());
  r->flag = 0;
  if (!text.empty()) std::memcpy(r->bytes(), text.data(), text.size());
  r->bytes()[text.size()] = 0;
  return r;
}

StringRecord* Object::NewStringRecord(const uint8_t* bytes, size_t length, uint8_t hexForm) const {
  if (object_ == nullptr || length > INT32_MAX - 1) Corrupt();
  auto* r = static_cast<StringRecord*>(object_->heap().Allocate(sizeof(StringRecord) + length + 1, alignof(StringRecord)));
  r->length = static_cast<int32_t>(length);
  r->hexForm = hexForm;
  if (length) std::memcpy(r->bytes(), bytes, length);
  r->bytes()[length] = 0;
  return r;
}

void Object::SetName(std::string_view text) {
  if (text.data() == nullptr || value_->tag != kNameTag) Corrupt();
  // The text is copied before the slot is redirected, so `text` may be a view of the name being
  // replaced.
  value_->payload.name = NewNameRecord(text);
  MarkModified();
}

void Object::SetString(const uint8_t* bytes, size_t length) {
  if ((bytes == nullptr && length != 0) || value_->tag != kStringTag) Corrupt();
  // The new record keeps the old one's hexForm, which has to be read before the slot is changed.
  value_->payload.string = NewStringRecord(bytes, length, value_->payload.string->hexForm);
  MarkModified();
}

void Object::SetReal(float v) {
  if (value_->tag != kIntegerTag && value_->tag != kRealTag) Corrupt();
  // An integer slot turns into a real one, even for a whole number such as 2.0; IntegerValue then
  // fails on it.
  value_->tag = kRealTag;
  value_->payload.real = v;
  MarkModified();
}

void Object::MarkModified() const {
  // Values without a holding object or store, and standalone objects, change without being
  // recorded.
  if (object_ == nullptr || object_->standalone || store_ == nullptr) return;
  store_->RegisterModifiedObject(*object_, owner_, 2);
}

}  // namespace velloria::pdf::store
