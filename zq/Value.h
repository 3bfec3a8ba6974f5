// Value words and reference-counted heap blocks.
//
// A value is one machine word (`uintptr_t`, 64 bits on our targets), read by its low bits:
//   1                      null
//   low two bits 11        small integer n, stored as n × 4 + 3 (every 32-bit integer fits)
//   low bit 0              immediate float: the float's 32-bit pattern with bit 0 cleared, in the
//                          low half of the word (the word 0 is +0.0)
//   low two bits 01, not 1 the address + 1 of a heap block
//
// A heap block starts with a 32-bit header (kind in bits 31..28, reference count in bits 27..0) and
// a 32-bit payload length; a struct block (kind 15) then carries the 8-byte pointer to its
// descriptor. Payload offsets come from the record types below, never from literal byte counts.
//
// Counts are atomic (relaxed increment, acquire-release decrement), so values may cross threads.
// A count that reaches kMaxCount saturates: the block then stays alive for the rest of the run.
// Predefined atoms and the shared empty strings start saturated (immortal).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace vqt {

using Word = uintptr_t;

inline constexpr Word kNullWord = 1;

// Block kinds; no other kind is ever created.
enum BlockKind : uint32_t {
  kKindUTF8String = 0,   // a string with at least one byte ≥ 0x80 (or made without source bytes)
  kKindASCIIString = 1,  // a string built from bytes all below 0x80; atoms are of this kind
  kKindUTF16String = 3,
  kKindTuple = 4,
  kKindStruct = 15,
};

inline constexpr uint32_t kKindShift = 28;
inline constexpr uint32_t kCountMask = (uint32_t{1} << kKindShift) - 1;
// A block whose count reaches this stays alive for the rest of the run (saturated or immortal).
inline constexpr uint32_t kMaxCount = kCountMask;
// Below this count, increments and decrements are single atomic adds; from here up they are
// compare-and-swap loops that stop at kMaxCount. The gap is far wider than any number of threads.
inline constexpr uint32_t kCountCheckedFrom = uint32_t{1} << 27;

struct StructDescriptor;
class String;

// The head of every heap block.
struct Block {
  std::atomic<uint32_t> header;  // kind << 28 | count
  uint32_t length;               // payload length in bytes (struct blocks: the descriptor's size)

  uint32_t kind() const noexcept { return header.load(std::memory_order_relaxed) >> kKindShift; }
  uint32_t count() const noexcept { return header.load(std::memory_order_relaxed) & kCountMask; }
};

// The head of a struct block (kind 15).
struct StructBlock : Block {
  const StructDescriptor* descriptor;
};

inline constexpr size_t kBlockPayloadOffset = sizeof(Block);
inline constexpr size_t kStructPayloadOffset = sizeof(StructBlock);
static_assert(kBlockPayloadOffset == 8 && kStructPayloadOffset == 16, "block heads are 8 and 16 bytes");

// A string payload (kinds 0 and 1): the atom-index word, the bytes, a NUL. Payload length = byte
// count + kStringOverhead.
inline constexpr size_t kAtomIndexSize = sizeof(std::atomic<uint32_t>);
inline constexpr size_t kStringOverhead = kAtomIndexSize + 1;
// A UTF-16 payload (kind 3): the units, then one 0 unit. Payload length = 2 × units + 2.
using UTF16Unit = unsigned short;

inline bool isBlockWord(Word w) noexcept { return (w & 3) == 1 && w != kNullWord; }
inline Block* blockOf(Word w) noexcept { return reinterpret_cast<Block*>(w - 1); }
inline Word wordOf(const Block* b) noexcept { return reinterpret_cast<Word>(b) + 1; }

inline uint8_t* payloadOf(Block* b) noexcept { return reinterpret_cast<uint8_t*>(b) + kBlockPayloadOffset; }
inline uint8_t* structPayloadOf(Block* b) noexcept { return reinterpret_cast<uint8_t*>(b) + kStructPayloadOffset; }
// The one mapping from a struct payload address back to its block.
inline Block* blockOfStructPayload(const void* payload) noexcept {
  return reinterpret_cast<Block*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(payload)) - kStructPayloadOffset);
}

inline std::atomic<uint32_t>& atomIndexOf(Block* b) noexcept {
  return *reinterpret_cast<std::atomic<uint32_t>*>(payloadOf(b));
}
inline char* stringBytesOf(Block* b) noexcept { return reinterpret_cast<char*>(payloadOf(b) + kAtomIndexSize); }
inline size_t stringLengthOf(const Block* b) noexcept { return b->length - kStringOverhead; }

// Out-of-line parts of retain and release.
void retainBlockChecked(Block* b) noexcept;
void releaseBlockChecked(Block* b) noexcept;
// Runs the destruction of a block whose count has just gone from 1 to 0.
void destroyBlock(Block* b) noexcept;
// Takes a reference unless the block is dying (count 0); answers whether it did. Used by tables
// that find blocks without holding them (atoms, tracked blocks).
bool retainBlockIfAlive(Block* b) noexcept;

inline void retainBlock(Block* b) noexcept {
  if (b->count() < kCountCheckedFrom) {
    b->header.fetch_add(1, std::memory_order_relaxed);
  } else {
    retainBlockChecked(b);
  }
}

inline void releaseBlock(Block* b) noexcept {
  if (b->count() < kCountCheckedFrom) {
    const uint32_t old = b->header.fetch_sub(1, std::memory_order_acq_rel);
    if ((old & kCountMask) == 1) destroyBlock(b);
  } else {
    releaseBlockChecked(b);
  }
}

inline void retainWord(Word w) noexcept {
  if (isBlockWord(w)) retainBlock(blockOf(w));
}
inline void releaseWord(Word w) noexcept {
  if (isBlockWord(w)) releaseBlock(blockOf(w));
}

// Places a block head at raw memory.
Block* initBlock(void* memory, uint32_t kind, uint32_t count, uint32_t length) noexcept;

// An owning holder of one value word.
class Value {
 public:
  constexpr Value() noexcept : w_(kNullWord) {}
  Value(const Value& o) noexcept : w_(o.w_) { retainWord(w_); }
  Value(Value&& o) noexcept : w_(std::exchange(o.w_, kNullWord)) {}
  ~Value() { releaseWord(w_); }

  // Retains the new word, stores it, then releases the old one (self-assignment is safe).
  Value& operator=(const Value& o) noexcept {
    retainWord(o.w_);
    const Word old = w_;
    w_ = o.w_;
    releaseWord(old);
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      const Word old = w_;
      w_ = std::exchange(o.w_, kNullWord);
      releaseWord(old);
    }
    return *this;
  }

  // A holder taking over one reference the caller owns.
  static Value adopt(Word w) noexcept { return Value(w); }
  // A holder taking a new reference.
  static Value borrow(Word w) noexcept {
    retainWord(w);
    return Value(w);
  }
  // The word, handing the reference to the caller; the holder becomes null.
  Word detach() noexcept { return std::exchange(w_, kNullWord); }
  void reset() noexcept { releaseWord(std::exchange(w_, kNullWord)); }

  Word word() const noexcept { return w_; }

  // Immediates.
  static Value fromInt(int32_t n) noexcept {
    return Value((static_cast<Word>(static_cast<intptr_t>(n)) << 2) | 3);
  }
  static Value fromFloat(float f) noexcept;
  // Struct values: "int64" and "double".
  static Value fromInt64(int64_t n);
  static Value fromDouble(double d);

  // The value of the struct block whose payload starts at `payload`, with a reference taken.
  static Value fromStructPayload(const void* payload) noexcept {
    return borrow(wordOf(blockOfStructPayload(payload)));
  }

  bool isNull() const noexcept { return w_ == kNullWord; }
  bool isInt() const noexcept { return (w_ & 3) == 3; }
  bool isFloat() const noexcept { return (w_ & 1) == 0; }
  bool isBlock() const noexcept { return isBlockWord(w_); }
  // Block kind; only for block values.
  uint32_t kind() const noexcept { return blockOf(w_)->kind(); }
  uint32_t refCount() const noexcept { return isBlock() ? blockOf(w_)->count() : 0; }
  bool isString() const noexcept { return isBlock() && kind() <= kKindASCIIString; }
  bool isUTF16String() const noexcept { return isBlock() && kind() == kKindUTF16String; }
  bool isTuple() const noexcept { return isBlock() && kind() == kKindTuple; }
  bool isStruct() const noexcept { return isBlock() && kind() == kKindStruct; }
  bool isStruct(const StructDescriptor& d) const noexcept {
    return isStruct() && static_cast<const StructBlock*>(blockOf(w_))->descriptor == &d;
  }
  // The value itself when it is a struct of that kind, else null.
  Value asStruct(const StructDescriptor& d) const noexcept { return isStruct(d) ? *this : Value(); }

  int32_t toInt() const noexcept { return static_cast<int32_t>(static_cast<intptr_t>(w_) >> 2); }
  float toFloat() const noexcept;
  // The numbers of "int64" and "double" values; 0 for any other value.
  int64_t toInt64() const noexcept;
  double toDouble() const noexcept;

  // Struct blocks only.
  const StructDescriptor* descriptor() const noexcept { return static_cast<const StructBlock*>(blockOf(w_))->descriptor; }
  void* structPayload() const noexcept { return structPayloadOf(blockOf(w_)); }

  // Text form: "null", "%d", "%g", the descriptor's toString, the string itself, UTF-8 of a UTF-16
  // string, the elements of a tuple joined by spaces, "unknown".
  static String toString(const Value& v);
  // As toString, but null for null.
  static String toStringOrNull(const Value& v);

  // Copy-on-write: answers a value the caller may modify. Pass the value by move to make a holder's
  // block unique in place (`v = Value::clone(std::move(v))`); a block held anywhere else is copied.
  static Value clone(Value v);
  // A new block of the same kind and content (count 1); immediates are answered as they are.
  static Value copyBlock(const Value& v);

  friend bool sameWord(const Value& a, const Value& b) noexcept { return a.w_ == b.w_; }

 protected:
  explicit Value(Word w) noexcept : w_(w) {}
  Word w_;
};

static_assert(sizeof(Value) == sizeof(Word));

// Makes a struct block: releases what the holder names, allocates a block
// for the descriptor (a tracked block when its purge hook is set), stores it in the holder with
// count 1 and answers the uninitialised payload for the caller to fill.
void* newStruct(const StructDescriptor& d, Value& holder);

// Tuples (kind 4): a sequence of value words.
class Tuple : public Value {
 public:
  Tuple() noexcept = default;
  // A tuple of n nulls.
  static Tuple create(size_t n);
  static Tuple create(std::initializer_list<Value> elements);
  // The value itself when it is a tuple, else null.
  static Tuple cast(const Value& v) noexcept;

  size_t size() const noexcept { return isNull() ? 0 : blockOf(w_)->length / sizeof(Word); }
  // Element i (a new reference).
  Value get(size_t i) const noexcept { return Value::borrow(elements()[i]); }
  // Replaces element i.
  void set(size_t i, Value v) noexcept;

 private:
  Word* elements() const noexcept { return reinterpret_cast<Word*>(payloadOf(blockOf(w_))); }
};

}  // namespace vqt
