// `vqt::RuntimeImpl`: the one runtime object. One mutex guards the atom table and the
// tracked-block list; every other operation needs no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "zq/Buffer.h"
#include "zq/PredefinedAtoms.h"
#include "zq/Runtime.h"

namespace vqt {

class RuntimeImpl final : public Runtime {
 public:
  RuntimeImpl();
  ~RuntimeImpl() override;
  RuntimeImpl(const RuntimeImpl&) = delete;
  RuntimeImpl& operator=(const RuntimeImpl&) = delete;

  void* allocBlock(size_t size) override;
  void* allocBlockUnused(size_t size) override;
  void freeBlock(Block* block) override;
  void* allocTrackedBlock(size_t size) override;
  void* allocTracked(size_t size, const char* name, uint32_t flags) override;
  void freeTrackedBlock(Block* block) override;
  void* allocStorage(size_t size) override;
  void* allocStorageNamed(size_t size, const char* name, uint32_t flags) override;
  void freeStorage(size_t size, void* pointer) override;
  bool nextTrackedBlock(int& state, Value& out) override;
  void rewindTrackedBlocks() override;
  const StructDescriptor* findStructDescriptor(const Value& nameAtom) override;
  Value intern(const Value& string) override;
  Value atomAt(uint32_t index) override;
  void removeAtom(Block* block) override;
  void copyPredefinedAtoms(Word* destination, size_t count) override;
  BufferManager& bufferManager() override { return bufferManager_; }

  // The atom with that text, made (kind by its bytes) when there is none.
  Value internBytes(const char* bytes, size_t n);
  // The atom with that text, or null.
  Value findAtom(const char* bytes, size_t n);

  void registerStructDescriptor(uint32_t atomIndex, const StructDescriptor& d);

  // The shared empty UTF-16 string (immortal).
  Word emptyUTF16Word() const noexcept { return emptyUTF16_; }

  // State of the atom table, for tests.
  struct AtomTableState {
    uint32_t log2Size;
    uint32_t atoms;
    uint32_t emptySlots;
    uint32_t nextFreeIndex;  // the head of the free-index list (0 when empty)
  };
  AtomTableState atomTableState();
  // Live tracked blocks, for tests.
  size_t trackedBlockCount();

 private:
  struct TrackedLinks {
    TrackedLinks* next;
    TrackedLinks* prev;
  };
  static constexpr Word kEmptySlot = 0;
  static constexpr Word kDeletedSlot = 1;
  static constexpr size_t kNoSlot = static_cast<size_t>(-1);

  void initAtomTable(uint32_t log2Size);
  void makePredefinedAtoms();
  // The text walk: the slot of the atom with those bytes, else the empty slot that ends the walk;
  // `firstDeleted` gets the first deleted slot passed (kNoSlot when none).
  size_t findSlotByText(const char* bytes, size_t n, uint32_t hash, size_t& firstDeleted) const;
  // The identity walk over a slot array of 2^k slots.
  static size_t findSlotByIdentity(const Word* slots, uint32_t k, Block* b, uint32_t hash);
  // Makes a string block the atom for the slot found (caller holds the lock).
  void addAtom(Block* b, size_t slot, size_t firstDeleted);
  // Takes an atom out of the table (caller holds the lock).
  void unlinkAtom(Block* b, size_t slot);
  // The shared lookup of intern, internBytes and findAtom (caller holds the lock). Answers the live
  // atom with that text (a new reference), or 0 with `slot` and `firstDeleted` set for an insert.
  Word lookupLocked(const char* bytes, size_t n, uint32_t hash, size_t& slot, size_t& firstDeleted);
  void rebuild(uint32_t newLog2Size);

  StdBufferManager bufferManager_;
  std::mutex mutex_;

  // Atom table.
  uint32_t log2Size_ = 0;
  uint32_t atomCount_ = 0;
  uint32_t emptySlots_ = 0;
  Word* slots_ = nullptr;    // 0 empty, 1 deleted, else an atom's block address
  Word* indices_ = nullptr;  // [0] head of the free list; free entries (next × 2), used entries the atom's word
  Word predefined_[kPredefinedAtomCount + 1] = {};
  uint8_t* predefinedArena_ = nullptr;
  Word emptyUTF16_ = kNullWord;

  // Tracked list: a circular list through a sentinel, with the iteration cursor.
  TrackedLinks trackedHead_;
  TrackedLinks* trackedCursor_;

  std::atomic<const StructDescriptor*> registry_[kPredefinedAtomCount + 1] = {};
};

// The runtime as its implementation.
RuntimeImpl& runtimeImpl();

}  // namespace vqt
