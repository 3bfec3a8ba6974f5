// The process-wide runtime object of the value runtime: block and storage allocation,
// the tracked-block list, the struct descriptor registry and the atom table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zq/Value.h"

namespace vqt {

class BufferManager;

// The operations in slot order. `vqt::RuntimeImpl` is the one implementation.
class Runtime {
 public:
  virtual ~Runtime() = default;

  // Raw memory for a block of `size` bytes (head included).
  virtual void* allocBlock(size_t size) = 0;
  // The second allocation entry: the same behaviour, not used.
  virtual void* allocBlockUnused(size_t size) = 0;
  // Frees a block; only blocks of kinds 0 to 4 and 15 are handed to the C allocator.
  virtual void freeBlock(Block* block) = 0;
  // allocTracked(size, "Unknown Block", 0).
  virtual void* allocTrackedBlock(size_t size) = 0;
  // Storage for `size` bytes behind two link words, linked at the tail of the tracked list;
  // the requested bytes are zero-filled.
  virtual void* allocTracked(size_t size, const char* name, uint32_t flags) = 0;
  // Unlinks a tracked block (moving the iteration cursor past it) and frees it.
  virtual void freeTrackedBlock(Block* block) = 0;
  virtual void* allocStorage(size_t size) = 0;
  virtual void* allocStorageNamed(size_t size, const char* name, uint32_t flags) = 0;
  virtual void freeStorage(size_t size, void* pointer) = 0;
  // Iteration over the live tracked blocks: start with state 0; each call that answers true stores
  // the next live block (a new reference) in `out`; at the end state is 0 again and `out` unchanged.
  virtual bool nextTrackedBlock(int& state, Value& out) = 0;
  virtual void rewindTrackedBlocks() = 0;
  // The descriptor registered under the atom's index, or none.
  virtual const StructDescriptor* findStructDescriptor(const Value& nameAtom) = 0;
  // The atom of a string value (a new reference); null for a value that is not a string.
  virtual Value intern(const Value& string) = 0;
  // The atom with that index (a new reference), or null.
  virtual Value atomAt(uint32_t index) = 0;
  // Takes a dying atom out of the table.
  virtual void removeAtom(Block* block) = 0;
  // Copies the first `count` words of the predefined atom table (atom 1 first).
  virtual void copyPredefinedAtoms(Word* destination, size_t count) = 0;
  // The default buffer manager (a `vqt::StdBufferManager`).
  virtual BufferManager& bufferManager() = 0;

  // The runtime, created on first use together with the predefined atoms and built-in descriptors.
  static Runtime& instance();
};

// The process-wide runtime pointer, set when the runtime is constructed.
extern Runtime* gRuntime;

inline Runtime& runtime() { return Runtime::instance(); }

}  // namespace vqt
