/*
 * Makes indirect objects whose value is built in memory instead of parsed. The constructor leaves
 * the root vector empty, so a factory or PushNewRoot must push a value before RootValue can return
 * one.
 */
#include "velloria/objectstore/IndirectObject.h"

#include "velloria/objectstore/Container.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {

IndirectObject::IndirectObject(ObjectResolver* store, Reference ref, int64_t mark)
    : number(ref.number),
      generation(ref.generation),
      writerMark(mark),
      heap_(kHeapChunkSize, kHeapLargeObjectThreshold),
      store_(store),
      root_(heap_, kRootChunkCapacity) {}

std::shared_ptr<IndirectObject> IndirectObject::MakeNullRoot(ObjectResolver* store, Reference ref) {
  auto object = std::make_shared<IndirectObject>(store, ref);
  object->root_.Push(Value::Null());
  return object;
}

std::shared_ptr<IndirectObject> IndirectObject::MakeStandalone(ObjectResolver* store, Reference ref, ValueTag rootTag) {
  auto object = std::make_shared<IndirectObject>(store, ref);
  object->standalone = true;
  object->PushNewRoot(rootTag);
  return object;
}

Value* IndirectObject::PushNewRoot(ValueTag rootTag) {
  if (rootTag == kArrayTag || rootTag == kDictionaryTag) {
    // The container comes from this object's own heap, so it lasts no longer than the object.
    // Without a store the identity is 0.
    const int64_t identity = store_ ? store_->NextContainerIdentity() : 0;
    Container* c = Container::Create(heap_, identity, -1, this);
    return root_.Push(rootTag == kArrayTag ? Value::Array(c) : Value::Dictionary(c));
  }
  return root_.Push(Value::Null());
}

Value* IndirectObject::RootValue() const {
  if (root_.empty()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  // The newest push is the value: a second PushNewRoot on the same object hides the first root.
  return root_.Last();
}

}  // namespace velloria::pdf::store
