// Dictionaries: the struct kind "Dict", mapping value words to value words.
//
// Keys compare as words: strings used as keys are interned first (atoms), small integers and other
// immediates are their own identity. A dictionary starts as a sorted array of pairs (keys in the
// order of their words read as signed integers, so small integers iterate in ascending order) and
// turns into an open-addressing hash table (lookup2 over the whole key word) when the sorted array
// would have to grow beyond 20 pairs.
#pragma once

#include <cstddef>

#include "zq/StructDescriptor.h"
#include "zq/Value.h"

namespace vqt {

struct DictPair {
  Word key;
  Word value;
};

// The payload of a "Dict" value.
struct DictStruct {
  DictPair* pairs;  // capacity pairs
  size_t count;     // live pairs
  size_t capacity;
  size_t hashState;  // 0: sorted; else hashed, 1 + the number of occupied slots (live and deleted)
};

extern const StructDescriptor kDictDescriptor;

// The shared answer for a missing entry: a word holding null.
extern const Word kNullValueWord;

class Dict : public Value {
 public:
  enum LookupMode : int { kFind = 0, kFindOrInsert = 1, kRemove = 2 };

  // Slot keys of the hashed form; never keys (they would name blocks at addresses 4 and 8).
  static constexpr Word kEmptyKey = 5;
  static constexpr Word kDeletedKey = 9;
  // Largest capacity of the sorted form.
  static constexpr size_t kSortedLimit = 20;

  // A null holder.
  Dict() noexcept = default;
  // A new sorted dictionary with room for max(capacity, 1) pairs.
  explicit Dict(size_t capacity);

  // The value itself when it is a dictionary, else null.
  static Dict cast(const Value& v) noexcept;

  DictStruct* record() const noexcept { return static_cast<DictStruct*>(structPayload()); }
  size_t count() const noexcept { return record()->count; }
  size_t capacity() const noexcept { return record()->capacity; }
  bool isHashed() const noexcept { return record()->hashState != 0; }

  // Mode 0: the address of the key's value, or null when absent. Mode 1: as mode 0, inserting the
  // key (a reference taken) with a null value when absent. Mode 2: removes the pair (releasing its
  // value, then its key) and answers null.
  static Word* lookup(DictStruct& d, const Value& key, int mode);
  Word* lookup(const Value& key, int mode) const { return lookup(*record(), key, mode); }

  // Conveniences over lookup: the value (a new reference; null when absent), storing, removing.
  Value get(const Value& key) const;
  void set(const Value& key, const Value& value) const;
  void remove(const Value& key) const { lookup(key, kRemove); }

  // From position 0: the next live pair's key and value addresses and the position to continue
  // from, or 0 when there is none. Sorted: key order; hashed: slot order.
  static size_t nextEntry(const DictStruct& d, size_t position, const Word** key, Word** value);
  size_t nextEntry(size_t position, const Word** key, Word** value) const {
    return nextEntry(*record(), position, key, value);
  }

  // Releases every key and value; the array is kept (hashed: every slot empty, hash state 1).
  static void clear(DictStruct& d);
  void clear() const { clear(*record()); }
  // Rebuilds as a hash table when hashed, capacity > 20 or forced; else resizes the sorted array.
  static void reserve(DictStruct& d, size_t capacity, bool forceHashing);
  void reserve(size_t capacity, bool forceHashing) const { reserve(*record(), capacity, forceHashing); }

 private:
  explicit Dict(Value v) noexcept : Value(std::move(v)) {}
};

}  // namespace vqt
