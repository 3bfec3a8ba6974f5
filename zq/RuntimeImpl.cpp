/*
 * Implements the runtime: block allocation, a circular list of tracked blocks, the descriptor
 * registry and the atom table, which gives equal texts one shared block and index. The table is
 * two arrays of equal size: slots_ is an open-addressing hash table that finds a block by text,
 * and indices_ finds it by index and threads the unused indices into a free list. One mutex guards
 * list and table. A block can still be found in either after its last reference has gone, so
 * lookups must succeed in retainBlockIfAlive before they hand it out.
 */
#include "zq/RuntimeImpl.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zq/Lookup2.h"
#include "zq/String.h"
#include "zq/StructDescriptor.h"

namespace vqt {

Runtime* gRuntime = nullptr;

// Registers the built-in struct kinds of this library (StructRegistry.cpp).
void registerBuiltinStructDescriptors(RuntimeImpl& rt);

namespace {

// 4,096 slots and indices at creation: the predefined atoms leave more than half of them empty, so
// the table is not rebuilt while they are added (from 1,024 it was rebuilt twice on its way to this
// size at every start).
constexpr uint32_t kInitialLog2Size = 12;

// The runtime is never destroyed: values held by static objects anywhere may be released during
// static destruction, in any order, and must still find the runtime and its atom table.
alignas(RuntimeImpl) unsigned char gRuntimeStorage[sizeof(RuntimeImpl)];

// Atoms do not store their hash. hashBlock must give what hashBytes gave when the atom was added,
// or the search would follow other slots and miss it.
uint32_t hashBytes(const char* bytes, size_t n) { return lookup2(bytes, n, 0); }
uint32_t hashBlock(Block* b) { return hashBytes(stringBytesOf(b), stringLengthOf(b)); }

void* checkedMalloc(size_t size) {
  // malloc(0) may return null, which would look like a failure, so at least one byte is requested.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// The free-index list of a fresh index array: entry i holds 2 × (i + 1), the last entry 0.
void initFreeList(Word* indices, size_t size) {
  // Entry 0 is the list head, so index 0 is never handed out and can mean "not an atom". Four
  // entries hold 2, 4, 6, 0 and give out the indices 1, 2, 3. Free entries are even, which tells
  // them from block words.
  for (size_t i = 0; i + 1 < size; ++i) indices[i] = 2 * (i + 1);
  indices[size - 1] = 0;
}

}  // namespace

Runtime& Runtime::instance() {
  static RuntimeImpl* const rt = [] {
    auto* r = new (gRuntimeStorage) RuntimeImpl();
    // Works on r, because calling instance() from inside this initialiser would enter the
    // initialisation of the same static again.
    registerBuiltinStructDescriptors(*r);
    return r;
  }();
  return *rt;
}

RuntimeImpl& runtimeImpl() { return static_cast<RuntimeImpl&>(Runtime::instance()); }

RuntimeImpl::RuntimeImpl() {
  gRuntime = this;
  // The head is a sentinel that points to itself when the list is empty, so linking and unlinking
  // need no null checks.
  trackedHead_.next = trackedHead_.prev = &trackedHead_;
  trackedCursor_ = &trackedHead_;
  // The table must exist before the predefined atoms are added to it.
  initAtomTable(kInitialLog2Size);
  makePredefinedAtoms();
  Block* e = initBlock(allocBlock(kBlockPayloadOffset + sizeof(UTF16Unit)), kKindUTF16String, kMaxCount,
                       sizeof(UTF16Unit));
  *reinterpret_cast<UTF16Unit*>(payloadOf(e)) = 0;
  emptyUTF16_ = wordOf(e);
}

RuntimeImpl::~RuntimeImpl() {
  std::free(slots_);
  std::free(indices_);
}

// Allocation.

void* RuntimeImpl::allocBlock(size_t size) { return checkedMalloc(size); }

void* RuntimeImpl::allocBlockUnused(size_t size) { return checkedMalloc(size); }

void RuntimeImpl::freeBlock(Block* block) {
  // A tracked block must not come here: its allocation starts at the link words in front of it,
  // which freeTrackedBlock steps back to.
  const uint32_t kind = block->kind();
  if (kind <= kKindTuple || kind == kKindStruct) std::free(block);
}

void* RuntimeImpl::allocTrackedBlock(size_t size) { return allocTracked(size, "Unknown Block", 0); }

void* RuntimeImpl::allocTracked(size_t size, const char* name, uint32_t flags) {
  auto* links = static_cast<TrackedLinks*>(allocStorageNamed(sizeof(TrackedLinks) + size, name, flags));
  void* block = links + 1;
  // Cleared before it is linked, so a walk on another thread never meets uninitialised bytes.
  std::memset(block, 0, size);
  std::lock_guard<std::mutex> lock(mutex_);
  links->next = &trackedHead_;
  links->prev = trackedHead_.prev;
  trackedHead_.prev->next = links;
  trackedHead_.prev = links;
  return block;
}

void RuntimeImpl::freeTrackedBlock(Block* block) {
  auto* links = reinterpret_cast<TrackedLinks*>(block) - 1;
  const size_t size = sizeof(TrackedLinks) + kStructPayloadOffset + static_cast<StructBlock*>(block)->descriptor->size;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A walk may be waiting at this node; it is moved on so that it does not continue from freed
    // memory.
    if (trackedCursor_ == links) trackedCursor_ = links->next;
    links->prev->next = links->next;
    links->next->prev = links->prev;
  }
  freeStorage(size, links);
}

void* RuntimeImpl::allocStorage(size_t size) { return checkedMalloc(size); }

void* RuntimeImpl::allocStorageNamed(size_t size, const char*, uint32_t) { return checkedMalloc(size); }

void RuntimeImpl::freeStorage(size_t, void* pointer) { std::free(pointer); }

// Tracked blocks.

bool RuntimeImpl::nextTrackedBlock(int& state, Value& out) {
  Word found = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The cursor lives in the runtime and state only tells whether the walk has begun, so walks
    // that overlap move the same cursor.
    if (state == 0) {
      trackedCursor_ = trackedHead_.next;
      state = 1;
    }
    while (trackedCursor_ != &trackedHead_) {
      TrackedLinks* node = trackedCursor_;
      // Advanced before the block is tried, so the caller may free the block it receives without
      // disturbing the walk.
      trackedCursor_ = node->next;
      auto* b = reinterpret_cast<Block*>(node + 1);
      if (retainBlockIfAlive(b)) {
        found = wordOf(b);
        break;
      }
    }
    if (!found) state = 0;
  }
  if (!found) return false;
  // Releasing may free a tracked block, and freeTrackedBlock takes the same non-recursive mutex.
  out = Value::adopt(found);  // releases the previous value outside the lock
  return true;
}

void RuntimeImpl::rewindTrackedBlocks() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The head is also the end mark: a walk under way finishes at its next call, and a new one
  // starts from the first block regardless.
  trackedCursor_ = &trackedHead_;
}

size_t RuntimeImpl::trackedBlockCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (TrackedLinks* node = trackedHead_.next; node != &trackedHead_; node = node->next) {
    // A block whose count is zero is not live, though still linked.
    if (reinterpret_cast<Block*>(node + 1)->count() != 0) ++n;
  }
  return n;
}

// Struct descriptor registry.

const StructDescriptor* RuntimeImpl::findStructDescriptor(const Value& nameAtom) {
  if (!nameAtom.isString()) return nullptr;
  const uint32_t index = atomIndexOf(blockOf(nameAtom.word())).load(std::memory_order_relaxed);
  // Index 0 is a string that has not been interned, so even a matching text finds nothing until it
  // goes through intern.
  if (index == 0 || index > kPredefinedAtomCount) return nullptr;
  return registry_[index].load(std::memory_order_acquire);
}

void RuntimeImpl::registerStructDescriptor(uint32_t atomIndex, const StructDescriptor& d) {
  if (atomIndex == 0 || atomIndex > kPredefinedAtomCount) return;
  // Pairs with the acquire load in findStructDescriptor: a thread that sees the pointer also sees
  // the descriptor's contents.
  registry_[atomIndex].store(&d, std::memory_order_release);
}

// The atom table.

void RuntimeImpl::initAtomTable(uint32_t log2Size) {
  const size_t size = size_t{1} << log2Size;
  // The size is a power of two, so that a mask can wrap slot numbers. Zeroed slots count as empty.
  slots_ = static_cast<Word*>(std::calloc(size, sizeof(Word)));
  indices_ = static_cast<Word*>(checkedMalloc(size * sizeof(Word)));
  if (!slots_) throw std::bad_alloc();
  initFreeList(indices_, size);
  log2Size_ = log2Size;
  atomCount_ = 0;
  emptySlots_ = static_cast<uint32_t>(size);
}

void RuntimeImpl::makePredefinedAtoms() {
  // Rounded up to a multiple of 8, so that the next block in the arena is aligned too: 21 bytes
  // take 24.
  auto blockSize = [](size_t n) { return (kBlockPayloadOffset + n + kStringOverhead + 7) & ~size_t{7}; };
  size_t total = 0;
  for (uint32_t p = 1; p <= kPredefinedAtomCount; ++p) total += blockSize(std::strlen(kPredefinedAtomTexts[p]));
  predefinedArena_ = static_cast<uint8_t*>(checkedMalloc(total));
  uint8_t* at = predefinedArena_;
  // The order of this loop fixes the indices, because a fresh free list hands out 1, 2, 3 and so
  // on; atomAt and the registry rely on them.
  for (uint32_t p = 1; p <= kPredefinedAtomCount; ++p) {
    const char* text = kPredefinedAtomTexts[p];
    const size_t n = std::strlen(text);
    Block* b = initBlock(at, kKindASCIIString, kMaxCount, static_cast<uint32_t>(n + kStringOverhead));
    new (payloadOf(b)) std::atomic<uint32_t>(0);
    std::memcpy(stringBytesOf(b), text, n + 1);
    at += blockSize(n);
    size_t slot, firstDeleted;
    [[maybe_unused]] const Word existing = lookupLocked(text, n, hashBytes(text, n), slot, firstDeleted);
    assert(existing == 0 && "predefined atom texts are distinct");
    addAtom(b, slot, firstDeleted);
    assert(atomIndexOf(b).load() == p && "the atom at table position p has index p");
    predefined_[p] = wordOf(b);
  }
}

size_t RuntimeImpl::findSlotByText(const char* bytes, size_t n, uint32_t hash, size_t& firstDeleted) const {
  const size_t mask = (size_t{1} << log2Size_) - 1;
  // The step is odd, from 3 to 33, so in a table of a power of two it reaches every slot. With
  // 4,096 slots, hash 0x5123 starts at 0x123 and steps by 33 - 2 × 5 = 23, to 0x13A. The loop ends
  // only because some slot is always empty.
  const size_t step = 33 - 2 * ((hash >> log2Size_) & 15);
  size_t i = hash & mask;
  firstDeleted = kNoSlot;
  for (;;) {
    const Word s = slots_[i];
    if (s == kEmptySlot) return i;
    if (s == kDeletedSlot) {
      // A deleted slot does not end the search, since the text may have been placed beyond it
      // while it was in use. The first one is remembered for reuse.
      if (firstDeleted == kNoSlot) firstDeleted = i;
    } else {
      Block* x = reinterpret_cast<Block*>(s);
      if (x->length == n + kStringOverhead && std::memcmp(stringBytesOf(x), bytes, n) == 0) return i;
    }
    i = (i + step) & mask;
  }
}

size_t RuntimeImpl::findSlotByIdentity(const Word* slots, uint32_t k, Block* b, uint32_t hash) {
  const size_t mask = (size_t{1} << k) - 1;
  const size_t step = 33 - 2 * ((hash >> k) & 15);
  size_t i = hash & mask;
  size_t firstDeleted = kNoSlot;
  for (;;) {
    const Word s = slots[i];
    // Compares addresses, not texts, so a different string with equal text does not match. When
    // the block is absent, the answer is a slot where it could be put; callers that need the block
    // itself must check.
    if (s == reinterpret_cast<Word>(b)) return i;
    if (s == kEmptySlot) return firstDeleted != kNoSlot ? firstDeleted : i;
    if (s == kDeletedSlot && firstDeleted == kNoSlot) firstDeleted = i;
    i = (i + step) & mask;
  }
}

Word RuntimeImpl::lookupLocked(const char* bytes, size_t n, uint32_t hash, size_t& slot, size_t& firstDeleted) {
  // On a result of 0, slot and firstDeleted tell addAtom where to put the text, so the mutex must
  // stay held between the two calls. A found atom comes with a new reference.
  slot = findSlotByText(bytes, n, hash, firstDeleted);
  const Word s = slots_[slot];
  if (s == kEmptySlot) return 0;
  auto* x = reinterpret_cast<Block*>(s);
  if (retainBlockIfAlive(x)) return wordOf(x);
  // The atom is dying (its last reference went on another thread, which has not yet taken it out
  // of the table): take it out now, so that this text gets a new atom.
  unlinkAtom(x, slot);
  // The slot just given up is marked deleted, not empty, so it must be passed on as a reusable
  // one.
  if (firstDeleted == kNoSlot) firstDeleted = slot;
  return 0;
}

void RuntimeImpl::addAtom(Block* b, size_t slot, size_t firstDeleted) {
  if (indices_[0] == 0) {  // no free index left (not reached with the growth rule; kept safe)
    rebuild(log2Size_ + 1);
    slot = findSlotByIdentity(slots_, log2Size_, b, hashBlock(b));
    firstDeleted = kNoSlot;
  }
  // Takes the head of the free list: a head of 14 means index 7, and entry 7 names the next free
  // one.
  const Word index = indices_[0] / 2;
  indices_[0] = indices_[index];
  atomIndexOf(b).store(static_cast<uint32_t>(index), std::memory_order_release);
  ++atomCount_;
  indices_[index] = wordOf(b);
  // A reused slot was not counted as empty, so emptySlots_ stays as it is.
  if (firstDeleted != kNoSlot) {
    slots_[firstDeleted] = reinterpret_cast<Word>(b);
    return;
  }
  slots_[slot] = reinterpret_cast<Word>(b);
  const uint32_t size = uint32_t{1} << log2Size_;
  // Deleted slots use up empty ones as well. With 4,096 slots a rebuild comes when fewer than
  // 2,048 are empty: more than 1,024 live atoms double the table, while fewer keep the size and
  // only clear out the deleted marks.
  if (--emptySlots_ < size / 2) rebuild(size / 4 < atomCount_ ? log2Size_ + 1 : log2Size_);
}

void RuntimeImpl::unlinkAtom(Block* b, size_t slot) {
  slots_[slot] = kDeletedSlot;  // the empty-slot count is unchanged
  const uint32_t index = atomIndexOf(b).load(std::memory_order_relaxed);
  // The index becomes the head of the free list, so the next new atom gets it again.
  indices_[index] = indices_[0];
  indices_[0] = Word{index} * 2;
  --atomCount_;
  // The last touch of the block: a thread that finds the index 0 may free it at once.
  atomIndexOf(b).store(0, std::memory_order_release);
}

void RuntimeImpl::rebuild(uint32_t newLog2Size) {
  const size_t oldSize = size_t{1} << log2Size_;
  const size_t newSize = size_t{1} << newLog2Size;
  auto* slots = static_cast<Word*>(std::calloc(newSize, sizeof(Word)));
  auto* indices = static_cast<Word*>(checkedMalloc(newSize * sizeof(Word)));
  if (!slots) throw std::bad_alloc();
  // Growing from 4,096 to 8,192 entries, entry 4095 gets 8192 here, which leads on to index 4096.
  // It is left out of the copy below, as it ended the old list.
  initFreeList(indices, newSize);
  // The old free list continues into the new entries.
  std::memcpy(indices, indices_, (oldSize - 1) * sizeof(Word));
  for (size_t i = 0; i < oldSize; ++i) {
    const Word s = slots_[i];
    if (s == kEmptySlot || s == kDeletedSlot) continue;
    auto* b = reinterpret_cast<Block*>(s);
    // Atoms keep their indices, but their slots are found anew, since both the start and the step
    // depend on the table size.
    slots[findSlotByIdentity(slots, newLog2Size, b, hashBlock(b))] = s;
  }
  std::free(slots_);
  std::free(indices_);
  slots_ = slots;
  indices_ = indices;
  log2Size_ = newLog2Size;
  // No deleted marks were carried over, so every slot without an atom is empty.
  emptySlots_ = static_cast<uint32_t>(newSize - atomCount_);
}

Value RuntimeImpl::intern(const Value& string) {
  if (!string.isString()) return Value();
  Block* b = blockOf(string.word());
  // Needs no lock: the caller's reference keeps an atom alive, and its index is cleared only once
  // it is dying.
  if (atomIndexOf(b).load(std::memory_order_acquire) != 0) return string;
  const char* bytes = stringBytesOf(b);
  const size_t n = stringLengthOf(b);
  const uint32_t hash = hashBytes(bytes, n);
  std::lock_guard<std::mutex> lock(mutex_);
  size_t slot, firstDeleted;
  if (const Word found = lookupLocked(bytes, n, hash, slot, firstDeleted)) return Value::adopt(found);
  // The given block itself becomes the atom, without a copy, so its text must not change from now
  // on.
  addAtom(b, slot, firstDeleted);
  return Value::borrow(string.word());
}

Value RuntimeImpl::internBytes(const char* bytes, size_t n) {
  const uint32_t hash = hashBytes(bytes, n);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t slot, firstDeleted;
    if (const Word found = lookupLocked(bytes, n, hash, slot, firstDeleted)) return Value::adopt(found);
  }
  // Make the string outside the lock, then intern it: another thread may have made the atom meanwhile.
  String s(bytes, n);
  return intern(s);
}

Value RuntimeImpl::findAtom(const char* bytes, size_t n) {
  const uint32_t hash = hashBytes(bytes, n);
  std::lock_guard<std::mutex> lock(mutex_);
  size_t slot, firstDeleted;
  // Nothing is added when the text is unknown, though a dying atom met on the way is still taken
  // out.
  const Word found = lookupLocked(bytes, n, hash, slot, firstDeleted);
  return found ? Value::adopt(found) : Value();
}

Value RuntimeImpl::atomAt(uint32_t index) {
  if (index == 0) return Value();
  if (index <= kPredefinedAtomCount) return Value::borrow(predefined_[index]);  // immortal
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked under the lock, because a rebuild can change both the size and the array.
  if (index >= (uint32_t{1} << log2Size_)) return Value();
  const Word e = indices_[index];
  if ((e & 1) == 0) return Value();  // a free entry
  // The entry may belong to an atom whose last reference has just gone; it then counts as absent.
  return retainBlockIfAlive(blockOf(e)) ? Value::adopt(e) : Value();
}

void RuntimeImpl::removeAtom(Block* block) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (atomIndexOf(block).load(std::memory_order_relaxed) == 0) return;  // already taken out by intern
  // The search hashes the block's text, so this must run before the block's memory is freed.
  const size_t slot = findSlotByIdentity(slots_, log2Size_, block, hashBlock(block));
  if (slots_[slot] == reinterpret_cast<Word>(block)) unlinkAtom(block, slot);
}

void RuntimeImpl::copyPredefinedAtoms(Word* destination, size_t count) {
  if (count > kPredefinedAtomCount) count = kPredefinedAtomCount;
  // Entry 0 is skipped, as atoms start at 1. The words are copied without retaining, which suits
  // immortal atoms only.
  std::memcpy(destination, predefined_ + 1, count * sizeof(Word));
}

RuntimeImpl::AtomTableState RuntimeImpl::atomTableState() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {log2Size_, atomCount_, emptySlots_, static_cast<uint32_t>(indices_[0] / 2)};
}

}  // namespace vqt
