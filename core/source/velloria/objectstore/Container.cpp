/*
 * Allocates container records in the caller's heap and hands them that same heap for their element
 * vectors.
 */
#include "velloria/objectstore/Container.h"

#include <new>

#include "velloria/objectstore/ObjectHeap.h"

namespace velloria::pdf::store {

Container* Container::Create(ObjectHeap& heap, int64_t identity, int32_t sourceObjectStream, IndirectObject* owner) {
  return heap.New<Container>(heap, identity, sourceObjectStream, owner);
}

}  // namespace velloria::pdf::store
