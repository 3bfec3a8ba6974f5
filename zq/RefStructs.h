// The reference struct kinds: "ValueRef", "MutableRef" (with its accessor), the cache kinds
// "CacheRef", "MutableCacheRef" and "LazyCacheRef" (purgeable, tracked), "WeakRef" and "LazyRef".
#pragma once

#include "zq/StructDescriptor.h"
#include "zq/Value.h"

namespace vqt {

extern const StructDescriptor kValueRefDescriptor;
extern const StructDescriptor kMutableRefDescriptor;
extern const StructDescriptor kCacheRefDescriptor;
extern const StructDescriptor kMutableCacheRefDescriptor;
extern const StructDescriptor kWeakRefDescriptor;
extern const StructDescriptor kLazyRefDescriptor;
extern const StructDescriptor kLazyCacheRefDescriptor;

// The payload of "ValueRef", "MutableRef", "CacheRef" and "MutableCacheRef": the referenced value.
struct ValueRefStruct {
  Word value;

  // A new reference of one of those four kinds, holding a reference to the value.
  static Value create(const StructDescriptor& kind, const Value& value);
};

// The payload of "WeakRef": the target, named without holding a reference.
struct WeakRefStruct {
  Word target;

  // A weak reference to a target whose kind can be weakly referenced (its descriptor's weakLink); the
  // target's back-pointer then names this reference's word. A target that already has a weak
  // reference answers that one; a target that cannot be weakly referenced answers null.
  static Value create(const Value& target);
};

// Computes the value of a lazy reference from its argument.
using LazyProducer = Value (*)(const Value& argument);

// The payload of "LazyRef" and "LazyCacheRef".
struct LazyRefStruct {
  Word value;     // null until computed
  Word argument;  // the producer's argument
  LazyProducer producer;

  static Value create(const StructDescriptor& kind, LazyProducer producer, const Value& argument);
};

// The interface that "MutableRef::accessor" answers.
class MutableRefAccessor {
 public:
  // Assigns the new value to the word a "MutableRef" or "MutableCacheRef" holds.
  virtual void set(const Value& reference, const Value& newValue) = 0;

 protected:
  ~MutableRefAccessor() = default;
};

class MutableRefAccessorImpl final : public MutableRefAccessor {
 public:
  void set(const Value& reference, const Value& newValue) override;
  // The one instance for the whole run.
  static MutableRefAccessorImpl& instance();
};

// Asks a struct value's descriptor for an interface: the "Value" a reference answers (a new
// reference), or null when the value does not answer it.
Value queryValue(const Value& v);
// Whether the value answers the query name (a predefined atom index) at all.
bool answersQuery(const Value& v, uint32_t atomIndex);
// The "MutableRef::accessor" of a value, or null.
MutableRefAccessor* queryMutableRefAccessor(const Value& v);

// Runs the purge hook of every live tracked block (the cache kinds); answers how many were visited.
size_t purgeTrackedBlocks();

}  // namespace vqt
