// Deep copies of values into new indirect objects, and the 64-bit and string setters the writer
// needs.
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"

#include <cstring>

namespace velloria::pdf::store {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// Rebuilds a value tree inside the target object's heap. Payloads stored behind a pointer get a
// new record there, so the copied records do not depend on the source's heap. All containers made
// by one copier carry the same identity.
class Copier {
 public:
  Copier(IndirectObject& target, int64_t identity) : target_(target), identity_(identity) {}

  // `v` is the value to copy. `source` stays the same through the recursion and lends its owner
  // and store when a nested container's stream data must be read.
  Value Copy(const Value& v, const Object& source) {
    ObjectHeap& heap = target_.heap();
    switch (v.tag) {
      case kBooleanTag:
        return Value::Boolean(v.payload.boolean != 0);
      case kIntegerTag:
      // These keep their payload inside the value itself, so copying the value is enough.
      case kRealTag:
        return v;
      case kInt64Tag: {
        auto* r = static_cast<int64_t*>(heap.Allocate(sizeof(int64_t), alignof(int64_t)));
        *r = *v.payload.int64;
        return Value::Int64(r);
      }
      case kNameTag: {
        const NameRecord& n = *v.payload.name;
        const size_t len = static_cast<size_t>(n.length);
        // The extra byte holds a closing zero: a name of length 4 takes the record and 5 bytes,
        // with the zero at index 4.
        auto* r = static_cast<NameRecord*>(heap.Allocate(sizeof(NameRecord) + len + 1, alignof(NameRecord)));
        r->length = n.length;
        r->flag = n.flag;
        if (len) std::memcpy(r->bytes(), n.bytes(), len);
        r->bytes()[len] = 0;
        return Value::Name(r);
      }
      case kStringTag: {
        const StringRecord& s = *v.payload.string;
        const size_t len = static_cast<size_t>(s.length);
        auto* r = static_cast<StringRecord*>(heap.Allocate(sizeof(StringRecord) + len + 1, alignof(StringRecord)));
        r->length = s.length;
        r->hexForm = s.hexForm;
        if (len) std::memcpy(r->bytes(), s.bytes(), len);
        r->bytes()[len] = 0;
        return Value::String(r);
      }
      // The reference is copied, not followed. The copy therefore names the same objects as the
      // source, and a cycle of references cannot make the copying endless.
      case kReferenceTag: {
        auto* r = static_cast<Reference*>(heap.Allocate(sizeof(Reference), alignof(Reference)));
        *r = *v.payload.reference;
        return Value::Ref(r);
      }
      case kArrayTag:
      case kDictionaryTag: {
        RecursionGuard guard;
        const Container& from = *v.payload.container;
        Container* to = Container::Create(heap, identity_, -1, &target_);
        to->streamDataOffset = from.streamDataOffset;
        if (from.streamDataStore) {
          // GetRawStream needs a dictionary handle, so one is built on `v`. It shares the owner of
          // `source`, which stays alive during the read; the cast is needed because handles take a
          // non-const pointer.
          const std::vector<uint8_t> bytes =
              ReadAll(*GetRawStream(Object(source, const_cast<Value*>(&v)).AsDictionary()), size_t{1} << 31);
          to->streamDataStore = data_io::MakeMemoryStore(std::span<const uint8_t>(bytes));
        }
        // Walked by position: indexed access restarts at the first chunk for every element.
        for (ValuePosition p = from.elements.Begin(); !(p == from.elements.End()); ValueVector::Advance(p))
          to->elements.Push(Copy(*p.slot, source));
        return v.tag == kArrayTag ? Value::Array(to) : Value::Dictionary(to);
      }
      default:
        return Value::Null();
    }
  }

 private:
  IndirectObject& target_;
  int64_t identity_;
};

}  // namespace

// Pushes one root value to the target. The target takes over the source's numbers only when the
// handle designates the root; for a value nested inside an object it keeps the numbers it was made
// with.
void IndirectObject::CopyConstruct(IndirectObject& target, ObjectResolver* store, const Object& source) {
  if (source.indirectObject() && source.indirectObject()->decrypter()) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  if (source.indirectObject() && source.IsIndirect()) {
    target.number = source.indirectObject()->number;
    target.generation = source.indirectObject()->generation;
  }
  const Value& v = *source.value();
  // A reference at the top gives a null root, unlike references inside a container, which are
  // kept.
  if (v.tag == kNullTag || v.tag == kReferenceTag) {
    target.root().Push(Value::Null());
    return;
  }
  const int64_t identity = v.IsContainer() && store ? store->NextContainerIdentity() : 0;
  Copier copier(target, identity);
  target.root().Push(copier.Copy(v, source));
}

void Object::SetInt64(int64_t v) {
  if (value_->tag == kInt64Tag) {
    *value_->payload.int64 = v;
  } else if (value_->tag == kIntegerTag) {
    // The wider value needs a record in the holding object's heap, so without an indirect object
    // the change from 32 to 64 bits fails. Overwriting an existing 64-bit record needs no heap.
    if (object_ == nullptr) Corrupt();
    auto* r = static_cast<int64_t*>(object_->heap().Allocate(sizeof(int64_t), alignof(int64_t)));
    *r = v;
    *value_ = Value::Int64(r);
  } else {
    Corrupt();
  }
  MarkModified();
}

void Dictionary::SetInt64(std::string_view key, int64_t v) {
  Value* present = FindValue(*value_, key);
  // A key holding null takes the same path as an absent key. A present value of another type, such
  // as a name, is not replaced: the setter on the handle raises an error.
  if (present != SharedNullValue() && present->tag != kNullTag) {
    Object(*this, present).SetInt64(v);
    return;
  }
  if (object_ == nullptr) Corrupt();
  auto* r = static_cast<int64_t*>(object_->heap().Allocate(sizeof(int64_t), alignof(int64_t)));
  *r = v;
  PutAbsent(key, Value::Int64(r));
}

void Array::SetString(size_t index, const uint8_t* bytes, size_t length) {
  if (bytes == nullptr && length != 0) Corrupt();
  const size_t count = Count();
  if (index > count) Corrupt();
  // With 3 elements, indexes 0 to 2 overwrite, 3 appends and 4 is an error. An appended string
  // starts in literal form.
  if (index == count) {
    AppendValue(Value::String(NewStringRecord(bytes, length, 0)));
    return;
  }
  Object(*this, ElementSlot(index)).SetString(bytes, length);
}

}  // namespace velloria::pdf::store
