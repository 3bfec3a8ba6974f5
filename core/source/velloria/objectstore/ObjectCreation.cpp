// Creating new objects and editable copies of existing ones.
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StoreGlue.h"
#include "velloria/objectstore/StreamEdit.h"
#include "velloria/runtime/Error.h"

#include <limits>

namespace velloria::pdf::store {

namespace {

// A deep copy of the value `handle` designates in a new object of its own (the numbers are the
// source object's when `handle` is its root).
std::shared_ptr<IndirectObject> DeepCopy(Store& store, const Object& handle) {
  RecursionGuard guard;
  auto copy = std::make_shared<IndirectObject>(&store, Reference{0, 0});
  IndirectObject::CopyConstruct(*copy, &store, handle);
  return copy;
}

}  // namespace

std::shared_ptr<IndirectObject> Store::EditableCopy(const Object& handle) {
  if (!handle.indirectObject() || !handle.IsIndirect()) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  const int32_t number = handle.indirectObject()->number;
  // A second request for the same object gives the copy already made, so that edits accumulate.
  for (const auto& made : replaced_)
    if (number > 0 && made->number == number && !made->root().empty()) return made;
  auto copy = DeepCopy(*this, handle);
  copy->standalone = true;  // its edits reach the file through the replaced list only
  replaced_.push_back(copy);
  return copy;
}

Dictionary Store::MakeEditableDictionary(const Object& handle) {
  return Object::MakeFromIndirectObject(EditableCopy(handle), this).AsDictionary();
}

Array Store::MakeEditableArray(const Object& handle) {
  return Object::MakeFromIndirectObject(EditableCopy(handle), this).AsArray();
}

Object Store::CopyToNewIndirectObject(const Object& handle) {
  auto copy = DeepCopy(*this, handle);
  copy->standalone = true;
  return Object::MakeFromIndirectObject(copy, this);
}

std::shared_ptr<IndirectObject> Store::CreateNumberedObject(ValueTag root_tag) {
  RecursionGuard guard;
  // The next number that no object of the file uses (a damaged file may use numbers past /Size).
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (highest_object_number_ >= std::numeric_limits<int32_t>::max() - 2) break;
    const Reference ref{++highest_object_number_, 0};
    XRefEntry listed;
    try {
      listed = FindXRefEntry(ref.number);
    } catch (const velloria::error& e) {
      if (e.code != kVellorRuntimeCorruptDataErr) throw;
    }
    if (listed.kind == XRefEntry::kInUse || listed.kind == XRefEntry::kInObjectStream) continue;
    auto object = GetObjectForUpdate(ref, root_tag);
    const Value* root = RootOf(*object);
    if (object->changeKind != 1 || !root || root->tag != root_tag) continue;  // already in use
    return object;
  }
  ThrowRuntimeError(kVellorRuntimeLimitErr);
}

Reference Store::CreateDictionaryObject() {
  auto object = CreateNumberedObject(kDictionaryTag);
  Dictionary dict = Object::MakeFromIndirectObject(object, this).AsDictionary();
  SetStreamData(dict, nullptr, 0);
  return object->reference();
}

Dictionary Store::NewCopyModeDictionary() {
  RecursionGuard guard;
  if (copy_counter_ >= std::numeric_limits<int32_t>::max() - 2) ThrowRuntimeError(kVellorRuntimeLimitErr);
  auto object = IndirectObject::MakeStandalone(this, Reference{++copy_counter_, 0}, kDictionaryTag);
  replaced_.push_back(object);
  return Object::MakeFromIndirectObject(object, this).AsDictionary();
}

void Store::ClearReplacedObjects() {
  while (!replaced_.empty()) replaced_.pop_back();
}

}  // namespace velloria::pdf::store
