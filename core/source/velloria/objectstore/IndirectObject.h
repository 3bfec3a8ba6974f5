// An indirect object of a document: its own transient heap holding every record and container of
// its value, and a root vector whose last value is the object's value.
//
// This file holds the object itself and the two ways of filling its root (a null root, or parsing
// with ParseIndirectObject, ObjectParser.h). Loading by cross-reference entry, the object cache and
// object streams live with the store.
#pragma once

#include <cstdint>
#include <memory>

#include "velloria/objectstore/ObjectResolver.h"
#include "velloria/objectstore/Value.h"
#include "velloria/objectstore/ValueVector.h"
#include "velloria/objectstore/ObjectHeap.h"

namespace velloria::pdf::store {

class IndirectObject {
 public:
  static constexpr uint32_t kHeapChunkSize = 1024;
  static constexpr uint32_t kHeapLargeObjectThreshold = 256;
  static constexpr uint32_t kRootChunkCapacity = 2;

  // An object with an empty root vector.
  IndirectObject(ObjectResolver* store, Reference ref, int64_t writerMark = 0);
  IndirectObject(const IndirectObject&) = delete;
  IndirectObject& operator=(const IndirectObject&) = delete;

  // An object whose root is null (free, unlisted or missing objects).
  static std::shared_ptr<IndirectObject> MakeNullRoot(ObjectResolver* store, Reference ref);
  // An object not taken from the document: standalone (never recorded as modified), with a fresh
  // root of `rootTag` (kNullTag, kArrayTag or kDictionaryTag; containers take their identity from
  // the store's counter and source -1).
  static std::shared_ptr<IndirectObject> MakeStandalone(ObjectResolver* store, Reference ref, ValueTag rootTag);

  // An empty object numbered `ref` for the store's object table (Store::GetObjectForUpdate): its root
  // is false, 0, 0.0, an empty name or string, an empty array or dictionary, or a 64-bit 0 by
  // `rootTag`, null for any other tag; its decrypter comes from the store.
  static std::shared_ptr<IndirectObject> MakeNumbered(ObjectResolver* store, Reference ref, ValueTag rootTag,
                                                      int64_t writerMark);
  // Fills `target` (a new object with an empty root vector) with a deep copy of the value `source`
  // designates. The copy takes the source's numbers when `source` is an object's root; its
  // containers share one new identity from `store`; stream data held in memory is copied, stream
  // data in the file is still read from there. kVellorRuntimeUnsupportedErr for an object of an
  // encrypted document (one with a decrypter). A null or reference root gives a null root.
  static void CopyConstruct(IndirectObject& target, ObjectResolver* store, const Object& source);
  // Pushes a fresh root of `rootTag` as above and returns its slot.
  Value* PushNewRoot(ValueTag rootTag);

  ObjectHeap& heap() { return heap_; }
  ValueVector& root() { return root_; }
  // The root value (the last value of the root vector); kVellorRuntimeCorruptDataErr when empty.
  Value* RootValue() const;

  ObjectResolver* store() const { return store_; }
  const std::shared_ptr<ObjectDecrypter>& decrypter() const { return decrypter_; }
  void setDecrypter(std::shared_ptr<ObjectDecrypter> d) { decrypter_ = std::move(d); }

  Reference reference() const { return {number, generation}; }

  bool standalone = false;
  int32_t number = 0;
  int32_t generation = 0;
  // 0 unchanged; otherwise the kind it was recorded with in the modified list.
  int32_t changeKind = 0;
  int64_t writerMark = 0;

 private:
  ObjectHeap heap_;
  ObjectResolver* store_;
  ValueVector root_;
  std::shared_ptr<ObjectDecrypter> decrypter_;
};

}  // namespace velloria::pdf::store
