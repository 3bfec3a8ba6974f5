/*
 * Implements the life cycle of heap blocks and the value operations built on them. Memory comes
 * from the runtime, gets a head with kind and count, and is then owned through a Value or Tuple
 * holder. When the last reference goes, destroyBlock gives up what the payload owns before it
 * hands the memory back. Copying, text conversion and destruction all switch on the block kind, so
 * a change to a payload layout must be carried through each of them.
 */
#include "zq/Value.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "zq/BasicStructs.h"
#include "zq/Runtime.h"
#include "zq/String.h"
#include "zq/StructDescriptor.h"

namespace vqt {

// Writes the head only; the payload is left to the caller. The count must fit in the low 28 bits,
// or it would spill into the kind.
Block* initBlock(void* memory, uint32_t kind, uint32_t count, uint32_t length) noexcept {
  Block* b = static_cast<Block*>(memory);
  new (&b->header) std::atomic<uint32_t>(kind << kKindShift | count);
  b->length = length;
  return b;
}

void retainBlockChecked(Block* b) noexcept {
  uint32_t h = b->header.load(std::memory_order_relaxed);
  // A failed exchange reloads h, so the limit is tested again before each attempt.
  while ((h & kCountMask) < kMaxCount) {
    if (b->header.compare_exchange_weak(h, h + 1, std::memory_order_relaxed)) return;
  }
}

void releaseBlockChecked(Block* b) noexcept {
  uint32_t h = b->header.load(std::memory_order_relaxed);
  for (;;) {
    const uint32_t c = h & kCountMask;
    if (c == kMaxCount) return;  // saturated: alive for the rest of the run
    // Other threads may have lowered the count since the caller chose this path, so the plain
    // decrement, with its test for the last reference, is needed here too.
    if (c < kCountCheckedFrom) {
      const uint32_t old = b->header.fetch_sub(1, std::memory_order_acq_rel);
      if ((old & kCountMask) == 1) destroyBlock(b);
      return;
    }
    // The count is at least kCountCheckedFrom here, so this decrement cannot reach 0 and needs no
    // destruction.
    if (b->header.compare_exchange_weak(h, h - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return;
  }
}

bool retainBlockIfAlive(Block* b) noexcept {
  uint32_t h = b->header.load(std::memory_order_relaxed);
  for (;;) {
    const uint32_t c = h & kCountMask;
    if (c == 0) return false;
    // One more would carry into the kind bits: 0x0FFFFFFF + 1 is 0x10000000, which turns kind 0
    // into kind 1.
    if (c == kMaxCount) return true;
    // The test for 0 and the increment must act as one atomic step; otherwise a block could be
    // picked up after its destruction began.
    if (b->header.compare_exchange_weak(h, h + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
  }
}

void destroyBlock(Block* b) noexcept {
  Runtime& rt = *gRuntime;  // a block exists, so the runtime does
  switch (b->kind()) {
    case kKindStruct: {
      const StructDescriptor* d = static_cast<StructBlock*>(b)->descriptor;
      if (d->destroy) d->destroy(d, structPayloadOf(b));
      // Must be the same test as in allocStructMemory, so that memory goes back the way it came.
      if (d->tracked()) {
        rt.freeTrackedBlock(b);
      } else {
        rt.freeBlock(b);
      }
      return;
    }
    case kKindTuple: {
      Word* e = reinterpret_cast<Word*>(payloadOf(b));
      const size_t n = b->length / sizeof(Word);
      // Releasing an element may destroy it in turn, so nested tuples recurse through here.
      for (size_t i = 0; i < n; ++i) releaseWord(std::exchange(e[i], kNullWord));
      rt.freeBlock(b);
      return;
    }
    case kKindUTF8String:
    case kKindASCIIString:
      // A non-zero index marks an atom, which must leave the atom table before its memory is
      // freed.
      if (atomIndexOf(b).load(std::memory_order_acquire) != 0) rt.removeAtom(b);
      rt.freeBlock(b);
      return;
    default:
      rt.freeBlock(b);
      return;
  }
}

Value Value::fromFloat(float f) noexcept {
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  // Clearing bit 0 marks the word as a float at the cost of the lowest mantissa bit: 0.1f,
  // 0x3DCCCCCD, is stored as 0x3DCCCCCC, while 1.0f, 0x3F800000, is exact.
  return Value(static_cast<Word>(bits & ~uint32_t{1}));
}

float Value::toFloat() const noexcept { return std::bit_cast<float>(static_cast<uint32_t>(w_)); }

Value Value::fromInt64(int64_t n) {
  Value v;
  std::memcpy(newStruct(kInt64Descriptor, v), &n, sizeof n);
  return v;
}

Value Value::fromDouble(double d) {
  Value v;
  std::memcpy(newStruct(kDoubleDescriptor, v), &d, sizeof d);
  return v;
}

// Does not convert between number forms: a value from fromInt(5) answers 0 here, not 5.
int64_t Value::toInt64() const noexcept {
  int64_t n = 0;
  if (isStruct(kInt64Descriptor)) std::memcpy(&n, structPayload(), sizeof n);
  return n;
}

double Value::toDouble() const noexcept {
  double d = 0;
  if (isStruct(kDoubleDescriptor)) std::memcpy(&d, structPayload(), sizeof d);
  return d;
}

String Value::toString(const Value& v) {
  char text[64];
  if (v.isNull()) return String("null");
  if (v.isInt()) {
    std::snprintf(text, sizeof text, "%d", v.toInt());
    return String(text);
  }
  if (v.isFloat()) {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v.toFloat()));
    return String(text);
  }
  // Null, integers and floats have been handled above; their words hold no address.
  Block* b = blockOf(v.w_);
  switch (b->kind()) {
    case kKindStruct: {
      const StructDescriptor* d = static_cast<StructBlock*>(b)->descriptor;
      if (!d->toString) return String("unknown");
      Value result;
      d->toString(&result, d, structPayloadOf(b));
      return String::cast(result);
    }
    case kKindUTF8String:
    case kKindASCIIString: return String::cast(v);
    case kKindUTF16String: return UTF16String::cast(v).toUTF8();
    case kKindTuple: {
      const Tuple t = Tuple::cast(v);
      std::string out;
      out.reserve(64);
      for (size_t i = 0; i < t.size(); ++i) {
        if (i) out += ' ';
        // The temporary string lives until the end of the statement, so its view stays valid while
        // appended. Nesting does not show: (1, (2, null)) becomes "1 2 null".
        out += toString(t.get(i)).view();
      }
      return String(out.data(), out.size());
    }
    default: return String("unknown");
  }
}

String Value::toStringOrNull(const Value& v) { return v.isNull() ? String() : toString(v); }

Value Value::clone(Value v) {
  // The parameter itself holds one reference, so a count of 1 means nobody else has the block. A
  // saturated block never shows 1 and is copied.
  if (!v.isBlock() || v.refCount() == 1) return v;
  return copyBlock(v);
}

namespace {

// Places the head of a struct block with the given count. A tracked block is already linked and
// visible to the tracked-list iteration, so its (zero-filled) header is written atomically.
StructBlock* initStructBlock(void* memory, const StructDescriptor& d, uint32_t count) {
  auto* sb = static_cast<StructBlock*>(memory);
  sb->descriptor = &d;
  if (d.tracked()) {
    sb->length = static_cast<uint32_t>(d.size);
    // Stored last with release order, so a thread that acquires a non-zero count also sees the
    // descriptor and length.
    sb->header.store(kKindStruct << kKindShift | count, std::memory_order_release);
  } else {
    initBlock(sb, kKindStruct, count, static_cast<uint32_t>(d.size));
  }
  return sb;
}

void* allocStructMemory(const StructDescriptor& d) {
  Runtime& rt = runtime();
  const size_t size = kStructPayloadOffset + d.size;
  return d.tracked() ? rt.allocTrackedBlock(size) : rt.allocBlock(size);
}

}  // namespace

Value Value::copyBlock(const Value& v) {
  if (!v.isBlock()) return v;
  Runtime& rt = runtime();
  Block* src = blockOf(v.w_);
  const uint32_t kind = src->kind();
  if (kind == kKindStruct) {
    const StructDescriptor& d = *static_cast<StructBlock*>(src)->descriptor;
    // The count stays 0 until the payload is filled, so the tracked-list iteration passes it by.
    StructBlock* sb = initStructBlock(allocStructMemory(d), d, 0);
    if (d.copy) d.copy(&d, structPayloadOf(sb), structPayloadOf(src));
    sb->header.store(kKindStruct << kKindShift | 1, std::memory_order_release);
    return adopt(wordOf(sb));
  }
  const uint32_t length = src->length;
  Block* b = initBlock(rt.allocBlock(kBlockPayloadOffset + length), kind, 1, length);
  switch (kind) {
    case kKindUTF8String:
    case kKindASCIIString:
      new (payloadOf(b)) std::atomic<uint32_t>(0);  // a copy is never an atom
      // The length covers index, bytes and NUL: "abc" has length 8, and the 4 bytes copied here
      // include the NUL.
      std::memcpy(payloadOf(b) + kAtomIndexSize, payloadOf(src) + kAtomIndexSize, length - kAtomIndexSize);
      break;
    case kKindTuple: {
      const Word* from = reinterpret_cast<const Word*>(payloadOf(src));
      Word* to = reinterpret_cast<Word*>(payloadOf(b));
      for (size_t i = 0; i < length / sizeof(Word); ++i) {
        // The copy is shallow: both tuples share the elements, and each owns a reference to them.
        retainWord(from[i]);
        to[i] = from[i];
      }
      break;
    }
    default: std::memcpy(payloadOf(b), payloadOf(src), length); break;
  }
  return adopt(wordOf(b));
}

void* newStruct(const StructDescriptor& d, Value& holder) {
  // The old value is released before the allocation, so nothing needed later may depend on the
  // holder keeping it alive.
  holder.reset();
  StructBlock* sb = initStructBlock(allocStructMemory(d), d, 1);
  holder = Value::adopt(wordOf(sb));
  return structPayloadOf(sb);
}

Tuple Tuple::create(size_t n) {
  // Keeps the byte length within its 32-bit field; with 8-byte words the limit is 536870911
  // elements.
  if (n > (std::numeric_limits<uint32_t>::max)() / sizeof(Word)) throw std::length_error("vqt::Tuple too long");
  Block* b = initBlock(runtime().allocBlock(kBlockPayloadOffset + n * sizeof(Word)), kKindTuple, 1,
                       static_cast<uint32_t>(n * sizeof(Word)));
  Word* e = reinterpret_cast<Word*>(payloadOf(b));
  // Null is the word 1, so zero-filling would instead make every element the float 0.
  for (size_t i = 0; i < n; ++i) e[i] = kNullWord;
  Tuple t;
  t.w_ = wordOf(b);
  return t;
}

Tuple Tuple::create(std::initializer_list<Value> elements) {
  Tuple t = create(elements.size());
  size_t i = 0;
  for (const Value& v : elements) t.set(i++, v);
  return t;
}

Tuple Tuple::cast(const Value& v) noexcept {
  Tuple t;
  if (v.isTuple()) {
    retainWord(v.word());
    t.w_ = v.word();
  }
  return t;
}

// Changes the block in place, so every holder of the tuple sees it. The index is not checked and
// must be below size().
void Tuple::set(size_t i, Value v) noexcept {
  Word* e = elements();
  // The slot takes over v's reference before the old element is released, so it never names a
  // destroyed block.
  releaseWord(std::exchange(e[i], v.detach()));
}

}  // namespace vqt
