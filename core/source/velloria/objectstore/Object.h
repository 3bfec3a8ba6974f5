// Handles: how code outside the store holds PDF values. A handle pairs a pointer to a value with a
// shared reference that keeps the owning indirect object (and so its heap) alive, the indirect
// object itself and the store the value belongs to. Copying a handle shares the owner.
//
// A handle designates a slot: operations that insert or remove container elements move values
// between slots, and a handle to a moved slot then designates whatever value is there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "velloria/objectstore/ObjectResolver.h"
#include "velloria/objectstore/Value.h"

namespace velloria::pdf::store {

class Array;
class Dictionary;
class IndirectObject;
class Name;
class String;

// The process-wide null value: lookups of absent keys answer it. Never written.
Value* SharedNullValue();

class Object {
 public:
  // A handle to the shared null value without owner, indirect object or store.
  Object() : value_(SharedNullValue()) {}
  // A handle to a value inside the parent's indirect object, sharing the parent's owner; a null
  // handle (keeping the store) when `value` is the shared null value.
  Object(const Object& parent, Value* value);
  // A handle to a value owned by `object` (held alive by `owner`; both may be empty for values of
  // standalone parser targets).
  Object(Value* value, std::shared_ptr<IndirectObject> owner, IndirectObject* object, ObjectResolver* store)
      : value_(value), owner_(std::move(owner)), object_(object), store_(store) {}

  // A null handle carrying `store`.
  static Object Null(ObjectResolver* store) { return Object(SharedNullValue(), nullptr, nullptr, store); }
  // The root value of `object` with `object` as owner; a null handle for an empty reference.
  // kVellorRuntimeCorruptDataErr when the object's root vector is empty.
  static Object MakeFromIndirectObject(std::shared_ptr<IndirectObject> object, ObjectResolver* store);
  // With `resolve` set and a reference value: the resolved reference; otherwise a handle to the
  // value in place sharing `source`'s owner.
  static Object FromValue(const Object& source, bool resolve, Value* value);

  Value* value() const { return value_; }
  ValueTag tag() const { return static_cast<ValueTag>(value_->tag); }
  const std::shared_ptr<IndirectObject>& owner() const { return owner_; }
  IndirectObject* indirectObject() const { return object_; }
  ObjectResolver* store() const { return store_; }

  bool IsNull() const { return value_->tag == kNullTag; }
  bool IsBoolean() const { return value_->tag == kBooleanTag; }
  bool IsInteger() const { return value_->tag == kIntegerTag; }
  bool IsReal() const { return value_->tag == kRealTag; }
  bool IsNumber() const { return value_->IsNumber(); }
  bool IsName() const { return value_->tag == kNameTag; }
  bool IsString() const { return value_->tag == kStringTag; }
  bool IsArray() const { return value_->tag == kArrayTag; }
  bool IsDictionary() const { return value_->tag == kDictionaryTag; }
  bool IsReference() const { return value_->tag == kReferenceTag; }
  bool IsInt64() const { return value_->tag == kInt64Tag; }
  // A stream: a dictionary whose container has stream data in the file or in memory.
  bool IsStream() const;

  // True when the handle designates its indirect object's root value. kVellorRuntimeCorruptDataErr
  // when that object's root vector is empty.
  bool IsIndirect() const;
  // Same value slot.
  bool SameValue(const Object& o) const { return value_ == o.value_; }

  // Typed reads; kVellorRuntimeCorruptDataErr on another tag.
  bool BooleanValue() const;
  int32_t IntegerValue() const;
  float NumberValue() const;        // integer or real
  int64_t Int64Value() const;       // integer (sign-extended) or 64-bit integer
  Reference ReferenceValue() const;
  std::string_view NameValue() const;
  std::string_view StringValue() const;

  // Checked conversions to typed handles; kVellorRuntimeCorruptDataErr on another tag.
  Dictionary AsDictionary() const;
  Array AsArray() const;
  Name AsName() const;
  String AsString() const;

  // The value designated, resolved one level when it is a reference.
  Object Resolved() const;

  void Swap(Object& o) noexcept {
    std::swap(value_, o.value_);
    owner_.swap(o.owner_);
    std::swap(object_, o.object_);
    std::swap(store_, o.store_);
  }

  // In-place setters; each records the holding object as modified.
  // Name: kVellorRuntimeCorruptDataErr when the value is not a name.
  void SetName(std::string_view text);
  // String (the form flag is kept): error 2 when the value is not a string, or when bytes is null
  // with a non-zero length.
  void SetString(const uint8_t* bytes, size_t length);
  // An integer becomes a real; a real is overwritten; any other tag is error 2.
  void SetReal(float value);
  // A 64-bit integer is overwritten; a 32-bit integer becomes a 64-bit one; any other tag is error 2.
  void SetInt64(int64_t value);

  // Records the object holding this value as modified (kind 2, once); nothing for standalone
  // objects and values without indirect object.
  void MarkModified() const;

 protected:
  // Resolves `v` one level when it is a reference, else a handle to it in place.
  Object ResolveValue(Value* v) const;
  // Allocates a name record in the holding object's heap.
  NameRecord* NewNameRecord(std::string_view text) const;
  StringRecord* NewStringRecord(const uint8_t* bytes, size_t length, uint8_t hexForm) const;

  Value* value_;
  std::shared_ptr<IndirectObject> owner_;
  IndirectObject* object_ = nullptr;
  ObjectResolver* store_ = nullptr;
};

class Name : public Object {
 public:
  Name() = default;
  std::string_view bytes() const { return value_->payload.name->view(); }
  bool Equals(std::string_view text) const { return bytes() == text; }

 private:
  friend class Object;
  explicit Name(const Object& o) : Object(o) {}
};

class String : public Object {
 public:
  String() = default;
  std::string_view view() const { return value_->payload.string->view(); }
  std::span<const uint8_t> bytes() const {
    return {value_->payload.string->bytes(), static_cast<size_t>(value_->payload.string->length)};
  }
  bool hexForm() const { return value_->payload.string->hexForm != 0; }

 private:
  friend class Object;
  explicit String(const Object& o) : Object(o) {}
};

// Empty, or holding one handle.
template <class Handle>
class Optional {
 public:
  Optional() = default;
  Optional(const Handle& h) : h_(h) {}  // NOLINT: implicit by design
  // Takes the new handle; the previous one's owner is released.
  void Assign(const Handle& h) {
    if (!h_) {
      h_.emplace(h);
    } else {
      Handle copy(h);
      h_->Swap(copy);
    }
  }
  void reset() { h_.reset(); }
  bool has_value() const { return h_.has_value(); }
  explicit operator bool() const { return h_.has_value(); }
  const Handle& operator*() const { return *h_; }
  Handle& operator*() { return *h_; }
  const Handle* operator->() const { return &*h_; }
  Handle* operator->() { return &*h_; }

 private:
  std::optional<Handle> h_;
};

}  // namespace velloria::pdf::store

#include "velloria/objectstore/Array.h"       // IWYU pragma: export
#include "velloria/objectstore/Dictionary.h"  // IWYU pragma: export
