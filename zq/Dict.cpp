#include "zq/Dict.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "zq/Lookup2.h"
#include "zq/Runtime.h"
#include "zq/StringBuffer.h"

namespace vqt {

const Word kNullValueWord = kNullWord;

namespace {

// lookup2 over the whole key word.
uint32_t hashKey(Word key) noexcept {
  if constexpr (sizeof(Word) == sizeof(uint64_t)) {
    return lookup2Of64(key);
  } else {
    return lookup2(&key, sizeof key, 0);
  }
}

// The total order of the sorted form: the words read as signed integers of the word's width.
bool keyLess(Word a, Word b) noexcept { return static_cast<intptr_t>(a) < static_cast<intptr_t>(b); }

bool isLiveKey(Word k) noexcept { return k != Dict::kEmptyKey && k != Dict::kDeletedKey; }

DictPair* allocPairs(size_t n) {
  if (n > std::numeric_limits<size_t>::max() / sizeof(DictPair)) throw std::length_error("vqt::Dict too large");
  return static_cast<DictPair*>(runtime().allocStorage(n * sizeof(DictPair)));
}

void freePairs(DictPair* p, size_t n) {
  if (p) runtime().freeStorage(n * sizeof(DictPair), p);
}

// Places a pair into the first empty slot of its probe sequence (a table being rebuilt holds no
// deleted slots and has room).
DictPair* placeHashed(DictStruct& d, Word key) {
  const size_t mask = d.capacity - 1;
  const uint32_t h = hashKey(key);
  size_t i = h & mask;
  const size_t step = (h >> 29) | 1;
  while (d.pairs[i].key != Dict::kEmptyKey) i = (i + step) & mask;
  d.pairs[i].key = key;
  ++d.hashState;
  ++d.count;
  return &d.pairs[i];
}

Word* sortedLookup(DictStruct& d, Word key, int mode) {
  size_t lo = 0, hi = d.count;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const Word k = d.pairs[mid].key;
    if (k == key) {
      if (mode != Dict::kRemove) return &d.pairs[mid].value;
      const DictPair old = d.pairs[mid];
      --d.count;
      std::memmove(d.pairs + mid, d.pairs + mid + 1, (d.count - mid) * sizeof(DictPair));
      d.pairs[d.count] = {kNullWord, kNullWord};
      releaseWord(old.value);
      releaseWord(old.key);
      return nullptr;
    }
    if (keyLess(k, key)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (mode != Dict::kFindOrInsert) return nullptr;
  if (d.count == d.capacity) {
    Dict::reserve(d, d.capacity == 0 ? 2 : 2 * d.capacity, false);
    if (d.hashState != 0) return nullptr;  // hashed now: the caller continues there
  }
  std::memmove(d.pairs + lo + 1, d.pairs + lo, (d.count - lo) * sizeof(DictPair));
  retainWord(key);
  d.pairs[lo] = {key, kNullWord};
  ++d.count;
  return &d.pairs[lo].value;
}

Word* hashedLookup(DictStruct& d, Word key, int mode) {
  for (;;) {
    const size_t mask = d.capacity - 1;
    const uint32_t h = hashKey(key);
    size_t i = h & mask;
    const size_t step = (h >> 29) | 1;
    DictPair* deleted = nullptr;
    DictPair* empty = nullptr;
    for (size_t probes = 0; probes < d.capacity; ++probes, i = (i + step) & mask) {
      DictPair& p = d.pairs[i];
      if (p.key == key) {
        if (mode != Dict::kRemove) return &p.value;
        const DictPair old = p;
        p = {Dict::kDeletedKey, kNullWord};
        --d.count;
        releaseWord(old.value);
        releaseWord(old.key);
        return nullptr;
      }
      if (p.key == Dict::kEmptyKey) {
        empty = &p;
        break;
      }
      if (p.key == Dict::kDeletedKey && !deleted) deleted = &p;
    }
    if (mode != Dict::kFindOrInsert) return nullptr;
    DictPair* slot = deleted;
    if (!slot && empty && (3 * d.capacity) / 4 >= d.hashState) {
      slot = empty;
      ++d.hashState;
    }
    if (slot) {
      retainWord(key);
      *slot = {key, kNullWord};
      ++d.count;
      return &slot->value;
    }
    Dict::reserve(d, d.count < d.capacity / 4 ? d.capacity : 2 * d.capacity, false);
  }
}

void initRecord(DictStruct& d, size_t capacity) {
  const size_t room = capacity ? capacity : 1;
  d.pairs = allocPairs(room);
  std::memset(d.pairs, 0, room * sizeof(DictPair));
  d.count = 0;
  d.capacity = room;
  d.hashState = 0;
}

void dictDestroy(const StructDescriptor*, void* payload) {
  auto& d = *static_cast<DictStruct*>(payload);
  const size_t n = d.hashState ? d.capacity : d.count;
  for (size_t i = 0; i < n; ++i) {
    const DictPair p = d.pairs[i];
    if (!isLiveKey(p.key)) continue;
    releaseWord(p.value);
    releaseWord(p.key);
  }
  freePairs(d.pairs, d.capacity);
  d.pairs = nullptr;
  d.count = d.capacity = 0;
}

void dictCopy(const StructDescriptor*, void* to, const void* from) {
  const auto& s = *static_cast<const DictStruct*>(from);
  auto& t = *static_cast<DictStruct*>(to);
  initRecord(t, 1);
  Dict::reserve(t, s.hashState ? s.capacity : s.count, false);
  const Word* key;
  Word* value;
  for (size_t pos = Dict::nextEntry(s, 0, &key, &value); pos; pos = Dict::nextEntry(s, pos, &key, &value)) {
    Word* slot = Dict::lookup(t, Value::borrow(*key), Dict::kFindOrInsert);
    retainWord(*value);
    *slot = *value;
  }
}

void dictToString(Value* result, const StructDescriptor*, const void* payload) {
  const auto& d = *static_cast<const DictStruct*>(payload);
  StringBuffer text(64);
  const Word* key;
  Word* value;
  bool first = true;
  for (size_t pos = Dict::nextEntry(d, 0, &key, &value); pos; pos = Dict::nextEntry(d, pos, &key, &value)) {
    if (!first) text.append(';');
    first = false;
    text.append(Value::borrow(*key));
    text.append(':');
    text.append(Value::borrow(*value));
  }
  *result = text.toString();
}

}  // namespace

const StructDescriptor kDictDescriptor = {sizeof(DictStruct), "Dict", dictDestroy, dictCopy, dictToString,
                                          nullptr, nullptr, nullptr, 0};

Dict::Dict(size_t capacity) {
  initRecord(*static_cast<DictStruct*>(newStruct(kDictDescriptor, *this)), capacity);
}

Dict Dict::cast(const Value& v) noexcept { return v.isStruct(kDictDescriptor) ? Dict(v) : Dict(); }

Word* Dict::lookup(DictStruct& d, const Value& key, int mode) {
  const Word k = key.word();
  if (!isLiveKey(k)) return nullptr;
  if (d.hashState == 0) {
    Word* found = sortedLookup(d, k, mode);
    if (found || d.hashState == 0 || mode != kFindOrInsert) return found;
  }
  return hashedLookup(d, k, mode);
}

Value Dict::get(const Value& key) const {
  const Word* w = lookup(key, kFind);
  return Value::borrow(w ? *w : kNullWord);
}

void Dict::set(const Value& key, const Value& value) const {
  Word* w = lookup(key, kFindOrInsert);
  if (!w) return;
  retainWord(value.word());
  releaseWord(std::exchange(*w, value.word()));
}

size_t Dict::nextEntry(const DictStruct& d, size_t position, const Word** key, Word** value) {
  if (d.hashState == 0) {
    if (position >= d.count) return 0;
    *key = &d.pairs[position].key;
    *value = &d.pairs[position].value;
    return position + 1;
  }
  for (size_t i = position; i < d.capacity; ++i) {
    if (isLiveKey(d.pairs[i].key)) {
      *key = &d.pairs[i].key;
      *value = &d.pairs[i].value;
      return i + 1;
    }
  }
  return 0;
}

void Dict::clear(DictStruct& d) {
  const bool hashed = d.hashState != 0;
  const size_t n = hashed ? d.capacity : d.count;
  for (size_t i = 0; i < n; ++i) {
    const DictPair p = d.pairs[i];
    d.pairs[i] = hashed ? DictPair{kEmptyKey, kNullWord} : DictPair{0, 0};
    if (!isLiveKey(p.key)) continue;
    releaseWord(p.value);
    releaseWord(p.key);
  }
  d.count = 0;
  if (hashed) d.hashState = 1;
}

void Dict::reserve(DictStruct& d, size_t capacity, bool forceHashing) {
  if (d.hashState != 0 || capacity > kSortedLimit || forceHashing) {
    if (d.count > std::numeric_limits<size_t>::max() / 4) throw std::length_error("vqt::Dict too large");
    size_t want = std::max(capacity, 2 * d.count);
    if (want > (size_t{1} << (std::numeric_limits<size_t>::digits - 2))) throw std::length_error("vqt::Dict too large");
    want = std::bit_ceil(std::max<size_t>(want, 16));
    DictPair* old = d.pairs;
    const size_t oldCapacity = d.capacity;
    const size_t oldLive = d.hashState ? d.capacity : d.count;
    d.pairs = allocPairs(want);
    for (size_t i = 0; i < want; ++i) d.pairs[i] = {kEmptyKey, kNullWord};
    d.capacity = want;
    d.hashState = 1;
    d.count = 0;
    for (size_t i = 0; i < oldLive; ++i) {
      if (!isLiveKey(old[i].key)) continue;
      placeHashed(d, old[i].key)->value = old[i].value;
    }
    freePairs(old, oldCapacity);
    return;
  }
  const size_t want = std::max<size_t>({capacity, d.count, 1});
  if (want == d.capacity) return;
  DictPair* pairs = allocPairs(want);
  if (d.count) std::memcpy(pairs, d.pairs, d.count * sizeof(DictPair));
  std::memset(pairs + d.count, 0, (want - d.count) * sizeof(DictPair));
  freePairs(d.pairs, d.capacity);
  d.pairs = pairs;
  d.capacity = want;
}

}  // namespace vqt
