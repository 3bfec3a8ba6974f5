/*
 * Supplies the functions behind the reference kinds and gathers them into one descriptor table per
 * kind. The payloads hold raw words, so the explicit retain and release calls here keep the
 * reference counts. Reading goes through queryValue, which asks the descriptor's query function
 * for an atom; the lazy kinds run their producer on that path. Cache kinds also have a purge
 * function, which purgeTrackedBlocks calls to drop values that can be spared.
 */
#include "zq/RefStructs.h"

#include "zq/PredefinedAtoms.h"
#include "zq/Runtime.h"
#include "zq/String.h"

namespace vqt {
namespace {

// ValueRef and the kinds that share its operations.

void refDestroy(const StructDescriptor*, void* payload) {
  // The word is null before the release runs, so nothing that the release sets off can find the
  // old value here.
  releaseWord(std::exchange(static_cast<ValueRefStruct*>(payload)->value, kNullWord));
}

void refCopy(const StructDescriptor*, void* to, const void* from) {
  const Word w = static_cast<const ValueRefStruct*>(from)->value;
  // The copy needs a reference of its own. The destination's old word is overwritten without a
  // release, so it must not own anything.
  retainWord(w);
  static_cast<ValueRefStruct*>(to)->value = w;
}

void refToString(Value* result, const StructDescriptor*, const void* payload) {
  *result = Value::toString(Value::borrow(static_cast<const ValueRefStruct*>(payload)->value));
}

// "ValueRef": true; "Value": the referenced value (a new reference).
bool answerValue(const Value& name, Word value, void* out) {
  if (isAtomOfIndex(name, kAtomValueRef)) return true;
  if (isAtomOfIndex(name, kAtomValue)) {
    // A null out asks only whether the name is answered. For the reference's own name above, out
    // is left untouched.
    if (out) *static_cast<Value*>(out) = Value::borrow(value);
    return true;
  }
  return false;
}

bool refQuery(const StructDescriptor*, void* payload, const Value& name, void* out) {
  return answerValue(name, static_cast<ValueRefStruct*>(payload)->value, out);
}

bool mutableRefQuery(const StructDescriptor* d, void* payload, const Value& name, void* out) {
  // The name decides what out points to: an accessor pointer for this atom, a Value for
  // kAtomValue.
  if (isAtomOfIndex(name, kAtomMutableRefAccessor)) {
    if (out) *static_cast<MutableRefAccessor**>(out) = &MutableRefAccessorImpl::instance();
    return true;
  }
  return refQuery(d, payload, name, out);
}

// Drops a held value that nobody else holds.
void purgeWord(Word& w) {
  // A count of 1 means that this reference is the only holder. A block with more holders would
  // live on anyway, so it is kept. Words that are not blocks are just reset to null.
  if (!isBlockWord(w) || blockOf(w)->count() == 1) releaseWord(std::exchange(w, kNullWord));
}

void refPurge(const StructDescriptor*, void* payload) { purgeWord(static_cast<ValueRefStruct*>(payload)->value); }

// WeakRef.

Word* weakLinkOf(Word target) {
  // Finds the word in the target's payload that holds its back-pointer. Plain values, blocks that
  // are not structs and structs without a weakLink function give null.
  if (!isBlockWord(target) || blockOf(target)->kind() != kKindStruct) return nullptr;
  Block* b = blockOf(target);
  const StructDescriptor* d = static_cast<StructBlock*>(b)->descriptor;
  return d->weakLink ? d->weakLink(d, structPayloadOf(b)) : nullptr;
}

void weakDestroy(const StructDescriptor*, void* payload) {
  auto* r = static_cast<WeakRefStruct*>(payload);
  if (r->target == kNullWord) return;
  // Clear the target's back-pointer (only when it names this reference: a copy made through the
  // generic copy holds its target strongly and is not the registered weak reference).
  if (Word* link = weakLinkOf(r->target); link && *link == reinterpret_cast<Word>(&r->target)) *link = 0;
  r->target = kNullWord;  // no reference is released
}

bool weakQuery(const StructDescriptor*, void* payload, const Value& name, void* out) {
  return answerValue(name, static_cast<WeakRefStruct*>(payload)->target, out);
}

void weakToString(Value* result, const StructDescriptor*, const void* payload) {
  *result = Value::toString(Value::borrow(static_cast<const WeakRefStruct*>(payload)->target));
}

// LazyRef.

void lazyDestroy(const StructDescriptor*, void* payload) {
  auto* r = static_cast<LazyRefStruct*>(payload);
  releaseWord(std::exchange(r->value, kNullWord));
  releaseWord(std::exchange(r->argument, kNullWord));
}

void lazyCopy(const StructDescriptor*, void* to, const void* from) {
  const auto* s = static_cast<const LazyRefStruct*>(from);
  // A copy made before the value is computed has its own producer and argument and will compute
  // for itself; one made afterwards shares the result.
  retainWord(s->value);
  retainWord(s->argument);
  *static_cast<LazyRefStruct*>(to) = *s;
}

// Resolves the reference, computing the value when it is null and a producer is present; with
// forgetting, the producer and its argument are dropped afterwards. Answers a new reference.
Value resolve(LazyRefStruct* r, bool forget) {
  if (r->value == kNullWord && r->producer) {
    // detach hands the producer's reference over to the payload, so no extra retain is needed. If
    // the producer answers null, a forgetting reference stays null for good, while the other kind
    // runs the producer again at the next query.
    r->value = r->producer(Value::borrow(r->argument)).detach();
    if (forget) {
      r->producer = nullptr;
      releaseWord(std::exchange(r->argument, kNullWord));
    }
  }
  return Value::borrow(r->value);
}

bool lazyQueryWith(void* payload, const Value& name, void* out, bool forget) {
  if (isAtomOfIndex(name, kAtomValueRef)) return true;
  if (isAtomOfIndex(name, kAtomValue)) {
    // Resolved before out is looked at, so even a query with a null out runs the producer.
    Value v = resolve(static_cast<LazyRefStruct*>(payload), forget);
    if (out) *static_cast<Value*>(out) = std::move(v);
    return true;
  }
  return false;
}

bool lazyQuery(const StructDescriptor*, void* payload, const Value& name, void* out) {
  // LazyRef has no purge function, so its value is computed at most once and the producer can be
  // forgotten.
  return lazyQueryWith(payload, name, out, true);
}

bool lazyCacheQuery(const StructDescriptor*, void* payload, const Value& name, void* out) {
  // The producer and argument are kept, because a purge may drop the value and the next query must
  // compute it again.
  return lazyQueryWith(payload, name, out, false);
}

void lazyToString(Value* result, const StructDescriptor* d, const void* payload) {
  Value v;
  // Going through the query computes a missing value and follows the kind's own rule on
  // forgetting. That may write to the payload, hence the const_cast.
  d->query(d, const_cast<void*>(payload), runtime().atomAt(kAtomValue), &v);
  *result = Value::toString(v);
}

// Only the value goes; the argument stays for the next computation.
void lazyPurge(const StructDescriptor*, void* payload) { purgeWord(static_cast<LazyRefStruct*>(payload)->value); }

}  // namespace

const StructDescriptor kValueRefDescriptor = {sizeof(ValueRefStruct), "ValueRef", refDestroy, refCopy, refToString,
                                              refQuery, nullptr, nullptr, 0};
const StructDescriptor kMutableRefDescriptor = {sizeof(ValueRefStruct), "MutableRef", refDestroy, refCopy,
                                                refToString, mutableRefQuery, nullptr, nullptr, 0};
const StructDescriptor kCacheRefDescriptor = {sizeof(ValueRefStruct), "CacheRef", refDestroy, refCopy, refToString,
                                              refQuery, nullptr, refPurge, 0};
const StructDescriptor kMutableCacheRefDescriptor = {sizeof(ValueRefStruct), "MutableCacheRef", refDestroy, refCopy,
                                                     refToString, mutableRefQuery, nullptr, refPurge, 0};
// The copy takes a reference to the target (so a copy holds its target strongly) and is not
// registered as the target's weak reference.
const StructDescriptor kWeakRefDescriptor = {sizeof(WeakRefStruct), "WeakRef", weakDestroy, refCopy, weakToString,
                                             weakQuery, nullptr, nullptr, 0};
const StructDescriptor kLazyRefDescriptor = {sizeof(LazyRefStruct), "LazyRef", lazyDestroy, lazyCopy, lazyToString,
                                             lazyQuery, nullptr, nullptr, 0};
const StructDescriptor kLazyCacheRefDescriptor = {sizeof(LazyRefStruct), "LazyCacheRef", lazyDestroy, lazyCopy,
                                                  lazyToString, lazyCacheQuery, nullptr, lazyPurge, 0};

Value ValueRefStruct::create(const StructDescriptor& kind, const Value& value) {
  Value v;
  auto* r = static_cast<ValueRefStruct*>(newStruct(kind, v));
  // This reference belongs to the payload and is given back by refDestroy.
  retainWord(value.word());
  r->value = value.word();
  return v;
}

Value WeakRefStruct::create(const Value& target) {
  Word* link = weakLinkOf(target.word());
  if (!link) return Value();
  // The back-pointer holds the address of the target word, which is the first member of the
  // payload and so also the payload's address.
  if (*link != 0) return Value::fromStructPayload(reinterpret_cast<void*>(*link));
  Value v;
  auto* r = static_cast<WeakRefStruct*>(newStruct(kWeakRefDescriptor, v));
  r->target = target.word();
  *link = reinterpret_cast<Word>(&r->target);
  return v;
}

Value LazyRefStruct::create(const StructDescriptor& kind, LazyProducer producer, const Value& argument) {
  Value v;
  auto* r = static_cast<LazyRefStruct*>(newStruct(kind, v));
  // The producer is not run here; the value stays null until the first query for it.
  retainWord(argument.word());
  *r = {kNullWord, argument.word(), producer};
  return v;
}

void MutableRefAccessorImpl::set(const Value& reference, const Value& newValue) {
  if (!reference.isStruct(kMutableRefDescriptor) && !reference.isStruct(kMutableCacheRefDescriptor)) return;
  Word& w = static_cast<ValueRefStruct*>(reference.structPayload())->value;
  // Retained before the old word is released: if the reference is assigned the value it already
  // holds alone, the count goes 1, 2, 1 instead of touching zero.
  retainWord(newValue.word());
  releaseWord(std::exchange(w, newValue.word()));
}

MutableRefAccessorImpl& MutableRefAccessorImpl::instance() {
  static MutableRefAccessorImpl accessor;
  return accessor;
}

namespace {

bool queryStruct(const Value& v, uint32_t atomIndex, void* out) {
  if (!v.isStruct()) return false;
  const StructDescriptor* d = v.descriptor();
  if (!d->query) return false;
  // The atom's index also fixes the type that out must point to, so each caller below passes a
  // matching variable.
  const Value name = runtime().atomAt(atomIndex);
  return d->query(d, v.structPayload(), name, out);
}

}  // namespace

Value queryValue(const Value& v) {
  Value out;
  return queryStruct(v, kAtomValue, &out) ? out : Value();
}

bool answersQuery(const Value& v, uint32_t atomIndex) { return queryStruct(v, atomIndex, nullptr); }

MutableRefAccessor* queryMutableRefAccessor(const Value& v) {
  MutableRefAccessor* accessor = nullptr;
  return queryStruct(v, kAtomMutableRefAccessor, &accessor) ? accessor : nullptr;
}

size_t purgeTrackedBlocks() {
  Runtime& rt = runtime();
  size_t visited = 0;
  int state = 0;
  Value v;
  // v holds a reference to the block while its purge function runs, and no list lock is held then,
  // so a purge may release other blocks.
  while (rt.nextTrackedBlock(state, v)) {
    const StructDescriptor* d = v.descriptor();
    if (d->purge) d->purge(d, v.structPayload());
    // Counts blocks without a purge function too.
    ++visited;
  }
  return visited;
}

}  // namespace vqt
